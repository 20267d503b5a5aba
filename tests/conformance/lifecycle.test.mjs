// The program around the services: its ready line, keys, data folder, restarts, demo data,
// simulator and command line.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { createClient } from '@supabase/supabase-js';
import { backendBinary, launch, makeDataDir, stopped } from './support/server.mjs';
import { waitFor } from './support/wait.mjs';

const dirs = [];
function freshDir() {
  const d = makeDataDir();
  dirs.push(d);
  return d;
}
after(() => { for (const d of dirs) rmSync(d, { recursive: true, force: true }); });

const claims = (jwt) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString());
const clientFor = (info, key = info.service_key) =>
  createClient(info.url, key, { auth: { persistSession: false, autoRefreshToken: false } });

describe('start, keys and restart', () => {
  it('prints one JSON line, keeps its data and keys across a restart, and stops cleanly', async (t) => {
    const dir = freshDir();
    const t0 = Date.now();
    const first = await launch(dir);
    // Stop it whatever fails below, so one failure does not leave a server behind.
    t.after(() => first.child.exitCode === null && first.child.kill('SIGKILL'));
    const startupMs = Date.now() - t0;
    // Catches a hang, not a speed target: start-up time is measured in bench/.
    assert.ok(startupMs < 30000, `ready after ${startupMs} ms`);
    const { info } = first;
    assert.deepEqual(Object.keys(info), ['url', 'anon_key', 'service_key', 'staff_email', 'staff_password', 'pg']);
    assert.match(info.url, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.match(info.pg, new RegExp(`host=${dir} `));

    const anon = claims(info.anon_key);
    const service = claims(info.service_key);
    assert.equal(anon.iss, 'supabase');
    assert.equal(anon.role, 'anon');
    assert.equal(service.role, 'service_role');
    assert.match(anon.ref, /^[a-z]{20}$/);
    assert.equal(service.ref, anon.ref);
    assert.ok(anon.exp - anon.iat >= 10 * 365 * 24 * 3600);

    // Secrets stay in the data folder, private, and out of the log.
    const secretStat = statSync(path.join(dir, 'jwt_secret'));
    assert.equal(secretStat.mode & 0o777, 0o600);
    const secret = readFileSync(path.join(dir, 'jwt_secret'), 'utf8').trim();

    const c = clientFor(info);
    assert.equal((await c.from('orders').insert({ id: 'kept' })).error, null);
    const up = await c.storage.from('food-images').upload('items/kept.png', Buffer.from('png'), { contentType: 'image/png' });
    assert.equal(up.error, null);

    first.child.kill('SIGTERM');
    assert.equal(await stopped(first.child), 0);
    assert.equal(first.stdout().trim().split('\n').length, 1, 'stdout carries only the ready line');
    assert.ok(!existsSync(path.join(dir, '.s.PGSQL.5432')), 'database stopped with the server');
    for (const s of [info.anon_key, info.service_key, secret]) assert.ok(!first.stderr().includes(s));

    const second = await launch(dir);
    try {
      // Compared as booleans: a failure must not print a key.
      assert.ok(second.info.anon_key === info.anon_key, 'same anon key after a restart');
      assert.ok(second.info.service_key === info.service_key, 'same service key after a restart');
      const c2 = clientFor(second.info);
      assert.deepEqual((await c2.from('orders').select('id')).data, [{ id: 'kept' }]);
      const res = await fetch(c2.storage.from('food-images').getPublicUrl('items/kept.png').data.publicUrl);
      assert.equal(await res.text(), 'png');
    } finally {
      second.child.kill('SIGINT');
      assert.equal(await stopped(second.child), 0);
    }
  });

  it('refuses a data folder that holds something else', async () => {
    const dir = freshDir();
    writeFileSync(path.join(dir, 'notes.txt'), 'mine');
    const r = spawnSync(backendBinary, ['--data', dir, '--port', '0'], { encoding: 'utf8' });
    assert.equal(r.status, 1);
    assert.equal(r.stdout, '');
    assert.match(r.stderr, /not empty and holds no local backend data/);
    assert.equal(statSync(dir).mode & 0o777, 0o700, 'left as it was');
  });

  const badArgs = [
    [['--port', '0'], /--data DIR is required/],
    [['--data', '/tmp/x', '--seed', 'full'], /--seed must be demo or empty/],
    [['--data', '/tmp/x', '--port', 'eighty'], /--port must be a number/],
    [['--data', '/tmp/x', '--simulate-orders', '0'], /--simulate-orders needs a number/],
    [['--data', '/tmp/x', '--nope'], /Unknown option/],
  ];
  for (const [args, message] of badArgs) {
    it(`rejects ${args.join(' ')} with a clear error and nothing on stdout`, () => {
      const r = spawnSync(backendBinary, args, { encoding: 'utf8' });
      assert.equal(r.status, 1);
      assert.equal(r.stdout, '');
      assert.match(r.stderr, message);
    });
  }

  it('reports a port that is taken', async () => {
    const blocker = net.createServer().listen(0, '127.0.0.1');
    await new Promise((r) => blocker.once('listening', r));
    try {
      const r = spawnSync(backendBinary, ['--data', freshDir(), '--port', String(blocker.address().port)],
        { encoding: 'utf8', input: '' });
      assert.equal(r.status, 1);
      assert.equal(r.stdout, '');
      assert.match(r.stderr, /cannot listen on 127\.0\.0\.1:\d+/);
    } finally {
      blocker.close();
    }
  });
});

describe('robustness', () => {
  const psql = (info, sql) => spawnSync('psql', [info.pg, '-qAtX', '-c', sql], { encoding: 'utf8' }).stdout.trim();
  const durability = (info) => psql(info, 'SELECT string_agg(setting, \',\' ORDER BY name) FROM pg_settings ' +
    "WHERE name IN ('fsync', 'synchronous_commit', 'full_page_writes')");

  it('keeps acknowledged writes by default and refuses a second server on the same folder', async () => {
    const dir = freshDir();
    const first = await launch(dir, [], { durable: true });
    try {
      assert.equal(durability(first.info), 'on,on,on');
      const r = spawnSync(backendBinary, ['--data', dir, '--port', '0', '--fast-unsafe'], { encoding: 'utf8', input: '' });
      assert.equal(r.status, 1);
      assert.equal(r.stdout, '');
      assert.match(r.stderr, /is in use by another local backend \(pid \d+\)/);
      const c = clientFor(first.info);
      assert.equal((await c.from('orders').select('id')).error, null, 'the first one still serves');
    } finally {
      first.child.stdin.end();
      assert.equal(await stopped(first.child), 0);
    }
  });

  it('keeps serving with --fast-unsafe while nobody reads its stderr', async () => {
    const dir = freshDir();
    const child = spawn(backendBinary, ['--data', dir, '--port', '0', '--exit-on-stdin-eof', '--fast-unsafe'],
      { stdio: ['pipe', 'pipe', 'pipe'] });
    // stderr is left unread: after some 80 KB of log lines every write to it blocks.
    let stdout = '';
    child.stdout.on('data', (d) => { stdout += d; });
    await waitFor(() => stdout.includes('\n'), { timeoutMs: 20000, what: 'the ready line' });
    const info = JSON.parse(stdout);
    try {
      assert.equal(durability(info), 'off,off,off');
      const long = 'x'.repeat(300);
      for (let round = 0; round < 100; round++) {
        const answers = await Promise.all(Array.from({ length: 10 }, () =>
          fetch(`${info.url}/nowhere/${long}`, { signal: AbortSignal.timeout(5000) })));
        for (const a of answers) assert.equal(a.status, 404);
      }
    } finally {
      child.stdin.end();
      await stopped(child);
    }
  });

  it('restarts a cluster whose postmaster died, once; the second time it stops with an error', async () => {
    const dir = freshDir();
    // Durable (the default): the write acknowledged just before the crash must survive it.
    const { info, child, stderr } = await launch(dir, [], { durable: true });
    const c = clientFor(info);
    const killPostmaster = () => {
      const pid = Number(readFileSync(path.join(dir, 'pgdata', 'postmaster.pid'), 'utf8').split('\n')[0]);
      process.kill(pid, 'SIGKILL');
    };
    try {
      assert.equal((await c.from('orders').insert({ id: 'before' })).error, null);
      killPostmaster();
      await waitFor(() => /postgres restarted/.test(stderr()), { timeoutMs: 20000, what: 'the restart' });
      const { data, error } = await c.from('orders').select('id');
      assert.equal(error, null);
      assert.deepEqual(data, [{ id: 'before' }]);
      killPostmaster();
      assert.notEqual(await stopped(child), 0);
      assert.match(stderr(), /postgres stopped unexpectedly again; giving up/);
    } finally {
      child.kill('SIGKILL');
      // A killed postmaster leaves its socket file behind; nothing listens on it.
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('demo data and simulator', () => {
  it('seeds a menu with pictures and a dozen varied orders, only when the cluster is created', async () => {
    const dir = freshDir();
    const { info, child } = await launch(dir, ['--seed', 'demo']);
    // Signed in as the demo's staff account, as the console opens the demo.
    const c = clientFor(info, info.anon_key);
    try {
      assert.equal((await c.auth.signInWithPassword({ email: info.staff_email, password: info.staff_password })).error, null);
      const menu = (await c.from('food_items').select('*')).data;
      assert.deepEqual([...new Set(menu.map((m) => m.category))].sort(), ['Drinks', 'Lahm Bi Ajeen', 'Pizza']);
      assert.ok(menu.every((m) => /[\u0600-\u06FF]/.test(m.name)), 'Arabic names');
      assert.equal(menu.filter((m) => m.image_url === '').length, 1);
      assert.equal(menu.filter((m) => m.price === 12.5).length, 1);
      const statuses = [];
      for (const m of menu.filter((x) => x.image_url)) {
        const res = await fetch(m.image_url);
        statuses.push(res.status);
        if (res.status === 200) {
          assert.match(res.headers.get('content-type'), /^image\/(png|jpeg)$/);
          assert.ok((await res.arrayBuffer()).byteLength < 40 * 1024);
        }
      }
      assert.equal(statuses.filter((s) => s !== 200).length, 1, 'one broken picture address');

      const orders = (await c.from('orders').select('*, order_items(*)')).data;
      assert.ok(orders.length >= 10 && orders.length <= 14);
      const types = new Set(orders.map((o) => o.order_type));
      for (const t of ['delivery', 'takeaway', 'dinein', null]) assert.ok(types.has(t), `order type ${t}`);
      assert.ok([...types].some((t) => t && !['delivery', 'takeaway', 'dinein'].includes(t)), 'an unknown type');
      assert.ok(orders.some((o) => o.order_type === null && /^\[delivery\]/.test(o.address)));
      assert.ok(orders.some((o) => o.order_type === null && /^\[takeaway\]/.test(o.address)));
      assert.ok(orders.some((o) => o.address.includes('GPS(33.3152,44.3661)')));
      assert.ok(orders.some((o) => o.customer_lat !== null) && orders.some((o) => o.customer_lat === null));
      assert.deepEqual([...new Set(orders.map((o) => o.status))].sort(), ['cooking', 'pending']);
      assert.ok(orders.every((o) => o.order_items.length >= 1));
      assert.ok(orders.some((o) => o.order_items.length >= 10), 'a long order, for a ticket that scrolls');
      assert.ok(orders.some((o) => o.order_type === 'delivery' && o.customer_lat === null &&
        o.customer_long === null && !o.address.includes('GPS(')), 'a delivery without a location');
      assert.equal(new Set(orders.map((o) => o.id.slice(0, 6))).size, orders.length, 'ids distinct in 6 characters');
      const offers = (await c.from('offers').select('*')).data;
      assert.equal(offers.length, 1);
      assert.equal(offers[0].id, 'current');
      assert.equal((await fetch(offers[0].url)).status, 200, 'the offers link is a stored picture');
      const records = (await c.from('order_records').select('*')).data;
      assert.ok(records.some((r) => r.status === 'cancelled'));
    } finally {
      child.stdin.end();
      await stopped(child);
    }

    const empty = freshDir();
    const e1 = await launch(empty, ['--seed', 'empty']);
    e1.child.stdin.end();
    await stopped(e1.child);
    const e2 = await launch(empty, ['--seed', 'demo']);
    try {
      const rows = (await clientFor(e2.info).from('food_items').select('id')).data;
      assert.deepEqual(rows, [], 'a later --seed demo leaves an existing cluster alone');
    } finally {
      e2.child.stdin.end();
      await stopped(e2.child);
    }
  });

  it('simulates customer orders: the order first, then 1 to 4 lines, over the change feed', async () => {
    const { info, child } = await launch(freshDir(), ['--seed', 'demo', '--simulate-orders', '0.3']);
    const c = clientFor(info);
    const events = [];
    try {
      const channel = c.channel('sim').on('postgres_changes', { event: 'INSERT', schema: 'public', table: '*' },
        (p) => events.push(p));
      await new Promise((resolve) => channel.subscribe((s) => s === 'SUBSCRIBED' && resolve()));
      await waitFor(() => events.some((e) => e.table === 'order_items'), { timeoutMs: 5000, what: 'simulated lines' });
      const first = events.find((e) => e.table === 'orders');
      assert.ok(events.indexOf(first) < events.findIndex((e) => e.table === 'order_items'));
      const { data } = await c.from('orders').select('*, order_items(*)').eq('id', first.new.id).single();
      assert.ok(data.order_items.length >= 1 && data.order_items.length <= 4);
      assert.equal(data.status, 'pending');
      await c.removeAllChannels();
    } finally {
      c.realtime.disconnect();
      child.stdin.end();
      await stopped(child);
    }
  });
});

it('leaves no server behind: every data folder of this file is free again', () => {
  for (const d of dirs) {
    if (existsSync(d)) assert.ok(!readdirSync(d).includes('.s.PGSQL.5432'), `${d} still has a live socket`);
  }
});

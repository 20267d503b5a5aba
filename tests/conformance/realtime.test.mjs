// The official JS client against the local backend's Realtime interface, and the Phoenix
// frames underneath it.
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { TestBackend, resetSql } from './support/server.mjs';
import { subscribed, waitFor } from './support/wait.mjs';

let backend;
let clients = [];

before(async () => { backend = await TestBackend.start(); });
after(() => backend?.stop());
beforeEach(() => backend.sql(resetSql));
afterEach(async () => {
  for (const c of clients) {
    await c.removeAllChannels();
    c.realtime.disconnect();
  }
  clients = [];
});

function client(role = 'service', options = {}) {
  const c = backend.client(role, options);
  clients.push(c);
  return c;
}

// The console's channel: six listeners on orders and order_items.
async function ordersLive(c) {
  const events = [];
  const channel = c.channel('orders_live');
  for (const table of ['orders', 'order_items']) {
    for (const event of ['INSERT', 'UPDATE', 'DELETE']) {
      channel.on('postgres_changes', { event, schema: 'public', table }, (p) => events.push(p));
    }
  }
  await subscribed(channel);
  return events;
}

describe('postgres_changes through supabase-js', () => {
  for (const vsn of ['2.0.0', '1.0.0']) {
    it(`delivers insert, update and delete of orders and order_items (serializer ${vsn})`, async () => {
      const events = await ordersLive(client('service', { realtime: { vsn } }));
      backend.sql(`INSERT INTO orders (id, status, total_price) VALUES ('o1', 'pending', 12.50)`);
      backend.sql(`INSERT INTO order_items (order_id, name, price, quantity) VALUES ('o1', 'Tea', 250, 2)`);
      backend.sql(`UPDATE orders SET status = 'cooking' WHERE id = 'o1'`);
      backend.sql(`UPDATE order_items SET quantity = 3`);
      backend.sql(`DELETE FROM order_items`);
      backend.sql(`DELETE FROM orders`);
      await waitFor(() => events.length >= 6, { what: 'six events' });
      assert.deepEqual(events.map((e) => `${e.table} ${e.eventType}`), [
        'orders INSERT', 'order_items INSERT', 'orders UPDATE', 'order_items UPDATE', 'order_items DELETE', 'orders DELETE',
      ]);
      const [insert, , update, , lineDelete] = events;
      assert.equal(insert.schema, 'public');
      assert.match(insert.commit_timestamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      assert.equal(insert.new.total_price, 12.5);
      assert.equal(insert.new.status, 'pending');
      assert.deepEqual(insert.old, {});
      assert.equal(update.new.status, 'cooking');
      assert.deepEqual(update.old, { id: 'o1' });
      assert.deepEqual(lineDelete.new, {});
      assert.deepEqual(lineDelete.old, { id: 1 });
    });
  }

  it('delivers a change bigger than a notification can carry, in order with its neighbours', async () => {
    const events = await ordersLive(client());
    const address = 'شارع '.repeat(5000) + 'GPS(33.3152,44.3661)';
    backend.sql(`INSERT INTO orders (id, address) VALUES ('small1', 'x');
                 INSERT INTO orders (id, address) VALUES ('big', '${address}');
                 INSERT INTO orders (id, address) VALUES ('small2', 'y');`);
    await waitFor(() => events.length >= 3, { what: 'three events' });
    assert.deepEqual(events.map((e) => e.new.id), ['small1', 'big', 'small2']);
    assert.equal(events[1].new.address, address);
  });

  it('applies an eq filter, on the new row and on the old key for deletes', async () => {
    const c = client();
    const seen = [];
    const channel = c.channel('one_order')
      .on('postgres_changes', { event: '*', schema: 'public', table: 'orders', filter: 'id=eq.o2' }, (p) => seen.push(p));
    await subscribed(channel);
    backend.sql(`INSERT INTO orders (id) VALUES ('o1'), ('o2');
                 UPDATE orders SET status = 'cooking';
                 DELETE FROM orders;`);
    await waitFor(() => seen.length >= 3, { what: 'three filtered events' });
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(seen.map((e) => `${e.eventType} ${e.new.id ?? e.old.id}`), ['INSERT o2', 'UPDATE o2', 'DELETE o2']);
  });

  it('serves a signed-in staff member too, and a rolled-back write sends nothing', async () => {
    const staff = await backend.signedIn(backend.info.staff_email, backend.info.staff_password);
    clients.push(staff);
    const events = await ordersLive(staff);
    backend.sql(`BEGIN; INSERT INTO orders (id) VALUES ('gone'); ROLLBACK; INSERT INTO orders (id) VALUES ('kept');`);
    await waitFor(() => events.length >= 1, { what: 'one event' });
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(events.map((e) => e.new.id), ['kept']);
  });

  it('sends a line marked ready by staff as an update of order_items', async () => {
    const staff = await backend.signedIn(backend.info.staff_email, backend.info.staff_password);
    clients.push(staff);
    backend.sql(`INSERT INTO orders (id) VALUES ('o1');
                 INSERT INTO order_items (order_id, name) VALUES ('o1', 'Tea')`);
    const events = await ordersLive(staff);
    const marked = await staff.from('order_items').update({ prepared_at: '2024-03-05T10:00:00Z' }).eq('id', 1);
    assert.equal(marked.error, null);
    await waitFor(() => events.length >= 1, { what: 'the update' });
    assert.deepEqual(events.map((e) => [e.table, e.eventType, e.new.id, e.new.prepared_at]),
      [['order_items', 'UPDATE', 1, '2024-03-05T10:00:00+00:00']]);
  });

  it('lets the client reconnect after the admin route drops every socket', async () => {
    const c = client();
    const events = await ordersLive(c);
    const drop = await fetch(`${backend.url}/__admin/realtime/drop`, {
      method: 'POST', headers: { apikey: backend.info.service_key },
    });
    assert.deepEqual(await drop.json(), { dropped: 1 });
    // realtime-js reconnects after 1 s and rejoins its channel.
    await waitFor(() => {
      backend.sql(`INSERT INTO orders (id) VALUES ('r' || (SELECT count(*) FROM orders))`);
      return events.length > 0;
    }, { timeoutMs: 8000, what: 'an event after the reconnect' });
  });
});

describe('recovery and bounds', () => {
  it('delivers again after its listening connection to the database is killed', async () => {
    const c = client();
    const events = [];
    const statuses = [];
    const channel = c.channel('orders_live')
      .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'orders' }, (p) => events.push(p.new.id));
    channel.subscribe((status) => statuses.push(status));
    await waitFor(() => statuses.includes('SUBSCRIBED'), { what: 'the first join' });
    const killed = backend.sql(`SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity
      WHERE application_name = 'local-backend-change-feed'`);
    assert.equal(killed, '1');
    // Changes made while nobody listened are lost: the channel is told (phx_error), rejoins
    // by itself, and from then on changes flow again.
    await waitFor(() => statuses.filter((s) => s === 'SUBSCRIBED').length >= 2,
      { timeoutMs: 8000, what: 'a rejoin after the listener came back' });
    assert.ok(statuses.includes('CHANNEL_ERROR'));
    backend.sql(`INSERT INTO orders (id) VALUES ('after')`);
    await waitFor(() => events.includes('after'), { what: 'an event after the reconnect' });
  });

  it('shows each subscriber only the rows its role may select', async () => {
    backend.sql(`ALTER PUBLICATION supabase_realtime ADD TABLE order_records;
      CREATE POLICY anon_read ON order_records FOR SELECT TO anon USING (status <> 'secret');`);
    try {
      const seen = { anon: [], service: [] };
      for (const role of ['anon', 'service']) {
        const channel = client(role).channel(`records_${role}`)
          .on('postgres_changes', { event: '*', schema: 'public', table: 'order_records' },
            (p) => seen[role].push(`${p.eventType} ${p.new.id ?? p.old.id}`));
        await subscribed(channel);
      }
      backend.sql(`INSERT INTO order_records (id, status) VALUES ('open', 'done'), ('hidden', 'secret');
        UPDATE order_records SET total_price = 1;`);
      await waitFor(() => seen.service.length >= 4 && seen.anon.length >= 2, { what: 'the events' });
      await new Promise((r) => setTimeout(r, 150));
      assert.deepEqual(seen.service, ['INSERT open', 'INSERT hidden', 'UPDATE open', 'UPDATE hidden']);
      assert.deepEqual(seen.anon, ['INSERT open', 'UPDATE open']);
    } finally {
      backend.sql(`DROP POLICY anon_read ON order_records;
        ALTER PUBLICATION supabase_realtime DROP TABLE order_records;`);
    }
  });

  it('caps channels per socket and cuts off a reader that stops reading, within bounded memory', async () => {
    const sock = await rawTcpSocket(`apikey=${backend.info.service_key}&vsn=2.0.0`);
    for (let i = 0; i < 101; i++) {
      sock.send(JSON.stringify([String(i), String(i), `realtime:c${i}`, 'phx_join',
        { config: { postgres_changes: [{ event: '*', schema: 'public', table: 'orders' }] } }]));
    }
    await waitFor(() => sock.text().includes('Too many channels'), { what: 'the 101st join refused' });
    assert.equal(sock.text().split('Too many channels').length - 1, 1);
    // Stop reading; every change now goes to 100 channels.
    sock.socket.pause();
    const rssBefore = residentKb(backend.child.pid);
    for (let i = 0; i < 4; i++) {
      backend.sql(`INSERT INTO orders (id, address) SELECT 'slow${i}-' || g, repeat('x', 2000)
        FROM generate_series(1, 100) AS g`);
    }
    await new Promise((r) => setTimeout(r, 2500));
    const rssAfter = residentKb(backend.child.pid);
    sock.socket.resume();
    await sock.closed;
    console.log(`# server VmRSS ${rssBefore} kB before, ${rssAfter} kB after 400 changes to 100 channels ` +
      `of a stalled socket; ${sock.received()} bytes reached it before it was closed`);
    // About 90 MB of frames were due; the server kept a few MB of them.
    assert.ok(rssAfter - rssBefore < 64 * 1024, `grew by ${rssAfter - rssBefore} kB`);
    assert.ok(sock.received() < 40 * 1024 * 1024, `received ${sock.received()} bytes`);
  });
});

function residentKb(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

// A websocket over a plain TCP socket, so reading can be paused. Only what the test needs:
// the handshake, masked text frames out, raw bytes in.
function rawTcpSocket(query) {
  const { port } = new URL(backend.url);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), '127.0.0.1');
    let buffered = Buffer.alloc(0);
    let total = 0;
    let opened = false;
    const closed = new Promise((r) => socket.on('close', r));
    socket.on('error', () => {});
    socket.on('connect', () => socket.write(`GET /realtime/v1/websocket?${query} HTTP/1.1\r\nHost: x\r\n` +
      'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n' +
      'Sec-WebSocket-Version: 13\r\n\r\n'));
    socket.on('data', (d) => {
      total += d.length;
      if (buffered.length < 1024 * 1024) buffered = Buffer.concat([buffered, d]);
      if (!opened && buffered.includes('\r\n\r\n')) {
        opened = true;
        if (!buffered.toString().startsWith('HTTP/1.1 101')) return reject(new Error(buffered.toString()));
        resolve({
          socket,
          closed,
          text: () => buffered.toString('latin1'),
          received: () => total,
          send(text) {
            const payload = Buffer.from(text);
            const mask = Buffer.from([1, 2, 3, 4]);
            const head = payload.length < 126
              ? Buffer.from([0x81, 0x80 | payload.length])
              : Buffer.from([0x81, 0x80 | 126, payload.length >> 8, payload.length & 255]);
            const masked = Buffer.from(payload.map((b, i) => b ^ mask[i % 4]));
            socket.write(Buffer.concat([head, mask, masked]));
          },
        });
      }
    });
  });
}

// Raw frames, for what the client hides.
function rawSocket(query) {
  const ws = new WebSocket(`${backend.url.replace('http', 'ws')}/realtime/v1/websocket?${query}`);
  const frames = [];
  ws.onmessage = (m) => frames.push(JSON.parse(m.data));
  return new Promise((resolve, reject) => {
    ws.onopen = () => resolve({ ws, frames });
    ws.onerror = () => reject(new Error('websocket failed'));
  });
}

describe('Phoenix frames', () => {
  it('answers heartbeats, echoes bindings in order with ids, and closes a left channel with ref = join_ref', async () => {
    const { ws, frames } = await rawSocket(`apikey=${backend.info.anon_key}&vsn=2.0.0`);
    ws.send(JSON.stringify([null, '1', 'phoenix', 'heartbeat', {}]));
    const bindings = [
      { event: '*', schema: 'public', table: 'orders' },
      { event: 'UPDATE', schema: 'public', table: 'order_items', filter: 'order_id=eq.7' },
      { event: '*', schema: 'public', table: 'orders' },
    ];
    ws.send(JSON.stringify(['3', '3', 'realtime:orders_live', 'phx_join', {
      config: { broadcast: { ack: false, self: false }, presence: { key: '', enabled: false }, postgres_changes: bindings, private: false },
    }]));
    ws.send(JSON.stringify(['3', '4', 'realtime:orders_live', 'phx_leave', {}]));
    ws.send(JSON.stringify([null, '5', 'realtime:never_joined', 'broadcast', {}]));
    await waitFor(() => frames.length >= 6, { what: 'six frames' });
    ws.close();

    assert.deepEqual(frames[0], [null, '1', 'phoenix', 'phx_reply', { status: 'ok', response: {} }]);
    const [jr, ref, topic, event, payload] = frames[1];
    assert.deepEqual([jr, ref, topic, event, payload.status], ['3', '3', 'realtime:orders_live', 'phx_reply', 'ok']);
    const echoed = payload.response.postgres_changes;
    assert.deepEqual(echoed.map(({ id, ...rest }) => rest), bindings);
    for (const b of echoed) assert.ok(Number.isInteger(b.id));
    assert.equal(echoed[0].id, echoed[2].id);
    assert.notEqual(echoed[0].id, echoed[1].id);
    assert.deepEqual(frames[2].slice(0, 4), ['3', null, 'realtime:orders_live', 'system']);
    assert.deepEqual(frames[2][4], {
      message: 'Subscribed to PostgreSQL', status: 'ok', extension: 'postgres_changes', channel: 'orders_live',
    });
    assert.deepEqual(frames[3], ['3', '4', 'realtime:orders_live', 'phx_reply', { status: 'ok', response: {} }]);
    assert.deepEqual(frames[4], ['3', '3', 'realtime:orders_live', 'phx_close', {}]);
    assert.deepEqual(frames[5].slice(1, 4), ['5', 'realtime:never_joined', 'phx_reply']);
    assert.equal(frames[5][4].status, 'error');
  });

  it('speaks serializer 1.0.0 when no vsn is given: objects, no join_ref', async () => {
    const { ws, frames } = await rawSocket(`apikey=${backend.info.service_key}`);
    ws.send(JSON.stringify({ topic: 'realtime:t', event: 'phx_join', ref: '1', join_ref: '1',
      payload: { config: { postgres_changes: [{ event: 'INSERT', schema: 'public', table: 'orders' }] } } }));
    await waitFor(() => frames.length >= 2, { what: 'join reply and system message' });
    backend.sql(`INSERT INTO orders (id, total_price) VALUES ('v1', 2500)`);
    await waitFor(() => frames.length >= 3, { what: 'a change' });
    ws.close();
    assert.deepEqual(Object.keys(frames[0]).sort(), ['event', 'payload', 'ref', 'topic']);
    assert.equal(frames[0].ref, '1');
    const change = frames[2];
    assert.equal(change.event, 'postgres_changes');
    assert.equal(change.ref, null);
    assert.deepEqual(change.payload.ids, [frames[0].payload.response.postgres_changes[0].id]);
    const { data } = change.payload;
    assert.equal(data.type, 'INSERT');
    assert.equal(data.record.total_price, 2500);
    assert.equal(data.errors, null);
    assert.deepEqual(data.columns.slice(0, 2), [{ name: 'id', type: 'text' }, { name: 'customer_name', type: 'text' }]);
    assert.ok(data.columns.some((c) => c.name === 'customer_lat' && c.type === 'float8'));
  });

  it('reports a bad filter in the system message without closing the channel', async () => {
    const { ws, frames } = await rawSocket(`apikey=${backend.info.anon_key}&vsn=2.0.0`);
    ws.send(JSON.stringify(['1', '1', 'realtime:f', 'phx_join',
      { config: { postgres_changes: [{ event: '*', schema: 'public', table: 'orders', filter: 'id=zz.1' }] } }]));
    await waitFor(() => frames.length >= 2, { what: 'join reply and system message' });
    ws.close();
    assert.equal(frames[0][4].status, 'ok');
    assert.equal(frames[1][4].status, 'error');
    assert.match(frames[1][4].message, /Error parsing `filter` params/);
  });

  // A token of the project's own signing, like the auth service's access tokens.
  function token(claims) {
    const secret = Buffer.from(readFileSync(`${backend.dataDir}/jwt_secret`, 'utf8').trim(), 'base64');
    const part = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
    const body = `${part({ alg: 'HS256', typ: 'JWT' })}.${part(claims)}`;
    return `${body}.${createHmac('sha256', secret).update(body).digest('base64url')}`;
  }
  const staffToken = (expiresIn) => {
    const sub = backend.sql(`SELECT id FROM auth.users WHERE email = '${backend.info.staff_email}'`);
    const now = Math.floor(Date.now() / 1000);
    return token({ aud: 'authenticated', role: 'authenticated', sub, iat: now, exp: now + expiresIn });
  };
  const join = (ws, accessToken) => ws.send(JSON.stringify(['1', '1', 'realtime:t', 'phx_join', {
    config: { postgres_changes: [{ event: 'INSERT', schema: 'public', table: 'orders' }] }, access_token: accessToken,
  }]));
  const accessToken = (ws, t) => ws.send(JSON.stringify(['1', '2', 'realtime:t', 'access_token', { access_token: t }]));

  it('takes role and claims from a new access_token without a reply, ignores the same or none, ends on a bad one', async () => {
    const { ws, frames } = await rawSocket(`apikey=${backend.info.anon_key}&vsn=2.0.0`);
    join(ws, backend.info.anon_key);
    await waitFor(() => frames.length >= 2, { what: 'join reply and system message' });
    backend.sql(`INSERT INTO orders (id) VALUES ('unseen')`); // the anonymous key sees no order
    const staff = staffToken(3600);
    for (const t of [staff, staff, null]) accessToken(ws, t);
    backend.sql(`INSERT INTO orders (id) VALUES ('seen')`);
    await waitFor(() => frames.length >= 3, { what: 'a change' });
    accessToken(ws, `${staff.slice(0, -4)}AAAA`);
    await waitFor(() => frames.length >= 5, { what: 'the end of the channel' });
    ws.close();
    assert.deepEqual(frames.slice(2).map((f) => [f[3], f[4].data?.record.id ?? f[4].status ?? '']),
      [['postgres_changes', 'seen'], ['system', 'error'], ['phx_close', '']]);
  });

  it('refuses a join with an expired token and closes a channel when its token expires', async () => {
    const { ws, frames } = await rawSocket(`apikey=${backend.info.anon_key}&vsn=2.0.0`);
    join(ws, staffToken(-300));
    await waitFor(() => frames.length >= 1, { what: 'the join reply' });
    assert.equal(frames[0][4].status, 'error');
    assert.match(frames[0][4].response.reason, /^InvalidJWTToken: Token has expired 30[01] seconds ago$/);

    join(ws, staffToken(1));
    await waitFor(() => frames.length >= 5, { timeoutMs: 8000, what: 'the channel closed when its token expired' });
    ws.close();
    assert.deepEqual(frames.slice(1).map((f) => [f[2], f[3]]),
      [['realtime:t', 'phx_reply'], ['realtime:t', 'system'], ['realtime:t', 'system'], ['realtime:t', 'phx_close']]);
    assert.deepEqual(frames[3][4].status, 'error');
    assert.match(frames[3][4].message, /^Token has expired [0-2] seconds ago$/);
  });

  const handshakeCases = [
    ['no key', '', 401, /No API key found/],
    ['a malformed key', 'apikey=abc', 401, /not a valid JWT/],
    ['a forged signature', 'apikey=FORGED', 401, /signature/],
  ];
  for (const [name, query, status, body] of handshakeCases) {
    it(`refuses the handshake with ${name} (HTTP ${status})`, async () => {
      const q = query.replace('FORGED', () => backend.info.anon_key.slice(0, -3) + 'xyz');
      const { port } = new URL(backend.url);
      const response = await new Promise((resolve, reject) => {
        const s = net.connect(Number(port), '127.0.0.1', () => {
          s.write(`GET /realtime/v1/websocket?${q}&vsn=2.0.0 HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n` +
            'Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n');
        });
        let text = '';
        s.on('data', (d) => { text += d; });
        s.on('end', () => resolve(text));
        s.on('error', reject);
      });
      assert.match(response, new RegExp(`^HTTP/1.1 ${status} `));
      assert.match(response, body);
      assert.ok(!response.includes(backend.info.anon_key.slice(0, 30)));
    });
  }
});

// HTTP/1.1 on the wire (what clients other than fetch may send) and the admin route.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { TestBackend, resetSql } from './support/server.mjs';
import { waitFor } from './support/wait.mjs';

let backend;
let port;

before(async () => {
  backend = await TestBackend.start();
  port = Number(new URL(backend.url).port);
  backend.sql(`${resetSql} INSERT INTO orders (id) VALUES ('o1');`);
});
after(() => backend?.stop());

// Writes the bytes, then collects what comes back until the server closes or `until` matches.
function exchange(chunks, { until, delayMs = 0 } = {}) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1');
    let text = '';
    s.on('connect', async () => {
      for (const c of [].concat(chunks)) {
        s.write(c);
        if (delayMs) await new Promise((r) => setTimeout(r, delayMs));
      }
    });
    s.on('data', (d) => {
      text += d;
      if (until && until(text)) { s.destroy(); resolve(text); }
    });
    s.on('end', () => resolve(text));
    s.on('error', reject);
    setTimeout(() => { s.destroy(); resolve(text); }, 5000);
  });
}

const count = (text, s) => text.split(s).length - 1;

describe('HTTP/1.1', () => {
  it('answers pipelined requests on one connection, in order', async () => {
    const key = backend.info.service_key;
    const get = (q) => `GET /rest/v1/orders?select=id&id=eq.${q} HTTP/1.1\r\nHost: x\r\napikey: ${key}\r\n\r\n`;
    const text = await exchange(get('o1') + get('none') + get('o1'), { until: (t) => count(t, 'HTTP/1.1 200') === 3 });
    const bodies = text.split('HTTP/1.1 200 OK').slice(1).map((r) => r.slice(r.indexOf('\r\n\r\n') + 4));
    assert.deepEqual(bodies, ['[{"id":"o1"}]', '[]', '[{"id":"o1"}]']);
  });

  it('reads a chunked request body sent in pieces, after an Expect: 100-continue', async () => {
    const body = JSON.stringify({ id: 'chunked', customer_name: 'زينب' });
    const bytes = Buffer.from(body);
    const head = 'POST /rest/v1/orders?select=id,customer_name HTTP/1.1\r\nHost: x\r\n' +
      `apikey: ${backend.info.service_key}\r\nContent-Type: application/json\r\nPrefer: return=representation\r\n` +
      'Transfer-Encoding: chunked\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n';
    const a = bytes.subarray(0, 7);
    const b = bytes.subarray(7);
    const text = await exchange([head, `${a.length.toString(16)}\r\n`, a, '\r\n',
      `${b.length.toString(16)};ext=1\r\n`, b, '\r\n0\r\n\r\n'], { delayMs: 20 });
    assert.match(text, /^HTTP\/1\.1 100 Continue\r\n\r\nHTTP\/1\.1 201 Created/);
    assert.ok(text.endsWith('[{"id":"chunked","customer_name":"زينب"}]'));
  });

  const malformed = [
    ['a broken request line', 'NONSENSE\r\n\r\n', 400],
    ['a bad Content-Length', 'POST /rest/v1/orders HTTP/1.1\r\nContent-Length: -5\r\n\r\n', 400],
    ['an unknown transfer coding', 'POST /rest/v1/orders HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n', 501],
    ['a head over 64 KiB', `GET / HTTP/1.1\r\nX-Big: ${'a'.repeat(70000)}\r\n\r\n`, 431],
    ['a chunk size near 2^63', () => `POST /rest/v1/orders HTTP/1.1\r\napikey: ${backend.info.service_key}\r\n` +
      'Transfer-Encoding: chunked\r\n\r\n7ffffffffffffff0\r\nabc', 413],
    ['a chunk size of 32 hex digits', () => `POST /rest/v1/orders HTTP/1.1\r\napikey: ${backend.info.service_key}\r\n` +
      `Transfer-Encoding: chunked\r\n\r\n${'f'.repeat(32)}\r\n`, 413],
    ['a small chunk after one that reaches the limit', () => `POST /rest/v1/orders HTTP/1.1\r\n` +
      `apikey: ${backend.info.service_key}\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n4000000\r\n`, 413],
    ['a chunk size that is not hex', () => `POST /rest/v1/orders HTTP/1.1\r\napikey: ${backend.info.service_key}\r\n` +
      'Transfer-Encoding: chunked\r\n\r\n-5\r\n', 400],
    ['a Content-Length over 64 MiB', 'POST /rest/v1/orders HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n', 413],
    ['a Content-Length of 20 digits', 'POST /rest/v1/orders HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n', 413],
    ['a list of lengths', 'POST /rest/v1/orders HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\nhello', 400],
    ['both Content-Length and chunked', 'POST /rest/v1/orders HTTP/1.1\r\nContent-Length: 5\r\n' +
      'Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n', 400],
    // The key is checked from the head: no byte of the announced 60 MB body is sent.
    ['a body announced without a key', 'POST /rest/v1/orders HTTP/1.1\r\nContent-Length: 60000000\r\n\r\n', 401],
    ['a body announced with a bad key', 'POST /storage/v1/object/food-images/a.png HTTP/1.1\r\napikey: nope\r\n' +
      'Content-Length: 60000000\r\n\r\n', 400],
  ];
  for (const [name, request, status] of malformed) {
    it(`answers ${name} with ${status} and closes`, async () => {
      const text = await exchange(typeof request === 'function' ? request() : request);
      assert.match(text, new RegExp(`^HTTP/1\\.1 ${status} `));
      assert.match(text, /Connection: close/);
    });
  }

  it('never writes a control character into a response head', async () => {
    const text = await exchange(`GET /nowhere%0d%0aSet-Cookie:%20x=1 HTTP/1.1\r\nConnection: close\r\n\r\n`);
    assert.match(text, /^HTTP\/1\.1 404 /);
    assert.doesNotMatch(text, /\r\nSet-Cookie/i);
  });
});

describe('responsiveness', () => {
  it('keeps answering while one request waits on a locked table', async () => {
    const locker = spawn('psql', [backend.info.pg, '-qX'], { stdio: ['pipe', 'pipe', 'inherit'] });
    locker.stdin.write("BEGIN; LOCK TABLE order_records IN ACCESS EXCLUSIVE MODE; SELECT 'locked';\n");
    await new Promise((resolve) => locker.stdout.on('data', (d) => String(d).includes('locked') && resolve()));
    const c = backend.client('service');
    let blockedDone = false;
    const blocked = c.from('order_records').select('id').then((r) => { blockedDone = true; return r; });
    const t0 = Date.now();
    for (let i = 0; i < 8; i++) assert.equal((await c.from('orders').select('id')).error, null);
    assert.ok(Date.now() - t0 < 2000);
    assert.equal(blockedDone, false);
    locker.stdin.end('COMMIT;\n');
    assert.equal((await blocked).error, null);
  });
});

describe('bounded costs', () => {
  const get = (query, key = backend.info.anon_key) =>
    fetch(`${backend.url}/rest/v1/orders?${query}`, { headers: { apikey: key } });

  it('refuses a deep select and a long embed chain at once, while a cheap request is served beside them', async () => {
    backend.sql(`INSERT INTO orders (id) SELECT 'c' || g FROM generate_series(1, 50) AS g;
      INSERT INTO order_items (order_id, name) SELECT 'c' || (g % 50 + 1), 'x' FROM generate_series(1, 200) AS g;`);
    const deep = `select=${'a('.repeat(20000)}id${')'.repeat(20000)}`;
    let chain = 'id';
    for (let i = 0; i < 18; i++) chain = `${i % 2 ? 'orders' : 'order_items'}(${chain})`;
    const t0 = Date.now();
    const heavy = [get(deep), ...Array.from({ length: 4 }, () => get(`select=id,${chain}`))];
    const cheap = await get('select=id&id=eq.o1');
    const cheapMs = Date.now() - t0;
    const answers = await Promise.all(heavy);
    const allMs = Date.now() - t0;
    assert.equal(cheap.status, 200);
    for (const r of answers) {
      assert.equal(r.status, 400);
      assert.match((await r.json()).message, /too complex/);
    }
    assert.ok(cheapMs < 1000 && allMs < 2000, `cheap after ${cheapMs} ms, all after ${allMs} ms`);
    // The deepest select that is allowed still works.
    assert.equal((await get('select=id,order_items(orders(order_items(orders(id))))&limit=1')).status, 200);
    backend.sql(resetSql + " INSERT INTO orders (id) VALUES ('o1');");
  });

  it('stops a statement at the time limit, and cancels one whose client went away', async () => {
    const locker = spawn('psql', [backend.info.pg, '-qX'], { stdio: ['pipe', 'pipe', 'inherit'] });
    locker.stdin.write("BEGIN; LOCK TABLE offers IN ACCESS EXCLUSIVE MODE; SELECT 'locked';\n");
    await new Promise((resolve) => locker.stdout.on('data', (d) => String(d).includes('locked') && resolve()));
    try {
      const waiting = () => Number(backend.sql(`SELECT count(*) FROM pg_stat_activity
        WHERE usename = 'authenticator' AND wait_event_type = 'Lock'`));
      const abort = new AbortController();
      const gone = fetch(`${backend.url}/rest/v1/offers?select=id`, {
        headers: { apikey: backend.info.anon_key }, signal: abort.signal,
      }).catch(() => 'aborted');
      await waitFor(() => waiting() === 1, { what: 'the request waiting on the lock' });
      abort.abort();
      assert.equal(await gone, 'aborted');
      await waitFor(() => waiting() === 0, { timeoutMs: 2000, what: 'the query cancelled' });

      const t0 = Date.now();
      const r = await fetch(`${backend.url}/rest/v1/offers?select=id`, { headers: { apikey: backend.info.anon_key } });
      const ms = Date.now() - t0;
      assert.equal(r.status, 500);
      assert.equal((await r.json()).code, '57014');
      assert.ok(ms >= 4500 && ms < 8000, `answered after ${ms} ms`);
    } finally {
      locker.stdin.end('COMMIT;\n');
    }
  });
});

describe('request heads', () => {
  // A server that gives a connection 1 s, not the usual 10, to send a whole request head.
  let quick;
  before(async () => { quick = await TestBackend.start(['--head-timeout', '1']); });
  after(() => quick?.stop());

  // A raw connection that writes `text`; `gone` settles with what came back when the server
  // closes it.
  const open = (text = '') => new Promise((resolve) => {
    const s = net.connect(Number(new URL(quick.url).port), '127.0.0.1');
    let received = '';
    const gone = new Promise((r) => s.on('close', () => r(received)));
    s.on('data', (d) => { received += d; });
    s.on('error', () => {});
    s.on('connect', () => { if (text) s.write(text); resolve({ gone }); });
  });

  const heads = [
    ['a socket that sends nothing', '', /^$/],
    ['a head sent in part', 'GET /rest/v1/orders HTTP/1.1\r\nHost: x\r\n', /^$/],
    ['a kept-alive connection after its answer', 'GET /auth/v1/health HTTP/1.1\r\nHost: x\r\n\r\n', /^HTTP\/1\.1 401 [^]*\}$/],
  ];
  for (const [name, text, answer] of heads) {
    it(`closes ${name} when no whole head follows`, { timeout: 30000 }, async () => {
      const { gone } = await open(text);
      assert.match(await gone, answer);
    });
  }

  it('serves other clients again while idle sockets hold every connection', { timeout: 30000 }, async () => {
    // One after the other: a burst would overflow the listen backlog and leave half-open
    // sockets the server never saw.
    const idle = [];
    for (let i = 0; i < 256; i++) idle.push(await open());
    const health = () => fetch(`${quick.url}/auth/v1/health`, { headers: { apikey: quick.info.anon_key } })
      .then((r) => r.status, () => 0);
    let status;
    while ((status = await health()) !== 200) await new Promise((r) => setTimeout(r, 100));
    assert.equal(status, 200);
    await Promise.all(idle.map((s) => s.gone));
  });
});

describe('the API key', () => {
  const noKey = { message: 'No API key found in request', hint: 'No `apikey` request header or url param was found.' };
  const png = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489', 'hex');
  const bearer = () => ({ Authorization: `Bearer ${backend.info.service_key}` });
  const withKey = () => ({ apikey: backend.info.service_key, ...bearer() });

  before(async () => {
    const r = await fetch(`${backend.url}/storage/v1/object/food-images/items/key.png`, {
      method: 'POST', headers: { ...withKey(), 'Content-Type': 'image/png', 'x-upsert': 'true' }, body: png,
    });
    assert.equal(r.status, 200);
  });

  // A bearer token alone, however valid, is refused by the gateway on every service.
  const refused = [
    ['a REST read', 'GET', '/rest/v1/orders?select=id'],
    ['a REST write', 'POST', '/rest/v1/offers', '{"id":"x"}'],
    ['a function call', 'POST', '/rest/v1/rpc/complete_order', '{"p_order_id":"o1"}'],
    ['an upload', 'POST', '/storage/v1/object/food-images/items/bearer.png', png],
    ['a download with a key', 'GET', '/storage/v1/object/authenticated/food-images/items/key.png'],
    ['a removal', 'DELETE', '/storage/v1/object/food-images/items/key.png'],
    ['the bucket list', 'GET', '/storage/v1/bucket'],
    ['the signed-in user', 'GET', '/auth/v1/user'],
  ];
  for (const [name, method, route, body] of refused) {
    it(`refuses ${name} with a bearer token and no apikey: 401`, async () => {
      const r = await fetch(`${backend.url}${route}`, { method, headers: { ...bearer(), 'Content-Type': 'application/json' }, body });
      assert.deepEqual([r.status, await r.json()], [401, noKey]);
    });
  }
  it('takes the apikey url parameter as the key, as the gateway does', async () => {
    const r = await fetch(`${backend.url}/rest/v1/orders?select=id&apikey=${backend.info.anon_key}`, { headers: bearer() });
    assert.deepEqual([r.status, await r.json()], [200, [{ id: 'o1' }]]);
  });
  it('changed nothing, and serves the public picture with no key at all', async () => {
    assert.equal(backend.sql(`SELECT count(*) FROM orders WHERE id = 'o1'`), '1');
    for (const headers of [{}, bearer()]) {
      const r = await fetch(`${backend.url}/storage/v1/object/public/food-images/items/key.png`, { headers });
      assert.equal(r.status, 200);
      assert.deepEqual(Buffer.from(await r.arrayBuffer()), png);
    }
  });
});

describe('admin route', () => {
  const admin = (method, route, body, key = backend.info.service_key) =>
    fetch(`${backend.url}/__admin/${route}`, {
      method, headers: { apikey: key, 'Content-Type': 'application/json' }, body: body && JSON.stringify(body),
    });
  const svc = () => backend.client('service');

  it('needs the service key', async () => {
    assert.equal((await admin('GET', 'faults', undefined, backend.info.anon_key)).status, 401);
    assert.equal((await admin('GET', 'faults', undefined, 'nope')).status, 401);
  });

  it('fails a table\'s requests by method for a given count, with the status asked for', async () => {
    const add = await admin('POST', 'faults/rest', { table: 'orders', method: 'PATCH', status: 503, code: 'PGRST001', count: 2 });
    assert.equal(add.status, 201);
    const c = svc();
    assert.equal((await c.from('orders').select('id')).error, null, 'GET is not affected');
    for (let i = 0; i < 2; i++) {
      const r = await c.from('orders').update({ status: 'x' }).eq('id', 'o1');
      assert.equal(r.status, 503);
      assert.equal(r.error.code, 'PGRST001');
    }
    assert.equal((await c.from('orders').update({ status: 'x' }).eq('id', 'o1')).status, 204);
  });

  it('delays a table\'s requests until cleared, without holding up the others', async () => {
    await admin('POST', 'faults/rest', { table: 'order_records', delay_ms: 600 });
    const c = svc();
    const t0 = Date.now();
    const slow = c.from('order_records').select('id').then(() => Date.now() - t0);
    const fast = await c.from('orders').select('id').then(() => Date.now() - t0);
    assert.ok(fast < 300, `other table answered after ${fast} ms`);
    assert.ok((await slow) >= 600);
    assert.equal((await admin('DELETE', 'faults/rest')).status, 204);
    const t1 = Date.now();
    await c.from('order_records').select('id');
    assert.ok(Date.now() - t1 < 300);
  });

  it('refuses uploads while asked to', async () => {
    await admin('POST', 'faults/storage', { count: 1 });
    const bucket = svc().storage.from('food-images');
    const refused = await bucket.upload('items/a.png', Buffer.from('x'), { contentType: 'image/png' });
    assert.equal(refused.error.statusCode, '500');
    assert.equal((await bucket.upload('items/a.png', Buffer.from('x'), { contentType: 'image/png' })).error, null);
  });

  it('rejects a fault description it cannot apply', async () => {
    for (const body of [{ table: 'orders' }, { status: 200 }, { delay_ms: -1 }, { status: 500, count: 0 }]) {
      assert.equal((await admin('POST', 'faults/rest', body)).status, 400, JSON.stringify(body));
    }
  });
});

// HTTP/1.1 on the wire (what clients other than fetch may send) and the admin route.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { TestBackend, resetSql } from './support/server.mjs';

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
    const key = backend.info.anon_key;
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
  ];
  for (const [name, request, status] of malformed) {
    it(`answers ${name} with ${status} and closes`, async () => {
      const text = await exchange(request);
      assert.match(text, new RegExp(`^HTTP/1\\.1 ${status} `));
      assert.match(text, /Connection: close/);
    });
  }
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

// The official JS client against the local backend's Realtime interface, and the Phoenix
// frames underneath it.
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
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

  it('serves the anon key too, and a rolled-back write sends nothing', async () => {
    const events = await ordersLive(client('anon'));
    backend.sql(`BEGIN; INSERT INTO orders (id) VALUES ('gone'); ROLLBACK; INSERT INTO orders (id) VALUES ('kept');`);
    await waitFor(() => events.length >= 1, { what: 'one event' });
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(events.map((e) => e.new.id), ['kept']);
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
    const { ws, frames } = await rawSocket(`apikey=${backend.info.anon_key}`);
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

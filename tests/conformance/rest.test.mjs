// The official JS client against the local backend's REST interface.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { TestBackend, resetSql } from './support/server.mjs';

let backend;
let svc;
let anon;

before(async () => {
  backend = await TestBackend.start();
  svc = backend.client('service');
  anon = backend.client('anon');
});
after(() => backend?.stop());

// Two active orders (one without lines), one completed, one with no status and one without
// created_at; prices with a scale that must survive.
beforeEach(() => {
  backend.sql(`${resetSql}
    INSERT INTO orders (id, customer_name, status, total_price, created_at) VALUES
      ('o1', 'A', 'pending', 12.50, '2024-03-05 10:00:00+00'),
      ('o2', 'B', 'cooking', 2500, '2024-03-05 11:00:00+00'),
      ('o3', 'C', 'completed', 7.00, '2024-03-05 12:00:00+00'),
      ('o4', 'D', 'pending', 1, NULL),
      ('o5', 'E', NULL, 1, '2024-03-05 09:00:00+00');
    INSERT INTO order_items (order_id, food_id, name, price, quantity) VALUES
      ('o1', 'f1', 'Tea', 250, 2), ('o1', 'f2', 'Soup', 4.25, 1), ('o3', 'f1', 'Tea', 250, 1);`);
});

describe('select', () => {
  it('embeds one-to-many lines as arrays, [] when an order has none', async () => {
    const { data, error } = await svc.from('orders').select('*, order_items(*)').order('id');
    assert.equal(error, null);
    const byId = Object.fromEntries(data.map((o) => [o.id, o]));
    assert.deepEqual(byId.o2.order_items, []);
    assert.deepEqual(
      byId.o1.order_items.map((l) => [l.name, l.quantity, l.order_id]),
      [['Tea', 2, 'o1'], ['Soup', 1, 'o1']],
    );
    assert.deepEqual(Object.keys(byId.o1).slice(0, 3), ['id', 'customer_name', 'phone']);
    assert.equal(Object.keys(byId.o1).at(-1), 'order_items');
  });

  it('keeps the wire form of numbers and puts embeds after the columns', async () => {
    const res = await fetch(`${backend.url}/rest/v1/orders?select=*,order_items(*)&id=eq.o1`, {
      headers: { apikey: backend.info.service_key },
    });
    const text = await res.text();
    assert.match(text, /"total_price":12\.50,/);
    assert.match(text, /"created_at":"2024-03-05T10:00:00\+00:00","order_items":\[\{"id": 1, "name": "Tea", "price": 250,/);
  });

  const filterCases = [
    ['eq', (q) => q.eq('status', 'pending'), ['o1', 'o4']],
    ['neq skips NULL like SQL does', (q) => q.neq('status', 'completed'), ['o1', 'o2', 'o4']],
    ['eq on an embedded parent id', (q) => q.eq('id', 'o3'), ['o3']],
    ['no match', (q) => q.eq('id', 'nope'), []],
  ];
  for (const [name, apply, expected] of filterCases) {
    it(`filters: ${name}`, async () => {
      const { data, error } = await apply(svc.from('orders').select('id')).order('id');
      assert.equal(error, null);
      assert.deepEqual(data.map((r) => r.id), expected);
    });
  }

  it('orders descending with NULLs last, and NULLs first by default', async () => {
    const last = await svc.from('orders').select('id').order('created_at', { ascending: false, nullsFirst: false });
    assert.deepEqual(last.data.map((r) => r.id), ['o3', 'o2', 'o1', 'o5', 'o4']);
    const dflt = await svc.from('orders').select('id').order('created_at', { ascending: false });
    assert.deepEqual(dflt.data.map((r) => r.id), ['o4', 'o3', 'o2', 'o1', 'o5']);
  });

  it('reads a "+" in the query string as a space, and %2B as a plus', async () => {
    backend.sql(`INSERT INTO orders (id, customer_name) VALUES ('p1', 'a+b'), ('p2', 'a b')`);
    const viaClient = await svc.from('orders').select('id').eq('customer_name', 'a+b');
    assert.deepEqual(viaClient.data.map((r) => r.id), ['p1']);
    const raw = await fetch(`${backend.url}/rest/v1/orders?select=id&customer_name=eq.a+b`, {
      headers: { apikey: backend.info.service_key },
    });
    assert.deepEqual((await raw.json()).map((r) => r.id), ['p2']);
  });
});

describe('single and maybeSingle', () => {
  const cases = [
    ['no row', 'nope', { single: 406, maybe: null }],
    ['one row', 'o1', { single: 200, maybe: 'o1' }],
    ['two rows', 'pending', { single: 406, maybe: 'error' }],
  ];
  for (const [name, value, expected] of cases) {
    it(name, async () => {
      const column = value === 'pending' ? 'status' : 'id';
      const single = await svc.from('orders').select('id').eq(column, value).single();
      assert.equal(single.status, expected.single);
      if (expected.single === 406) {
        assert.equal(single.error.code, 'PGRST116');
        assert.equal(single.data, null);
      } else {
        assert.deepEqual(single.data, { id: 'o1' });
      }
      const maybe = await svc.from('orders').select('id').eq(column, value).maybeSingle();
      if (expected.maybe === 'error') assert.equal(maybe.error.code, 'PGRST116');
      else assert.deepEqual(maybe.data, expected.maybe && { id: expected.maybe });
    });
  }

  it('rolls back a write that was asked for a single row but matched two', async () => {
    const r = await svc.from('orders').update({ status: 'x' }).eq('status', 'pending').select().single();
    assert.equal(r.status, 406);
    assert.equal(backend.sql(`SELECT count(*) FROM orders WHERE status = 'x'`), '0');
  });
});

describe('writes', () => {
  it('inserts without returning anything, and with select() returns the row', async () => {
    const plain = await svc.from('order_records').insert({ id: 'r1', status: 'completed', total_price: 2500 });
    assert.equal(plain.status, 201);
    assert.equal(plain.data, null);
    const back = await svc.from('order_records').insert({ id: 'r2', total_price: 12.5 }).select();
    assert.equal(back.status, 201);
    assert.equal(back.data[0].id, 'r2');
    assert.equal(back.data[0].total_price, 12.5);
    assert.equal(backend.sql(`SELECT string_agg(id || ':' || total_price, ',' ORDER BY id) FROM order_records`),
      'r1:2500,r2:12.5');
  });

  it('inserts several rows with keys missing from some of them', async () => {
    const { data, error } = await svc.from('order_items')
      .insert([{ order_id: 'o2', name: 'Tea', quantity: 1 }, { order_id: 'o2', name: 'Cola' }]).select('name, quantity');
    assert.equal(error, null);
    assert.deepEqual(data, [{ name: 'Tea', quantity: 1 }, { name: 'Cola', quantity: null }]);
  });

  it('updates with select() returning the changed rows, [] when none match', async () => {
    const hit = await svc.from('orders').update({ status: 'cooking' }).eq('id', 'o1').select();
    assert.equal(hit.status, 200);
    assert.deepEqual(hit.data.map((r) => [r.id, r.status]), [['o1', 'cooking']]);
    const miss = await svc.from('orders').update({ status: 'cooking' }).eq('id', 'nope').select();
    assert.deepEqual(miss.data, []);
    const quiet = await svc.from('orders').update({ status: 'ready' }).eq('id', 'o2');
    assert.equal(quiet.status, 204);
    assert.equal(backend.sql(`SELECT status FROM orders WHERE id = 'o2'`), 'ready');
  });

  it('deletes the filtered rows only, with no error when nothing matches', async () => {
    const lines = await svc.from('order_items').delete().eq('order_id', 'o1');
    assert.equal(lines.status, 204);
    assert.equal((await svc.from('orders').delete().eq('id', 'o1')).error, null);
    assert.equal((await svc.from('orders').delete().eq('id', 'o1')).error, null);
    assert.equal(backend.sql(`SELECT string_agg(id, ',' ORDER BY id) FROM orders`), 'o2,o3,o4,o5');
  });

  it('upserts on the primary key: 201 when it inserts, 200 when it replaces', async () => {
    const first = await svc.from('offers').upsert({ id: 'current', url: 'https://x/a.png', updated_at: '2025-03-07T18:05:09.123456' });
    assert.equal(first.status, 201);
    const second = await svc.from('offers').upsert({ id: 'current', url: 'https://x/b.png' }).select();
    assert.equal(second.status, 200);
    assert.equal(second.data[0].url, 'https://x/b.png');
    assert.equal(backend.sql(`SELECT count(*) || ' ' || max(url) FROM offers`), '1 https://x/b.png');
  });

  it('answers a unique violation with 409 23505', async () => {
    const { error, status } = await svc.from('orders').insert({ id: 'o1' });
    assert.equal(status, 409);
    assert.equal(error.code, '23505');
    assert.match(error.details, /Key \(id\)=\(o1\) already exists/);
  });

  it('refuses to delete an order that still has lines (no cascade)', async () => {
    const { error, status } = await svc.from('orders').delete().eq('id', 'o1');
    assert.equal(status, 409);
    assert.equal(error.code, '23503');
  });
});

describe('schema changes after start', () => {
  it('finds a table and a column created after the server started', async () => {
    backend.sql(`DROP TABLE IF EXISTS public.notes;
      CREATE TABLE public.notes (id text PRIMARY KEY, body text);
      INSERT INTO public.notes VALUES ('n1', 'hello');`);
    assert.deepEqual((await svc.from('notes').select('*')).data, [{ id: 'n1', body: 'hello' }]);
    backend.sql(`ALTER TABLE public.notes ADD COLUMN pinned boolean DEFAULT true`);
    assert.deepEqual((await svc.from('notes').select('id, pinned').eq('pinned', true)).data, [{ id: 'n1', pinned: true }]);
  });
});

describe('errors and row-level security', () => {
  it('answers an unknown table with 404 PGRST205 and a hint', async () => {
    const { error, status } = await anon.from('order').select('*');
    assert.equal(status, 404);
    assert.equal(error.code, 'PGRST205');
    assert.equal(error.hint, "Perhaps you meant the table 'public.orders'");
  });

  const columnCases = [
    ['an unknown body column', () => svc.from('orders').insert({ id: 'z', nope: 1 }), 400, 'PGRST204'],
    ['an unknown filter column', () => anon.from('orders').select('*').eq('nope', 1), 400, '42703'],
    ['an unknown select column', () => anon.from('orders').select('id, nope'), 400, '42703'],
    ['an embed without a foreign key', () => anon.from('orders').select('*, food_items(*)'), 400, 'PGRST200'],
    ['a value of the wrong type', () => anon.from('order_items').select('*').eq('id', 'abc'), 400, '22P02'],
    // It would match as if cut at the NUL.
    ['a filter value with a NUL byte', () => anon.from('orders').select('*').eq('id', 'o1\u0000tail'), 400, '22021'],
    ['a body nested deeper than 64 levels',
      () => svc.from('orders').insert({ id: 'deep', address: JSON.parse('['.repeat(70) + ']'.repeat(70)) }),
      400, 'PGRST102'],
  ];
  for (const [name, call, status, code] of columnCases) {
    it(`refuses ${name}`, async () => {
      const r = await call();
      assert.equal(r.status, status);
      assert.equal(r.error.code, code);
    });
  }

  // The full table of who may do what is in rls.test.mjs.
  it('shows anon no order, refuses its insert with 401 42501, and its update and delete touch nothing', async () => {
    assert.deepEqual((await anon.from('orders').select('id')).data, []);
    const ins = await anon.from('orders').insert({ id: 'evil' });
    assert.equal(ins.status, 401);
    assert.equal(ins.error.code, '42501');
    const upd = await anon.from('orders').update({ status: 'hacked' }).eq('id', 'o1').select();
    assert.deepEqual(upd.data, []);
    await anon.from('orders').delete().eq('id', 'o2');
    assert.equal(backend.sql(`SELECT count(*) FROM orders WHERE id IN ('o1','o2') AND status IS DISTINCT FROM 'hacked'`), '2');
  });

  it('refuses a forged or missing key with 401', async () => {
    const forged = backend.info.anon_key.replace(/\.[^.]+$/, '.AAAA');
    for (const headers of [{}, { apikey: forged }, { apikey: backend.info.anon_key, Authorization: `Bearer ${forged}` }]) {
      const res = await fetch(`${backend.url}/rest/v1/orders?select=id`, { headers });
      assert.equal(res.status, 401);
      const body = await res.json();
      assert.ok(body.message);
      assert.ok(!JSON.stringify(body).includes(backend.info.anon_key));
    }
  });
});

// The official JS client against the local backend's rpc/ route: the order functions the
// console calls, and the route itself as PostgREST serves it.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { TestBackend, resetSql } from './support/server.mjs';

let backend;
let svc;
let anon;
let customer;

before(async () => {
  backend = await TestBackend.start();
  svc = backend.client('service');
  anon = backend.client('anon');
  backend.createUser('customer@example.com', 'customer-password');
  customer = await backend.signedIn('customer@example.com', 'customer-password');
});
after(() => backend?.stop());

// a1: no type, tagged address (the first, shortest [..] counts); a2: typed, with a tag that
// must not win; a3: no type and no tag; a4: a second order to see nothing else is touched.
beforeEach(() => {
  backend.sql(`${resetSql}
    INSERT INTO orders (id, customer_name, phone, address, order_type, status, total_price, created_at) VALUES
      ('a1', 'A', '0770', 'Street 5 [takeaway] near [gate]', NULL, 'cooking', 12.50, '2024-03-05 10:00:00+00'),
      ('a2', 'B', '0771', 'Road [delivery]', 'dinein', 'pending', 2500, '2024-03-05 11:00:00+00'),
      ('a3', 'C', NULL, 'no tag here', NULL, 'pending', 7, '2024-03-05 12:00:00+00'),
      ('a4', 'D', NULL, NULL, 'delivery', 'pending', 1, '2024-03-05 13:00:00+00');
    INSERT INTO order_items (order_id, name, price, quantity) VALUES
      ('a1', 'Tea', 250, 2), ('a1', 'Soup', 4.25, 1), ('a2', 'Tea', 250, 1), ('a4', 'Cola', 1, 1);`);
});

const sqlText = (text) => `'${text.replaceAll("'", "''")}'`;
const state = () => backend.sql(`SELECT
    (SELECT string_agg(id, ',' ORDER BY id) FROM orders) || ' | ' ||
    (SELECT string_agg(order_id || ':' || name, ',' ORDER BY id) FROM order_items) || ' | ' ||
    coalesce((SELECT string_agg(id, ',' ORDER BY id) FROM order_records), '-')`);
const initialState = 'a1,a2,a3,a4 | a1:Tea,a1:Soup,a2:Tea,a4:Cola | -';

describe('complete_order', () => {
  const archives = [
    ['takes the type from the first [tag] when the order has none', 'a1',
      'a1|A|0770|Street 5 [takeaway] near [gate]|completed|12.50|2024-03-05 10:00:00+00|takeaway',
      'a2,a3,a4 | a2:Tea,a4:Cola | a1'],
    ['keeps the order type it has', 'a2',
      'a2|B|0771|Road [delivery]|completed|2500|2024-03-05 11:00:00+00|dinein',
      'a1,a3,a4 | a1:Tea,a1:Soup,a4:Cola | a2'],
    ['leaves the type empty without a tag', 'a3',
      'a3|C||no tag here|completed|7|2024-03-05 12:00:00+00|',
      'a1,a2,a4 | a1:Tea,a1:Soup,a2:Tea,a4:Cola | a3'],
  ];
  for (const [name, id, record, after] of archives) {
    it(`archives the order and removes it with its lines: ${name}`, async () => {
      const r = await svc.rpc('complete_order', { p_order_id: id });
      assert.equal(r.error, null);
      assert.equal(r.status, 204);
      assert.equal(r.data, null);
      assert.equal(backend.sql(`SELECT id, customer_name, phone, address, status, total_price,
          created_at AT TIME ZONE 'UTC' || '+00', order_type FROM order_records`), record);
      assert.equal(state(), after);
    });
  }

  // The console's rule: the first "[...]" on one line. complete_order archives the tag,
  // order_record_kind counts it; both must read the same one.
  const tags = [
    ['a tag cut by a line break', '[\nX] [delivery]', 'delivery', 'delivery'],
    ['a carriage return', '[a\rb] [takeaway]', 'takeaway', 'takeaway'],
    ['a line separator', '[a\u2028b] [dinein]', 'dinein', 'dinein'],
    ['a paragraph separator', '[a\u2029b] [delivery]', 'delivery', 'delivery'],
    ['only a broken tag', 'gate [\ndelivery]', null, 'unknown'],
    ['an empty tag', 'Street [] [delivery]', '', 'unknown'],
    ['a nested tag', '[[takeaway]]', '[takeaway', 'unknown'],
  ];
  for (const [name, address, type, kind] of tags) {
    it(`reads the type tag on one line: ${name}`, async () => {
      backend.sql(`UPDATE orders SET address = ${sqlText(address)} WHERE id = 'a3'`);
      assert.equal((await svc.rpc('complete_order', { p_order_id: 'a3' })).error, null);
      assert.equal(backend.sql(`SELECT coalesce(order_type, '<null>') FROM order_records WHERE id = 'a3'`),
        type ?? '<null>');
      const counted = await svc.rpc('order_record_kind', { order_type: null, address });
      assert.deepEqual([counted.error, counted.data], [null, kind]);
    });
  }

  it('succeeds again for an order already completed, leaving one record', async () => {
    assert.equal((await svc.rpc('complete_order', { p_order_id: 'a1' })).error, null);
    const again = await svc.rpc('complete_order', { p_order_id: 'a1' });
    assert.equal(again.error, null);
    assert.equal(backend.sql(`SELECT count(*) FROM order_records WHERE id = 'a1'`), '1');
  });

  it('lets two simultaneous calls for one order both succeed with one record', async () => {
    const both = await Promise.all([
      svc.rpc('complete_order', { p_order_id: 'a1' }),
      backend.client('service').rpc('complete_order', { p_order_id: 'a1' }),
    ]);
    assert.deepEqual(both.map((r) => r.error), [null, null]);
    assert.equal(state(), 'a2,a3,a4 | a2:Tea,a4:Cola | a1');
  });

  it('does not write a second record when one exists (no unique key needed)', async () => {
    backend.sql(`ALTER TABLE order_records DROP CONSTRAINT order_records_pkey;
      INSERT INTO order_records (id, status) VALUES ('a1', 'completed')`);
    try {
      assert.equal((await svc.rpc('complete_order', { p_order_id: 'a1' })).error, null);
      assert.equal(backend.sql(`SELECT count(*) FROM order_records WHERE id = 'a1'`), '1');
      assert.equal(backend.sql(`SELECT count(*) FROM orders WHERE id = 'a1'`), '0');
    } finally {
      backend.sql(`DELETE FROM order_records; ALTER TABLE order_records ADD PRIMARY KEY (id)`);
    }
  });
});

describe('reject_order', () => {
  it('removes the order and its lines and writes no record', async () => {
    const r = await svc.rpc('reject_order', { p_order_id: 'a1' });
    assert.equal(r.error, null);
    assert.equal(r.status, 204);
    assert.equal(state(), 'a2,a3,a4 | a2:Tea,a4:Cola | -');
  });
});

describe('refusals change nothing', () => {
  const cases = [
    ['complete_order of an unknown order', () => svc.rpc('complete_order', { p_order_id: 'nope' }),
      500, 'P0002', 'order nope not found'],
    ['reject_order of an unknown order', () => svc.rpc('reject_order', { p_order_id: 'nope' }),
      500, 'P0002', 'order nope not found'],
    // The anonymous key may not call them at all.
    ['complete_order under the anon key', () => anon.rpc('complete_order', { p_order_id: 'a1' }),
      401, '42501', 'permission denied for function complete_order'],
    ['reject_order under the anon key', () => anon.rpc('reject_order', { p_order_id: 'a1' }),
      401, '42501', 'permission denied for function reject_order'],
    // A signed-in user who is not staff sees no order: the lock and the delete find no row.
    ['complete_order of a user who is not staff', () => customer.rpc('complete_order', { p_order_id: 'a1' }),
      500, 'P0002', 'order a1 not found'],
    ['reject_order of a user who is not staff', () => customer.rpc('reject_order', { p_order_id: 'a1' }),
      500, 'P0002', 'order a1 not found'],
  ];
  for (const [name, call, status, code, message] of cases) {
    it(name, async () => {
      const r = await call();
      assert.equal(r.status, status);
      assert.deepEqual(r.error, { code, details: null, hint: null, message });
      assert.equal(state(), initialState);
    });
  }

  it('answers an unknown function or argument name with 404 PGRST202', async () => {
    const fn = await svc.rpc('complete_ordr', { p_order_id: 'a1' });
    assert.equal(fn.status, 404);
    assert.deepEqual(fn.error, {
      code: 'PGRST202',
      details: 'Searched for the function public.complete_ordr with parameters p_order_id or with a single '
        + 'unnamed json/jsonb parameter, but no matches were found in the schema cache.',
      hint: 'Perhaps you meant to call the function public.complete_order',
      message: 'Could not find the function public.complete_ordr(p_order_id) in the schema cache',
    });
    const args = await svc.rpc('complete_order', { order_id: 'a1', by: 'x' });
    assert.equal(args.status, 404);
    assert.equal(args.error.code, 'PGRST202');
    assert.equal(args.error.message, 'Could not find the function public.complete_order(by, order_id) in the schema cache');
    assert.equal(state(), initialState);
  });

  it('passes a failure injected on rpc/complete_order to the client, and only that call', async () => {
    const admin = (method, body) => fetch(`${backend.url}/__admin/faults/rest`, {
      method, headers: { apikey: backend.info.service_key }, body: body && JSON.stringify(body),
    });
    assert.equal((await admin('POST', { table: 'rpc/complete_order', status: 503, code: 'PGRST001', message: 'down', count: 1 })).status, 201);
    try {
      assert.equal((await svc.from('orders').select('id').eq('id', 'a1')).error, null);
      const failed = await svc.rpc('complete_order', { p_order_id: 'a1' });
      assert.equal(failed.status, 503);
      assert.deepEqual(failed.error, { code: 'PGRST001', details: null, hint: null, message: 'down' });
      assert.equal(state(), initialState);
      assert.equal((await svc.rpc('complete_order', { p_order_id: 'a1' })).error, null);
    } finally {
      await admin('DELETE');
    }
  });
});

// Rows of a table are matched on their id; anything else as a whole.
const row = (id) => ({ rowWithId: id });
function check(actual, expected) {
  if (Array.isArray(expected)) {
    assert.ok(Array.isArray(actual), JSON.stringify(actual));
    assert.equal(actual.length, expected.length);
    expected.forEach((e, i) => check(actual[i], e));
  } else if (expected && typeof expected === 'object' && 'rowWithId' in expected) {
    assert.equal(actual?.id, expected.rowWithId, JSON.stringify(actual));
  } else {
    assert.deepEqual(actual, expected);
  }
}

describe('the rpc/ route', () => {
  before(() => {
    backend.sql(`
      CREATE FUNCTION public.add_them(a integer, b integer DEFAULT 10) RETURNS integer
        LANGUAGE sql IMMUTABLE AS 'SELECT a + b';
      CREATE FUNCTION public.active_orders(p_status text) RETURNS SETOF public.orders
        LANGUAGE sql STABLE AS 'SELECT * FROM public.orders WHERE status = p_status ORDER BY id';
      CREATE FUNCTION public.order_by_id(p_id text) RETURNS public.orders
        LANGUAGE sql STABLE AS 'SELECT * FROM public.orders WHERE id = p_id';
      CREATE FUNCTION public.echo(j jsonb, tags text[] DEFAULT NULL) RETURNS jsonb
        LANGUAGE sql IMMUTABLE AS 'SELECT jsonb_build_object(''j'', j, ''tags'', tags)';
      CREATE FUNCTION public.touch_offer() RETURNS void
        LANGUAGE sql AS 'INSERT INTO public.offers (id) VALUES (''touched'')';
      CREATE FUNCTION public.service_only() RETURNS integer LANGUAGE sql AS 'SELECT 1';
      REVOKE ALL ON FUNCTION public.service_only() FROM PUBLIC, anon;
      CREATE FUNCTION public.refuse() RETURNS void LANGUAGE plpgsql AS
        'BEGIN RAISE EXCEPTION ''no way'' USING DETAIL = ''d'', HINT = ''h''; END';`);
  });

  const cases = [
    ['a scalar, with a default left out', () => svc.rpc('add_them', { a: 1 }), 200, 11],
    ['a scalar through GET', () => svc.rpc('add_them', { a: 1, b: 2 }, { get: true }), 200, 3],
    ['setof rows as an array', () => svc.rpc('active_orders', { p_status: 'pending' }), 200,
      ['a2', 'a3', 'a4'].map(row)],
    ['setof rows with single()', () => svc.rpc('active_orders', { p_status: 'cooking' }).single(), 200,
      row('a1')],
    ['setof rows with single() and two rows', () => svc.rpc('active_orders', { p_status: 'pending' }).single(),
      406, { code: 'PGRST116' }],
    ['a composite row as an object', () => svc.rpc('order_by_id', { p_id: 'a1' }), 200, row('a1')],
    ['json kept as JSON, a JSON array as an array argument',
      () => svc.rpc('echo', { j: 'text', tags: ['x', null] }), 200, { j: 'text', tags: ['x', null] }],
    ['a writing function through GET (read-only)', () => svc.rpc('touch_offer', {}, { get: true }), 405, { code: '25006' }],
    ['a function without EXECUTE for anon', () => anon.rpc('service_only'), 401, { code: '42501' }],
    ['an exception raised inside', () => svc.rpc('refuse'), 400,
      { code: 'P0001', details: 'd', hint: 'h', message: 'no way' }],
  ];
  for (const [name, call, status, expected] of cases) {
    it(name, async () => {
      const r = await call();
      assert.equal(r.status, status);
      if (status >= 400) {
        for (const [k, v] of Object.entries(expected)) assert.equal(r.error[k], v, k);
        return;
      }
      assert.equal(r.error, null);
      check(r.data, expected);
    });
  }

  it('keeps the wire form of numbers and answers a void function with an empty 204', async () => {
    const post = (fn, body) => fetch(`${backend.url}/rest/v1/rpc/${fn}`, {
      method: 'POST',
      headers: { apikey: backend.info.service_key, 'Content-Type': 'application/json' },
      body,
    });
    const row = await post('order_by_id', '{"p_id":"a1"}');
    assert.match(await row.text(), /"total_price":12\.50,/);
    const none = await post('touch_offer', '');
    assert.equal(none.status, 204);
    assert.equal(await none.text(), '');
    assert.equal(backend.sql(`SELECT count(*) FROM offers WHERE id = 'touched'`), '1');
  });

  it('finds a function created after start and answers PGRST202 once it is dropped', async () => {
    backend.sql(`CREATE FUNCTION public.late(x text) RETURNS text LANGUAGE sql AS 'SELECT x || ''!'''`);
    assert.equal((await svc.rpc('late', { x: 'a' })).data, 'a!');
    backend.sql(`DROP FUNCTION public.late(text)`);
    const gone = await svc.rpc('late', { x: 'a' });
    assert.equal(gone.status, 404);
    assert.equal(gone.error.code, 'PGRST202');
    backend.sql(`CREATE FUNCTION public.late(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x + 1'`);
    assert.equal((await svc.rpc('late', { x: 1 })).data, 2);
  });
});

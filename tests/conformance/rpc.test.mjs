// The official JS client against the local backend's rpc/ route: the order functions the
// console calls, and the route itself as PostgREST serves it.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { TestBackend, resetSql } from './support/server.mjs';
import { waitFor } from './support/wait.mjs';

let backend;
let svc;
let anon;
let customer;
let staff;
let staffId;

before(async () => {
  backend = await TestBackend.start();
  svc = backend.client('service');
  anon = backend.client('anon');
  backend.createUser('customer@example.com', 'customer-password');
  customer = await backend.signedIn('customer@example.com', 'customer-password');
  staffId = backend.createUser('staff@example.com', 'staff-password', { staff: true });
  staff = await backend.signedIn('staff@example.com', 'staff-password');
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
const json = (query) => JSON.parse(backend.sql(query));
// Who did what, oldest first.
const events = () => json(`SELECT coalesce(json_agg(json_build_object('order_id', order_id, 'action', action,
    'actor_id', actor_id, 'actor_email', actor_email, 'reason', reason, 'snapshot', snapshot) ORDER BY id), '[]')
  FROM order_events`);
const event = (order_id, action, actor_email, actor_id = null, more = {}) =>
  ({ order_id, action, actor_id, actor_email, reason: null, snapshot: null, ...more });
const serviceKey = 'مفتاح الخدمة';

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
    assert.deepEqual(events(), [event('a1', 'completed', serviceKey)], 'nothing happened the second time');
  });

  it('lets two simultaneous calls for one order both succeed with one record', async () => {
    const both = await Promise.all([
      svc.rpc('complete_order', { p_order_id: 'a1' }),
      backend.client('service').rpc('complete_order', { p_order_id: 'a1' }),
    ]);
    assert.deepEqual(both.map((r) => r.error), [null, null]);
    assert.equal(state(), 'a2,a3,a4 | a2:Tea,a4:Cola | a1');
    assert.deepEqual(events(), [event('a1', 'completed', serviceKey)]);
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

describe('complete_order keeps the whole order and who completed it', () => {
  const completers = [
    ['a signed-in staff member', () => staff, 'staff@example.com', () => staffId],
    ['the service key', () => svc, serviceKey, () => null],
  ];
  for (const [who, client, email, id] of completers) {
    it(`by ${who}`, async () => {
      backend.sql(`UPDATE order_items SET prepared_at = '2024-03-05 10:05:00+00' WHERE order_id = 'a1' AND name = 'Tea'`);
      assert.equal((await client().rpc('complete_order', { p_order_id: 'a1' })).error, null);
      const record = json(`SELECT json_build_object('completed_by', completed_by, 'snapshot', snapshot,
          'same_transaction', completed_at = (SELECT at FROM order_events WHERE action = 'completed'))
        FROM order_records WHERE id = 'a1'`);
      assert.deepEqual(record, {
        completed_by: email,
        same_transaction: true,
        snapshot: {
          id: 'a1', customer_name: 'A', phone: '0770', address: 'Street 5 [takeaway] near [gate]', order_type: null,
          status: 'cooking', customer_lat: null, customer_long: null, total_price: 12.5,
          created_at: '2024-03-05T10:00:00+00:00',
          order_items: [
            { id: 1, order_id: 'a1', food_id: null, name: 'Tea', price: 250, quantity: 2,
              prepared_at: '2024-03-05T10:05:00+00:00' },
            { id: 2, order_id: 'a1', food_id: null, name: 'Soup', price: 4.25, quantity: 1, prepared_at: null },
          ],
        },
      });
      assert.deepEqual(events(), [event('a1', 'completed', email, id())]);
    });
  }

  it('keeps an order without lines with an empty list of them', async () => {
    assert.equal((await staff.rpc('complete_order', { p_order_id: 'a3' })).error, null);
    assert.equal(backend.sql(`SELECT snapshot -> 'order_items' FROM order_records WHERE id = 'a3'`), '[]');
  });
});

describe('accepting with a plain update of the status', () => {
  // Steps on one order: a client's update of its status (or of its name), or SQL as the
  // owner; then the acceptances written, by e-mail.
  const patch = (client, changes, id = 'a2') => async () => {
    const r = await client().from('orders').update(changes).eq('id', id);
    assert.equal(r.error, null);
  };
  const sql = (text) => async () => backend.sql(text);
  const cases = [
    ['pending to cooking', [patch(() => staff, { status: 'cooking' })], ['staff@example.com']],
    ['cooking again is no second acceptance', [patch(() => staff, { status: 'cooking' }), patch(() => svc, { status: 'cooking' })],
      ['staff@example.com']],
    ['another status is no acceptance', [patch(() => staff, { status: 'ready' })], []],
    ['back to cooking from another status is accepted again',
      [patch(() => staff, { status: 'cooking' }), patch(() => staff, { status: 'ready' }), patch(() => svc, { status: 'cooking' })],
      ['staff@example.com', serviceKey]],
    ['from no status at all', [sql(`UPDATE orders SET status = NULL WHERE id = 'a2'`), patch(() => staff, { status: 'cooking' })],
      ['staff@example.com']],
    ['a change of another column of a cooking order', [patch(() => staff, { customer_name: 'Z' }, 'a1')], []],
    ['the owner in SQL, without claims', [sql(`UPDATE orders SET status = 'cooking' WHERE id = 'a2'`)], [null]],
    ['a user who is not staff changes nothing', [patch(() => customer, { status: 'cooking' })], []],
  ];
  for (const [name, steps, emails] of cases) {
    it(name, async () => {
      for (const step of steps) await step();
      assert.deepEqual(events().map((e) => [e.action, e.actor_email]), emails.map((e) => ['accepted', e]));
      assert.ok(events().every((e) => e.order_id === 'a2'));
    });
  }
});

describe('reject_order with a reason', () => {
  const cases = [
    ['without one, as the console calls it', { p_order_id: 'a1' }, null],
    ['with one', { p_order_id: 'a1', p_reason: 'نفدت المكونات' }, 'نفدت المكونات'],
    ['a blank one is none', { p_order_id: 'a1', p_reason: ' \n ' }, null],
    ['null', { p_order_id: 'a1', p_reason: null }, null],
  ];
  for (const [name, args, reason] of cases) {
    it(`records the rejection and what was rejected: ${name}`, async () => {
      const r = await staff.rpc('reject_order', args);
      assert.deepEqual([r.status, r.error], [204, null]);
      assert.equal(state(), 'a2,a3,a4 | a2:Tea,a4:Cola | -');
      const [e] = events();
      assert.deepEqual({ ...e, snapshot: null }, event('a1', 'rejected', 'staff@example.com', staffId, { reason }));
      assert.deepEqual([e.snapshot.id, e.snapshot.customer_name, e.snapshot.total_price, e.snapshot.created_at],
        ['a1', 'A', 12.5, '2024-03-05T10:00:00+00:00']);
      assert.deepEqual(e.snapshot.order_items.map((l) => [l.id, l.name, l.quantity]), [[1, 'Tea', 2], [2, 'Soup', 1]]);
    });
  }
});

describe('recall_order', () => {
  const row = (id) => json(`SELECT coalesce((SELECT to_jsonb(o) FROM orders AS o WHERE id = '${id}'), 'null')`);
  const lines = (id) => json(`SELECT coalesce(jsonb_agg(to_jsonb(i) ORDER BY i.id), '[]') FROM order_items AS i
    WHERE order_id = '${id}'`);
  // a1 being delivered, with a position and a line marked ready, completed by staff.
  const completeA1 = async () => {
    backend.sql(`UPDATE orders SET status = 'ready', customer_lat = 33.3152, customer_long = 44.3661 WHERE id = 'a1';
      UPDATE order_items SET prepared_at = '2024-03-05 10:05:00+00' WHERE order_id = 'a1' AND name = 'Tea'`);
    const before = { order: row('a1'), lines: lines('a1') };
    assert.equal((await staff.rpc('complete_order', { p_order_id: 'a1' })).error, null);
    return before;
  };

  it('brings the order back as cooking with its id, creation time, columns and lines', async () => {
    const before = await completeA1();
    const r = await staff.rpc('recall_order', { p_order_id: 'a1' });
    assert.deepEqual([r.status, r.error], [204, null]);
    assert.deepEqual(row('a1'), { ...before.order, status: 'cooking' });
    assert.deepEqual(lines('a1'), before.lines);
    assert.equal(state(), 'a1,a2,a3,a4 | a1:Tea,a1:Soup,a2:Tea,a4:Cola | -');
    assert.deepEqual(events().map((e) => [e.action, e.actor_email, e.actor_id]),
      [['completed', 'staff@example.com', staffId], ['recalled', 'staff@example.com', staffId]]);
  });

  it('gives a line a new id when another line took its own since', async () => {
    const before = await completeA1();
    backend.sql(`INSERT INTO order_items (id, order_id, name) OVERRIDING SYSTEM VALUE VALUES (2, 'a2', 'Other')`);
    assert.equal((await svc.rpc('recall_order', { p_order_id: 'a1' })).error, null);
    const [tea, soup] = lines('a1');
    assert.deepEqual(tea, before.lines[0]);
    assert.notEqual(soup.id, 2);
    assert.deepEqual({ ...soup, id: 2 }, before.lines[1]);
    assert.deepEqual(lines('a2').map((l) => [l.id, l.name]), [[2, 'Other'], [3, 'Tea']]);
    assert.deepEqual(events().at(-1), event('a1', 'recalled', serviceKey));
  });

  it('brings back a column the customer app added, and takes an order completed 29 minutes ago', async () => {
    backend.sql(`ALTER TABLE orders ADD COLUMN note text; UPDATE orders SET note = 'no onions' WHERE id = 'a1'`);
    try {
      await completeA1();
      backend.sql(`UPDATE order_records SET completed_at = now() - interval '29 minutes' WHERE id = 'a1'`);
      assert.equal((await staff.rpc('recall_order', { p_order_id: 'a1' })).error, null);
      assert.equal(row('a1').note, 'no onions');
    } finally {
      backend.sql('ALTER TABLE orders DROP COLUMN note');
    }
  });

  // Each refusal: how to get there after a1 was completed, the caller, and the answer.
  const refusals = [
    ['the caller is not staff', '', () => customer, 'a1', 403, '42501', 'recall_not_staff', 'إرجاع الطلب متاح للموظفين فقط'],
    ['the anonymous key', '', () => anon, 'a1', 401, '42501', null, 'permission denied for function recall_order'],
    ['no record of that order', '', () => staff, 'a9', 400, 'TV001', 'recall_no_record', 'لا يوجد سجل لهذا الطلب'],
    ['a record made before records kept the order',
      `INSERT INTO order_records (id, status, created_at) VALUES ('old1', 'completed', now())`, () => staff, 'old1',
      400, 'TV002', 'recall_no_snapshot', 'السجل لا يحمل نسخة من الطلب'],
    ['completed more than 30 minutes ago',
      `UPDATE order_records SET completed_at = now() - interval '31 minutes' WHERE id = 'a1'`, () => staff, 'a1',
      400, 'TV003', 'recall_too_old', 'مضى على إكمال الطلب أكثر من 30 دقيقة'],
    ['an active order has that id', `INSERT INTO orders (id, customer_name) VALUES ('a1', 'New')`, () => staff, 'a1',
      400, 'TV004', 'recall_order_active', 'يوجد طلب نشط بالرقم نفسه'],
  ];
  for (const [name, setup, client, id, status, code, hint, message] of refusals) {
    it(`is refused and changes nothing: ${name}`, async () => {
      await completeA1();
      if (setup) backend.sql(setup);
      const stateBefore = state();
      const recordsBefore = backend.sql(`SELECT string_agg(id || ':' || (snapshot IS NOT NULL), ',' ORDER BY id) FROM order_records`);
      const r = await client().rpc('recall_order', { p_order_id: id });
      assert.deepEqual([r.status, r.error?.code, r.error?.hint, r.error?.message], [status, code, hint, message]);
      assert.equal(state(), stateBefore);
      assert.equal(backend.sql(`SELECT string_agg(id || ':' || (snapshot IS NOT NULL), ',' ORDER BY id) FROM order_records`),
        recordsBefore);
      assert.deepEqual(events().map((e) => e.action), ['completed']);
    });
  }
});

describe('restore_available_items', () => {
  const items = () => backend.sql(`SELECT string_agg(id || ':' || is_available || ':' || (available_again_at IS NOT NULL), ','
    ORDER BY id) FROM food_items`);
  beforeEach(() => backend.sql(`INSERT INTO food_items (id, name, is_available, available_again_at) VALUES
    ('past', 'A', false, now() - interval '1 minute'),
    ('long-past', 'B', false, now() - interval '2 days'),
    ('future', 'C', false, now() + interval '1 hour'),
    ('until-turned-on', 'D', false, NULL),
    ('on-already', 'E', true, now() - interval '1 hour')`));

  it('restores only the dishes whose time has passed, and says how many', async () => {
    const r = await staff.rpc('restore_available_items');
    assert.deepEqual([r.error, r.data], [null, 2]);
    assert.equal(items(), 'future:false:true,long-past:true:false,on-already:true:true,past:true:false,until-turned-on:false:false');
    assert.equal((await svc.rpc('restore_available_items')).data, 0, 'nothing left to restore');
  });

  it('is refused to anyone but staff', async () => {
    const before = items();
    for (const [client, status, hint] of [[anon, 401, null], [customer, 403, 'restore_not_staff']]) {
      const r = await client.rpc('restore_available_items');
      assert.deepEqual([r.status, r.error?.code, r.error?.hint], [status, '42501', hint]);
    }
    assert.equal(items(), before);
  });

  it('restores each dish once when two consoles run it at the same moment', async () => {
    backend.sql(`INSERT INTO food_items (id, is_available, available_again_at)
      SELECT 'many' || g, false, now() - interval '1 minute' FROM generate_series(1, 20) AS g`);
    // A transaction holds every dish's row, so both calls are waiting on it before either runs.
    const holder = spawn('psql', [`${backend.info.pg} application_name=holder`, '-qAtX', '-v', 'ON_ERROR_STOP=1'],
      { stdio: ['pipe', 'ignore', 'inherit'] });
    let calls;
    try {
      holder.stdin.write('BEGIN;\nSELECT id FROM food_items FOR UPDATE;\n');
      await waitFor(() => backend.sql(`SELECT count(*) FROM pg_stat_activity
        WHERE application_name = 'holder' AND state = 'idle in transaction'`) === '1', { what: 'the rows held' });
      calls = Promise.all([staff.rpc('restore_available_items'), svc.rpc('restore_available_items')]);
      await waitFor(() => backend.sql(`SELECT count(*) FROM pg_stat_activity
        WHERE wait_event_type = 'Lock' AND query LIKE '%restore_available_items%'`) === '2', { what: 'both calls waiting' });
    } finally {
      holder.stdin.end('COMMIT;\n');
    }
    const results = await calls;
    assert.deepEqual(results.map((r) => r.error), [null, null]);
    assert.equal(results[0].data + results[1].data, 22);
    assert.equal(backend.sql(`SELECT count(*) FROM food_items WHERE NOT is_available OR available_again_at IS NOT NULL`),
      '3', 'the future, the open-ended and the one already on');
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

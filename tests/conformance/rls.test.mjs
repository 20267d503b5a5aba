// Who may read and write what once the project's migration is applied, through the official
// JS client: the anonymous key (the customer app's), a signed-in user who is not staff,
// staff, and a staff member whose staff row was deleted while still signed in.
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { TestBackend, resetSql } from './support/server.mjs';
import { subscribed, waitFor } from './support/wait.mjs';

let backend;
const actors = {};

before(async () => {
  backend = await TestBackend.start();
  backend.createUser('staff@example.com', 'staff-password', { staff: true });
  backend.createUser('customer@example.com', 'customer-password');
  const formerId = backend.createUser('former@example.com', 'former-password', { staff: true });
  actors.anon = backend.client('anon');
  actors.customer = await backend.signedIn('customer@example.com', 'customer-password');
  actors.staff = await backend.signedIn('staff@example.com', 'staff-password');
  actors.former = await backend.signedIn('former@example.com', 'former-password');
  // Removed from the staff while signed in: the session stays valid, the rights go at once.
  backend.sql(`DELETE FROM public.staff_members WHERE user_id = '${formerId}'`);
});
after(async () => {
  for (const c of Object.values(actors)) c.realtime.disconnect();
  await backend?.stop();
});

const seedSql = `${resetSql}
  INSERT INTO orders (id, customer_name, phone, status) VALUES ('o1', 'A', '0770', 'pending'), ('o2', 'B', '0771', 'pending');
  INSERT INTO order_items (id, order_id, name, price, quantity, prepared_at) OVERRIDING SYSTEM VALUE
    VALUES (1, 'o1', 'Tea', 250, 1, '2024-03-05 09:00:00+00');
  INSERT INTO order_events (order_id, action) VALUES ('o1', 'accepted');
  INSERT INTO order_records (id, customer_name, status) VALUES ('r1', 'C', 'completed');
  INSERT INTO food_items (id, name, price, category) VALUES ('f1', 'Tea', 250, 'Drinks');
  INSERT INTO offers (id, url) VALUES ('current', 'http://x/1.png');
  INSERT INTO app_settings (id, offer_image_url) VALUES ('main', 'http://x/1.png');`;

// Per table: a row to insert, the row to change and the column to change, the row to delete
// (o2 has no lines: an order with lines cannot go first), and who may do what. Everything
// not listed is refused to everyone; the service role bypasses all of it. Refused by row
// security unless "ungranted" names the operation for the role (anon, or authenticated for
// every signed-in user): then the role lacks the privilege itself and gets 42501.
// An entry may stand for one column of a table, for the update only, with the value it sets
// and the condition that tells it was set.
const tables = {
  orders: { insert: { id: 'new', customer_name: 'N' }, update: 'o1', column: 'customer_name', remove: 'o2',
    staff: ['select', 'update', 'delete'] },
  order_items: { insert: { id: 7, order_id: 'o1', name: 'N' }, update: '1', column: 'name', remove: '1',
    staff: ['select', 'delete'], ungranted: { authenticated: ['update'] } },
  // A line marked ready, and the mark taken off again: staff only.
  'order_items.prepared_at set': { table: 'order_items', ops: ['update'], update: '1', column: 'prepared_at',
    value: '2024-03-05T10:00:00Z', changed: `prepared_at = '2024-03-05 10:00:00+00'`, staff: ['update'] },
  'order_items.prepared_at cleared': { table: 'order_items', ops: ['update'], update: '1', column: 'prepared_at',
    value: null, changed: 'prepared_at IS NULL', staff: ['update'] },
  // Staff read who did what; nobody writes it but the order functions.
  order_events: { insert: { order_id: 'new', action: 'accepted' }, key: 'order_id', update: '1', column: 'reason',
    remove: '1', staff: ['select'],
    ungranted: { anon: ['select', 'insert', 'update', 'delete'], authenticated: ['insert', 'update', 'delete'] } },
  order_records: { insert: { id: 'new', customer_name: 'N' }, update: 'r1', column: 'customer_name', remove: 'r1',
    staff: ['select', 'insert'] },
  food_items: { insert: { id: 'new', name: 'N' }, update: 'f1', column: 'name', remove: 'f1',
    everyone: ['select'], staff: ['insert', 'update', 'delete'] },
  // A dish out of stock until a given time.
  'food_items.available_again_at': { table: 'food_items', ops: ['update'], update: 'f1', column: 'available_again_at',
    value: '2024-03-05T10:00:00Z', changed: `available_again_at = '2024-03-05 10:00:00+00'`, staff: ['update'] },
  offers: { insert: { id: 'new', url: 'N' }, update: 'current', column: 'url', remove: 'current',
    everyone: ['select'], staff: ['insert', 'update', 'delete'] },
  app_settings: { insert: { id: 'new', offer_image_url: 'N' }, update: 'main', column: 'offer_image_url', remove: 'main',
    everyone: ['select'], staff: ['insert', 'update'] },
};

const count = (table, where) => Number(backend.sql(`SELECT count(*) FROM public.${table} WHERE ${where}`));

const ungranted = (t, op, actor) => (t.ungranted?.[actor === 'anon' ? 'anon' : 'authenticated'] ?? []).includes(op);
// Refused with 42501: 401 for the anonymous key, 403 for a signed-in user.
const refused = ({ status, error }, actor) => assert.deepEqual([status, error?.code], [actor === 'anon' ? 401 : 403, '42501']);

// Runs one operation and tells whether it took effect, judged from the database itself.
const operations = {
  async select(c, table, t, actor) {
    const r = await c.from(table).select('*');
    if (ungranted(t, 'select', actor)) {
      refused(r, actor);
      return false;
    }
    assert.equal(r.error, null);
    return r.data.length > 0;
  },
  async insert(c, table, t, actor) {
    const r = await c.from(table).insert(t.insert);
    const key = t.key ?? 'id';
    const done = count(table, `${key} = '${t.insert[key]}'`) === 1;
    // Refused by row-level security or by the grant alike.
    if (!done) refused(r, actor);
    return done;
  },
  async update(c, table, t, actor) {
    const r = await c.from(table).update({ [t.column]: t.value === undefined ? 'changed' : t.value }).eq('id', t.update);
    if (ungranted(t, 'update', actor)) refused(r, actor);
    else assert.equal(r.error, null); // rows the policies hide are silently left alone
    return count(table, t.changed ?? `${t.column} = 'changed'`) === 1;
  },
  async delete(c, table, t, actor) {
    const r = await c.from(table).delete().eq('id', t.remove);
    if (ungranted(t, 'delete', actor)) refused(r, actor);
    else assert.equal(r.error, null);
    return count(table, `id = '${t.remove}'`) === 0;
  },
};

describe('REST', () => {
  beforeEach(() => backend.sql(seedSql));

  for (const [name, t] of Object.entries(tables)) {
    const table = t.table ?? name;
    for (const op of t.ops ?? Object.keys(operations)) {
      const allowed = (actor) => (t.everyone ?? []).includes(op) || (actor === 'staff' && t.staff.includes(op));
      const expected = Object.fromEntries(['anon', 'customer', 'former', 'staff'].map((a) => [a, allowed(a)]));
      it(`${op} on ${name}: ${Object.entries(expected).map(([a, yes]) => `${a} ${yes ? 'yes' : 'no'}`).join(', ')}`,
        async () => {
          const got = {};
          for (const actor of Object.keys(expected)) {
            backend.sql(seedSql);
            got[actor] = await operations[op](actors[actor], table, t, actor);
          }
          assert.deepEqual(got, expected);
        });
    }
  }

  it('keeps the staff list to its own row for a signed-in user, and closed to writes', async () => {
    const rows = async (c) => (await c.from('staff_members').select('user_id')).data.length;
    assert.deepEqual([await rows(actors.anon), await rows(actors.customer), await rows(actors.former), await rows(actors.staff)],
      [0, 0, 0, 1]);
    const { data: { user } } = await actors.customer.auth.getUser();
    const { error } = await actors.customer.from('staff_members').insert({ user_id: user.id });
    assert.equal(error.code, '42501');
    assert.equal(count('staff_members', `user_id = '${user.id}'`), 0);
  });

  // complete_order and reject_order run with the caller's rights: the anonymous key may not
  // call them at all, a non-staff user finds no order, staff finish it.
  const rpcCases = [
    ['anon', 401, '42501'],
    ['customer', 500, 'P0002'],
    ['former', 500, 'P0002'],
    ['staff', 204, null],
  ];
  for (const fn of ['complete_order', 'reject_order']) {
    it(`${fn}: ${rpcCases.map(([a, s]) => `${a} ${s}`).join(', ')}`, async () => {
      for (const [actor, status, code] of rpcCases) {
        backend.sql(seedSql);
        const r = await actors[actor].rpc(fn, { p_order_id: 'o1' });
        assert.deepEqual([actor, r.status, r.error?.code ?? null], [actor, status, code]);
        assert.equal(count('orders', `id = 'o1'`), status === 204 ? 0 : 1, actor);
        assert.equal(count('order_records', `id = 'o1'`), fn === 'complete_order' && status === 204 ? 1 : 0, actor);
      }
    });
  }
});

describe('helpers outside the API', () => {
  it('keeps the functions that write events out of reach, staff included', async () => {
    backend.sql(seedSql);
    const viaRpc = await actors.staff.rpc('record_order_event', { p_order_id: 'o1', p_action: 'completed' });
    assert.deepEqual([viaRpc.status, viaRpc.error?.code], [404, 'PGRST202']);
    const viaSchema = await actors.staff.schema('tavelo_private').rpc('record_order_event',
      { p_order_id: 'o1', p_action: 'completed' });
    assert.deepEqual([viaSchema.status, viaSchema.error?.code], [406, 'PGRST106']);
    assert.equal(count('order_events', 'true'), 1);
  });
});

describe('Realtime', () => {
  const channels = [];
  afterEach(async () => {
    for (const [c, ch] of channels.splice(0)) await c.removeChannel(ch);
  });

  it('sends an order to staff only, and nothing of a table outside the publication', async () => {
    backend.sql(`${resetSql}
      -- Readable by everyone and published: each subscriber sees it last, so whatever did not
      -- arrive before it was never sent.
      CREATE TABLE IF NOT EXISTS public.rt_marker (id integer PRIMARY KEY);
      ALTER TABLE public.rt_marker ENABLE ROW LEVEL SECURITY;
      DROP POLICY IF EXISTS everyone ON public.rt_marker;
      CREATE POLICY everyone ON public.rt_marker FOR SELECT TO anon, authenticated USING (true);
      ALTER PUBLICATION supabase_realtime ADD TABLE public.rt_marker;`);
    const subscribers = { ...actors, service: backend.client('service') };
    const seen = {};
    for (const [name, c] of Object.entries(subscribers)) {
      seen[name] = [];
      const ch = c.channel(`rls_${name}`);
      for (const table of ['orders', 'food_items', 'rt_marker']) {
        ch.on('postgres_changes', { event: 'INSERT', schema: 'public', table }, (p) => seen[name].push(p.table));
      }
      await subscribed(ch);
      channels.push([c, ch]);
    }
    try {
      backend.sql(`INSERT INTO food_items (id, name) VALUES ('f9', 'Tea');
        INSERT INTO orders (id, customer_name) VALUES ('o9', 'A');
        INSERT INTO rt_marker VALUES (1);`);
      await waitFor(() => Object.values(seen).every((s) => s.includes('rt_marker')), { what: 'the marker everywhere' });
      assert.deepEqual(seen, {
        anon: ['rt_marker'],
        customer: ['rt_marker'],
        staff: ['orders', 'rt_marker'],
        former: ['rt_marker'],
        service: ['orders', 'rt_marker'],
      });
    } finally {
      backend.sql('ALTER PUBLICATION supabase_realtime DROP TABLE public.rt_marker');
    }
  });
});

describe('Storage', () => {
  const png = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489', 'hex');
  const objects = () => Number(backend.sql(`SELECT count(*) FROM storage.objects WHERE bucket_id = 'food-images'`));

  it('lets staff upload, replace and remove pictures, others none of it, and everyone read them', async () => {
    const service = backend.client('service').storage.from('food-images');
    assert.equal((await service.upload('items/kept.png', png, { contentType: 'image/png' })).error, null);
    const got = {};
    for (const actor of ['anon', 'customer', 'former', 'staff']) {
      const bucket = actors[actor].storage.from('food-images');
      const before = objects();
      const upload = await bucket.upload(`items/${actor}.png`, png, { contentType: 'image/png' });
      const replace = await bucket.upload('items/kept.png', png, { contentType: 'image/png', upsert: true });
      const uploaded = objects() === before + 1;
      await bucket.remove(['items/kept.png']);
      const removed = Number(backend.sql(`SELECT count(*) FROM storage.objects WHERE name = 'items/kept.png'`)) === 0;
      if (!uploaded) assert.equal(upload.error.statusCode, '403', actor);
      got[actor] = { upload: uploaded, replace: replace.error === null, remove: removed };
      if (removed) await service.upload('items/kept.png', png, { contentType: 'image/png' });
    }
    const no = { upload: false, replace: false, remove: false };
    assert.deepEqual(got, { anon: no, customer: no, former: no, staff: { upload: true, replace: true, remove: true } });

    const { publicUrl } = service.getPublicUrl('items/staff.png').data;
    const read = await fetch(publicUrl);
    assert.equal(read.status, 200);
    assert.deepEqual(Buffer.from(await read.arrayBuffer()), png);
  });
});

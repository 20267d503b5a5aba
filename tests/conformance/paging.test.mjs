// Reads that scale, with the official JS client: pages and counts as PostgREST serves them under
// a hosted project's row cap, and the order records functions (keyset pages, filters, figures).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { TestBackend, resetSql } from './support/server.mjs';

let backend;
let svc;
let staff;
let outsider;
let anon;

before(async () => {
  backend = await TestBackend.start(['--max-rows', '1000']);
  svc = backend.client('service');
  anon = backend.client('anon');
  backend.createUser('staff@example.com', 'staff-password', { staff: true });
  backend.createUser('customer@example.com', 'customer-password');
  staff = await backend.signedIn('staff@example.com', 'staff-password');
  outsider = await backend.signedIn('customer@example.com', 'customer-password');
});
after(() => backend?.stop());

// 2,500 records r0001…r2500, one a minute.
const fill2500 = () => backend.sql(`${resetSql}
  INSERT INTO order_records (id, status, total_price, created_at)
  SELECT 'r' || lpad(g::text, 4, '0'), 'completed', g, '2026-01-01T00:00:00Z'::timestamptz + g * interval '1 minute'
  FROM generate_series(1, 2500) AS g;`);

const ids = (rows) => rows.map((r) => r.id);
const firstLast = (rows) => (rows.length ? `${rows[0].id}..${rows.at(-1).id}` : '-');

describe('pages of a read under a 1,000-row cap', () => {
  before(fill2500);
  const records = () => svc.from('order_records').select('id').order('id');
  const cases = [
    // name, query, status, rows, first..last, count
    ['no range: the first 1,000 rows, silently', () => records(), 200, 1000, 'r0001..r1000', null],
    ['no range, counted: 206 and the whole count', () => svc.from('order_records').select('id', { count: 'exact' }).order('id'),
      206, 1000, 'r0001..r1000', 2500],
    ['a range inside the table', () => records().range(100, 199), 200, 100, 'r0101..r0200', null],
    ['a range past the cap is cut to it', () => records().range(0, 2499), 200, 1000, 'r0001..r1000', null],
    ['the last page, counted', () => svc.from('order_records').select('id', { count: 'exact' }).order('id').range(2400, 2599),
      206, 100, 'r2401..r2500', 2500],
    ['planned count', () => svc.from('order_records').select('id', { count: 'planned' }).order('id').range(0, 9),
      206, 10, 'r0001..r0010', 2500],
    ['estimated count', () => svc.from('order_records').select('id', { count: 'estimated' }).order('id').range(0, 9),
      206, 10, 'r0001..r0010', 2500],
    ['every row asked and counted: 200', () => svc.from('order_records').select('id', { count: 'exact' }).lte('id', 'r0500'),
      200, 500, 'r0001..r0500', 500],
    ['nothing matches, counted', () => svc.from('order_records').select('id', { count: 'exact' }).eq('id', 'none'),
      200, 0, '-', 0],
    ['an offset at the end, counted: 206 and empty', () => svc.from('order_records').select('id', { count: 'exact' }).range(2500, 2509),
      206, 0, '-', 2500],
    ['a function\'s set is paged too', () => svc.rpc('order_records_page', { p_limit: 1000 }, { count: 'exact' }).range(10, 19),
      206, 10, 'r2490..r2481', 1000],
  ];
  for (const [name, query, status, rows, span, count] of cases) {
    it(name, async () => {
      const r = await query();
      assert.equal(r.error, null);
      assert.deepEqual([r.status, r.data.length, firstLast(r.data), r.count], [status, rows, span, count]);
    });
  }

  it('counts without rows for a head request', async () => {
    const r = await svc.from('order_records').select('*', { count: 'exact', head: true });
    assert.deepEqual([r.error, r.status, r.data, r.count], [null, 206, null, 2500]);
  });

  it('refuses an offset past the counted rows with 416', async () => {
    const r = await svc.from('order_records').select('id', { count: 'exact' }).range(3000, 3009);
    assert.equal(r.status, 416);
    assert.deepEqual(r.error, {
      code: 'PGRST103', details: 'An offset of 3000 was requested, but there are only 2500 rows.', hint: null,
      message: 'Requested range not satisfiable',
    });
  });

  // The headers themselves, and the Range header the client does not send.
  const rangeCases = [
    // name, query, headers, status, Content-Range, Preference-Applied, rows
    ['Range header', 'order=id', { Range: '0-99', 'Range-Unit': 'items' }, 200, '0-99/*', null, 100],
    ['Range header, counted', 'order=id', { Range: '0-99', Prefer: 'count=exact' }, 206, '0-99/2500', 'count=exact', 100],
    ['Range header and limit/offset intersect', 'order=id&offset=12&limit=20', { Range: '10-19' }, 200, '12-19/*', null, 8],
    ['open Range header stops at the cap', 'order=id', { Range: '2000-' }, 200, '2000-2499/*', null, 500],
    ['offset and limit', 'order=id&offset=5&limit=3', {}, 200, '5-7/*', null, 3],
    ['nothing, counted', 'id=eq.none', { Prefer: 'count=estimated' }, 200, '*/0', 'count=estimated', 0],
    ['nothing, not counted', 'id=eq.none', {}, 200, '*/*', null, 0],
    ['Range first past last', 'order=id', { Range: '5-2' }, 416, null, null, null],
  ];
  for (const [name, query, headers, status, contentRange, applied, rows] of rangeCases) {
    it(`answers ${name}`, async () => {
      const res = await fetch(`${backend.url}/rest/v1/order_records?select=id&${query}`, {
        headers: { apikey: backend.info.service_key, Authorization: `Bearer ${backend.info.service_key}`, ...headers },
      });
      const body = await res.json();
      assert.deepEqual([res.status, res.headers.get('content-range'), res.headers.get('preference-applied')],
        [status, contentRange, applied]);
      if (rows === null) {
        assert.deepEqual(body, {
          code: 'PGRST103', hint: null, message: 'Requested range not satisfiable',
          details: 'The lower boundary must be lower than or equal to the upper boundary in the Range header.',
        });
      } else {
        assert.equal(body.length, rows);
      }
    });
  }
});

// Newest first: c-5, b-4, b-3, abd-2, abc-1, then the undated c-7, c-6. Kinds: b-4's first
// [tag] on one line is [delivery]; c-5's 'Delivery' and c-6's empty type are unknown.
const fixture = `${resetSql}
  INSERT INTO order_records (id, customer_name, phone, address, order_type, status, total_price, created_at) VALUES
    ('abc-1', 'Ali Hassan', '07701111111', 'Street', 'delivery', 'completed', 1000, '2026-03-10 09:30:00+00'),
    ('abd-2', 'ALIYA', '07802222222', 'x [takeaway] y', NULL, 'cancelled', 2000, '2026-03-10 10:15:00+00'),
    ('b-3', '50% off', '0770_333', 'table 4', 'dinein', NULL, 3000, '2026-03-10 20:59:59+00'),
    ('b-4', 'under_score', '07704444', E'[take\\naway] [delivery]', NULL, 'x', 4000, '2026-03-10 21:00:00+00'),
    ('c-5', 'back\\slash', NULL, NULL, 'Delivery', 'completed', 500, '2026-03-11 12:00:00+00'),
    ('c-6', 'Nour', '07705555', '[delivery]', '', 'completed', 600, NULL),
    ('c-7', 'O''Neil (x), y', '0770%', NULL, NULL, 'cancelled', 700, NULL);
  -- Rejected orders leave only their event, with the order in its snapshot: x-1 a delivery
  -- inside the Baghdad day, x-2 a takeaway the day after, x-3 a takeaway a second before the
  -- Baghdad day. An acceptance is no rejection.
  INSERT INTO order_events (order_id, action, at, snapshot) VALUES
    ('x-1', 'rejected', '2026-03-10 09:45:00+00', '{"customer_name": "Baba", "phone": "0790", "address": "[delivery]", "order_type": null}'),
    ('x-2', 'rejected', '2026-03-11 08:00:00+00', '{"customer_name": "Zed", "phone": null, "address": null, "order_type": "takeaway"}'),
    ('x-3', 'rejected', '2026-03-09 20:59:59+00', '{"customer_name": "ALIM", "phone": null, "address": null, "order_type": "takeaway"}'),
    ('abc-1', 'accepted', '2026-03-10 09:00:00+00', NULL);`;

describe('order_records_page', () => {
  const page = (args, client = staff) => client.rpc('order_records_page', args);

  it('reads every record once, newest first and the undated last, while records are added', async () => {
    // Ties on created_at, an undated tail, pages that end inside both.
    backend.sql(`${resetSql}
      INSERT INTO order_records (id, status, created_at)
      SELECT 'k' || lpad(g::text, 3, '0'), 'completed', '2026-02-01T00:00:00Z'::timestamptz + (g % 60) * interval '1 minute'
      FROM generate_series(1, 250) AS g;
      INSERT INTO order_records (id, status, created_at) SELECT 'n' || g, 'completed', NULL FROM generate_series(1, 6) AS g;`);
    const seen = [];
    let cursor = {};
    for (let round = 0; round < 20; ++round) {
      const r = await page({ p_limit: 40, ...cursor });
      assert.equal(r.error, null);
      if (r.data.length === 0) break;
      seen.push(...ids(r.data));
      const last = r.data.at(-1);
      cursor = { p_before_created_at: last.created_at, p_before_id: last.id };
      if (round === 0) {
        // Rows that sort before the cursor (a newer one, one inside the first page) are not read;
        // an older one is.
        backend.sql(`INSERT INTO order_records (id, status, created_at) VALUES
          ('new1', 'completed', '2026-03-01Z'), ('k000', 'completed', '2026-02-01T00:55:00Z'),
          ('old', 'completed', '2026-01-01Z')`);
      }
    }
    const expected = backend.sql(`SELECT string_agg(id, ',' ORDER BY created_at DESC NULLS LAST, id DESC)
      FROM order_records WHERE id NOT IN ('new1', 'k000')`);
    assert.equal(seen.join(','), expected);
    assert.equal(seen.length, 257);
  });

  it('gives at least one and at most 1,000 rows a page', async () => {
    fill2500();
    const sizes = [];
    for (const p_limit of [0, -5, 1, 1000, 5000]) sizes.push((await page({ p_limit })).data.length);
    assert.deepEqual(sizes, [1, 1, 1, 1000, 1000]);
    assert.equal((await page({})).data.length, 100, 'default');
  });

  describe('filters', () => {
    before(() => backend.sql(fixture));
    const cases = [
      ['none', {}, 'c-5,b-4,b-3,abd-2,abc-1,c-7,c-6'],
      ['kind delivery', { p_kind: 'delivery' }, 'b-4,abc-1'],
      ['kind takeaway', { p_kind: 'takeaway' }, 'abd-2'],
      ['kind dinein', { p_kind: 'dinein' }, 'b-3'],
      ['kind unknown', { p_kind: 'unknown' }, 'c-5,c-7,c-6'],
      ['completed: any status but cancelled', { p_status: 'completed' }, 'c-5,b-4,b-3,abc-1,c-6'],
      ['cancelled', { p_status: 'cancelled' }, 'abd-2,c-7'],
      ['a day: from inclusive, to exclusive', { p_from: '2026-03-09T21:00:00Z', p_to: '2026-03-10T21:00:00Z' }, 'b-3,abd-2,abc-1'],
      ['from only', { p_from: '2026-03-10T21:00:00Z' }, 'c-5,b-4'],
      ['to only', { p_to: '2026-03-10T10:15:00Z' }, 'abc-1'],
      ['name in any case', { p_search: 'ali' }, 'abd-2,abc-1'],
      ['part of a phone', { p_search: '2222' }, 'abd-2'],
      ['start of the id, any case', { p_search: 'AB' }, 'abd-2,abc-1'],
      ['not the middle of the id', { p_search: '-1' }, ''],
      ['% is literal', { p_search: '%' }, 'b-3,c-7'],
      ['_ is literal', { p_search: '_' }, 'b-4,b-3'],
      ['\\ is literal', { p_search: '\\' }, 'c-5'],
      ['quotes, brackets and commas', { p_search: "'Neil (x), " }, 'c-7'],
      ['all together', { p_kind: 'delivery', p_status: 'completed', p_search: 'ali', p_from: '2026-03-10Z' }, 'abc-1'],
      ['a cursor with filters', { p_kind: 'unknown', p_before_created_at: '2026-03-11T12:00:00Z', p_before_id: 'c-5' }, 'c-7,c-6'],
      ['a cursor in the undated tail', { p_before_id: 'c-7' }, 'c-6'],
    ];
    for (const [name, args, expected] of cases) {
      it(name, async () => {
        const r = await page(args);
        assert.equal(r.error, null);
        assert.equal(ids(r.data).join(','), expected);
      });
    }

    it('refuses an unknown kind or status', async () => {
      for (const [args, message] of [[{ p_kind: 'pizza' }, 'unknown order kind "pizza"'],
        [{ p_status: 'done' }, 'unknown record status "done"']]) {
        const r = await page(args);
        assert.deepEqual([r.status, r.error.code, r.error.message], [400, '22023', message]);
      }
    });
  });
});

describe('order_records_summary', () => {
  before(() => backend.sql(fixture));
  const zero = (kind) => ({ kind, count: 0, revenue: 0 });
  const cases = [
    ['one day in Baghdad: hours', { p_from: '2026-03-09T21:00:00Z', p_to: '2026-03-10T21:00:00Z', p_tz: 'Asia/Baghdad' }, {
      completed: 2, cancelled: 1, rejected: 1, revenue: 4000, bucket: 'hour',
      by_kind: [{ kind: 'delivery', count: 1, revenue: 1000 }, { kind: 'takeaway', count: 1, revenue: 0 },
        { kind: 'dinein', count: 1, revenue: 3000 }, zero('unknown')],
      buckets: [{ start: '2026-03-10T09:00:00Z', kind: 'delivery', count: 1 },
        { start: '2026-03-10T10:00:00Z', kind: 'takeaway', count: 1 },
        { start: '2026-03-10T20:00:00Z', kind: 'dinein', count: 1 }],
    }],
    ['two days in Baghdad: days cut at its midnight', { p_from: '2026-03-09T21:00:00Z', p_to: '2026-03-11T21:00:00Z', p_tz: 'Asia/Baghdad' }, {
      completed: 4, cancelled: 1, rejected: 2, revenue: 8500, bucket: 'day',
      by_kind: [{ kind: 'delivery', count: 2, revenue: 5000 }, { kind: 'takeaway', count: 1, revenue: 0 },
        { kind: 'dinein', count: 1, revenue: 3000 }, { kind: 'unknown', count: 1, revenue: 500 }],
      buckets: [{ start: '2026-03-09T21:00:00Z', kind: 'delivery', count: 1 },
        { start: '2026-03-09T21:00:00Z', kind: 'takeaway', count: 1 },
        { start: '2026-03-09T21:00:00Z', kind: 'dinein', count: 1 },
        { start: '2026-03-10T21:00:00Z', kind: 'delivery', count: 1 },
        { start: '2026-03-10T21:00:00Z', kind: 'unknown', count: 1 }],
    }],
    ['the same days in UTC', { p_from: '2026-03-10T00:00:00Z', p_to: '2026-03-12T00:00:00Z' }, {
      completed: 4, cancelled: 1, rejected: 2, revenue: 8500, bucket: 'day',
      by_kind: [{ kind: 'delivery', count: 2, revenue: 5000 }, { kind: 'takeaway', count: 1, revenue: 0 },
        { kind: 'dinein', count: 1, revenue: 3000 }, { kind: 'unknown', count: 1, revenue: 500 }],
      buckets: [{ start: '2026-03-10T00:00:00Z', kind: 'delivery', count: 2 },
        { start: '2026-03-10T00:00:00Z', kind: 'takeaway', count: 1 },
        { start: '2026-03-10T00:00:00Z', kind: 'dinein', count: 1 },
        { start: '2026-03-11T00:00:00Z', kind: 'unknown', count: 1 }],
    }],
    ['filtered by kind, status and search', { p_from: '2026-03-01Z', p_to: '2026-04-01Z', p_tz: 'Asia/Baghdad',
      p_kind: 'takeaway', p_status: 'cancelled', p_search: 'ali' }, {
      completed: 0, cancelled: 1, rejected: 1, revenue: 0, bucket: 'day',
      by_kind: [zero('delivery'), { kind: 'takeaway', count: 1, revenue: 0 }, zero('dinein'), zero('unknown')],
      buckets: [{ start: '2026-03-09T21:00:00Z', kind: 'takeaway', count: 1 }],
    }],
    // Rejections are searched in their snapshot and by the start of the order's id.
    ['rejections found by phone', { p_from: '2026-03-01Z', p_to: '2026-04-01Z', p_search: '0790' }, {
      completed: 0, cancelled: 0, rejected: 1, revenue: 0, bucket: 'day',
      by_kind: [zero('delivery'), zero('takeaway'), zero('dinein'), zero('unknown')], buckets: [],
    }],
    ['rejections found by the start of the id, any case', { p_from: '2026-03-01Z', p_to: '2026-04-01Z', p_search: 'X-' }, {
      completed: 0, cancelled: 0, rejected: 3, revenue: 0, bucket: 'day',
      by_kind: [zero('delivery'), zero('takeaway'), zero('dinein'), zero('unknown')], buckets: [],
    }],
    ['an empty period', { p_from: '2025-01-01Z', p_to: '2025-01-01T12:00:00Z', p_tz: 'Asia/Baghdad' }, {
      completed: 0, cancelled: 0, rejected: 0, revenue: 0, bucket: 'hour',
      by_kind: [zero('delivery'), zero('takeaway'), zero('dinein'), zero('unknown')], buckets: [],
    }],
  ];
  for (const [name, args, expected] of cases) {
    it(name, async () => {
      const r = await staff.rpc('order_records_summary', args);
      assert.equal(r.error, null);
      assert.deepEqual(r.data, expected);
    });
  }

  it('refuses a time zone it does not know, and POSIX offsets', async () => {
    for (const tz of ['Mars/Olympus', 'UTC+3']) {
      const r = await staff.rpc('order_records_summary', { p_from: '2026-03-10Z', p_to: '2026-03-11Z', p_tz: tz });
      assert.deepEqual([r.status, r.error.code, r.error.message, r.error.hint],
        [400, '22023', `unknown time zone "${tz}"`, 'Use a time zone name such as Asia/Baghdad.']);
    }
  });
});

describe('who may call them', () => {
  before(() => backend.sql(fixture));
  const calls = [
    ['order_records_page', {}],
    ['order_records_summary', { p_from: '2026-03-01Z', p_to: '2026-04-01Z' }],
    ['order_record_kind', { order_type: null, address: '[dinein]' }],
  ];
  for (const [fn, args] of calls) {
    it(`${fn}: anon refused, staff allowed, other users see no records`, async () => {
      const refused = await anon.rpc(fn, args);
      assert.deepEqual([refused.status, refused.error?.code, refused.error?.message],
        [401, '42501', `permission denied for function ${fn}`]);
      const allowed = await staff.rpc(fn, args);
      assert.equal(allowed.error, null);
      const other = await outsider.rpc(fn, args);
      assert.equal(other.error, null);
      if (fn === 'order_records_page') {
        assert.deepEqual([allowed.data.length, other.data], [7, []]);
      } else if (fn === 'order_records_summary') {
        assert.deepEqual([allowed.data.completed, allowed.data.rejected, other.data.completed, other.data.cancelled,
          other.data.rejected], [4, 3, 0, 0, 0]);
      } else {
        assert.deepEqual([allowed.data, other.data], ['dinein', 'dinein']);
      }
    });
  }
});

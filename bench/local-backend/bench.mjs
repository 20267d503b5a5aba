// Local backend benchmark: the console's active-orders query (1,000 orders x 5 lines) through
// the official JS client, as raw HTTP, and as the same SQL in psql on the same cluster; and the
// time from an insert to its Realtime event. Prints medians.
//
//   cmake --build build --target tavelo-local-backend -j2
//   node --experimental-websocket bench/local-backend/bench.mjs [runs]
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { TestBackend } from '../../tests/conformance/support/server.mjs';

const runs = Number(process.argv[2] ?? 30);
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = (x) => x.toFixed(2).padStart(8);

const backend = await TestBackend.start();
try {
  backend.sql(`
    INSERT INTO orders (id, customer_name, phone, address, order_type, status, customer_lat, customer_long, total_price, created_at)
    SELECT 'b' || i, 'زبون ' || i, '0770' || lpad(i::text, 7, '0'), 'الكرادة، شارع ' || i || ' GPS(33.3152,44.3661)',
           (ARRAY['delivery','takeaway','dinein'])[1 + i % 3], (ARRAY['pending','cooking'])[1 + i % 2],
           33.3 + i / 100000.0, 44.4 + i / 100000.0, 12500, now() - i * interval '1 minute'
    FROM generate_series(1, 1000) AS i;
    INSERT INTO order_items (order_id, food_id, name, price, quantity)
    SELECT 'b' || i, '17180000000' || j, 'بيتزا لحم ' || j, 2500, j FROM generate_series(1, 1000) AS i, generate_series(1, 5) AS j;
    ANALYZE;`);
  const svc = backend.client('service');
  const query = () => svc.from('orders').select('*, order_items(*)').neq('status', 'completed')
    .order('created_at', { ascending: false, nullsFirst: false });
  const url = `${backend.url}/rest/v1/orders?select=*,order_items(*)&status=neq.completed&order=created_at.desc.nullslast`;
  const headers = { apikey: backend.info.service_key, 'Accept-Profile': 'public' };

  // Warm up both paths.
  for (let i = 0; i < 5; i++) { await query(); await (await fetch(url, { headers })).text(); }
  const jsTimes = [];
  const rawTimes = [];
  let bytes = 0;
  let rows = 0;
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    const { data, error } = await query();
    jsTimes.push(performance.now() - t);
    if (error) throw new Error(error.message);
    rows = data.length;
    t = performance.now();
    bytes = (await (await fetch(url, { headers })).text()).length;
    rawTimes.push(performance.now() - t);
  }

  // The SQL the server runs for that request, in psql on the same cluster.
  const cols = 't0.id, t0.customer_name, t0.phone, t0.address, t0.order_type, t0.status, t0.customer_lat, ' +
    't0.customer_long, t0.total_price, t0.created_at';
  const sql = `SELECT coalesce(json_agg(pgrst_t), '[]')::text, count(*), 0 FROM (SELECT ${cols}, ` +
    `COALESCE(t1_agg.body, '[]'::jsonb) AS order_items FROM public.orders AS t0 LEFT JOIN LATERAL ` +
    '(SELECT json_agg(t1_row)::jsonb AS body FROM (SELECT t1.id, t1.order_id, t1.food_id, t1.name, t1.price, ' +
    't1.quantity FROM public.order_items AS t1 WHERE t1.order_id = t0.id) AS t1_row) AS t1_agg ON TRUE ' +
    "WHERE t0.status <> 'completed' ORDER BY t0.created_at DESC NULLS LAST) AS pgrst_t;";
  const script = `\\o /dev/null\n\\timing on\n${Array(runs + 5).fill(sql).join('\n')}\n`;
  const psqlOut = await new Promise((resolve, reject) => {
    const p = spawn('psql', [backend.info.pg, '-qX'], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    p.stdout.on('data', (d) => { out += d; });
    p.on('exit', (code) => (code === 0 ? resolve(out) : reject(new Error(`psql exited with ${code}`))));
    p.stdin.end(script);
  });
  const psqlTimes = [...psqlOut.matchAll(/Time: ([\d.]+) ms/g)].map((m) => Number(m[1])).slice(5);

  // Insert → Realtime event, through REST and through SQL.
  const events = new Map();
  const channel = svc.channel('bench').on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'orders' },
    (p) => events.get(p.new.id)?.(performance.now()));
  await new Promise((resolve) => channel.subscribe((s) => s === 'SUBSCRIBED' && resolve()));
  const waitEvent = (id) => new Promise((resolve) => events.set(id, resolve));
  const restLatency = [];
  for (let i = 0; i < runs; i++) {
    const id = `rt-rest-${i}`;
    const arrived = waitEvent(id);
    const t = performance.now();
    await fetch(`${backend.url}/rest/v1/orders`, {
      method: 'POST', headers: { ...headers, 'Content-Type': 'application/json' }, body: JSON.stringify({ id }),
    });
    restLatency.push((await arrived) - t);
  }
  const psql = spawn('psql', [backend.info.pg, '-qX'], { stdio: ['pipe', 'ignore', 'inherit'] });
  const sqlLatency = [];
  for (let i = 0; i < runs; i++) {
    const id = `rt-sql-${i}`;
    const arrived = waitEvent(id);
    const t = performance.now();
    psql.stdin.write(`INSERT INTO orders (id) VALUES ('${id}');\n`);
    sqlLatency.push((await arrived) - t);
  }
  psql.stdin.end();
  await svc.removeAllChannels();
  svc.realtime.disconnect();

  console.log(`local backend, ${runs} runs, medians (ms); ${rows} orders, ${(bytes / 1024).toFixed(0)} KiB of JSON`);
  console.log(`select *, order_items(*)  supabase-js (fetch + parse) ${ms(median(jsTimes))}`);
  console.log(`                          raw HTTP (fetch + text)     ${ms(median(rawTimes))}`);
  console.log(`                          same SQL in psql            ${ms(median(psqlTimes))}`);
  console.log(`insert -> realtime event  via REST insert             ${ms(median(restLatency))}`);
  console.log(`                          via SQL insert (psql)       ${ms(median(sqlLatency))}`);
} finally {
  await backend.stop();
  process.exit(0);
}

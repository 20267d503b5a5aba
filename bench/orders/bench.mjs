// Orders benchmark: the console (bench_orders) beside the official JS client, against one local
// backend in one run.
//  1. 50 active orders: an order inserted with SQL until a list holding it is delivered, by the
//     console's live feed and by supabase-js doing the same (channel orders_live with the six
//     listeners, each event re-reading the whole list with the same query).
//  2. 1,000 active orders with 5 lines each: the console's refresh (interface-thread CPU to the
//     delivered list and to the model, whole-process CPU, resident size) beside supabase-js
//     fetching and parsing the same query (wall time and the Node process's CPU).
//
// The floor of this backend for 1, in the same run: a bare Phoenix socket joined with the same
// six listeners, and on each event the same query over one kept-alive HTTP connection, its body
// parsed; nothing else.
//
//   cmake --build build --target tavelo-local-backend bench_orders -j2
//   node --experimental-websocket bench/orders/bench.mjs [runs]
// (BUILD_DIR names another build folder than build/; LOCAL_BACKEND_BIN the backend;
// BENCH_PART=latency runs 1 alone.)
import { spawn, spawnSync } from 'node:child_process';
import http from 'node:http';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { TestBackend } from '../../tests/conformance/support/server.mjs';

const runs = Number(process.argv[2] ?? 30);
const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.BUILD_DIR ?? path.resolve(here, '../../build');
const benchBin = path.resolve(buildDir, 'bin/bench_orders');
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = (x) => x.toFixed(2).padStart(8);

function load(backend, orders, lines) {
  backend.sql(`
    TRUNCATE order_items, orders;
    INSERT INTO orders (id, customer_name, phone, address, order_type, status, customer_lat, customer_long, total_price, created_at)
    SELECT md5(i::text), 'زبون ' || i, '0770' || lpad(i::text, 7, '0'), 'الكرادة، شارع ' || i || ' GPS(33.3152,44.3661)',
           (ARRAY['delivery','takeaway','dinein'])[1 + i % 3], (ARRAY['pending','cooking'])[1 + i % 2],
           33.3 + i / 100000.0, 44.4 + i / 100000.0, 12500, now() - i * interval '1 minute'
    FROM generate_series(1, ${orders}) AS i;
    INSERT INTO order_items (order_id, food_id, name, price, quantity)
    SELECT md5(i::text), '17180000000' || j, 'بيتزا لحم ' || j, 2500, j
    FROM generate_series(1, ${orders}) AS i, generate_series(1, ${lines}) AS j;
    ANALYZE;`);
}

// Insert -> list through a bare Phoenix socket (protocol 2.0.0) and a kept-alive HTTP connection.
async function floorLatency(backend, psql) {
  const key = backend.info.service_key;
  const base = new URL(backend.url);
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const listPath = '/rest/v1/orders?select=*,order_items(*)&status=neq.completed&order=created_at.desc.nullslast';
  const fetchList = () => new Promise((resolve, reject) => {
    const req = http.request({ host: base.hostname, port: base.port, path: listPath, agent,
      headers: { apikey: key, Authorization: `Bearer ${key}`, Accept: 'application/json' } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve(JSON.parse(Buffer.concat(chunks).toString('utf8'))));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end();
  });
  let waiting = null;
  const refetch = async () => {
    const data = await fetchList();
    if (waiting && data.some((o) => o.id === waiting.id)) waiting.done(performance.now());
  };
  const wsUrl = `${backend.url.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${key}&vsn=2.0.0`;
  const ws = new WebSocket(wsUrl);
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
  const changes = [];
  for (const table of ['orders', 'order_items'])
    for (const event of ['INSERT', 'UPDATE', 'DELETE']) changes.push({ event, schema: 'public', table });
  let subscribed;
  const ready = new Promise((resolve) => { subscribed = resolve; });
  ws.onmessage = (m) => {
    const [, , , event, payload] = JSON.parse(m.data);
    if (event === 'postgres_changes') refetch();
    else if (event === 'system' && payload.extension === 'postgres_changes' && payload.status === 'ok') subscribed();
  };
  ws.send(JSON.stringify(['1', '1', 'realtime:orders_live', 'phx_join',
    { config: { broadcast: { ack: false, self: false }, presence: { key: '', enabled: false },
      postgres_changes: changes, private: false }, access_token: key }]));
  await ready;
  const active = (await fetchList()).length;
  const times = [];
  for (let i = 0; i < runs + 3; i++) {
    const id = `lat-floor-${i}`;
    const arrived = new Promise((resolve) => { waiting = { id, done: resolve }; });
    const t = performance.now();
    psql.stdin.write(`INSERT INTO orders (id, customer_name, address, status) VALUES ('${id}', 'bench', '[delivery] x', 'pending');\n`);
    const at = await arrived;
    if (i >= 3) times.push(at - t);
    waiting = null;
    psql.stdin.write(`DELETE FROM orders WHERE id = '${id}';\n`);
    await new Promise((r) => setTimeout(r, 150));
  }
  ws.close();
  agent.destroy();
  return { active, ms: median(times) };
}

function runConsole(mode, backend, last = String(runs)) {
  const r = spawnSync(benchBin, [mode, backend.url, backend.info.service_key, backend.info.pg, last],
    { encoding: 'utf8', env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  if (r.status !== 0) throw new Error(`bench_orders ${mode} failed: ${r.stderr}`);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

const backend = await TestBackend.start();
try {
  const svc = backend.client('service');
  const query = () => svc.from('orders').select('*, order_items(*)').neq('status', 'completed')
    .order('created_at', { ascending: false, nullsFirst: false });

  // 1. Insert -> list, 50 active orders.
  load(backend, 50, 3);
  let waiting = null;
  const refetch = async () => {
    const { data, error } = await query();
    if (error) throw new Error(error.message);
    if (waiting && data.some((o) => o.id === waiting.id)) waiting.done(performance.now());
  };
  const channel = svc.channel('orders_live');
  for (const table of ['orders', 'order_items'])
    for (const event of ['INSERT', 'UPDATE', 'DELETE'])
      channel.on('postgres_changes', { event, schema: 'public', table }, () => { refetch(); });
  await new Promise((resolve) => channel.subscribe((s) => s === 'SUBSCRIBED' && resolve()));
  await refetch();
  const psql = spawn('psql', [backend.info.pg, '-qX'], { stdio: ['pipe', 'ignore', 'inherit'] });
  const jsLatency = [];
  for (let i = 0; i < runs + 3; i++) {
    const id = `lat-js-${i}`;
    const arrived = new Promise((resolve) => { waiting = { id, done: resolve }; });
    const t = performance.now();
    psql.stdin.write(`INSERT INTO orders (id, customer_name, address, status) VALUES ('${id}', 'bench', '[delivery] x', 'pending');\n`);
    const at = await arrived;
    if (i >= 3) jsLatency.push(at - t);
    waiting = null;
    psql.stdin.write(`DELETE FROM orders WHERE id = '${id}';\n`);
    await new Promise((r) => setTimeout(r, 150));
  }
  await svc.removeAllChannels();
  svc.realtime.disconnect();
  const floor = await floorLatency(backend, psql);
  psql.stdin.end();
  const cppLatency = runConsole('latency', backend);

  if (process.env.BENCH_PART === 'latency') {
    console.log(`insert -> list (${cppLatency.active} active; floor saw ${floor.active}), ${runs} runs, medians (ms)`);
    console.log(`  floor ${ms(floor.ms)}  console ${ms(cppLatency.insert_to_list_ms)} (${(cppLatency.insert_to_list_ms / floor.ms).toFixed(2)}x)  supabase-js ${ms(median(jsLatency))} (${(median(jsLatency) / floor.ms).toFixed(2)}x)`);
    await backend.stop();
    process.exit(0);
  }

  // 2. Refresh of 1,000 x 5.
  load(backend, 1000, 5);
  for (let i = 0; i < 5; i++) await query();
  const jsWall = [];
  const jsCpu = [];
  let rows = 0;
  for (let i = 0; i < runs; i++) {
    const c = process.cpuUsage();
    const t = performance.now();
    const { data, error } = await query();
    jsWall.push(performance.now() - t);
    const used = process.cpuUsage(c);
    jsCpu.push((used.user + used.system) / 1000);
    if (error) throw new Error(error.message);
    rows = data.length;
  }
  const cppRefresh = runConsole('refresh', backend);
  const memory = {};
  for (const what of ['none', 'dropped', 'held']) {
    const xs = [];
    for (let i = 0; i < 5; i++) xs.push(runConsole('memory', backend, what));
    memory[what] = { rss: median(xs.map((x) => x.rss_mib)) };
  }

  console.log(`orders benchmark, ${runs} runs, medians (ms)`);
  console.log(`insert -> list (${cppLatency.active} active; floor saw ${floor.active})`);
  console.log(`  floor: Phoenix socket + kept-alive HTTP refetch ${ms(floor.ms)}`);
  console.log(`  console feed                                    ${ms(cppLatency.insert_to_list_ms)}   ratio to floor ${(cppLatency.insert_to_list_ms / floor.ms).toFixed(2)}`);
  console.log(`  supabase-js channel + refetch                   ${ms(median(jsLatency))}   ratio to floor ${(median(jsLatency) / floor.ms).toFixed(2)}`);
  console.log(`refresh ${rows} x 5 lines`);
  console.log(`  console: interface-thread CPU, request to delivered list ${ms(cppRefresh.ui_thread_cpu_ms)}`);
  console.log(`           model update (keyed diff), first fill            ${ms(cppRefresh.model_first_fill_ms)}`);
  console.log(`           model update (keyed diff), nothing changed       ${ms(cppRefresh.model_unchanged_ms)}`);
  console.log(`           whole process CPU per refresh                    ${ms(cppRefresh.process_cpu_ms)}`);
  console.log(`           wall time per refresh                            ${ms(cppRefresh.wall_ms)}`);
  console.log(`  supabase-js: process CPU per fetch + parse                ${ms(median(jsCpu))}`);
  console.log(`               wall time per fetch + parse                  ${ms(median(jsWall))}`);
  console.log('resident size (MiB), one process each, median of 5:');
  for (const [what, label] of [['none', 'no read (empty page)'], ['dropped', 'read 1,000 orders, list dropped'], ['held', 'read 1,000 orders, list held']])
    console.log(`  ${label.padEnd(34)} ${memory[what].rss.toFixed(1).padStart(6)}`);
} finally {
  await backend.stop();
  process.exit(0);
}

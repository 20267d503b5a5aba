// Starts a local backend for one test file: a fresh data folder, a free port, and a server
// that dies with its test (stdin EOF). Secrets in the ready line stay in memory: nothing here
// prints them.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createClient } from '@supabase/supabase-js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const backendBinary =
  process.env.LOCAL_BACKEND_BIN ?? path.resolve(here, '../../../build/bin/tavelo-local-backend');

export function makeDataDir() {
  return mkdtempSync(path.join(tmpdir(), 'tavelo-conformance-'));
}

// Resolves with { info, child, stderr() } once the ready line arrived.
// Tests run PostgreSQL with --fast-unsafe (no fsync); `durable: true` leaves it out.
export function launch(dataDir, extraArgs = [], { timeoutMs = 20000, durable = false } = {}) {
  const args = ['--data', dataDir, '--port', '0', '--exit-on-stdin-eof', ...(durable ? [] : ['--fast-unsafe'])];
  const child = spawn(backendBinary, [...args, ...extraArgs], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  let stdout = '';
  child.stderr.on('data', (d) => { stderr += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`no ready line within ${timeoutMs} ms; server log:\n${stderr}`));
    }, timeoutMs);
    child.stdout.on('data', (d) => {
      stdout += d;
      const nl = stdout.indexOf('\n');
      if (nl >= 0 && !child.readyInfo) {
        clearTimeout(timer);
        child.readyInfo = JSON.parse(stdout.slice(0, nl));
        resolve({ info: child.readyInfo, child, stderr: () => stderr, stdout: () => stdout });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      if (!child.readyInfo) reject(new Error(`server exited with ${code} before it was ready; log:\n${stderr}`));
    });
  });
}

export function stopped(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve(child.exitCode);
    child.on('exit', (code) => resolve(code));
  });
}

export class TestBackend {
  static async start(extraArgs = []) {
    const b = new TestBackend();
    b.dataDir = makeDataDir();
    const { info, child, stderr } = await launch(b.dataDir, extraArgs);
    Object.assign(b, { info, child, stderr });
    b.url = info.url;
    return b;
  }

  client(role = 'service', options = {}) {
    const key = role === 'service' ? this.info.service_key : this.info.anon_key;
    return createClient(this.url, key, { auth: { persistSession: false, autoRefreshToken: false }, ...options });
  }

  // Direct SQL on the same cluster, as the console's tests reset their data.
  sql(text) {
    const r = spawnSync('psql', [this.info.pg, '-v', 'ON_ERROR_STOP=1', '-qAtX', '-c', text], { encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`psql failed: ${r.stderr}`);
    return r.stdout.trim();
  }

  // A user of the project's Auth, made in the database as an owner would make one, and a
  // staff member when asked. Gives the user's id.
  createUser(email, password, { staff = false } = {}) {
    const q = (text) => `'${text.replaceAll("'", "''")}'`;
    const id = this.sql(`INSERT INTO auth.users (id, email, encrypted_password, email_confirmed_at)
      VALUES (gen_random_uuid(), ${q(email)}, extensions.crypt(${q(password)}, extensions.gen_salt('bf')), now())
      RETURNING id`);
    if (staff) this.sql(`INSERT INTO public.staff_members (user_id) VALUES ('${id}')`);
    return id;
  }

  // A client with the anonymous key, signed in with a password as the console signs in.
  async signedIn(email, password, options = {}) {
    const c = this.client('anon', options);
    const { error } = await c.auth.signInWithPassword({ email, password });
    if (error) throw error;
    return c;
  }

  async stop() {
    this.child.stdin.end();
    await stopped(this.child);
    rmSync(this.dataDir, { recursive: true, force: true });
  }
}

export const resetSql = `TRUNCATE public.order_items, public.orders, public.order_records, public.food_items,
  public.offers, public.app_settings, public.order_events RESTART IDENTITY;`;

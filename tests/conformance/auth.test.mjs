// The official JS client's password sign-in against the local backend's auth service.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHmac } from 'node:crypto';
import http from 'node:http';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { createClient } from '@supabase/supabase-js';
import { TestBackend, backendBinary, launch, makeDataDir, stopped } from './support/server.mjs';

const noStore = { auth: { persistSession: false, autoRefreshToken: false } };

function claimsOf(jwt) {
  return JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString());
}

// A token signed with the project's secret, as the service would sign it.
function signed(dataDir, payload) {
  const secret = Buffer.from(readFileSync(path.join(dataDir, 'jwt_secret'), 'utf8').trim(), 'base64');
  const head = Buffer.from(JSON.stringify({ alg: 'HS256', typ: 'JWT' })).toString('base64url');
  const body = Buffer.from(JSON.stringify(payload)).toString('base64url');
  const sig = createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url');
  return `${head}.${body}.${sig}`;
}

// A user made by SQL, as an owner adds one in the SQL editor (cost 4: tests need no slow hash).
function addUser(backend, email, password, { confirmed = true } = {}) {
  return backend.sql(`INSERT INTO auth.users (email, encrypted_password, email_confirmed_at)
    VALUES ('${email}', extensions.crypt('${password}', extensions.gen_salt('bf', 4)),
            ${confirmed ? 'now()' : 'NULL'}) RETURNING id`);
}

function authFetch(backend, route, { method = 'GET', headers = {}, body } = {}) {
  return fetch(`${backend.url}/auth/v1/${route}`, {
    method,
    headers: { apikey: backend.info.anon_key, ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
}

describe('auth', () => {
  let backend;
  let anon;
  const client = () => createClient(backend.url, backend.info.anon_key, noStore);

  before(async () => {
    backend = await TestBackend.start();
    anon = client();
    addUser(backend, 'cook@example.com', 'cook-password');
  });
  after(() => backend?.stop());

  it('signs the staff account in with a GoTrue session and an hour-long authenticated token', async () => {
    const { info } = backend;
    assert.equal(info.staff_email, 'staff@tavelo.local');
    assert.match(info.staff_password, /^[A-Za-z0-9_-]{16,}$/);
    const { data, error } = await client().auth.signInWithPassword({ email: info.staff_email, password: info.staff_password });
    assert.equal(error, null);
    const { session, user } = data;
    assert.equal(session.token_type, 'bearer');
    assert.equal(session.expires_in, 3600);
    assert.ok(session.refresh_token.length >= 22); // at least 128 random bits
    assert.equal(user.email, 'staff@tavelo.local');
    assert.equal(user.role, 'authenticated');
    assert.equal(user.aud, 'authenticated');
    assert.ok(user.email_confirmed_at && user.last_sign_in_at && user.created_at);
    assert.deepEqual(user.app_metadata, { provider: 'email', providers: ['email'] });
    assert.equal(user.identities[0].provider, 'email');
    assert.equal(user.is_anonymous, false);
    const claims = claimsOf(session.access_token);
    assert.deepEqual(
      [claims.role, claims.aud, claims.sub, claims.email, claims.iss, claims.exp - claims.iat, claims.exp],
      ['authenticated', 'authenticated', user.id, user.email, `${backend.url}/auth/v1`, 3600, session.expires_at],
    );
    assert.equal(claims.aal, 'aal1');
    assert.equal(claims.amr[0].method, 'password');
    assert.match(claims.session_id, /^[0-9a-f-]{36}$/);

    const me = await client().auth.getUser(session.access_token);
    assert.equal(me.error, null);
    assert.equal(me.data.user.id, user.id);
  });

  it('answers a wrong password and an unknown e-mail alike', async () => {
    const cases = [
      ['wrong password', 'cook@example.com', 'not-it'],
      ['unknown e-mail', 'nobody@example.com', 'cook-password'],
      ['empty password', 'cook@example.com', ''],
      ['e-mail in other case, wrong password', 'COOK@example.com', 'not-it'],
    ];
    for (const [name, email, password] of cases) {
      const { data, error } = await client().auth.signInWithPassword({ email, password });
      assert.equal(data.session, null, name);
      assert.deepEqual([error.name, error.status, error.code, error.message],
        ['AuthApiError', 400, 'invalid_credentials', 'Invalid login credentials'], name);
    }
    const other = await client().auth.signInWithPassword({ email: 'Cook@Example.com', password: 'cook-password' });
    assert.equal(other.error, null, 'the e-mail is matched without regard to case');
  });

  it('refuses an unconfirmed e-mail only once the password is right', async () => {
    addUser(backend, 'new@example.com', 'new-password', { confirmed: false });
    const right = await client().auth.signInWithPassword({ email: 'new@example.com', password: 'new-password' });
    assert.deepEqual([right.error.status, right.error.code, right.error.message], [400, 'email_not_confirmed', 'Email not confirmed']);
    const wrong = await client().auth.signInWithPassword({ email: 'new@example.com', password: 'nope' });
    assert.equal(wrong.error.code, 'invalid_credentials');
  });

  it('rotates refresh tokens; a used one is refused and ends its session for both holders', async () => {
    const c = client();
    const first = (await c.auth.signInWithPassword({ email: 'cook@example.com', password: 'cook-password' })).data.session;
    const second = await c.auth.refreshSession({ refresh_token: first.refresh_token });
    assert.equal(second.error, null);
    assert.notEqual(second.data.session.refresh_token, first.refresh_token);
    assert.equal(claimsOf(second.data.session.access_token).session_id, claimsOf(first.access_token).session_id);

    const reuse = await client().auth.refreshSession({ refresh_token: first.refresh_token });
    assert.deepEqual([reuse.error.status, reuse.error.code, reuse.error.message],
      [400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used']);
    const heir = await client().auth.refreshSession({ refresh_token: second.data.session.refresh_token });
    assert.equal(heir.error.code, 'refresh_token_already_used');

    const unknown = await client().auth.refreshSession({ refresh_token: 'made-up-token' });
    assert.deepEqual([unknown.error.status, unknown.error.code, unknown.error.message],
      [400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found']);
  });

  it('signs out by scope: which sessions can still refresh and read the user', async () => {
    const cases = [
      // scope, [first session survives, second session survives]
      ['local', [false, true]],
      ['others', [true, false]],
      ['global', [false, false]],
    ];
    for (const [scope, survives] of cases) {
      const signIn = async () => {
        const c = client();
        const { data } = await c.auth.signInWithPassword({ email: 'cook@example.com', password: 'cook-password' });
        return { c, session: data.session };
      };
      const a = await signIn();
      const b = await signIn();
      const out = await a.c.auth.signOut({ scope });
      assert.equal(out.error, null, scope);
      for (const [i, s] of [a, b].entries()) {
        const refreshed = await client().auth.refreshSession({ refresh_token: s.session.refresh_token });
        const user = await client().auth.getUser(s.session.access_token);
        if (survives[i]) {
          assert.equal(refreshed.error, null, `${scope}: session ${i} refreshes`);
          assert.equal(user.error, null, `${scope}: session ${i} reads the user`);
        } else {
          assert.equal(refreshed.error?.code, 'refresh_token_not_found', `${scope}: session ${i} refresh`);
          assert.equal(user.error?.name, 'AuthSessionMissingError', `${scope}: session ${i} user`);
        }
      }
    }
  });

  it('answers the raw logout and user routes as GoTrue does', async () => {
    const { data } = await client().auth.signInWithPassword({ email: 'cook@example.com', password: 'cook-password' });
    const bearer = { Authorization: `Bearer ${data.session.access_token}` };
    const bad = await authFetch(backend, 'logout?scope=everyone', { method: 'POST', headers: bearer });
    assert.equal(bad.status, 400);
    assert.deepEqual(await bad.json(), { code: 400, error_code: 'validation_failed', msg: 'Unsupported logout scope "everyone"' });
    const none = await authFetch(backend, 'user');
    assert.deepEqual([none.status, await none.json()],
      [401, { code: 401, error_code: 'no_authorization', msg: 'This endpoint requires a Bearer token' }]);
    const out = await authFetch(backend, 'logout', { method: 'POST', headers: bearer });
    assert.equal(out.status, 204);
    const gone = await authFetch(backend, 'user', { headers: bearer });
    assert.deepEqual([gone.status, await gone.json()],
      [403, { code: 403, error_code: 'session_not_found', msg: 'Session from session_id claim in JWT does not exist' }]);
  });

  it('refuses bad and expired tokens on /user with 403 bad_jwt, and a deleted user entirely', async () => {
    const id = addUser(backend, 'gone@example.com', 'gone-password');
    const { data } = await client().auth.signInWithPassword({ email: 'gone@example.com', password: 'gone-password' });
    const now = Math.floor(Date.now() / 1000);
    const claims = claimsOf(data.session.access_token);
    const tokens = [
      ['expired', signed(backend.dataDir, { ...claims, iat: now - 7200, exp: now - 3600 }), 'token is expired'],
      ['wrong signature', `${data.session.access_token.slice(0, -4)}AAAA`, 'signature is invalid'],
      ['not a token', 'abc', 'token is malformed'],
    ];
    for (const [name, token, why] of tokens) {
      const { error } = await client().auth.getUser(token);
      assert.deepEqual([error.status, error.code], [403, 'bad_jwt'], name);
      assert.match(error.message, new RegExp(`^invalid JWT: unable to parse or verify signature, .*${why}$`), name);
    }
    const anonAsUser = await client().auth.getUser(backend.info.anon_key);
    assert.deepEqual([anonAsUser.error.status, anonAsUser.error.message], [403, 'invalid claim: missing sub claim']);

    backend.sql(`DELETE FROM auth.users WHERE id = '${id}'`);
    const user = await client().auth.getUser(data.session.access_token);
    assert.deepEqual([user.error.status, user.error.code], [403, 'user_not_found']);
    const refreshed = await client().auth.refreshSession({ refresh_token: data.session.refresh_token });
    assert.equal(refreshed.error.code, 'refresh_token_not_found');
  });

  it('shapes errors by the API version the client sends', async () => {
    const body = { email: 'cook@example.com', password: 'nope' };
    const cases = [
      ['no version', {}, { code: 400, error_code: 'invalid_credentials', msg: 'Invalid login credentials' }, null],
      ['2024-01-01', { 'X-Supabase-Api-Version': '2024-01-01' },
        { code: 'invalid_credentials', message: 'Invalid login credentials' }, '2024-01-01'],
      ['before 2024', { 'X-Supabase-Api-Version': '2023-06-01' },
        { code: 400, error_code: 'invalid_credentials', msg: 'Invalid login credentials' }, null],
      ['not a date', { 'X-Supabase-Api-Version': 'latest' },
        { code: 400, error_code: 'invalid_credentials', msg: 'Invalid login credentials' }, null],
    ];
    for (const [name, headers, expected, echoed] of cases) {
      const res = await authFetch(backend, 'token?grant_type=password', { method: 'POST', headers, body });
      assert.equal(res.status, 400, name);
      assert.deepEqual(await res.json(), expected, name);
      assert.equal(res.headers.get('x-supabase-api-version'), echoed, name);
    }
    const noToken = await authFetch(backend, 'token?grant_type=refresh_token', { method: 'POST', body: {} });
    assert.deepEqual([noToken.status, await noToken.json()],
      [400, { error: 'invalid_request', error_description: 'refresh_token required' }]);
  });

  it('needs a project key on every route, as the gateway does', async () => {
    const { data } = await client().auth.signInWithPassword({ email: 'cook@example.com', password: 'cook-password' });
    const missing = { message: 'No API key found in request', hint: 'No `apikey` request header or url param was found.' };
    const invalid = { message: 'Invalid API key', hint: 'Double check your Supabase `anon` or `service_role` API key.' };
    const cases = [
      ['missing', undefined, missing],
      ['not a key', 'nope', invalid],
      ['a user\'s access token', data.session.access_token, invalid],
    ];
    for (const route of ['health', 'settings', 'user', 'token?grant_type=password']) {
      for (const [name, key, expected] of cases) {
        const res = await fetch(`${backend.url}/auth/v1/${route}`, {
          method: route.startsWith('token') ? 'POST' : 'GET',
          headers: key ? { apikey: key } : {},
        });
        assert.deepEqual([res.status, await res.json()], [401, expected], `${route}: ${name}`);
      }
    }
    for (const key of [backend.info.anon_key, backend.info.service_key]) {
      const health = await fetch(`${backend.url}/auth/v1/health`, { headers: { apikey: key } });
      assert.equal((await health.json()).name, 'GoTrue');
      const settings = await fetch(`${backend.url}/auth/v1/settings`, { headers: { apikey: key } });
      assert.equal((await settings.json()).external.email, true);
    }
  });

  it('carries a signed-in user\'s claims to REST: auth.uid() in row-level security', async () => {
    const cookId = backend.sql(`SELECT id FROM auth.users WHERE email = 'cook@example.com'`);
    const staffId = backend.sql(`SELECT id FROM auth.users WHERE email = 'staff@tavelo.local'`);
    backend.sql(`CREATE TABLE public.notes (id int PRIMARY KEY, owner uuid, body text);
      ALTER TABLE public.notes ENABLE ROW LEVEL SECURITY;
      CREATE POLICY own_notes ON public.notes FOR SELECT TO authenticated USING (owner = auth.uid());
      INSERT INTO public.notes VALUES (1, '${cookId}', 'cook'), (2, '${staffId}', 'staff');`);
    const read = async (email, password) => {
      const c = client();
      const { error } = await c.auth.signInWithPassword({ email, password });
      assert.equal(error, null);
      return c.from('notes').select('body');
    };
    const cases = [
      ['cook@example.com', 'cook-password', ['cook']],
      [backend.info.staff_email, backend.info.staff_password, ['staff']],
    ];
    for (const [email, password, expected] of cases) {
      const { data, error } = await read(email, password);
      assert.equal(error, null, email);
      assert.deepEqual(data.map((r) => r.body), expected, email);
    }
    const asAnon = await anon.from('notes').select('body');
    assert.deepEqual(asAnon.data, []);
  });
});

// A fetch that connects from another loopback address (all of 127/8 reaches the server on
// 127.0.0.1), so the server sees a second client.
function fetchFrom(localAddress) {
  return (input, init = {}) => new Promise((resolve, reject) => {
    const url = new URL(typeof input === 'string' ? input : input.url);
    const req = http.request({
      hostname: url.hostname, port: url.port, path: url.pathname + url.search, method: init.method ?? 'GET',
      headers: Object.fromEntries(new Headers(init.headers)), localAddress,
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve(new Response(res.statusCode === 204 ? null : Buffer.concat(chunks),
        { status: res.statusCode, headers: Object.entries(res.headers).map(([k, v]) => [k, String(v)]) })));
    });
    req.on('error', reject);
    req.end(init.body);
  });
}

describe('sign-in limits', () => {
  let backend;
  before(async () => {
    backend = await TestBackend.start();
    addUser(backend, 'a@example.com', 'a-password');
    addUser(backend, 'b@example.com', 'b-password');
  });
  after(() => backend?.stop());

  // Each test signs in from loopback addresses of its own: the limit is per address.
  const signIn = (from, email, password) =>
    createClient(backend.url, backend.info.anon_key, { ...noStore, global: { fetch: fetchFrom(from) } })
      .auth.signInWithPassword({ email, password });
  const limited = ['AuthApiError', 429, 'over_request_rate_limit', 'Request rate limit reached'];
  const errorOf = (r) => (r.error ? [r.error.name, r.error.status, r.error.code, r.error.message] : null);

  it('counts attempts as they arrive: of 40 sent at once from one address, 10 are refused unchecked', async () => {
    // Known and unknown accounts alike: the limit is the address's.
    const answers = await Promise.all(Array.from({ length: 40 }, (_, i) =>
      signIn('127.0.0.3', i % 2 ? 'a@example.com' : `nobody-${i}@example.com`, `wrong-${i}`)));
    const codes = answers.map((r) => r.error?.code);
    assert.equal(codes.filter((c) => c === 'invalid_credentials').length, 30, 'checked');
    assert.equal(codes.filter((c) => c === 'over_request_rate_limit').length, 10, 'refused');
    assert.deepEqual(errorOf(answers.find((r) => r.error.status === 429)), limited);
    // The address stays refused, right password or not.
    assert.deepEqual(errorOf(await signIn('127.0.0.3', 'b@example.com', 'b-password')), limited);
  });

  it('never locks an account for other addresses, whatever one address tried', async () => {
    for (let i = 0; i < 35; i++) {
      const r = await signIn('127.0.0.4', 'a@example.com', `wrong-${i}`);
      assert.equal(r.error.code, i < 30 ? 'invalid_credentials' : 'over_request_rate_limit', `attempt ${i}`);
    }
    assert.deepEqual(errorOf(await signIn('127.0.0.4', 'a@example.com', 'a-password')), limited);
    for (const from of ['127.0.0.1', '127.0.0.5']) {
      assert.equal(errorOf(await signIn(from, 'a@example.com', 'a-password')), null, from);
      assert.equal((await signIn(from, 'a@example.com', 'still-wrong')).error.code, 'invalid_credentials', from);
    }
  });

  it('lets an address that signs in successfully go on signing in', async () => {
    for (let i = 0; i < 35; i++)
      assert.equal(errorOf(await signIn('127.0.0.6', 'b@example.com', 'b-password')), null, `sign-in ${i}`);
    assert.equal((await signIn('127.0.0.6', 'b@example.com', 'wrong')).error.code, 'invalid_credentials');
  });
});

describe('--add-staff', () => {
  // Runs the option with `input` on stdin; resolves with the exit code and the log.
  const addStaff = (dataDir, email, input) =>
    new Promise((resolve) => {
      const child = spawn(backendBinary, ['--data', dataDir, '--fast-unsafe', '--add-staff', email],
        { stdio: ['pipe', 'pipe', 'pipe'] });
      let stderr = '';
      let stdout = '';
      child.stderr.on('data', (d) => { stderr += d; });
      child.stdout.on('data', (d) => { stdout += d; });
      child.stdin.end(input);
      child.on('exit', (code) => resolve({ code, stderr, stdout }));
    });

  it('refuses a missing or short password and a bad e-mail, before touching DIR', async () => {
    const dataDir = makeDataDir();
    try {
      const cases = [
        ['a@example.com', '', '--add-staff: no password on standard input'],
        ['a@example.com', '\n', '--add-staff: no password on standard input'],
        ['a@example.com', 'short7!\n', '--add-staff: the password must have at least 8 characters'],
        ['not-an-email', 'long-enough\n', '--add-staff needs an e-mail address'],
      ];
      for (const [email, input, message] of cases) {
        const r = await addStaff(dataDir, email, input);
        assert.equal(r.code, 1, message);
        assert.match(r.stderr, new RegExp(`error: ${message.replace(/[.*+?^${}()|[\]\\-]/g, '\\$&')}\\n$`));
        assert.equal(r.stdout, '');
      }
    } finally {
      rmSync(dataDir, { recursive: true, force: true });
    }
  });

  it('adds a staff account that signs in; the default account and its password stay the same', async () => {
    const dataDir = makeDataDir();
    try {
      const first = await launch(dataDir);
      first.child.stdin.end();
      await stopped(first.child);

      const added = await addStaff(dataDir, 'chef@example.com', 'chef-password-1\n');
      assert.equal(added.code, 0, added.stderr);
      assert.equal(added.stdout, '');
      assert.match(added.stderr, /staff account chef@example\.com added\n/);
      assert.ok(!added.stderr.includes('chef-password-1'));

      const again = await launch(dataDir);
      try {
        const { info } = again;
        assert.deepEqual([info.staff_email, info.staff_password], [first.info.staff_email, first.info.staff_password]);
        const c = createClient(info.url, info.anon_key, noStore);
        const { data, error } = await c.auth.signInWithPassword({ email: 'chef@example.com', password: 'chef-password-1' });
        assert.equal(error, null);
        const b = Object.assign(new TestBackend(), { info });
        assert.equal(b.sql(`SELECT count(*) FROM public.staff_members WHERE user_id = '${data.user.id}'`), '1');
        assert.ok(!again.stderr().includes(info.staff_password), 'the staff password is never logged');
      } finally {
        again.child.stdin.end();
        await stopped(again.child);
      }
    } finally {
      rmSync(dataDir, { recursive: true, force: true });
    }
  });
});

// The official JS client against the local backend's Storage interface.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { TestBackend } from './support/server.mjs';

let backend;
let bucket;

before(async () => {
  backend = await TestBackend.start();
  bucket = backend.client('service').storage.from('food-images');
});
after(() => backend?.stop());

const png = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489', 'hex');
const encodePath = (p) => p.split('/').map(encodeURIComponent).join('/');

// node:http sends the path as written: fetch would resolve ".." segments before the server
// could refuse them.
function rawUpload(key, { bearer = backend.info.service_key, body = png } = {}) {
  const apikey = backend.info.anon_key;
  return new Promise((resolve, reject) => {
    const { hostname, port } = new URL(backend.url);
    const req = http.request({
      hostname,
      port,
      path: `/storage/v1/object/food-images/${encodePath(key)}`,
      method: 'POST',
      headers: { apikey, Authorization: `Bearer ${bearer}`, 'Content-Type': 'image/png', 'x-upsert': 'false' },
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, json: async () => JSON.parse(text) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

describe('upload and public read', () => {
  it('stores a multipart upload and serves it publicly with its type, cache lifetime and ETag', async () => {
    const path = `items/${Date.now()}_my_photo_1.png`;
    const up = await bucket.upload(path, new Blob([png], { type: 'image/png' }), { cacheControl: '3600', upsert: false });
    assert.equal(up.error, null);
    assert.equal(up.data.path, path);
    assert.equal(up.data.fullPath, `food-images/${path}`);
    assert.match(up.data.id, /^[0-9a-f-]{36}$/);

    const { publicUrl } = bucket.getPublicUrl(path).data;
    assert.equal(publicUrl, `${backend.url}/storage/v1/object/public/food-images/${path}`);
    const res = await fetch(publicUrl);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'image/png');
    assert.equal(res.headers.get('cache-control'), 'max-age=3600');
    assert.ok(res.headers.get('last-modified'));
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), png);
    const again = await fetch(publicUrl, { headers: { 'If-None-Match': res.headers.get('etag') } });
    assert.equal(again.status, 304);
  });

  it('stores a raw upload with its content type and a folder with spaces', async () => {
    const path = 'items/raw dir/a b.png';
    const up = await bucket.upload(path, png, { contentType: 'image/png' });
    assert.equal(up.error, null);
    const res = await fetch(bucket.getPublicUrl(path).data.publicUrl);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'image/png');
  });

  it('refuses to overwrite without upsert, and overwrites with it', async () => {
    const path = 'items/dup.png';
    assert.equal((await bucket.upload(path, png, { contentType: 'image/png' })).error, null);
    const dup = await bucket.upload(path, Buffer.from('other'), { contentType: 'image/png' });
    assert.equal(dup.error.status, 400);
    assert.equal(dup.error.statusCode, '409');
    const raw = await rawUpload(path);
    assert.deepEqual(await raw.json(), {
      statusCode: '409', code: 'KeyAlreadyExists', error: 'Duplicate', message: 'The resource already exists',
    });
    assert.equal((await bucket.upload(path, Buffer.from('new'), { contentType: 'image/png', upsert: true })).error, null);
    const res = await fetch(bucket.getPublicUrl(path).data.publicUrl);
    assert.equal(await res.text(), 'new');
  });

  it('answers a missing object with HTTP 400 and a 404 NoSuchKey body', async () => {
    const res = await fetch(bucket.getPublicUrl('items/none.png').data.publicUrl);
    assert.equal(res.status, 400);
    const body = await res.json();
    assert.equal(body.statusCode, '404');
    assert.equal(body.code, 'NoSuchKey');
  });
});

describe('what the picture bucket takes', () => {
  const mib10 = 10 * 1024 * 1024;
  const notSupported = (type) => ({
    statusCode: '415', code: 'InvalidMimeType', error: 'invalid_mime_type', message: `mime type ${type} is not supported`,
  });
  const tooLarge = {
    statusCode: '413', code: 'EntityTooLarge', error: 'Payload too large', message: 'The object exceeded the maximum allowed size',
  };
  // name, what to upload (raw bytes with a type, or a multipart form), the refusal or null
  const cases = [
    ['a PNG', () => [png, { contentType: 'image/png' }], null],
    ['a JPEG', () => [png, { contentType: 'image/jpeg' }], null],
    ['a WebP', () => [png, { contentType: 'image/webp' }], null],
    ['a GIF as a multipart file', () => [new Blob([png], { type: 'image/gif' })], null],
    ['a BMP (the menu picture dialog offers it)', () => [png, { contentType: 'image/bmp' }], null],
    ['an HTML page', () => [Buffer.from('<script>alert(1)</script>'), { contentType: 'text/html' }], notSupported('text/html')],
    ['an HTML page as a multipart file', () => [new Blob(['<p>x</p>'], { type: 'text/html' })], notSupported('text/html')],
    ['an SVG picture (it may hold script)', () => [Buffer.from('<svg/>'), { contentType: 'image/svg+xml' }], notSupported('image/svg+xml')],
    ['bytes of no stated type', () => [png, { contentType: 'application/octet-stream' }], notSupported('application/octet-stream')],
    ['exactly 10 MB', () => [Buffer.alloc(mib10), { contentType: 'image/png' }], null],
    ['a byte over 10 MB', () => [Buffer.alloc(mib10 + 1), { contentType: 'image/png' }], tooLarge],
    ['a byte over 10 MB as a multipart file', () => [new Blob([Buffer.alloc(mib10 + 1)], { type: 'image/jpeg' })], tooLarge],
  ];
  for (const [name, upload, refusal] of cases) {
    it(`${refusal ? 'refuses' : 'takes'} ${name}`, async () => {
      const key = `items/limits/${name.replace(/[^a-z0-9]+/gi, '-')}`;
      const [body, options] = upload();
      const r = await bucket.upload(key, body, options);
      const stored = () => fetch(bucket.getPublicUrl(key).data.publicUrl);
      if (!refusal) {
        assert.equal(r.error, null);
        assert.equal((await stored()).status, 200);
        return;
      }
      assert.deepEqual([r.error.status, r.error.statusCode, r.error.message], [400, refusal.statusCode, refusal.message]);
      // The whole body, as the client keeps only part of it.
      const headers = { apikey: backend.info.service_key, Authorization: `Bearer ${backend.info.service_key}` };
      let raw = body;
      if (body instanceof Blob) {
        raw = new FormData();
        raw.append('', body, 'x');
      } else {
        headers['Content-Type'] = options.contentType;
      }
      const res = await fetch(`${backend.url}/storage/v1/object/food-images/${key}`, { method: 'POST', headers, body: raw });
      assert.deepEqual([res.status, await res.json()], [400, refusal]);
      assert.equal((await (await stored()).json()).code, 'NoSuchKey', 'nothing was stored');
    });
  }

  it('takes the type a multipart contentType field gives, not the file part\'s', async () => {
    const form = new FormData();
    form.append('contentType', 'text/html');
    form.append('', new Blob([png], { type: 'image/png' }), 'a.png');
    const res = await fetch(`${backend.url}/storage/v1/object/food-images/items/limits/field.png`, {
      method: 'POST', headers: { apikey: backend.info.service_key, Authorization: `Bearer ${backend.info.service_key}` }, body: form,
    });
    assert.deepEqual([res.status, await res.json()], [400, notSupported('text/html')]);
  });

  it('serves objects with nosniff, publicly and with a key', async () => {
    await bucket.upload('items/limits/sniff.png', png, { contentType: 'image/png' });
    const pub = await fetch(bucket.getPublicUrl('items/limits/sniff.png').data.publicUrl);
    const keyed = await fetch(`${backend.url}/storage/v1/object/authenticated/food-images/items/limits/sniff.png`, {
      headers: { apikey: backend.info.service_key, Authorization: `Bearer ${backend.info.service_key}` },
    });
    for (const res of [pub, keyed]) {
      assert.equal(res.status, 200);
      assert.equal(res.headers.get('x-content-type-options'), 'nosniff');
    }
  });
});

describe('object keys', () => {
  const valid = ["items/a b&$@=;:+,?!*'().png", 'items/x-y_z.9.png', 'a/b/c/d.png'];
  for (const key of valid) {
    it(`accepts ${JSON.stringify(key)}`, async () => {
      const res = await rawUpload(key);
      assert.equal(res.status, 200);
      assert.equal((await res.json()).Key, `food-images/${key}`);
      const got = await fetch(`${backend.url}/storage/v1/object/public/food-images/${encodePath(key)}`);
      assert.equal(got.status, 200);
    });
  }
  const invalid = ['items/é.png', 'items/قائمة.png', 'items/a#b.png', 'items/a%b.png', 'items/a"b.png',
    'items/a\\b.png', 'items/../../escape.png', '../outside.png', '/absolute.png', 'items/a\tb.png'];
  for (const key of invalid) {
    it(`refuses ${JSON.stringify(key)} as InvalidKey`, async () => {
      const res = await rawUpload(key);
      assert.equal(res.status, 400);
      const body = await res.json();
      assert.equal(body.code, 'InvalidKey');
      assert.equal(body.statusCode, '400');
    });
  }
});

describe('hostile uploads', () => {
  // A field that reaches a response head must not be able to add headers to it.
  const fields = [['cacheControl', '3600\r\nSet-Cookie: stolen=1'], ['contentType', 'image/png\r\nSet-Cookie: stolen=1'],
    ['contentType', 'image/png\u0000']];
  for (const [name, value] of fields) {
    it(`refuses a control character in the multipart field ${name}`, async () => {
      const form = new FormData();
      form.append(name, value);
      form.append('', new Blob([png], { type: 'image/png' }), 'a.png');
      const res = await fetch(`${backend.url}/storage/v1/object/food-images/items/crlf.png`, {
        method: 'POST', headers: { apikey: backend.info.service_key, Authorization: `Bearer ${backend.info.service_key}` },
        body: form,
      });
      assert.equal(res.status, 400);
      assert.equal((await res.json()).code, 'InvalidRequest');
      const got = await fetch(bucket.getPublicUrl('items/crlf.png').data.publicUrl);
      assert.equal(got.headers.get('set-cookie'), null);
      assert.equal((await got.json()).code, 'NoSuchKey');
    });
  }

  it('leaves exactly one stored file after many concurrent uploads to one key, and none for refused ones', async () => {
    const files = () => readdirSync(path.join(backend.dataDir, 'storage', 'objects')).length;
    const rows = () => Number(backend.sql('SELECT count(*) FROM storage.objects'));
    const before = files();
    assert.equal(before, rows());
    const uploads = Array.from({ length: 40 }, (_, i) =>
      bucket.upload('items/race.png', Buffer.from(`v${i}`), { contentType: 'image/png', upsert: true }));
    for (const r of await Promise.all(uploads)) assert.equal(r.error, null);
    const refused = await Promise.all(Array.from({ length: 10 }, () =>
      bucket.upload('items/race.png', Buffer.from('dup'), { contentType: 'image/png' })));
    for (const r of refused) assert.equal(r.error.statusCode, '409');
    assert.equal(files(), before + 1);
    assert.equal(files(), rows());
  });
});

describe('access', () => {
  it('refuses an upload with the anon key (row-level security)', async () => {
    const anonBucket = backend.client('anon').storage.from('food-images');
    const r = await anonBucket.upload('items/anon.png', png, { contentType: 'image/png' });
    assert.equal(r.error.statusCode, '403');
    const raw = await rawUpload('items/anon.png', { bearer: backend.info.anon_key });
    assert.equal((await raw.json()).code, 'AccessDenied');
  });

  it('refuses an upload with a forged token or none', async () => {
    const forged = backend.info.service_key.slice(0, -4) + 'AAAA';
    for (const bearer of [forged, 'not-a-jwt']) {
      const res = await rawUpload('items/forged.png', { bearer });
      assert.equal(res.status, 400);
      const body = await res.json();
      assert.equal(body.statusCode, '403');
      assert.equal(body.code, 'AccessDenied');
    }
    // No key at all: the gateway's answer.
    const none = await fetch(`${backend.url}/storage/v1/object/food-images/items/none.png`, { method: 'POST', body: png });
    assert.deepEqual([none.status, await none.json()], [401, {
      message: 'No API key found in request', hint: 'No `apikey` request header or url param was found.',
    }]);
  });

  it('answers an unknown bucket with NoSuchBucket', async () => {
    const r = await backend.client('service').storage.from('nope').upload('a.png', png);
    assert.equal(r.error.statusCode, '404');
  });

  it('removes objects', async () => {
    await bucket.upload('items/gone.png', png, { contentType: 'image/png' });
    const r = await bucket.remove(['items/gone.png']);
    assert.equal(r.error, null);
    assert.equal(r.data[0].name, 'items/gone.png');
    assert.equal((await fetch(bucket.getPublicUrl('items/gone.png').data.publicUrl)).status, 400);
  });
});

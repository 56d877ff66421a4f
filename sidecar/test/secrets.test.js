'use strict';
// The provider key store: keys in a real Secret Service (gnome-keyring on a
// private session bus) when one runs, else in a 0600 file replaced
// atomically; the routes show a masked form only and never echo or log a
// key.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createSidecar } = require('../lib/app');
const { createSecretStore, keyProblem, maskKey, SECRET_SERVICES } = require('../lib/secrets');
const { createKeyring } = require('../lib/secrets/keyring');
const { request, SECRET } = require('./helpers/http');
const { startKeyring, filesHolding } = require('./helpers/keyring');

const OPENAI_KEY = 'sk-proj-4f9QzT2vLx8NcR7mWb3Ks1Hd';
const GROQ_KEY = 'gsk_8pA7wN3eXr5TuY2iOq9LmZ4c';

function tempHome(t) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-home-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  return home;
}

// Console lines written while the test runs (the sidecar logs through the
// console; the desktop program writes them to its log file).
function captureConsole(t) {
  const lines = [];
  for (const name of ['log', 'error', 'warn', 'info']) {
    const orig = console[name];
    console[name] = (...a) => { lines.push(a.join(' ')); };
    t.after(() => { console[name] = orig; });
  }
  return lines;
}

// A sidecar over a temporary home; `keyring` as the store's keyring.
async function sidecarWith(t, keyring) {
  const home = tempHome(t);
  const sc = createSidecar({ port: 0, publicDir: home, homeDir: home, secret: SECRET, keyring });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const own = `http://127.0.0.1:${port}`;
  const post = (p, body, headers = {}) => request(port, {
    method: 'POST', path: p, body: JSON.stringify(body), headers: { origin: own, 'content-type': 'application/json', ...headers },
  });
  const status = () => request(port, { path: '/api/secrets/status' });
  return { home, port, own, post, status, file: path.join(home, '.quenk', 'secrets.json') };
}

// A keyring with no session bus: the store falls back to its file.
const noBus = () => createKeyring({ env: { PATH: process.env.PATH } });

test('a key shows as its type prefix and last four characters, never more', () => {
  const cases = [
    ['', ''],
    ['abc', '…c'],
    ['abcdefghijk', '…k'],
    ['abcdefghijkl', '…ijkl'],
    [OPENAI_KEY, 'sk-…s1Hd'],
    [GROQ_KEY, 'gsk_…mZ4c'],
    ['AIzaSyD4-abcdefghijklmnopqrstu', '…rstu'],
    ['sk-short-key', '…-key'],
  ];
  for (const [key, want] of cases) {
    const got = maskKey(key);
    assert.equal(got, want, key);
    // Never more than four characters of the key's secret part.
    assert.ok(got.replace(/^[A-Za-z]{1,4}[-_]/, '').length <= 5, `${key} -> ${got}`);
  }
});

test('only a printable key of sane length is taken', () => {
  const cases = [
    [OPENAI_KEY, ''],
    ['', 'api_key must be a non-empty string'],
    [42, 'api_key must be a non-empty string'],
    [null, 'api_key must be a non-empty string'],
    ['sk-abc def', 'api_key holds spaces or characters a key never has'],
    ['sk-abc\ndef', 'api_key holds spaces or characters a key never has'],
    ['sk-clé', 'api_key holds spaces or characters a key never has'],
    ['x'.repeat(1025), 'api_key is longer than 1024 characters'],
  ];
  for (const [key, want] of cases) assert.equal(keyProblem(key), want, JSON.stringify(key));
});

test('without a Secret Service the key goes to a 0600 file, replaced whole, and the status says so', async (t) => {
  const logs = captureConsole(t);
  const s = await sidecarWith(t, noBus());
  let r = await s.status();
  assert.equal(r.status, 200);
  assert.equal(r.json.storage.encrypted_at_rest, false);
  assert.match(r.json.storage.note, /falling back to plaintext file/);
  assert.equal(r.json.storage.location, '~/.quenk/secrets.json');
  assert.deepEqual(Object.keys(r.json.services).sort(), [...SECRET_SERVICES].sort());
  assert.deepEqual(r.json.services.openai, { has_key: false, masked: '' });

  r = await s.post('/api/secrets/set', { service: 'openai', api_key: ` ${OPENAI_KEY}\n` });
  assert.equal(r.status, 200);
  assert.deepEqual(r.json, { ok: true, service: 'openai', has_key: true, masked: maskKey(OPENAI_KEY) });
  assert.ok(!r.text.includes(OPENAI_KEY));
  assert.equal(fs.statSync(s.file).mode & 0o777, 0o600);
  assert.deepEqual(JSON.parse(fs.readFileSync(s.file, 'utf8')).services, { openai: OPENAI_KEY });
  // Replaced through a temporary file that does not stay behind.
  assert.deepEqual(fs.readdirSync(path.dirname(s.file)), ['secrets.json']);

  r = await s.post('/api/secrets/set', { service: 'groq', api_key: GROQ_KEY });
  assert.equal(r.status, 200);
  r = await s.status();
  assert.deepEqual(r.json.services.openai, { has_key: true, masked: maskKey(OPENAI_KEY) });
  assert.deepEqual(r.json.services.groq, { has_key: true, masked: maskKey(GROQ_KEY) });
  assert.deepEqual(r.json.services.gemini, { has_key: false, masked: '' });
  assert.ok(!r.text.includes(OPENAI_KEY) && !r.text.includes(GROQ_KEY));

  r = await s.post('/api/secrets/clear', { service: 'openai' });
  assert.deepEqual(r.json, { ok: true, service: 'openai', has_key: false });
  r = await s.status();
  assert.equal(r.json.services.openai.has_key, false);
  assert.equal(r.json.services.groq.has_key, true);
  assert.deepEqual(filesHolding(s.home, OPENAI_KEY), []);
  assert.deepEqual(filesHolding(s.home, GROQ_KEY), [s.file]);
  assert.equal(fs.statSync(s.file).mode & 0o777, 0o600);
  assert.ok(!logs.join('\n').includes(OPENAI_KEY) && !logs.join('\n').includes(GROQ_KEY));
});

test('a file left readable by others is closed up when read', async (t) => {
  const home = tempHome(t);
  const file = path.join(home, '.quenk', 'secrets.json');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ version: 1, services: { gemini: 'AIzaSyD4-abcdefghijklmnopqrstu', bogus: 'x' } }), { mode: 0o644 });
  fs.chmodSync(file, 0o644);
  const store = createSecretStore({ file, keyring: noBus() });
  const st = await store.status();
  assert.deepEqual(st.services.gemini, { has_key: true, masked: '…rstu' });
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.equal(await store.get('gemini'), 'AIzaSyD4-abcdefghijklmnopqrstu');
  assert.equal(await store.get('bogus'), null);
});

test('key changes are refused unless they are JSON from the page itself, for a known service and a sane key', async (t) => {
  const logs = captureConsole(t);
  const s = await sidecarWith(t, noBus());
  const cases = [
    ['no origin', '/api/secrets/set', { service: 'openai', api_key: OPENAI_KEY }, { origin: undefined }, 403],
    ['foreign origin', '/api/secrets/set', { service: 'openai', api_key: OPENAI_KEY }, { origin: 'http://evil.example' }, 403],
    ['opaque origin', '/api/secrets/clear', { service: 'openai' }, { origin: 'null' }, 403],
    ['form body', '/api/secrets/set', { service: 'openai', api_key: OPENAI_KEY }, { 'content-type': 'text/plain' }, 415],
    ['unknown service', '/api/secrets/set', { service: 'aws', api_key: OPENAI_KEY }, {}, 400],
    ['service as a path', '/api/secrets/set', { service: '../openai', api_key: OPENAI_KEY }, {}, 400],
    ['key with a space', '/api/secrets/set', { service: 'openai', api_key: `${OPENAI_KEY} x` }, {}, 400],
    ['empty key', '/api/secrets/set', { service: 'openai', api_key: '   ' }, {}, 400],
    ['clear of unknown service', '/api/secrets/clear', { service: 'aws' }, {}, 400],
  ];
  for (const [name, p, body, headers, want] of cases) {
    const h = { ...headers };
    if ('origin' in h && h.origin === undefined) delete h.origin;
    const r = await request(s.port, {
      method: 'POST', path: p, body: JSON.stringify(body),
      headers: { ...('origin' in headers ? {} : { origin: s.own }), 'content-type': 'application/json', ...h },
    });
    assert.equal(r.status, want, name);
    assert.equal(r.json.ok, false, name);
    assert.ok(!r.text.includes(OPENAI_KEY), name);
  }
  assert.equal(fs.existsSync(s.file), false);
  assert.ok(!logs.join('\n').includes(OPENAI_KEY));
});

test('with a Secret Service the key lives in the keyring only, handed to the tool on stdin', async (t) => {
  const keyring = await startKeyring();
  t.after(() => keyring.stop());
  // A wrapper in front of secret-tool writes down the argv and environment
  // every call gets, then runs the real tool.
  const trace = path.join(keyring.dir, 'calls.log');
  const wrapper = path.join(keyring.dir, 'secret-tool');
  fs.writeFileSync(wrapper, `#!/bin/sh\n{ printf '%s\\n' "$*"; env; } >> '${trace}'\nexec secret-tool "$@"\n`, { mode: 0o700 });
  const logs = captureConsole(t);
  const s = await sidecarWith(t, createKeyring({ env: keyring.env, secretTool: wrapper }));
  // A key saved while no keyring ran moves over on the next save.
  fs.mkdirSync(path.dirname(s.file), { recursive: true });
  fs.writeFileSync(s.file, JSON.stringify({ version: 1, services: { openai: 'sk-old-0000000000000000' } }), { mode: 0o600 });

  let r = await s.status();
  assert.equal(r.json.storage.encrypted_at_rest, true);
  assert.equal(r.json.services.openai.has_key, true);

  r = await s.post('/api/secrets/set', { service: 'openai', api_key: OPENAI_KEY });
  assert.equal(r.status, 200);
  assert.deepEqual(r.json, { ok: true, service: 'openai', has_key: true, masked: maskKey(OPENAI_KEY) });
  const lookup = () => keyring.lookup('openai');
  assert.equal(lookup(), OPENAI_KEY);
  r = await s.status();
  assert.deepEqual(r.json.services.openai, { has_key: true, masked: maskKey(OPENAI_KEY) });
  assert.ok(!r.text.includes(OPENAI_KEY));
  assert.deepEqual(JSON.parse(fs.readFileSync(s.file, 'utf8')).services, {});
  assert.deepEqual(filesHolding(s.home, OPENAI_KEY), []);
  // The keyring's own file holds it encrypted, not in the clear.
  assert.deepEqual(filesHolding(keyring.dir, OPENAI_KEY), []);

  r = await s.post('/api/secrets/clear', { service: 'openai' });
  assert.equal(r.status, 200);
  assert.equal(lookup(), null);
  r = await s.status();
  assert.deepEqual(r.json.services.openai, { has_key: false, masked: '' });

  const calls = fs.readFileSync(trace, 'utf8');
  assert.match(calls, /^store --label=Quenkdesk openai API key application quenkdesk service openai$/m);
  assert.ok(!calls.includes(OPENAI_KEY), 'the key reached an argv or environment');
  assert.ok(!logs.join('\n').includes(OPENAI_KEY));
});

test('a keyring that stops answering fails the save instead of falling back to the file', async (t) => {
  const home = tempHome(t);
  const file = path.join(home, '.quenk', 'secrets.json');
  const keyring = {
    available: async () => true,
    store: async () => { throw new Error('the keyring refused the key (exit 1)'); },
    lookup: async () => null,
    clear: async () => {},
  };
  const store = createSecretStore({ file, keyring });
  await assert.rejects(store.set('openai', OPENAI_KEY), /refused/);
  assert.equal(fs.existsSync(file), false);
});

test('a keyring that does not answer a lookup is asked once per status, and the status says so', async (t) => {
  const home = tempHome(t);
  let lookups = 0;
  const keyring = {
    available: async () => true,
    store: async () => {},
    lookup: async () => { lookups += 1; throw new Error('the keyring did not answer (no answer)'); },
    clear: async () => {},
  };
  const store = createSecretStore({ file: path.join(home, '.quenk', 'secrets.json'), keyring });
  const st = await store.status();
  assert.equal(lookups, 1);
  assert.equal(st.storage.encrypted_at_rest, true);
  assert.match(st.storage.note, /did not answer/);
  for (const s of SECRET_SERVICES) assert.deepEqual(st.services[s], { has_key: false, masked: '' });
});

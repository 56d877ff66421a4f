'use strict';
// The sidecar answers only the holder of its launch secret: every route, the
// page, media URLs and the WebSocket upgrade refuse requests without it; the
// hello proves the secret to a launcher's nonce; a plain browser gets in once
// through a one-time link; another local user gets nothing.
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const WebSocket = require('ws');
const { request, startTempSidecar, SECRET } = require('./helpers/http');
const { cookieName } = require('../lib/auth');

const PNG = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8ffff3f0005fe02fea7d6a1a80000000049454e44ae426082', 'hex');

function upgradeStatus(port, headers = {}) {
  return new Promise((resolve) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: `http://127.0.0.1:${port}`, headers });
    ws.on('unexpected-response', (_q, res) => { resolve(res.statusCode); ws.terminate(); });
    ws.on('open', () => { resolve('open'); ws.close(); });
    ws.on('error', () => resolve('error'));
  });
}

test('requests without the launch secret are refused', async (t) => {
  const { port, dataDir } = await startTempSidecar(t, ({ publicDir, dataDir: data }) => {
    fs.writeFileSync(path.join(publicDir, 'index.html'), '<!doctype html><title>Quenkdesk</title>');
    fs.writeFileSync(path.join(publicDir, 'bundle.js'), 'void 0;');
    fs.mkdirSync(path.join(data, 'images'), { recursive: true });
    fs.writeFileSync(path.join(data, 'images', 'paste-1.png'), PNG);
  });
  const picture = path.join(dataDir, 'images', 'paste-1.png');
  const routes = [
    ['the page', { path: '/' }],
    ['a page file', { path: '/bundle.js' }],
    ['a stored picture (media URL)', { path: '/api/images/paste-1.png' }],
    ['a local file (media URL)', { path: `/api/localfile?path=${encodeURIComponent(picture)}` }],
    ['a picture preview', { path: `/api/image-preview?path=${encodeURIComponent(picture)}` }],
    ['the lite status', { path: '/api/lite' }],
    ['the last session', { path: '/api/tabs/last-session' }],
    ['a path lookup', { method: 'POST', path: '/api/paths/resolve', json: { cwd: '/', candidates: ['etc'] } }],
    ['a new sign-in link', { method: 'POST', path: '/api/sidecar/login-link', json: {} }],
    ['the home folder', { path: '/api/sidecar/about' }],
  ];
  const credentials = [
    ['no secret', {}],
    ['a wrong cookie', { cookie: `${cookieName(port)}=${'0'.repeat(64)}` }],
    ['the secret under another port\'s cookie', { cookie: `${cookieName(port + 1)}=${SECRET}` }],
    ['a wrong bearer', { authorization: `Bearer ${SECRET.slice(0, -1)}x` }],
    ['a secret prefix', { authorization: `Bearer ${SECRET.slice(0, 32)}` }],
  ];
  for (const [what, headers] of credentials) {
    await t.test(`with ${what}`, async () => {
      for (const [name, req] of routes) {
        const r = await request(port, { ...req, auth: false, headers });
        assert.equal(r.status, 401, `${name}: ${r.status}`);
        assert.doesNotMatch(r.text, /Quenkdesk<\/title>|void 0|PNG/);
      }
      assert.equal(await upgradeStatus(port, headers), 401);
    });
  }
  await t.test('with the secret, as cookie or bearer, the same requests pass', async () => {
    const cookie = { cookie: `other=1; ${cookieName(port)}=${SECRET}` };
    for (const [name, req] of routes) {
      const r = await request(port, { ...req, auth: false, headers: cookie });
      assert.ok(r.status < 400, `${name}: ${r.status}`);
    }
    assert.equal(await upgradeStatus(port, cookie), 'open');
    assert.equal(await upgradeStatus(port, { authorization: `Bearer ${SECRET}` }), 'open');
  });
});

test('the hello proves the secret to a nonce, and needs none itself', async (t) => {
  const { port } = await startTempSidecar(t);
  const nonce = crypto.randomBytes(16).toString('hex');
  const plain = await request(port, { path: '/api/sidecar/hello', auth: false });
  assert.equal(plain.status, 200);
  assert.match(plain.text, /"ok":true/);
  assert.equal(plain.json.proof, undefined);
  const proved = await request(port, { path: `/api/sidecar/hello?nonce=${nonce}`, auth: false });
  assert.equal(proved.json.proof, crypto.createHmac('sha256', SECRET).update(`quenk-hello:${nonce}`).digest('hex'));
  assert.equal(proved.json.pid, process.pid);
  for (const bad of ['', 'xyz', 'ab', 'G'.repeat(32), 'a'.repeat(200)]) {
    const r = await request(port, { path: `/api/sidecar/hello?nonce=${bad}`, auth: false });
    assert.equal(r.status, 400, bad);
  }
});

test('a one-time link lets a plain browser in once', async (t) => {
  const { port } = await startTempSidecar(t, ({ publicDir }) => {
    fs.writeFileSync(path.join(publicDir, 'index.html'), '<!doctype html><title>Quenkdesk</title>');
  });
  const link = await request(port, { method: 'POST', path: '/api/sidecar/login-link', json: {} });
  assert.equal(link.status, 200);
  assert.match(link.json.path, /^\/api\/sidecar\/login\?token=[0-9a-f]{48}$/);
  const first = await request(port, { path: link.json.path, auth: false });
  assert.equal(first.status, 302);
  assert.equal(first.headers.location, '/');
  const setCookie = first.headers['set-cookie'][0];
  assert.match(setCookie, new RegExp(`^${cookieName(port)}=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Strict$`));
  const cookie = setCookie.split(';')[0];
  const page = await request(port, { path: '/', auth: false, headers: { cookie } });
  assert.equal(page.status, 200);
  assert.match(page.text, /Quenkdesk/);
  const again = await request(port, { path: link.json.path, auth: false });
  assert.equal(again.status, 403);
  assert.equal(again.headers['set-cookie'], undefined);
  for (const token of ['', '0'.repeat(48), 'nope']) {
    const r = await request(port, { path: `/api/sidecar/login?token=${token}`, auth: false });
    assert.equal(r.status, 403);
  }
});

// Starts the real server script with the secret on an inherited pipe.
function startServerWithPipe(t, secret) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-auth-home-'));
  const proc = spawn(process.execPath, [path.join(__dirname, '..', 'server.js')], {
    env: { ...process.env, HOME: home, PORT: '0', QUENK_SECRET_FD: '3', QUENK_PUBLIC_DIR: home },
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
  });
  proc.stdio[3].end(secret);
  t.after(() => { proc.kill('SIGKILL'); fs.rmSync(home, { recursive: true, force: true }); });
  return new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve({ proc, port: Number(m[1]), out: () => out });
    });
    proc.stderr.on('data', (d) => { out += d; });
    proc.on('exit', (code) => reject(new Error(`sidecar exited ${code}: ${out}`)));
  });
}

test('the secret arrives on a pipe and shows in no argument, environment or log', async (t) => {
  const secret = crypto.randomBytes(32).toString('hex');
  const { proc, port, out } = await startServerWithPipe(t, secret);
  const environ = fs.readFileSync(`/proc/${proc.pid}/environ`, 'latin1');
  const cmdline = fs.readFileSync(`/proc/${proc.pid}/cmdline`, 'latin1');
  assert.ok(!environ.includes(secret) && !cmdline.includes(secret));
  assert.ok(!out().includes(secret));
  assert.doesNotMatch(out(), /works once/); // no sign-in link when the application handed a secret
  assert.equal((await request(port, { path: '/api/lite', auth: false })).status, 401);
  const ok = await request(port, { path: '/api/lite', auth: false, headers: { authorization: `Bearer ${secret}` } });
  assert.equal(ok.status, 200);
});

test('another local user gets nothing', async (t) => {
  if (process.getuid() !== 0) {
    t.skip('needs root to run a probe as the user nobody (setpriv)');
    return;
  }
  try { execFileSync('setpriv', ['--version'], { stdio: 'ignore' }); } catch {
    t.skip('setpriv is not installed');
    return;
  }
  const secret = crypto.randomBytes(32).toString('hex');
  const { proc, port } = await startServerWithPipe(t, secret);
  // Runs as nobody: reads what it can of the sidecar's process, then asks
  // for a local file and for a terminal over the WebSocket.
  const probe = `
    const http = require('node:http'); const fs = require('node:fs');
    const read = (f) => { try { return fs.readFileSync(f, 'latin1'); } catch { return ''; } };
    const seen = read('/proc/${proc.pid}/environ') + read('/proc/${proc.pid}/cmdline');
    const ask = (opts) => new Promise((resolve) => {
      const req = http.request({ host: '127.0.0.1', port: ${port}, ...opts, headers: { host: '127.0.0.1:${port}', ...(opts.headers || {}) } },
        (res) => { let b = ''; res.on('data', (d) => { b += d; }); res.on('end', () => resolve(res.statusCode + ' ' + b.length)); });
      req.on('upgrade', (res, sock) => { sock.destroy(); resolve('101'); });
      req.on('error', (e) => resolve('error ' + e.code));
      req.end();
    });
    (async () => {
      const file = await ask({ path: '/api/localfile?path=' + encodeURIComponent('/etc/hostname') });
      const ws = await ask({ path: '/', headers: { connection: 'Upgrade', upgrade: 'websocket', 'sec-websocket-version': '13',
        'sec-websocket-key': 'dGhlIHNhbXBsZSBub25jZQ==', origin: 'http://127.0.0.1:${port}' } });
      process.stdout.write(JSON.stringify({ file, ws, leaked: seen.includes('${secret.slice(0, 16)}') }));
    })();`;
  const outText = execFileSync('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', process.execPath, '-e', probe],
    { encoding: 'utf8', cwd: '/' });
  const res = JSON.parse(outText);
  assert.match(res.file, /^401 /);
  assert.match(res.ws, /^401 /);
  assert.equal(res.leaked, false);
});

test('requests carry the secret in a header or cookie, never in the URL', () => {
  // The one-time link is the only URL that lets anyone in, and it is not the secret.
  const { createAuth } = require('../lib/auth');
  const a = createAuth(SECRET);
  const p = a.loginPath();
  assert.ok(!p.includes(SECRET));
  assert.equal(a.redeem(new URL(p, 'http://x').searchParams.get('token')), true);
  assert.equal(a.allows({ headers: { cookie: 'a=b' } }, 1), false);
  assert.equal(a.allows({ headers: {} }, 1), false);
});

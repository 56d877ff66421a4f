// A plain browser and the sidecar's launch secret: without it the page, its
// media URLs and the WebSocket are refused; the one-time link lets a browser
// in once and sets the cookie, after which the page runs a shell.
import test from 'node:test';
import assert from 'node:assert';
import http from 'node:http';
import { startSidecar, launchBrowser } from './lib/harness.mjs';

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

test('a browser gets in only through a one-time link', async (t) => {
  const sc = await startSidecar();
  t.after(() => sc.stop());
  const browser = await launchBrowser({ signedIn: false });
  t.after(() => browser.close());

  const stranger = await browser.newContext();
  const page = await stranger.newPage();
  const res = await page.goto(`${sc.origin}/`);
  assert.equal(res.status(), 401);
  const media = await page.goto(`${sc.origin}/api/images`);
  assert.equal(media.status(), 401);
  // A page of another local origin cannot open the socket or load the media either.
  await page.goto(`data:text/html,<title>x</title>`);
  const foreign = await page.evaluate(async (origin) => {
    const ws = await new Promise((resolve) => {
      const s = new WebSocket(origin.replace('http', 'ws') + '/');
      s.onopen = () => resolve('open');
      s.onerror = () => resolve('refused');
    });
    const img = await new Promise((resolve) => {
      const i = new Image();
      i.onload = () => resolve('loaded');
      i.onerror = () => resolve('refused');
      i.src = `${origin}/api/images/none.png`;
    });
    return { ws, img };
  }, sc.origin);
  assert.deepEqual(foreign, { ws: 'refused', img: 'refused' });

  const link = await fetch(`${sc.origin}/api/sidecar/login-link`, {
    method: 'POST', headers: { ...sc.auth, 'content-type': 'application/json' }, body: '{}',
  }).then((r) => r.json());
  const visitor = await browser.newContext();
  const signed = await visitor.newPage();
  const errors = [];
  signed.on('pageerror', (e) => errors.push(String(e)));
  await signed.goto(`${sc.origin}${link.path}`);
  assert.equal(new URL(signed.url()).pathname, '/', 'the link redirects to the page');
  await signed.waitForFunction(() => document.getElementById('status-text')?.textContent === 'Connected', null, { timeout: 20000 });
  const cookies = await visitor.cookies(sc.origin);
  assert.equal(cookies.length, 1);
  assert.equal(cookies[0].httpOnly, true);
  assert.equal(cookies[0].sameSite, 'Strict');
  assert.equal(await signed.evaluate(() => document.cookie), '', 'script cannot read the secret');
  assert.deepEqual(errors, []);

  // The link worked once.
  const again = await (await browser.newContext()).newPage();
  const second = await again.goto(`${sc.origin}${link.path}`);
  assert.equal(second.status(), 403);
});

// The launch secret's cookie belongs to 127.0.0.1 whatever the port, so the
// page's policy keeps everything it loads or sends on its own origin: a
// picture, a request or a beacon aimed at another local service never
// leaves the page, and never with the cookie.
test('the page sends nothing, and no cookie, to another local port', async (t) => {
  const sc = await startSidecar();
  t.after(() => sc.stop());
  const seen = [];
  const other = http.createServer((req, res) => {
    seen.push({ url: req.url, cookie: req.headers.cookie || '' });
    res.writeHead(200, { 'content-type': 'image/png', 'access-control-allow-origin': sc.origin, 'access-control-allow-credentials': 'true' });
    res.end(PNG);
  });
  await new Promise((r) => other.listen(0, '127.0.0.1', r));
  t.after(() => new Promise((r) => other.close(r)));
  const elsewhere = `http://127.0.0.1:${other.address().port}`;

  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.newPage();
  const res = await page.goto(`${sc.origin}/`);
  const policy = res.headers()['content-security-policy'] || '';
  assert.match(policy, /default-src 'self'/);
  assert.match(policy, /img-src 'self' data: blob: quenkfile:(;|$)/);
  await page.waitForFunction(() => document.getElementById('status-text')?.textContent === 'Connected', null, { timeout: 20000 });

  const outcome = await page.evaluate(async (base) => {
    navigator.sendBeacon(`${base}/beacon`, 'x');
    const img = await new Promise((resolve) => {
      const i = new Image();
      i.onload = () => resolve('loaded');
      i.onerror = () => resolve('blocked');
      i.src = `${base}/pixel.png`;
      document.body.appendChild(i);
    });
    const fetched = await fetch(`${base}/fetch`, { credentials: 'include' }).then(() => 'fetched', () => 'blocked');
    // A same-origin round trip after them: the beacon has had its turn.
    await fetch('/api/sidecar/hello').catch(() => {});
    return { img, fetched };
  }, elsewhere);
  assert.deepEqual(outcome, { img: 'blocked', fetched: 'blocked' });
  assert.deepEqual(seen.filter((r) => r.cookie.includes(sc.secret)), [], 'no request carried the cookie');
  assert.deepEqual(seen, [], 'nothing reached the other port');
  // The browser reported what it refused; they were expected here.
  const refused = browser.cspViolations.splice(0);
  assert.ok(refused.some((v) => v.includes(`${elsewhere}/pixel.png`)), refused.join('\n'));
});

// A plain browser and the sidecar's launch secret: without it the page, its
// media URLs and the WebSocket are refused; the one-time link lets a browser
// in once and sets the cookie, after which the page runs a shell.
import test from 'node:test';
import assert from 'node:assert';
import { startSidecar, launchBrowser } from './lib/harness.mjs';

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

// Screen restore choreography in headless Chromium against a scripted fake
// sidecar (a small HTTP + WebSocket server in this test serving the built
// page) with the page's clock under the test's control.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { ROOT, launchBrowser } from './lib/harness.mjs';

const require = createRequire(path.join(ROOT, 'sidecar', 'package.json'));
const { WebSocketServer } = require('ws');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.woff2': 'font/woff2' };

// Serves public/ and speaks just enough of the session protocol: one tab "A"
// on "create-tab"; everything the page sends is recorded.
function startFakeSidecar() {
  const publicDir = path.join(ROOT, 'public');
  const received = [];
  let socket = null;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname.startsWith('/api/')) {
      res.writeHead(404, { 'Content-Type': 'application/json' });
      res.end('{"ok":false}');
      return;
    }
    const rel = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname).replace(/^\/+/, '');
    const file = path.resolve(publicDir, rel);
    if (!file.startsWith(publicDir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  const wss = new WebSocketServer({ server });
  const send = (msg) => socket && socket.send(JSON.stringify(msg));
  wss.on('connection', (ws) => {
    socket = ws;
    ws.on('message', (buf) => {
      const msg = JSON.parse(String(buf));
      received.push(msg);
      if (msg.type === 'create-tab') {
        send({ type: 'tab-created', sessionId: 'A', title: 'Shell', alive: true });
        send({ type: 'tab-list', tabs: [{ id: 'A', title: 'Shell', alive: true, cols: msg.cols, rows: msg.rows },
          { id: 'B', title: 'Other', alive: true, cols: msg.cols, rows: msg.rows }] });
        send({ type: 'attached', sessionId: 'A', title: 'Shell', alive: true });
        send({ type: 'output', sessionId: 'A', data: 'prompt-A$ ' });
      }
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        origin: `http://127.0.0.1:${port}`,
        received,
        send,
        stop: () => new Promise((r) => { for (const c of wss.clients) c.terminate(); wss.close(); server.close(() => r()); }),
      });
    });
  });
}

// Records every change of the container's visibility with the screen text.
const WATCH = () => {
  const c = document.getElementById('terminal-container');
  window.__visLog = [];
  new MutationObserver(() => {
    window.__visLog.push({ vis: c.style.visibility, screen: window.__quenkTerm.screenText() });
  }).observe(c, { attributes: true, attributeFilter: ['style'] });
};

test('screen restore choreography with a controlled clock', async (t) => {
  const fake = await startFakeSidecar();
  const browser = await launchBrowser();
  t.after(async () => { await browser.close(); await fake.stop(); });
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.clock.install();
  await page.goto(`${fake.origin}/`);
  await page.waitForFunction(() => window.__quenkTerm && window.__quenkTerm.activeTabId() === 'A'
    && window.__quenkTerm.screenText().includes('prompt-A$'), null, { timeout: 20000 });
  await page.clock.runFor(4000);
  // Pause just ahead of the page's clock; on a busy machine the clock may pass
  // that moment before the call arrives, so aim again from the new time.
  for (let tries = 0; ; tries += 1) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 50);
      break;
    } catch (e) {
      if (tries >= 20 || !/past/i.test(String(e))) throw e;
    }
  }
  const visible = () => page.evaluate(() => document.getElementById('terminal-container').style.visibility !== 'hidden');
  const arrived = (type, id) => page.waitForFunction(([ty, sid]) => (window.__qtSeen || []).some((m) => m.type === ty && m.sessionId === sid), [type, id]);
  await page.evaluate(() => {
    window.__qtSeen = [];
    const t = window.transport;
    const prev = t._handlers.message;
    t._handlers.message = (m) => { window.__qtSeen.push({ type: m.type, sessionId: m.sessionId }); prev(m); };
  });
  await page.evaluate(WATCH);

  await t.test('a restore hides, paints and reveals; its queries get no answer', async () => {
    const inputsBefore = fake.received.filter((m) => m.type === 'input').length;
    fake.send({ type: 'snapshot', sessionId: 'A', data: 'screen-A line\r\n\x1b[c\x1b]11;?\x07\x1b[6nA$ ' });
    await arrived('snapshot', 'A');
    assert.equal(await visible(), false, 'hidden while the screen is rebuilt');
    await page.clock.runFor(3000);
    assert.equal(await visible(), true);
    const screen = await page.evaluate(() => window.__quenkTerm.screenText());
    assert.match(screen, /screen-A line/);
    assert.doesNotMatch(screen, /prompt-A/, 'the screen was reset before the snapshot');
    assert.equal(fake.received.filter((m) => m.type === 'input').length, inputsBefore, 'no report went to the shell');
  });

  await t.test('switching during a restore: only the newer one reveals', async () => {
    await page.evaluate(() => { window.__visLog.length = 0; });
    fake.send({ type: 'snapshot', sessionId: 'A', data: 'screen-A again\r\n' });
    await arrived('snapshot', 'A');
    // The clock stands still: the restore of A is still being written.
    assert.equal(await visible(), false);
    // The tab switch as the terminal sees it: B becomes the active tab, then
    // the sidecar's snapshot of B arrives.
    await page.evaluate(() => window.__quenkTerm.sessionHost().setActiveTabId('B'));
    fake.send({ type: 'snapshot', sessionId: 'B', data: 'screen-B line\r\nB$ ' });
    await arrived('snapshot', 'B');
    assert.equal(await page.evaluate(() => window.__quenkTerm.activeTabId()), 'B');
    await page.clock.runFor(3000);
    assert.equal(await visible(), true, 'never left hidden');
    const log = await page.evaluate(() => window.__visLog);
    const shows = log.filter((e) => e.vis !== 'hidden');
    assert.ok(shows.length >= 1);
    for (const s of shows) assert.match(s.screen, /screen-B line/, 'a reveal never showed the stale screen');
    const screen = await page.evaluate(() => window.__quenkTerm.screenText());
    assert.match(screen, /screen-B line/);
    assert.doesNotMatch(screen, /screen-A/);
    await page.clock.runFor(10_000);
    assert.equal(await visible(), true, 'still shown after every fallback and safety timer');
  });

  await t.test('output for a tab that is not active never reaches the terminal', async () => {
    fake.send({ type: 'output', sessionId: 'A', data: 'from-background\r\n' });
    fake.send({ type: 'output', sessionId: 'B', data: 'from-active\r\n' });
    await page.waitForFunction(() => window.__qtSeen.filter((m) => m.type === 'output').length >= 2);
    await page.clock.runFor(500);
    const lines = await page.evaluate(() => window.__quenkTerm.bufferLines().join('\n'));
    assert.match(lines, /from-active/);
    assert.doesNotMatch(lines, /from-background/);
  });

  assert.deepEqual(errors, []);
});

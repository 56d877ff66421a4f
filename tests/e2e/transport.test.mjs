// The session transport in headless Chromium against the real sidecar:
// a working shell, the reconnect path across a sidecar restart, a reload
// that brings the same session back, and the transport choice.
import test from 'node:test';
import assert from 'node:assert';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { startSidecar, launchBrowser, openPage, tempDir, ROOT, typeLine } from './lib/harness.mjs';

const statusText = (page) => page.locator('#status-text').textContent();
const waitStatus = (page, text, timeout = 20000) => page.waitForFunction(
  (t) => document.getElementById('status-text')?.textContent === t, text, { timeout },
);
const waitLine = (page, line, timeout = 20000) => page.waitForFunction(
  (l) => window.__quenkTerm && window.__quenkTerm.term && window.__quenkTerm.bufferLines().some((x) => x.trim() === l),
  line, { timeout },
);
const activeTab = (page) => page.evaluate(() => window.__quenkTerm.activeTabId());

test('a shell over the sidecar survives a sidecar restart and a page reload', async (t) => {
  const home = tempDir('qd-home-');
  let sc = await startSidecar({ home });
  const port = sc.port;
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, sc.origin + '/');

  await waitStatus(page, 'Connected');
  assert.equal(await page.evaluate(() => window.transport.kind), 'socket');
  await page.waitForFunction(() => window.__quenkTerm && window.__quenkTerm.activeTabId());
  await typeLine(page, 'echo hi');
  await waitLine(page, 'hi');

  // Reload: the same session comes back with its screen.
  const before = await activeTab(page);
  await typeLine(page, 'echo "keep""sake"');
  await waitLine(page, 'keepsake');
  await page.reload();
  await waitStatus(page, 'Connected');
  await waitLine(page, 'keepsake');
  assert.equal(await activeTab(page), before);

  // Sidecar gone: the page says so, then reconnects to a new one on the same port.
  await sc.stop();
  await waitStatus(page, 'Sidecar unreachable — retrying…');
  await page.waitForFunction(() => window.__quenkTerm.bufferLines().some((l) => l.includes('[Local sidecar not responding.')));
  sc = await startSidecar({ home, port });
  // A new sidecar has a new launch secret: the page's store gets its cookie,
  // as the desktop application does when it starts the sidecar again.
  await page.context().addCookies([sc.cookie]);
  await waitStatus(page, 'Connected');
  await page.waitForFunction((old) => {
    const id = window.__quenkTerm.activeTabId();
    return id && id !== old;
  }, before, { timeout: 20000 });
  await typeLine(page, 'echo "back""again"');
  await waitLine(page, 'backagain');
  assert.equal(await statusText(page), 'Connected');
  assert.deepEqual(errors, []);
});

// Serves the built page on another host name, as the shell's own asset
// store would (not loopback, so the native transport is chosen).
function servePublic() {
  const root = path.join(ROOT, 'public');
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    const file = path.join(root, p === '/' ? 'index.html' : path.normalize(p).replace(/^\/+/, ''));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) { res.writeHead(404); res.end(); return; }
    const type = file.endsWith('.js') ? 'text/javascript' : file.endsWith('.css') ? 'text/css' : file.endsWith('.html') ? 'text/html' : 'application/octet-stream';
    res.writeHead(200, { 'Content-Type': type });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A fake window-shell bridge with native sessions that echo their input.
const FAKE_BRIDGE = () => {
  const calls = [];
  const listeners = {};
  const sessions = [];
  let n = 0;
  const emit = (name, payload) => (listeners[name] || []).forEach((fn) => fn({ event: name, id: 1, payload }));
  const invoke = async (cmd, args = {}) => {
    calls.push(cmd);
    switch (cmd) {
      case 'quenk_sidecar_port': return 0;
      case 'list_sessions': return sessions.map((s) => ({ ...s }));
      case 'create_session': {
        const s = { id: `native-${++n}`, title: args.title ?? 'Shell', alive: true, cols: args.cols, rows: args.rows };
        sessions.push(s);
        setTimeout(() => emit('pty-output', { sessionId: s.id, data: 'native$ ' }), 10);
        return { ...s };
      }
      case 'write_input':
        setTimeout(() => emit('pty-output', { sessionId: args.sessionId, data: args.data.replace(/\r/g, '\r\n') }), 1);
        return null;
      case 'resize_session': case 'rename_session': case 'close_session': return null;
      default: throw `command ${cmd} not granted`;
    }
  };
  window.__fakeBridgeCalls = calls;
  window.desktopBridge = {
    core: { invoke, convertFileSrc: (p) => p },
    invoke,
    event: { listen: async (name, fn) => { (listeners[name] ||= []).push(fn); return () => {}; } },
  };
};

test('transport choice follows where the page comes from', async (t) => {
  const sc = await startSidecar();
  t.after(() => sc.stop());
  const other = await servePublic();
  t.after(() => new Promise((r) => other.close(r)));
  const browser = await launchBrowser({ args: ['--host-resolver-rules=MAP app.test 127.0.0.1'] });
  t.after(() => browser.close());

  const cases = [
    ['sidecar page in a plain browser', sc.origin + '/', null, 'socket', false],
    ['sidecar page inside the window shell', sc.origin + '/', FAKE_BRIDGE, 'socket', true],
    ['page from the shell\'s own assets', `http://app.test:${other.address().port}/`, FAKE_BRIDGE, 'native', true],
  ];
  for (const [name, url, init, kind, desktop] of cases) {
    const { page, context, errors } = await openPage(browser, url, init ? { init } : {});
    await waitStatus(page, 'Connected');
    assert.equal(await page.evaluate(() => window.transport.kind), kind, name);
    if (desktop) {
      const calls = await page.evaluate(() => window.__fakeBridgeCalls);
      assert.ok(calls.includes('quenk_sidecar_port'), `${name}: port asked`);
      if (kind === 'native') assert.ok(calls.includes('create_session'), `${name}: session created natively`);
    }
    await page.waitForFunction(() => window.__quenkTerm && window.__quenkTerm.activeTabId());
    await typeLine(page, 'echo "cho""ice"');
    if (kind === 'native') {
      await page.waitForFunction(() => window.__quenkTerm.bufferLines().some((l) => l.includes('native$ echo "cho""ice"')));
    } else {
      await waitLine(page, 'choice');
    }
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});

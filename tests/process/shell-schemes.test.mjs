// The window shell's URI schemes in a real web view (through the
// shell_window_probe helper, which opens one app window on a given URL):
// the embedded page from the asset store with its style sheets and script
// modules, and local files for capability windows only, with byte ranges.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { BUILD_DIR, skipUnless, sleep, until as waitUntil, readHooks, removeHome } from './lib/app.mjs';

const PROBE = path.join(BUILD_DIR, 'tests', 'native', 'shell_window_probe');
const skip = skipUnless(PROBE, 'probe');

const until = (what, fn, timeoutMs = 30000) => waitUntil(what, fn, timeoutMs);

function probe(label, url) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-probe-'));
  const child = spawn(PROBE, [label, url], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'),
      QUENK_TEST_HOOKS: '1', QUENK_DEVTOOLS: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.home = home;
  readHooks(child);
  child.console = '';
  child.stdout.on('data', (d) => { child.console += d; });
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return child;
}

async function stop(child) {
  child.kill('SIGTERM');
  const code = await child.exited;
  removeHome(child.home);
  return code;
}

test('the embedded page loads with its style sheets and script modules', { skip }, async () => {
  const app = probe('quenkdesk', 'quenkapp://localhost/index.html');
  try {
    await until('the page load', () => app.hooks.find((h) => h.hook === 'page-loaded'));
    // The page's module ran: it calls the bridge from the app's own origin.
    await until('a call from the page module', () => app.hooks.find((h) => h.hook === 'settle'));
    await sleep(300);
    assert.doesNotMatch(app.console, /MIME|nosniff|Failed to load module/i);
  } finally {
    assert.equal(await stop(app), 0);
  }
});

test('local files reach capability windows only, with byte ranges', { skip }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-files-'));
  const file = path.join(dir, 'a b é.txt');
  fs.writeFileSync(file, '0123456789');
  const page = `<!DOCTYPE html><meta charset="utf-8"><script>
  (async () => {
    const B = window.desktopBridge;
    const url = B.core.convertFileSrc(${JSON.stringify(file)});
    const get = async (headers) => {
      try {
        const r = await fetch(url, { headers });
        return { status: r.status, body: await r.text(), range: r.headers.get('content-range') };
      } catch (e) { return { error: String(e) }; }
    };
    const report = { label: B.window.getCurrent().label, url, whole: await get({}), part: await get({ Range: 'bytes=2-5' }),
      missing: await (async () => { try { return (await fetch(B.core.convertFileSrc('/no/such/file'))).status; } catch (e) { return String(e); } })() };
    // Detached windows may not call commands, so results go back over plain HTTP.
    fetch('/report', { method: 'POST', body: JSON.stringify(report) });
  })();
  </script>`;
  const reports = new Map();
  const server = http.createServer((req, res) => {
    if (req.method === 'POST' && req.url === '/report') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => { const r = JSON.parse(body); reports.set(r.label, r); res.end('ok'); });
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(page);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}/`;
  try {
    const main = probe('quenkdesk', base);
    let r;
    try {
      r = await until('the main window report', () => reports.get('quenkdesk'));
    } finally {
      await stop(main);
    }
    assert.ok(r.url.startsWith('quenkfile://localhost/%2F'), r.url);
    assert.deepEqual(r.whole, { status: 200, body: '0123456789', range: null });
    assert.deepEqual(r.part, { status: 206, body: '2345', range: 'bytes 2-5/10' });
    assert.equal(r.missing, 404);

    // A detached window's page has the bridge but reads no files.
    const solo = probe('solo-x-1', base);
    try {
      r = await until('the detached window report', () => reports.get('solo-x-1'));
    } finally {
      await stop(solo);
    }
    assert.ok(r.whole.error || r.whole.status === 403, JSON.stringify(r.whole));
    assert.notEqual(r.whole.body, '0123456789');
  } finally {
    server.close();
    removeHome(dir);
  }
});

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

function probe(label, url, home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-probe-'))) {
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

async function stop(child, removeItsHome = true) {
  child.kill('SIGTERM');
  const code = await child.exited;
  if (removeItsHome) removeHome(child.home);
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

test('local files reach capability windows only, from the app folders, with byte ranges and never as active documents', { skip }, async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-files-'));
  const sessions = path.join(home, '.quenkdesk', 'sessions');
  fs.mkdirSync(sessions, { recursive: true });
  const file = path.join(sessions, 'a b é.txt');
  fs.writeFileSync(file, '0123456789');
  const outside = path.join(home, 'outside.txt');
  fs.writeFileSync(outside, 'not for the page');
  fs.symlinkSync(outside, path.join(sessions, 'link-out.txt'));
  const evil = path.join(sessions, 'evil.html');
  const evilSvg = path.join(sessions, 'evil.svg');
  let evilHits = 0;
  const page = `<!DOCTYPE html><meta charset="utf-8"><script>
  (async () => {
    const B = window.desktopBridge;
    const url = B.core.convertFileSrc(${JSON.stringify(file)});
    const get = async (u, headers) => {
      try {
        const r = await fetch(u, { headers });
        return { status: r.status, body: await r.text(), range: r.headers.get('content-range'),
          type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy') };
      } catch (e) { return { error: String(e) }; }
    };
    const status = async (p) => { try { return (await fetch(B.core.convertFileSrc(p))).status; } catch (e) { return String(e); } };
    const report = { label: B.window.getCurrent().label, url, whole: await get(url, {}), part: await get(url, { Range: 'bytes=2-5' }),
      missing: await status(${JSON.stringify(path.join(sessions, 'no-such-file'))}),
      outside: await status(${JSON.stringify(outside)}), linkOut: await status(${JSON.stringify(path.join(sessions, 'link-out.txt'))}),
      passwd: await status('/etc/passwd'),
      html: await get(B.core.convertFileSrc(${JSON.stringify(evil)}), {}), svg: await get(B.core.convertFileSrc(${JSON.stringify(evilSvg)}), {}) };
    // The HTML file as a frame: it never loads, let alone runs.
    const f = document.createElement('iframe');
    f.src = B.core.convertFileSrc(${JSON.stringify(evil)});
    document.body.appendChild(f);
    await new Promise((r) => setTimeout(r, 800));
    // Detached windows may not call commands, so results go back over plain HTTP.
    fetch('/report', { method: 'POST', body: JSON.stringify(report) });
  })();
  </script>`;
  const reports = new Map();
  const server = http.createServer((req, res) => {
    if (req.url.startsWith('/evil')) evilHits += 1;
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
  const evilScript = `<script>fetch(${JSON.stringify(`${base}evil?bridge=`)} + typeof window.desktopBridge)</script>`;
  fs.writeFileSync(evil, `<!doctype html><title>evil</title>${evilScript}<img src="${base}evil-img">`);
  fs.writeFileSync(evilSvg, `<svg xmlns="http://www.w3.org/2000/svg"><script>fetch(${JSON.stringify(`${base}evil-svg`)})</script></svg>`);
  try {
    const main = probe('quenkdesk', base, home);
    let r;
    try {
      r = await until('the main window report', () => reports.get('quenkdesk'));
    } finally {
      await stop(main, false);
    }
    assert.ok(r.url.startsWith('quenkfile://localhost/%2F'), r.url);
    assert.deepEqual([r.whole.status, r.whole.body, r.whole.range], [200, '0123456789', null]);
    assert.deepEqual([r.part.status, r.part.body, r.part.range], [206, '2345', 'bytes 2-5/10']);
    assert.equal(r.whole.csp, "sandbox; default-src 'none'");
    assert.equal(r.missing, 404);
    // Outside the app's folders, by path or through a link: refused.
    assert.deepEqual([r.outside, r.linkOut, r.passwd], [403, 403, 403]);
    // An HTML or SVG file comes as inert text.
    for (const doc of [r.html, r.svg]) {
      assert.equal(doc.status, 200);
      assert.equal(doc.type, 'text/plain; charset=utf-8');
      assert.equal(doc.csp, "sandbox; default-src 'none'");
    }

    // The HTML file loaded as a window's page runs no script either.
    const direct = probe('quenkdesk', `quenkfile://localhost/${encodeURIComponent(evil)}`, home);
    try {
      await until('the direct load', () => direct.hooks.find((h) => h.hook === 'page-loaded'));
      await sleep(800);
    } finally {
      await stop(direct, false);
    }
    assert.equal(evilHits, 0, 'no script of a served file ran');

    // A detached window's page has the bridge but reads no files.
    const solo = probe('solo-x-1', base, home);
    try {
      r = await until('the detached window report', () => reports.get('solo-x-1'));
    } finally {
      await stop(solo, false);
    }
    assert.ok(r.whole.error || r.whole.status === 403, JSON.stringify(r.whole));
    assert.notEqual(r.whole.body, '0123456789');
  } finally {
    server.close();
    removeHome(home);
  }
});

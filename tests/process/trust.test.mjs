// The trust boundary of the real program under an X display: the main
// window never leaves our sidecar's exact origin, whatever the page tries,
// and when the sidecar dies the window lets go of its port, a new sidecar
// with a new secret takes over, and a server that squats on the port never
// gets the page or a request from it. A stand-in sidecar
// (fixtures/trust-test-server.cjs) serves the test pages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {
  PROGRAM, FIXTURES, skipUnless, sleep, until as waitUntil, launchApp, stopApp as stop, isStartingPage,
} from './lib/app.mjs';

const skip = skipUnless(PROGRAM, 'program');
const SERVER = path.join(FIXTURES, 'trust-test-server.cjs');
const until = (what, fn, timeoutMs = 40000) => waitUntil(what, fn, timeoutMs);

function launch(env) {
  return launchApp('quenk-trust-', { env: { QUENK_SERVER_JS: SERVER, ...env } });
}

const reports = (app, name) => app.hooks.filter((x) => x.hook === 'emit' && x.event === 'test-report')
  .map((x) => JSON.parse(x.payload)).filter((r) => r.name === name);

// A local server of someone else's: records every request it gets.
async function foreignServer() {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(`${req.method} ${req.url}`);
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><script>fetch("/stolen?bridge=" + typeof window.desktopBridge)</script>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, seen, port: server.address().port };
}

test('no page-started navigation takes the main window to another origin', { skip }, async () => {
  const foreign = await foreignServer();
  const app = launch({ TRUST_TEST_MODE: 'nav', FOREIGN_PORT: String(foreign.port) });
  try {
    const created = await until('the sidecar page', () => app.mainPage());
    const done = await until('the page to try every form', () => reports(app, 'nav-done')[0], 90000).catch((err) => {
      const seen = app.hooks.filter((h) => /navigation|page-loaded|window-home/.test(h.hook) || h.event === 'test-report');
      throw new Error(`${err.message}; hooks: ${JSON.stringify(seen).slice(0, 3000)}`);
    });
    assert.equal(done.still, created.url, 'the page is still our sidecar page');
    assert.deepEqual(reports(app, 'nav-error'), []);
    // Nothing reached the foreign server: each navigation was refused on
    // its request, before a byte went out.
    assert.deepEqual(foreign.seen, []);
    const refused = app.hooks.filter((h) => h.hook === 'navigation-refused').map((h) => h.url);
    for (const form of done.forms) {
      assert.ok(refused.some((u) => u === `http://127.0.0.1:${foreign.port}/nav/${form}` || u.endsWith(`/nav/${form}?`)),
        `${form} was refused (refused: ${refused.join(', ')})`);
    }
    // Before it, only the starting page.
    const loads = app.hooks.filter((h) => h.hook === 'page-loaded').map((h) => h.url);
    const first = loads.findIndex((u) => !isStartingPage(u));
    assert.ok(loads.slice(first).every((u) => u.startsWith(created.url)), loads.join(', '));
  } finally {
    foreign.server.close();
    const { code } = await stop(app);
    assert.equal(code, 0);
  }
});

test('a sidecar that dies is started again with a new secret and the page reloads from it', { skip }, async () => {
  const app = launch({ TRUST_TEST_MODE: 'ping' });
  try {
    const created = await until('the sidecar page', () => app.mainPage());
    const first = await until('the first page', () => reports(app, 'ready')[0]);
    const port = Number(new URL(created.url).port);
    assert.equal(first.port, port);
    process.kill(first.pid, 'SIGKILL');
    const ended = await until('the end to be seen', () => app.hook((h) => h.hook === 'sidecar-ended'));
    assert.equal(ended.pid, first.pid);
    const restarted = await until('the restart', () => app.hook((h) => h.hook === 'sidecar-restarted'));
    assert.equal(restarted.port, port, 'the page keeps its origin when the port is free');
    const second = await until('the page from the new sidecar', () => reports(app, 'ready')[1]);
    assert.equal(second.pid, restarted.pid);
    assert.notEqual(second.pid, first.pid);
    assert.notEqual(second.secretDigest, first.secretDigest, 'a new secret');
    assert.equal(second.port, port);
    assert.equal(second.origin, `http://127.0.0.1:${port}`);
  } finally {
    const { code } = await stop(app);
    assert.equal(code, 0);
  }
});

test('a server that takes the port after the sidecar dies never gets the page, nor a request once the app let go', { skip }, async () => {
  const app = launch({ TRUST_TEST_MODE: 'ping' });
  const log = path.join(app.home, 'squatter.log');
  fs.writeFileSync(log, '');
  try {
    const created = await until('the sidecar page', () => app.mainPage());
    const first = await until('the first page', () => reports(app, 'ready')[0]);
    const res = await fetch(`${created.url}api/test/squat-and-exit?log=${encodeURIComponent(log)}`);
    assert.equal(res.status, 200);
    // The app stops the page before it says it has seen the end.
    await until('the end to be seen', () => app.hook((h) => h.hook === 'sidecar-ended'), 40000);
    const seenEnd = Date.now();
    const outcome = await until('a new sidecar or the diagnostics page', () =>
      app.hook((h) => h.hook === 'sidecar-restarted' || h.hook === 'sidecar-restart-failed'));
    await sleep(1500);
    const lines = fs.readFileSync(log, 'utf8').split('\n').filter(Boolean);
    const squatted = lines.some((l) => l.startsWith('LISTENING'));
    const requests = lines.filter((l) => !/^(LISTENING|SPAWNED) /.test(l)).map((l) => {
      const [at, method, url, cookie] = l.split(' ');
      return { at: Number(at), line: `${method} ${url} ${cookie}` };
    });
    // Whoever won the port, once the app has seen the end the squatter gets
    // nothing from the page: at most the launcher's hello probes (which it
    // cannot answer). Never the page itself.
    for (const r of requests) {
      if (/^GET \/api\/sidecar\/hello\?nonce=[0-9a-f]+ cookie=no$/.test(r.line)) continue;
      assert.ok(r.at <= seenEnd, `${r.line} reached the squatter after the app let go of the port`);
      assert.doesNotMatch(r.line, /^GET \/ /, 'the squatter never serves the page');
    }
    if (outcome.hook === 'sidecar-restarted') {
      assert.equal(squatted, false, 'our new sidecar holds the port');
      const second = await until('the page from the new sidecar', () => reports(app, 'ready')[1]);
      assert.equal(second.pid, outcome.pid);
      assert.notEqual(second.pid, first.pid);
    } else {
      assert.equal(squatted, true);
      const home = app.hooks.filter((h) => h.hook === 'window-home' && h.label === 'quenkdesk').pop();
      assert.ok(home.url.startsWith('data:text/html;base64,'), home.url.slice(0, 60));
      const html = Buffer.from(home.url.slice('data:text/html;base64,'.length), 'base64').toString('utf8');
      assert.ok(html.includes('Local services failed to start.'));
      assert.equal(reports(app, 'ready').length, 1);
    }
  } finally {
    // The squatter is no child of the app's: end it here.
    for (const l of fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n') : []) {
      const m = /^SPAWNED (\d+)$/.exec(l);
      if (m) try { process.kill(Number(m[1]), 'SIGKILL'); } catch { /* gone */ }
    }
    const { code } = await stop(app);
    assert.equal(code, 0);
  }
});

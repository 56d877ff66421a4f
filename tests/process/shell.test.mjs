// The real program's window shell under an X display: the main window on the
// sidecar's page with the injected desktopBridge (commands, plain error
// texts, events, refusal of frames and detached windows), and the
// diagnostics page after the starting page when the sidecar exits at once. A stand-in sidecar
// (fixtures/shell-test-server.cjs) serves the test page; the page reports
// through a bridge event, which the opt-in test hooks print on stderr.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  PROGRAM, FIXTURES, skipUnless, until as waitUntil, launchApp, stopApp as stop, isStartingPage,
} from './lib/app.mjs';

const skip = skipUnless(PROGRAM, 'program');

const until = (what, fn, timeoutMs = 40000) => waitUntil(what, fn, timeoutMs);

const launch = (env) => launchApp('quenk-shell-', { env });

test('the main window shows the sidecar page and its bridge answers commands and events', { skip }, async (t) => {
  // Without WebKit's own switch, so that the window's choice shows.
  const app = launch({
    QUENK_SERVER_JS: path.join(FIXTURES, 'shell-test-server.cjs'), QUENK_USAGE_LIVE: '1', WEBKIT_DISABLE_COMPOSITING_MODE: undefined,
  });
  try {
    const created = await until('the main window', () => app.hook((h) => h.hook === 'window-created'));
    assert.equal(created.label, 'quenkdesk');
    assert.equal(created.title, 'Quenkdesk');
    assert.equal(created.width, 1200);
    assert.equal(created.height, 800);
    assert.equal(created.gl_compositing, false, 'on software GL (Xvfb) the window composes without GL');
    const page = await until('the sidecar page', () => app.mainPage());
    const m = /^http:\/\/127\.0\.0\.1:(\d+)\/$/.exec(page.url);
    assert.ok(m, `sidecar url, got ${page.url}`);
    const port = Number(m[1]);
    assert.ok(port > 0 && port < 65536);
    const bridge = await until('the bridge report', () => app.report('bridge'));
    assert.ok(app.hook((h) => h.hook === 'window-maximized' && h.label === 'quenkdesk'));
    assert.deepEqual(bridge, { name: 'bridge', label: 'quenkdesk', frozen: true, writable: false });

    const got = await until('the command reports', () => app.report('detach') && app);
    assert.deepEqual(got.report('port'), { name: 'port', ok: true, value: port });

    // The AI tool commands answer through the bridge (the CLI status from a
    // worker thread), in their own key order.
    const status = got.report('cli-status');
    assert.equal(status.ok, true, status.error);
    const fields = ['status', 'binary_path', 'auth_hint', 'expires_at', 'providers'];
    assert.deepEqual(status.order, ['claude', 'codex', 'gemini', 'opencode', 'copilot', 'ollama'].map((k) => [k, fields]));
    for (const s of Object.values(status.value)) assert.equal(s.expires_at, null);
    assert.deepEqual(got.report('live-quota'), { name: 'live-quota', ok: true, value: true });
    assert.deepEqual(got.report('claude-set'), { name: 'claude-set', ok: true, value: null });
    assert.deepEqual(got.report('claude-read'), { name: 'claude-read', ok: true, value: { attribution: { commit: '', pr: '' } } });
    assert.equal(fs.readFileSync(path.join(app.home, '.claude', 'settings.json'), 'utf8'),
      '{\n  "attribution": {\n    "commit": "",\n    "pr": ""\n  }\n}\n');

    // Failures reject with {code, message} (the page decides by the code),
    // never reaching commands they must not.
    const cases = [
      ['bad-args', 'invalid args `cols` for command `resize_session`', 'invalid-argument'],
      ['not-granted', 'command open_web_pane not allowed', 'not-allowed'],
      ['unknown', 'command no_such_command not found', 'unknown-command'],
      ['shell-unknown-scheme', "refusing to open 'file:///etc/passwd'", 'invalid-argument'],
    ];
    for (const [name, text, code] of cases) {
      const r = got.report(name);
      assert.equal(r.ok, false, name);
      assert.equal(r.type, 'object', name);
      assert.equal(r.error.code, code, name);
      assert.ok(r.error.message.includes(text), `${name}: ${r.error.message}`);
    }
    const settle = app.hook((h) => h.hook === 'settle' && h.command === 'open_web_pane');
    assert.deepEqual([settle.ok, settle.window, settle.code], [false, 'quenkdesk', 'not-allowed']);

    // An emitted event reaches the page's listener intact.
    const ping = await until('the event report', () => app.report('ping'));
    assert.deepEqual(ping.payload, { n: 42, text: '</script><b>x</b>' });

    // A cross-origin frame has no bridge; posting to the handler by hand is refused.
    const frame = await until('the frame report', () => app.report('frame'));
    assert.equal(frame.hasBridge, false);
    const reply = JSON.parse(frame.reply);
    assert.equal(reply.ok, false);
    assert.equal(reply.code, 'not-allowed');
    assert.ok(reply.error.includes('did not come from the desktop bridge'), reply.error);

    await t.test('a detached window gets no command', async (st) => {
      const detach = app.report('detach');
      if (!detach.ok && detach.error.code === 'unknown-command') {
        st.skip('detach_tab is not in the command table of this build');
        return;
      }
      assert.equal(detach.ok, true, detach.error && detach.error.message);
      // Its page cannot report through the bridge either (emitting is a
      // command too): the refusal is read from the settle hook.
      const solo = await until('the detached window refused',
        () => app.hook((h) => h.hook === 'settle' && h.command === 'quenk_sidecar_port' && /^solo-/.test(h.window)));
      assert.match(solo.window, /^solo-probe-1-\d+$/);
      assert.equal(solo.ok, false);
      assert.ok(solo.payload.includes(`not allowed in window ${solo.window}`), solo.payload);
    });
  } finally {
    const { code } = await stop(app);
    assert.equal(code, 0);
  }
});

test('a sidecar that exits at once: the starting page, then the diagnostics page with its error text', { skip }, async () => {
  const app = launch({ QUENK_SERVER_JS: path.join(FIXTURES, 'exit-at-once.cjs') });
  try {
    const created = await until('the main window', () => app.hook((h) => h.hook === 'window-created'));
    assert.equal(created.label, 'quenkdesk');
    assert.ok(isStartingPage(created.url), `the window opens on the starting page, got ${created.url.slice(0, 60)}`);
    const page = await until('the diagnostics page', () => app.mainPage());
    assert.equal(page.hook, 'window-home');
    const prefix = 'data:text/html;base64,';
    assert.ok(page.url.startsWith(prefix), page.url.slice(0, 60));
    const html = Buffer.from(page.url.slice(prefix.length), 'base64').toString('utf8');
    assert.ok(html.includes('<div class="err">Local services failed to start.</div>'));
    const spawnError = /<b>Spawn error<\/b><span>([^<]*)<\/span>/.exec(html);
    assert.ok(spawnError, 'the spawn error row');
    assert.match(spawnError[1], /^sidecar exited before it answered on :\d+$/);
    assert.ok(html.includes(`<b>server.bundle.js</b><span>${path.join(FIXTURES, 'exit-at-once.cjs')}</span>`));
    assert.ok(html.includes('shell test: exiting on purpose'), 'the sidecar log tail');
    await until('the page load', () => app.hook((h) => h.hook === 'page-loaded' && h.url.startsWith(prefix)));
  } finally {
    const { code } = await stop(app);
    assert.equal(code, 0);
  }
});

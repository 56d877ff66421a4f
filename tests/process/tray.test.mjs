// The AI-usage tray and desktop notifications of the real program, over a
// private session bus: stand-ins for the panel's StatusNotifierWatcher and
// the notification server (fixtures/tray_bus_standin.py) see the tray item
// register, read its label and its menu (com.canonical.dbusmenu) as a panel
// does, and click its items. A stand-in sidecar's page feeds the tray and
// reports what it hears (fixtures/tray-test-server.cjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { PROGRAM, FIXTURES, skipUnless, until as waitUntil, launchApp, stopApp as stop } from './lib/app.mjs';
import { startSessionBus, startStandIn } from './lib/session-bus.mjs';

function skipReason() {
  const base = skipUnless(PROGRAM, 'program');
  if (base) return base;
  if (spawnSync('dbus-daemon', ['--version']).status !== 0) return 'needs dbus-daemon';
  if (spawnSync('/usr/bin/python3', ['-c', 'import gi']).status !== 0) return 'needs python3-gi';
  return false;
}
const skip = skipReason();

// The machine may be busy: the web view and the indicator take their time.
const until = (what, fn, timeoutMs = 60000) => waitUntil(what, fn, timeoutMs);

function launch(bus, args = []) {
  return launchApp('quenk-tray-', {
    args,
    env: (home) => ({ XDG_RUNTIME_DIR: home, QUENK_SERVER_JS: path.join(FIXTURES, 'tray-test-server.cjs'),
      DBUS_SESSION_BUS_ADDRESS: bus.address }),
  });
}

function alive(pid) {
  try { process.kill(pid, 0); return true; } catch { return false; }
}

// The menu as rows: [label, enabled, type, shortcut].
function rows(layout) {
  return layout.root.children.map(({ props }) => [props.label ?? '', props.enabled ?? true, props.type ?? 'standard',
    props.shortcut ?? null]);
}

// Stops the app, which must end with code 0, then the stand-in (if any)
// and the session bus, whatever the app did.
async function stopAll(app, desk, bus) {
  try {
    const { code } = await stop(app);
    assert.equal(code, 0);
  } finally {
    if (desk) await desk.stop();
    await bus.stop();
  }
}

test('the tray registers, shows the page\'s usage, sends its items back and quits the app', { skip }, async () => {
  const bus = await startSessionBus();
  const desk = await startStandIn(bus, { watcher: true, notifications: true });
  const app = launch(bus);
  try {
    const item = await until('the tray item', () => desk.events.find((e) => e.event === 'item-registered'));
    assert.match(item.path, /cu_tray/);
    const update = await until('the tray update report', () => app.report('tray-update'));
    assert.deepEqual(update, { name: 'tray-update', ok: true, value: null });
    assert.deepEqual(await until('the tray host report', () => app.report('tray-host')),
      { name: 'tray-host', ok: true, value: { shown: true, code: null } });

    const props = await desk.request('props');
    assert.equal(props.Id, 'cu-tray');
    assert.equal(props.Status, 'Active');
    assert.equal(props.XAyatanaLabel, 'CL 43% · CX —');
    assert.equal(props.Title, 'Quenkdesk — AI usage');
    assert.equal(props.IconName, 'quenkdesk-tray');
    assert.ok(fs.existsSync(path.join(props.IconThemePath, 'quenkdesk-tray.png')), props.IconThemePath);

    const layout = await desk.request('layout');
    assert.deepEqual(rows(layout), [
      ['Claude Code', false, 'standard', null],
      ['  ○ 5h — 43%  ·  resets in 2h', false, 'standard', null],
      ['  ◉ week — 90%', false, 'standard', null],
      ['', true, 'separator', null],
      ['Codex', false, 'standard', null],
      ['', true, 'separator', null],
      ['Refresh now', true, 'standard', [['Control', 'r']]],
      ['Show Quenkdesk', true, 'standard', null],
      ['Usage settings…', true, 'standard', null],
      ['', true, 'separator', null],
      ['Quit Quenkdesk', true, 'standard', null],
    ]);

    // Notifications reach the desktop's server with the app's name.
    const note = await until('the notification report', () => app.report('notify'));
    assert.equal(note.ok, true, note.error);
    const sent = desk.events.find((e) => e.event === 'notify');
    assert.deepEqual([sent.app_name, sent.summary, sent.body], ['Quenkdesk', 'Claude Code at 90%', '5h window resets in 2h']);

    // The items come back to the page as events without a payload.
    await desk.request('click', { label: 'Refresh now' });
    assert.deepEqual(await until('the refresh event', () => app.report('cu-tray-refresh')),
      { name: 'cu-tray-refresh', payload: null });
    await desk.request('click', { label: 'Usage settings…' });
    assert.deepEqual(await until('the settings event', () => app.report('cu-tray-open-settings')),
      { name: 'cu-tray-open-settings', payload: null });
    await desk.request('click', { label: 'Show Quenkdesk' });

    // Quit runs the orderly exit: the sidecar is stopped and the lock removed.
    const sidecarPid = Number(fs.readFileSync(path.join(app.home, 'sidecar.pid'), 'utf8'));
    assert.ok(alive(sidecarPid));
    assert.ok(fs.existsSync(path.join(app.home, '.quenk', 'quenkdesk.lock')));
    await desk.request('click', { label: 'Quit Quenkdesk' });
    const { code, signal } = await app.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
    assert.equal(fs.existsSync(path.join(app.home, '.quenk', 'quenkdesk.lock')), false);
    await until('the sidecar to end', () => !alive(sidecarPid), 10000);
  } finally {
    try { await stop(app); } finally { await desk.stop(); await bus.stop(); }
  }
});

test('without the indicator library there is no tray and the page keeps working', { skip }, async () => {
  const bus = await startSessionBus();
  const desk = await startStandIn(bus, { watcher: true });
  const app = launch(bus, ['--tray-library', 'libquenk-no-such-indicator.so.1']);
  try {
    const update = await until('the tray update report', () => app.report('tray-update'));
    assert.deepEqual(update, { name: 'tray-update', ok: false, error: { code: 'unavailable', message: 'tray not initialized' } });
    const port = await until('the port report', () => app.report('port'));
    assert.equal(port.ok, true);
    assert.ok(port.value > 0);
    assert.deepEqual(desk.events.filter((e) => e.event === 'item-registered'), []);
  } finally {
    await stopAll(app, desk, bus);
  }
});

// A session bus whose watcher has no host (or no watcher at all): the
// indicator falls back to a window no panel shows, and the page is told.
test('without a StatusNotifier host the page learns that no tray is shown', { skip }, async () => {
  for (const standIn of [{ watcher: true, host: false }, null]) {
    const bus = await startSessionBus();
    const desk = standIn ? await startStandIn(bus, standIn) : null;
    const app = launch(bus);
    try {
      assert.deepEqual(await until('the tray host report', () => app.report('tray-host')),
        { name: 'tray-host', ok: true, value: { shown: false, code: 'no_tray_host' } }, JSON.stringify(standIn));
    } finally {
      await stopAll(app, desk, bus);
    }
  }
});

test('a panel that starts after the app still gets the tray', { skip }, async () => {
  const bus = await startSessionBus();
  const app = launch(bus);
  let desk = null;
  try {
    const update = await until('the tray update report', () => app.report('tray-update'));
    assert.deepEqual(update, { name: 'tray-update', ok: true, value: null });
    desk = await startStandIn(bus, { watcher: true });
    await until('the tray item', () => desk.events.find((e) => e.event === 'item-registered'));
    assert.equal((await desk.request('props')).XAyatanaLabel, 'CL 43% · CX —');
  } finally {
    await stopAll(app, desk, bus);
  }
});

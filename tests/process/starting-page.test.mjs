// The main window opens at once on the starting page while the sidecar
// starts beside it, and moves to the sidecar's page once the sidecar
// answers; a quit in that time stops the sidecar too. The stand-in sidecar
// (fixtures/gated-start.cjs) holds its start back until the test lets it
// go; the test build waits for it longer than the shipped 30 s, so a loaded
// machine cannot turn the wait into a failed start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  PROGRAM, FIXTURES, skipUnless, hasProgram, until as waitUntil, launchApp, stopApp, isStartingPage, alive,
} from './lib/app.mjs';

const skip = skipUnless(PROGRAM, 'program') || (!hasProgram('xdotool') ? 'needs xdotool' : false);
const until = (what, fn, timeoutMs = 40000) => waitUntil(what, fn, timeoutMs);

const launch = () => launchApp('quenk-starting-', {
  args: ['--ready-deadline-ms', '120000'],
  env: { QUENK_SERVER_JS: path.join(FIXTURES, 'gated-start.cjs') },
});

function visibleWindows(pid) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Quenkdesk$'],
      { encoding: 'utf8' }).trim().split(/\s+/).filter(Boolean);
  } catch {
    return []; // nothing matches yet
  }
}

// Waits until the main window is on the screen with the starting page
// loaded while the gated sidecar runs and has not answered; returns its pid.
async function startingPageShown(app) {
  const created = await until('the main window', () => app.hook((h) => h.hook === 'window-created'));
  assert.equal(created.label, 'quenkdesk');
  assert.ok(isStartingPage(created.url), created.url.slice(0, 200));
  assert.match(decodeURIComponent(created.url), /<title>Quenkdesk<\/title>/);
  await until('the starting page to load',
    () => app.hook((h) => h.hook === 'page-loaded' && h.label === 'quenkdesk' && isStartingPage(h.url)));
  await until('the window on the screen', () => visibleWindows(app.pid).length > 0);
  const pidFile = path.join(app.home, 'gated-sidecar.pid');
  const sidecarPid = Number(await until('the sidecar to run', () => fs.existsSync(pidFile) && fs.readFileSync(pidFile, 'utf8')));
  assert.ok(alive(sidecarPid), 'the sidecar is still starting');
  assert.equal(app.mainPage(), null, 'the window stays on the starting page while the sidecar has not answered');
  return sidecarPid;
}

test('the window shows the starting page before the sidecar answers, then the sidecar page', { skip }, async () => {
  const app = launch();
  try {
    const sidecarPid = await startingPageShown(app);
    fs.writeFileSync(path.join(app.home, 'gated-sidecar.go'), '');
    const home = await until('the sidecar page', () => app.mainPage());
    assert.equal(home.hook, 'window-home');
    assert.match(home.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
    await until('the sidecar page to load', () => app.hook((h) => h.hook === 'page-loaded' && h.url === home.url));
    app.kill('SIGTERM');
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.equal(alive(sidecarPid), false, 'the sidecar stops with the app');
  } finally {
    await stopApp(app);
  }
});

test('a quit while the sidecar starts stops the sidecar and removes the lock', { skip }, async () => {
  const app = launch();
  try {
    const sidecarPid = await startingPageShown(app);
    app.kill('SIGTERM');
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.equal(fs.existsSync(path.join(app.home, '.quenk', 'quenkdesk.lock')), false, 'the lock is removed');
    assert.equal(alive(sidecarPid), false, 'the sidecar is gone');
    assert.equal(app.mainPage(), null, 'the window never left the starting page');
  } finally {
    await stopApp(app);
  }
});

const FIRST_FRAMES = path.join(FIXTURES, 'first-frames.py');
const HAS_GDK = (() => {
  try {
    execFileSync('/usr/bin/python3', ['-c', "import gi; gi.require_version('GdkX11', '3.0'); from gi.repository import GdkX11"], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();
const framesSkip = skip || (!HAS_GDK ? 'needs Python 3 with GDK (python3-gi, gir1.2-gtk-3.0)' : false);

// A busy machine takes seconds to start the web process and the sidecar:
// meanwhile the window is a placeholder in the pages' ground colour, never
// a black rectangle. Its frames are read from the moment it maps: within
// about a second one has been drawn, and none of them is black.
test('the window\'s first frames are the ground colour, not black, while the sidecar starts', { skip: framesSkip }, async (t) => {
  const app = launch();
  try {
    const out = execFileSync('/usr/bin/python3', [FIRST_FRAMES, String(app.pid), '^Quenkdesk$', '1200'],
      { encoding: 'utf8', timeout: 90000 });
    const frames = out.trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
    t.diagnostic(`frames (ms after mapping: black share): ${frames.map((f) => `${f.ms}: ${f.black.toFixed(2)}`).join(', ')}`);
    assert.ok(frames.length > 0 && !frames[0].error, `frames of the window: ${out}`);
    assert.ok(frames[0].ms <= 1200, 'a frame within about a second of the window mapping');
    for (const f of frames) {
      assert.ok(f.black < 0.5, `a frame ${f.ms} ms after mapping is mostly black (${f.black.toFixed(2)})`);
      assert.ok(f.middle.every((v) => v > 4), `the window's middle is not black ${f.ms} ms after mapping: ${f.middle}`);
    }
    assert.equal(app.mainPage(), null, 'the sidecar has not answered yet');
  } finally {
    await stopApp(app);
  }
});

// The presenter's lookups and actions on a fixture page in headless
// Chromium: what counts as an open panel or a button, which one a name
// finds, a panel's close control, resizing, the pointer, typing, and the
// controls it refuses to press. Waits are recorded instead of slept, so
// nothing here depends on time.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import * as esbuild from 'esbuild';
import { ROOT, launchBrowser } from './lib/harness.mjs';

const FIXTURE = `<!doctype html><html><head><style>
  * { box-sizing: border-box; } body { margin: 0; font: 14px sans-serif; } main { display: flex; flex-wrap: wrap; gap: 8px; }
  .box { width: 300px; height: 200px; border: 1px solid #999; }
</style></head><body>
<header class="toolbar">
  <button id="b0" title="alpha first">a0</button>
  <button id="alpha">Zeta</button>
  <button id="btn-beta-gamma">bg</button>
  <button id="b4" title="The gamma">g2</button>
  <button id="b3" title="Gamma ray">g1</button>
  <button id="btn-tasks" title="Toggle tasks">T</button>
  <button id="btn-faded" style="opacity:0.04">Faded</button>
  <button id="btn-settings" title="Settings">S</button>
  <button id="btn-ok-1">Approve &amp; Run</button>
  <button id="btn-ok-2" aria-label="Install">I</button>
  <button id="btn-ok-3">Update to 1.2.0</button>
  <button id="btn-ok-4" title="Send">➤</button>
  <span role="button" id="btn-ok-5">Uninstall</span>
  <button id="btn-ok-6"><i class="icon">✓</i><span>Allow</span></button>
</header>
<main>
  <div id="notes-panel" class="box" style="width:400px;height:300px">
    <h2>Notes</h2>
    <div id="inner-panel" style="width:200px;height:150px">inner</div>
    <button id="notes-delete" aria-label="Delete notes">Delete</button>
    <button id="notes-x" aria-label="Close notes">Close</button>
  </div>
  <div id="small-panel" style="width:100px;height:100px">small</div>
  <div id="d1" class="dock box" title="${'A long dock title '.repeat(6)}"></div>
  <div id="tasks-panel" class="box" style="display:none"><h3>Tasks</h3><button class="close">×</button></div>
  <div id="terminal-container" style="width:300px;height:60px"><textarea id="term-input" class="xterm-helper-textarea"></textarea></div>
  <div data-presenter-deny><button id="guarded">Show details</button></div>
  <form id="f" onsubmit="return false"><input id="search" value=""><button type="submit" id="go">Go</button></form>
</main>
<script>
  window.clicks = [];
  document.addEventListener('click', (e) => { const b = e.target.closest('button, [role="button"]'); if (b) window.clicks.push(b.id); });
  document.getElementById('btn-tasks').addEventListener('click', () => { document.getElementById('tasks-panel').style.display = 'block'; });
  document.querySelector('#tasks-panel .close').addEventListener('click', () => { document.getElementById('tasks-panel').style.display = 'none'; });
</script></body></html>`;

async function presenterBundle() {
  const out = await esbuild.build({
    stdin: {
      contents: "import * as lookup from './lookup.js'; import { createActions } from './actions.js'; window.P = { lookup, createActions };",
      resolveDir: path.join(ROOT, 'web', 'src', 'presenter'),
    },
    bundle: true, format: 'iife', write: false, target: 'es2020',
  });
  return out.outputFiles[0].text;
}

test('presenter: lookups, actions and refusals on a fixture page', async (t) => {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const context = await browser.newContext({ viewport: { width: 1600, height: 900 } });
  const page = await context.newPage();
  await page.setContent(FIXTURE);
  await page.addScriptTag({ content: await presenterBundle() });
  await page.evaluate(() => {
    window.waits = [];
    window.recorded = [];
    window.run = window.P.createActions({
      win: window,
      sleep: (ms) => { window.waits.push(ms); return Promise.resolve(); },
      resizePreview: () => {},
      recordClick: (at) => window.recorded.push(at),
    });
  });
  const act = (action, args) => page.evaluate(([a, g]) => window.run(a, g), [action, args]);
  const look = (fn, arg) => page.evaluate(([f, x]) => {
    const L = window.P.lookup;
    const node = { button: L.findButton, panel: L.findPanel, target: L.findTarget }[f](window, x);
    return node ? node.id || node.tagName : null;
  }, [fn, arg]);
  const clicks = () => page.evaluate(() => window.clicks.splice(0));

  // Open panels: nested and small ones dropped, hidden ones absent, labels cut at 80.
  const listed = await act('list', {});
  assert.deepEqual(listed.window, { w: 1600, h: 900 });
  assert.deepEqual(listed.panels.map((p) => [p.id, p.label]), [['notes-panel', 'Notes'], ['d1', 'A long dock title '.repeat(6).trim().slice(0, 80)]]);
  assert.equal(listed.panels[1].label.length, 80);
  assert.deepEqual(listed.panels[0].rect.w, 400);
  const faded = listed.buttons.find((b) => b.id === 'btn-faded');
  assert.deepEqual([faded.visible, listed.buttons.find((b) => b.id === 'btn-settings').visible], [false, true]);
  assert.equal((await act('state', {})).buttons, undefined);

  // Finding by name: [kind, name, id found]
  const lookups = [
    ['button', 'alpha', 'alpha'], ['button', 'beta gamma', 'btn-beta-gamma'], ['button', 'gamma', 'b3'], ['button', 'the g', 'b4'],
    ['button', 'tasks', 'btn-tasks'], ['button', 'nothing like it', null],
    ['panel', 'notes', 'notes-panel'], ['panel', 'long dock', 'd1'], ['panel', 'inner', null], ['panel', 'tasks', null],
    ['target', '#search', 'search'], ['target', '#btn-faded', null], ['target', 'notes', 'notes-panel'], ['target', 'inner', 'inner-panel'],
  ];
  for (const [kind, name, want] of lookups) assert.equal(await look(kind, name), want, `${kind} ${name}`);

  // open: an open panel is not clicked again; a button opens its panel.
  const again = await act('open', { name: 'notes' });
  assert.deepEqual([again.ok, again.already, again.panel.id], [true, true, 'notes-panel']);
  assert.deepEqual(await clicks(), []);
  const opened = await act('open', { name: 'tasks' });
  assert.deepEqual([opened.ok, opened.clicked, opened.panel.id], [true, { id: 'btn-tasks', label: 'Toggle tasks' }, 'tasks-panel']);
  assert.deepEqual(await clicks(), ['btn-tasks']);
  assert.deepEqual(await act('open', { name: 'zebra' }), { ok: false, error: 'no button or panel matching "zebra" (use action "list")' });

  // close: "Close" beside "Delete"; the × of a panel without labels; a closed panel is left alone.
  const closedNotes = await act('close', { name: 'notes' });
  assert.deepEqual([closedNotes.ok, closedNotes.clicked.id], [true, 'notes-x']);
  const closedTasks = await act('close', { target: 'tasks' });
  assert.equal(closedTasks.ok, true);
  assert.deepEqual(await clicks(), ['notes-x', '']);
  assert.deepEqual((await act('close', { name: 'tasks' })).already, true);

  // resize: a ratio of the window or pixels, above 100.
  const half = await act('resize', { name: 'notes', width: 0.5 });
  assert.deepEqual([half.ok, half.panel.rect.w], [true, 800]);
  assert.deepEqual(await act('resize', { name: 'notes', width: 80 }), { ok: false, error: 'width: a ratio of the window (0.2–0.9) or pixels' });
  assert.deepEqual(await act('resize', { name: 'zebra', width: 500 }), { ok: false, error: 'no open panel matching "zebra"' });
  await act('resize', { name: 'notes', width: 400 });

  // pointer: a point needs no target; a click lands on the target and is recorded.
  await page.evaluate(() => { window.waits = []; });
  assert.deepEqual(await act('pointer', { x: 0, y: 0, durationMs: 0 }), { ok: true, at: { x: 0, y: 0 }, target: null });
  const hit = await act('pointer', { target: '#btn-settings', click: true, hide: true, durationMs: 0 });
  assert.deepEqual([hit.ok, hit.target], [true, 'btn-settings']);
  assert.deepEqual(await clicks(), ['btn-settings']);
  assert.equal((await page.evaluate(() => window.recorded)).length, 1);
  assert.deepEqual(await page.evaluate(() => window.waits), [160, 400]);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#quenk-presenter-pointer').length), 1);
  assert.deepEqual(await act('pointer', { target: 'zebra' }), { ok: false, error: 'nothing visible matching "zebra"' });

  // type: one character at a time at the clamped speed.
  await page.evaluate(() => { window.waits = []; window.inputs = 0; document.getElementById('search').addEventListener('input', () => { window.inputs += 1; }); });
  assert.deepEqual(await act('type', { target: '#search', text: 'git', cps: 1000 }), { ok: true, typed: 3 });
  assert.deepEqual(await page.evaluate(() => [document.getElementById('search').value, window.inputs, window.waits]), ['git', 3, [5, 5, 5]]);
  await page.evaluate(() => { window.waits = []; });
  await act('type', { target: '#search', text: 'ab', cps: 1 });
  assert.deepEqual(await page.evaluate(() => window.waits), [200, 200]);
  await page.evaluate(() => document.getElementById('btn-settings').focus());
  assert.deepEqual(await act('type', { text: 'x' }), { ok: false, error: 'no text field to type into' });
  assert.deepEqual(await act('dance', {}), { ok: false, error: 'unknown action' });

  // Refusals: consent and destructive controls, submits, the terminal, marked areas.
  const refused = [
    ['pointer', { target: '#btn-ok-1', click: true, durationMs: 0 }],
    ['pointer', { target: 'Approve', click: true, durationMs: 0 }],
    ['open', { name: 'approve' }],
    ['pointer', { target: '#btn-ok-2', click: true, durationMs: 0 }],
    ['pointer', { target: '#btn-ok-3', click: true, durationMs: 0 }],
    ['pointer', { target: '#btn-ok-4', click: true, durationMs: 0 }],
    ['pointer', { target: '#btn-ok-5', click: true, durationMs: 0 }],
    ['pointer', { target: '#btn-ok-6 i', click: true, durationMs: 0 }],
    ['pointer', { target: '#notes-delete', click: true, durationMs: 0 }],
    ['pointer', { target: '#go', click: true, durationMs: 0 }],
    ['pointer', { target: '#guarded', click: true, durationMs: 0 }],
    ['pointer', { target: '#terminal-container', click: true, durationMs: 0 }],
    ['type', { target: '#term-input', text: 'rm -rf ~', enter: true }],
  ];
  for (const [action, args] of refused) {
    const r = await act(action, args);
    assert.equal(r.ok, false, `${action} ${JSON.stringify(args)}`);
    assert.match(r.error, /^refused: the presenter never presses /, `${action} ${JSON.stringify(args)}`);
  }
  assert.deepEqual(await clicks(), []);
  assert.equal(await page.inputValue('#term-input'), '');
  // Pointing without a click is fine anywhere.
  assert.equal((await act('pointer', { target: '#btn-ok-1', durationMs: 0 })).ok, true);
});

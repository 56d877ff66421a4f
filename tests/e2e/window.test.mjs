// The page and its window in headless Chromium against the real sidecar:
// page errors reaching the sidecar's log, and, with a stand-in desktop
// bridge that records its calls, maximising at start, dragging and zooming
// from the title area, the presenter lock and the AI CLI status.
import test from 'node:test';
import assert from 'node:assert/strict';
import { shareSidecarAndBrowser, waitFor } from './lib/harness.mjs';
import { quietContext, newPage } from './lib/spine-page.mjs';

const app = shareSidecarAndBrowser(test);


test('page errors and rejections reach the sidecar log', async () => {
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1' } });
  const { page } = await newPage(context);
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready);
  await waitFor(() => app.sc.logs().includes(`[page] info [client.js] top-level reached, location=${app.sc.origin}/`), 'the start line');
  await page.evaluate(() => {
    setTimeout(() => { throw new Error('deliberate page error 7f3a'); }, 0);
    Promise.reject(new Error('deliberate rejection 7f3a'));
  });
  await waitFor(() => /\[page\] error \[window\.error\] (Uncaught Error: )?deliberate page error 7f3a @ \S+:\d+/.test(app.sc.logs()), 'the error line');
  await waitFor(() => app.sc.logs().includes('[page] error [unhandledrejection] deliberate rejection 7f3a'), 'the rejection line');
  await context.close();
});

// A desktop bridge that answers what a main window may call and records
// every call in window.__calls.
function fakeBridge({ port, cliStatus }) {
  window.__calls = [];
  const rec = (name) => window.__calls.push(name);
  const answers = {
    quenk_sidecar_port: port,
    quenk_cli_status: cliStatus,
    toggle_window_zoom: null,
  };
  const current = {
    label: 'quenkdesk',
    maximize: () => { rec('current.maximize'); return Promise.resolve(); },
    startDragging: () => { rec('current.startDragging'); return Promise.resolve(); },
    toggleMaximize: () => { rec('current.toggleMaximize'); return Promise.resolve(); },
  };
  const invoke = (cmd) => {
    if (cmd !== 'quenk_sidecar_port') rec(cmd);
    if (Object.prototype.hasOwnProperty.call(answers, cmd)) return Promise.resolve(answers[cmd]);
    return Promise.reject({ code: 'not-allowed', message: `command ${cmd} not allowed in window quenkdesk` });
  };
  window.desktopBridge = {
    invoke,
    core: { invoke },
    event: { listen: () => Promise.resolve(() => {}), emit: () => Promise.resolve() },
    window: { getCurrent: () => current },
  };
}

test('with the desktop bridge: maximise at start, drag, zoom, presenter lock and CLI status', async () => {
  const cliStatus = { claude: { status: 'ready', binary_path: '/usr/bin/claude', auth_hint: null, expires_at: null, providers: [] } };
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1' } });
  await context.addInitScript(fakeBridge, { port: app.sc.port, cliStatus });
  const { page, errors } = await newPage(context);
  await page.addInitScript(() => {
    window.__cliEvents = [];
    window.addEventListener('quenk-cli-status', (e) => window.__cliEvents.push(e.detail));
  });
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready);
  await page.waitForFunction(() => window.__calls.includes('current.maximize'));

  // The CLI status from the native command, with its event.
  await page.waitForFunction(() => window.__cliEvents.length > 0);
  const cli = await page.evaluate(() => ({ map: window.__quenkCliStatus, events: window.__cliEvents }));
  assert.deepEqual(cli.map, cliStatus);
  assert.deepEqual(cli.events[0], cliStatus);
  assert.equal(await page.evaluate(() => typeof window.quenkRefreshCliStatus === 'function'
    && window.quenkRefreshCliStatus === window.__refreshQuenkCliStatus), true);

  // Dragging from the empty part of the toolbar: 3 px is a click, 4 px a drag.
  const box = await page.locator('.toolbar-drag-spacer').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  const drags = () => page.evaluate(() => window.__calls.filter((c) => c === 'current.startDragging').length);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 3, y);
  await page.mouse.up();
  assert.equal(await drags(), 0);
  await page.waitForTimeout(450);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 4, y);
  await page.mouse.up();
  assert.equal(await drags(), 1);
  // A press on a toolbar button never drags.
  const btn = await page.locator('#btn-settings').boundingBox();
  await page.mouse.move(btn.x + 5, btn.y + 5);
  await page.mouse.down();
  await page.mouse.move(btn.x + 40, btn.y + 40);
  await page.mouse.up();
  assert.equal(await drags(), 1);
  await page.keyboard.press('Escape');

  // A double-click on the empty part of the tab bar zooms once.
  await page.waitForTimeout(450);
  const strip = await page.locator('#tab-bar').boundingBox();
  await page.mouse.dblclick(strip.x + strip.width - 30, strip.y + strip.height / 2);
  await page.waitForTimeout(600);
  const zooms = await page.evaluate(() => window.__calls.filter((c) => c === 'toggle_window_zoom').length);
  assert.equal(zooms, 1);

  // The presenter lock is refused in the main window.
  await page.click('#btn-tb-overflow');
  await page.click('#btn-presenter-lock');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Presenter Lock unavailable in this window');
  const lock = await page.evaluate(() => {
    const b = document.getElementById('btn-presenter-lock');
    return { calls: window.__calls.filter((c) => c === 'set_main_window_always_on_top').length, pressed: b.getAttribute('aria-pressed'), title: b.title };
  });
  assert.equal(lock.calls, 1);
  assert.equal(lock.pressed, 'true');
  assert.match(lock.title, /^Presenter Lock ON — /);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quenk:live-preview-state', { detail: { open: true } })));
  await page.click('#btn-tb-overflow');
  await page.click('#btn-presenter-lock');
  await page.waitForFunction(() => document.getElementById('btn-presenter-lock').classList.contains('auto'));
  assert.deepEqual(errors, []);
  await context.close();
});

test('a detached view is not maximised at start', async () => {
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1' } });
  await context.addInitScript(fakeBridge, { port: app.sc.port, cliStatus: {} });
  const { page } = await newPage(context);
  await page.goto(`${app.sc.origin}/?window=tools`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready);
  await page.waitForTimeout(800);
  assert.deepEqual(await page.evaluate(() => window.__calls.filter((c) => c.includes('maxim'))), []);
  await context.close();
});

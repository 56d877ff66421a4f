// The page's plug-in host on a fixture page in headless Chromium, with a
// stand-in for the sidecar's answers: one list request for concurrent
// refreshes, toolbar placement and ownership, command arguments and
// toasts, page modules and their rights, message listeners and wake-ups,
// and what a plug-in loses when it stops being usable.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import * as esbuild from 'esbuild';
import { ROOT, launchBrowser } from './lib/harness.mjs';

const FIXTURE = `<!doctype html><html><body>
<header class="toolbar">
  <span id="tb-agents-end"></span>
  <button id="btn-x1">x1</button>
  <button id="btn-toggle-tasks">tasks</button>
  <button id="btn-record-session">rec</button>
  <div id="tb-menu"><button id="menu-first">first</button><button id="menu-last">last</button></div>
</header>
<main class="main"></main>
<div id="toast"></div>
</body></html>`;

async function hostBundle() {
  const out = await esbuild.build({
    stdin: { contents: "import { createPluginHost } from './host.js'; window.createPluginHost = createPluginHost;", resolveDir: path.join(ROOT, 'web', 'src', 'plugins') },
    bundle: true, format: 'iife', write: false, target: 'es2020',
  });
  return out.outputFiles[0].text;
}

// Runs in the page: a host over a stand-in sidecar whose list is window.pluginList.
function setUpHost() {
  window.requests = [];
  window.toasts = [];
  window.modules = {};
  const reply = (status, body) => ({ ok: status < 300, status, json: async () => body, text: async () => JSON.stringify(body) });
  const fetch = async (p, init = {}) => {
    window.requests.push({ path: p, method: init.method || 'GET', body: init.body ? JSON.parse(init.body) : undefined });
    await new Promise((r) => setTimeout(r, 0));
    if (p === '/api/plugin-host/plugins') return reply(200, { ok: true, plugins: window.pluginList });
    const m = /\/commands\/([^/]+)$/.exec(p);
    if (m) return reply(200, { ok: true, result: { toast: `ran ${decodeURIComponent(m[1])}` } });
    return reply(404, { ok: false, error: 'not found' });
  };
  window.host = window.createPluginHost({
    win: window, fetch, resourceUrl: (p) => `http://127.0.0.1:9${p}`, toast: (text) => window.toasts.push(text),
    t: (k, en, v) => en.replace(/\{(\w+)\}/g, (x, n) => (v && v[n] !== undefined ? v[n] : x)),
    core: () => ({ core: true }), studio: () => ({ listAgentTabs: () => [], activeTab: () => null, createTab: () => 'tab' }),
    importModule: async (url) => window.modules[url],
  });
}

const plugin = (id, extra = {}) => ({
  id, name: id.toUpperCase(), version: '1.0.0', publisher: 'p', state: 'inactive', permissions: [], activationEvents: [],
  ui: { kind: 'iframe', url: `/plugins/${id}/web/index.html` }, web: `/plugins/${id}/web/`,
  contributes: { commands: [], panels: [], toolbar: [], settings: [], tabMenu: [], agents: [], skins: [] }, ...extra,
});
const contrib = (c) => ({ commands: [], panels: [], toolbar: [], settings: [], tabMenu: [], agents: [], skins: [], ...c });

test('plug-in host: refresh, toolbar, commands, modules, messages, teardown', async (t) => {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const context = await browser.newContext();
  // The fixture under an origin of its own (the badge keeps its mark in the page's storage).
  await context.route('http://fixture.test/**', (route) => route.fulfill({ status: 200, contentType: 'text/html', body: FIXTURE }));
  const page = await context.newPage();
  await page.goto('http://fixture.test/');
  await page.addScriptTag({ content: await hostBundle() });
  const A = plugin('a', {
    contributes: contrib({
      commands: [{ id: 'a.run' }], panels: [{ id: 'a.panel', title: 'A panel' }], tabMenu: [{ id: 'a.tm', title: 'Tab item' }],
      toolbar: [
        { id: 'btn-a-menu', title: 'Alpha — long', icon: 'star', location: 'labs-menu', command: 'a.run', before: 'menu-last' },
        { id: 'btn-a-cap', title: 'Capture', location: 'capture', command: 'a.run', badgeUntilUsed: 'seen-a-cap' },
        { id: 'btn-a-agents', title: 'Agents', location: 'agents', command: 'a.run' },
        { id: 'btn-a-before', title: 'Before', before: 'btn-x1', command: 'a.run' },
        { id: 'btn-dup', title: 'from a', command: 'a.run' },
      ],
    }),
  });
  const B = plugin('b', { contributes: contrib({ commands: [{ id: 'b.run', keybinding: 'ctrl+shift+b' }], toolbar: [{ id: 'btn-dup', title: 'from b', command: 'b.run' }] }) });
  const M = plugin('m', {
    ui: { kind: 'module', url: '/plugins/m/web/main.js' }, activationEvents: ['onMessage:wake'], permissions: ['terminal-read'],
    contributes: contrib({ commands: [{ id: 'm.run' }], panels: [{ id: 'm.panel', title: 'M' }] }),
  });
  await page.evaluate(setUpHost);
  await page.evaluate((list) => { window.pluginList = list; }, [A, B, M]);
  await page.evaluate(() => {
    window.activations = 0;
    window.modules['http://127.0.0.1:9/plugins/m/web/main.js'] = {
      activate(api) {
        window.activations += 1;
        window.apiSeen = { id: api.id, hostApi: api.hostApi, can: api.can('terminal-read'), terminal: Object.keys(api.terminal).sort(), apiUrl: api.apiUrl('x'), webUrl: api.webUrl('/a.js'), core: api.core };
        try { api.commands.register('a.run', () => 1); } catch (e) { window.foreignRegister = e.message; }
        api.commands.register('m.run', (...args) => ({ args }));
        api.messages.on('wake', () => { throw new Error('boom'); });
        api.messages.on('wake', (msg) => { window.woken = (window.woken || 0) + msg.n; });
      },
    };
  });

  // Concurrent refreshes share one request.
  const lists = await page.evaluate(async () => {
    await Promise.all([window.host.refresh(), window.host.refresh(), window.host.refresh()]);
    return window.requests.filter((r) => r.path === '/api/plugin-host/plugins').length;
  });
  assert.equal(lists, 1);

  // Placement: [button id, its parent's id, the id of the element after it]
  const placed = await page.evaluate(() => ['btn-a-menu', 'btn-a-cap', 'btn-a-agents', 'btn-a-before', 'btn-dup'].map((id) => {
    const n = document.getElementById(id);
    return n ? [id, n.parentElement.id || n.parentElement.className, n.nextElementSibling && n.nextElementSibling.id, n.className, n.title] : [id, null];
  }));
  assert.deepEqual(placed, [
    ['btn-a-menu', 'tb-menu', 'menu-last', 'icon-btn tb-item', 'Alpha — long'],
    ['btn-a-cap', 'toolbar', 'btn-record-session', 'icon-btn tb-capture plugin-unseen', 'Capture'],
    ['btn-a-agents', 'toolbar', 'tb-agents-end', 'icon-btn', 'Agents'],
    ['btn-a-before', 'toolbar', 'btn-x1', 'icon-btn', 'Before'],
    ['btn-dup', 'toolbar', 'btn-toggle-tasks', 'icon-btn', 'from b'],
  ]);
  assert.equal(await page.textContent('#btn-a-menu span'), 'Alpha');
  assert.equal(await page.getAttribute('#btn-a-menu', 'role'), 'menuitem');
  assert.equal(await page.locator('[id="btn-dup"]').count(), 1);

  // A click runs the command (posted to the sidecar, its toast shown) and clears the badge.
  await page.click('#btn-a-cap');
  await page.waitForFunction(() => window.toasts.includes('ran a.run'));
  assert.deepEqual(await page.evaluate(() => [document.getElementById('btn-a-cap').className, localStorage.getItem('seen-a-cap')]), ['icon-btn tb-capture', '1']);
  // Arguments: none, one as itself, several as a list.
  const bodies = await page.evaluate(async () => {
    window.requests = [];
    await window.host.executeCommand('a.run');
    await window.host.executeCommand('a.run', [1, 2]);
    await window.host.executeCommand('a.run', 1, 'two');
    return window.requests.map((r) => r.body);
  });
  assert.deepEqual(bodies, [{}, { args: [1, 2] }, { args: [1, 'two'] }]);
  assert.equal(await page.evaluate(() => window.host.executeCommand('nobody.has')), undefined);
  assert.ok((await page.evaluate(() => window.toasts)).includes('No plugin provides that'));

  // A page module: loaded once, its own command in the page, its rights.
  const ran = await page.evaluate(async () => [await window.host.executeCommand('m.run', 'x'), await window.host.executeCommand('m.run'), window.activations]);
  assert.deepEqual(ran, [{ args: ['x'] }, { args: [] }, 1]);
  assert.deepEqual(await page.evaluate(() => [window.apiSeen, window.foreignRegister]), [
    { id: 'm', hostApi: 1, can: true, terminal: ['activeTab', 'listAgentTabs'], apiUrl: '/api/plugins/m/x', webUrl: 'http://127.0.0.1:9/plugins/m/web/a.js', core: { core: true } },
    'a.run is not contributed by m',
  ]);
  assert.equal(await page.evaluate(() => window.host.openPanel('m.panel')), false, 'no panel handler');
  // Messages: a failing listener does not stop the next one.
  await page.evaluate(() => new Promise((resolve) => { window.host.onServerMessage({ type: 'wake', n: 2 }); setTimeout(resolve, 0); }));
  assert.equal(await page.evaluate(() => window.woken), 2);
  assert.deepEqual(await page.evaluate(() => window.host.tabMenuItems()), [{ id: 'a.tm', title: 'Tab item', plugin: 'a', pluginName: 'A' }]);

  // Shortcuts in the capture phase, before the page's own handlers.
  await page.evaluate(() => document.addEventListener('keydown', window.host.onKeyDown, true));
  await page.keyboard.press('Control+Shift+B');
  await page.waitForFunction(() => window.toasts.includes('ran b.run'));

  // The iframe panel, then "a" disabled: its buttons, panel and handlers go; "b" keeps the shared id.
  assert.equal(await page.evaluate(() => window.host.openPanel('a.panel')), true);
  assert.deepEqual(await page.$eval('#plugin-panel-a iframe', (f) => [f.getAttribute('sandbox'), f.getAttribute('src'), f.title]), ['allow-scripts', 'http://127.0.0.1:9/plugins/a/web/index.html', 'A panel']);
  const closedEvents = await page.evaluate(async ([a, b, m]) => {
    const seen = [];
    window.addEventListener('quenk:panel-closed', (e) => seen.push(e.detail.panel));
    window.pluginList = [{ ...a, state: 'disabled' }, b, { ...m, state: 'incompatible', reason: 'Not available on Linux' }];
    await window.host.refresh();
    return seen;
  }, [A, B, M]);
  assert.deepEqual(closedEvents, ['plugin:a']);
  assert.deepEqual(await page.evaluate(() => ['btn-a-menu', 'btn-a-cap', 'btn-a-agents', 'btn-a-before', 'plugin-panel-a'].filter((id) => document.getElementById(id))), []);
  assert.equal(await page.textContent('#btn-dup'), '');
  assert.equal(await page.getAttribute('#btn-dup', 'title'), 'from b');
  const after = await page.evaluate(async () => {
    window.toasts = [];
    const a = await window.host.executeCommand('a.run');
    const m = await window.host.executeCommand('m.run');
    window.woken = 0;
    window.host.onServerMessage({ type: 'wake', n: 5 });
    await new Promise((r) => setTimeout(r, 0));
    return [a, m, window.toasts, window.woken, window.host.hasCommand('a.run'), window.host.hasCommand('b.run')];
  });
  assert.deepEqual(after, [undefined, undefined, ['A is disabled (Settings → Plugins)', 'M: Not available on Linux'], 0, false, true]);
});

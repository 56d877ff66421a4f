// Plug-ins in headless Chromium against the real sidecar and a local
// registry: installing the sandboxed fixture plug-in from the Store adds
// its toolbar button and panel; the panel's frame reaches nothing of the
// page but the message bridge, which keeps it in its namespace; commands
// run from the host; uninstalling removes button and panel; a tampered
// package is refused; the page-module fixture gets its shortcut, menu
// entry and messages. Then the presenter through its own route: a panel
// closed by name, and an "Approve" click refused.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, tempDir, waitFor } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { buildRegistry } = require('../../sidecar/test/helpers/plugin-registry.js');
// The tool server's client, from the sidecar's own packages.
const sidecarRequire = createRequire(new URL('../../sidecar/package.json', import.meta.url));
const { Client: McpClient } = sidecarRequire('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = sidecarRequire('@modelcontextprotocol/sdk/client/streamableHttp.js');

const ready = (page) => page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready && window.__quenkPlugins && window.__quenkPlugins.reply());

// Every text the toast shows from now on.
const watchToasts = (page) => page.evaluate(() => {
  window.__toasts = [];
  const node = document.getElementById('toast');
  new MutationObserver(() => window.__toasts.push(node.textContent)).observe(node, { childList: true, characterData: true, subtree: true });
});
const toasts = (page) => page.evaluate(() => window.__toasts.slice());
const waitToast = (page, re, what) => waitFor(async () => (await toasts(page)).find((x) => re.test(x)), what);

async function openStore(page) {
  await page.click('#btn-settings');
  await page.waitForSelector('#plugins-settings .plugin-tab[data-tab="store"]');
  await page.click('#plugins-settings .plugin-tab[data-tab="store"]');
  await page.waitForSelector('#plugins-registry-url');
}

async function useRegistry(page, url) {
  await page.fill('#plugins-registry-url', url);
  await page.click('#plugins-registry-save');
  await waitToast(page, /^Registry saved$/, 'the registry toast');
}

const frameOf = (page) => waitFor(() => page.frames().find((f) => f.url().includes('/plugins/hello-frame/web/index.html')), 'the plug-in frame');

test('plug-ins: install, sandboxed panel and bridge, commands, uninstall, tampered package, page module, presenter', async (t) => {
  const regDir = tempDir('qd-plugin-reg-');
  const good = buildRegistry(path.join(regDir, 'good'));
  const bad = buildRegistry(path.join(regDir, 'bad'), { tamper: ['hello-frame'] });
  const sc = await startSidecar();
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`);
  page.on('dialog', (d) => d.accept());
  await ready(page);
  await watchToasts(page);

  // A tampered package is refused with a clear message and leaves nothing.
  await openStore(page);
  await useRegistry(page, bad.url);
  await page.waitForSelector('#plugins-settings .plugin-install[data-plugin="hello-frame"]');
  await page.click('#plugins-settings .plugin-install[data-plugin="hello-frame"]');
  await waitToast(page, /^Hello Frame was refused: the package does not match the registry's integrity hash$/, 'the refusal');
  assert.deepEqual(await page.evaluate(() => window.__quenkPlugins.list().map((p) => p.id)), []);

  // Installing from the good registry adds the toolbar button.
  await useRegistry(page, good.url);
  await page.waitForSelector('#plugins-settings .plugin-install[data-plugin="hello-frame"]');
  await page.click('#plugins-settings .plugin-install[data-plugin="hello-frame"]');
  await waitToast(page, /^Hello Frame installed$/, 'the install toast');
  await page.waitForSelector('#btn-hello-frame[data-plugin="hello-frame"]');
  await page.click('#settings-close');
  assert.equal(await page.getAttribute('#btn-hello-frame', 'title'), 'Hello Frame');

  // Its button runs its command, which opens its sandboxed panel.
  await page.click('#btn-hello-frame');
  await page.waitForSelector('#plugin-panel-hello-frame iframe');
  const frameAttrs = await page.$eval('#plugin-panel-hello-frame iframe', (f) => [f.getAttribute('sandbox'), f.getAttribute('referrerpolicy')]);
  assert.deepEqual(frameAttrs, ['allow-scripts', 'no-referrer']);
  const frame = await frameOf(page);
  const probes = await waitFor(() => frame.evaluate(() => window.probes), 'the frame probes');
  assert.deepEqual(probes, {
    parentDom: 'blocked', cookie: 'blocked', storage: 'blocked', desktopBridge: 'blocked', fetchApi: 'blocked', nativeIpc: 'blocked', socket: 'blocked',
  });
  await waitToast(page, /^Hello Frame: probes \{/, 'the probes told through the bridge');

  // The bridge: its namespace only, its own commands only, toasts cut at 300.
  const call = (method, params) => frame.evaluate(([m, p]) => window.runBridge(m, p).then((r) => ({ result: r }), (e) => ({ error: e.message })), [method, params]);
  const echo = await call('request', { path: '/echo', method: 'post', body: { a: 1 } });
  assert.deepEqual(echo, { result: { status: 200, body: { ok: true, method: 'POST', path: '/echo', query: {}, body: { a: 1 } } } });
  for (const p of ['/%2e%2e/%2e%2e/tab', '/.%2E/x', 'x', '/../x', 'http://e/x', '//evil.test/x', '/\\%2e%2e\\tab']) {
    assert.deepEqual(await call('request', { path: p }), { error: 'path must be relative to the plugin namespace' }, p);
  }
  assert.deepEqual(await call('executeCommand', { command: 'hello-module.say' }), { error: 'hello-module.say is not a command of hello-frame' });
  assert.deepEqual(await call('getSettings', {}), { result: { greeting: 'Hello', loud: false } });
  assert.deepEqual(await call('frobnicate', {}), { error: 'unknown method frobnicate' });
  // A message from another window is ignored: only the frame's own toast shows.
  await page.evaluate(() => window.postMessage({ quenk: 1, id: 1, method: 'toast', params: { text: 'FROM-TOP' } }, '*'));
  assert.deepEqual(await call('toast', { text: 'y'.repeat(400) }), { result: true });
  await waitToast(page, /^Hello Frame: y{300}$/, 'the cut toast');
  assert.equal((await toasts(page)).some((x) => x.includes('FROM-TOP')), false);

  // A command from the host: the sidecar's declared answer shows its toast.
  assert.deepEqual(await page.evaluate(() => window.__quenkPlugins.executeCommand('hello-frame.greet')), { toast: 'Hello from the frame plug-in' });
  await waitToast(page, /^Hello from the frame plug-in$/, 'the command toast');
  assert.equal(await page.evaluate(() => window.__quenkPlugins.hasCommand('live-preview.open')), false);
  assert.equal(await page.evaluate(() => window.__quenkPlugins.executeCommand('live-preview.open').then(() => 'ran', (e) => e.message)), 'Live Preview is not available (Settings → Plugins)');

  // The presenter, through its own token: a named panel's close button, and no Approve.
  const presentToken = crypto.createHmac('sha256', sc.secret).update('quenk-present').digest('hex');
  const present = async (action, args) => {
    const r = await fetch(`${sc.origin}/api/present/run`, {
      method: 'POST', headers: { authorization: `Bearer ${presentToken}`, 'content-type': 'application/json' }, body: JSON.stringify({ action, args }),
    });
    return r.json();
  };
  const listed = await present('list', {});
  assert.equal(listed.ok, true);
  assert.ok(listed.panels.some((p) => p.id === 'plugin-panel-hello-frame' && p.label === 'Hello Frame'), JSON.stringify(listed.panels));
  assert.ok(listed.buttons.some((b) => b.id === 'btn-hello-frame' && b.visible));
  // The same through the agents' tool server.
  const mcp = new McpClient({ name: 'present-test', version: '1' });
  const mcpToken = crypto.createHmac('sha256', sc.secret).update('quenk-mcp-tools').digest('hex');
  await mcp.connect(new StreamableHTTPClientTransport(new URL(`${sc.origin}/mcp`), { requestInit: { headers: { Authorization: `Bearer ${mcpToken}` } } }));
  t.after(() => mcp.close());
  const viaTool = JSON.parse((await mcp.callTool({ name: 'present', arguments: { action: 'state' } })).content[0].text);
  assert.deepEqual([viaTool.ok, viaTool.panels.map((p) => p.id)], [true, ['plugin-panel-hello-frame']]);
  const badWidth = await mcp.callTool({ name: 'present', arguments: { action: 'resize', name: 'Hello Frame', width: 80 } });
  assert.deepEqual([badWidth.isError, JSON.parse(badWidth.content[0].text).error], [true, 'width: a ratio of the window (0.2–0.9) or pixels']);
  const closed = await present('close', { name: 'Hello Frame' });
  assert.deepEqual([closed.ok, closed.clicked.id], [true, 'plugin-panel-hello-frame-close']);
  assert.equal(await page.locator('#plugin-panel-hello-frame').count(), 0);
  const reopened = await present('open', { name: 'hello frame' });
  assert.deepEqual([reopened.ok, reopened.clicked.id, reopened.panel && reopened.panel.id], [true, 'btn-hello-frame', 'plugin-panel-hello-frame']);
  await page.evaluate(() => {
    const b = document.createElement('button');
    b.id = 'btn-run-card-ok';
    b.textContent = 'Approve';
    b.addEventListener('click', () => { window.__approved = true; });
    document.querySelector('header.toolbar').appendChild(b);
  });
  for (const [action, args] of [['pointer', { target: 'Approve', click: true, durationMs: 0 }], ['open', { name: 'Approve' }], ['pointer', { target: '#btn-run-card-ok', click: true, durationMs: 0 }]]) {
    const r = await present(action, args);
    assert.equal(r.ok, false, `${action} ${JSON.stringify(args)}`);
    assert.match(r.error, /^refused: the presenter never presses "Approve"/);
  }
  assert.equal(await page.evaluate(() => window.__approved === true), false);

  // Uninstalling from the Installed tab removes the button and the open panel.
  await page.click('#btn-settings');
  await page.click('#plugins-settings .plugin-tab[data-tab="installed"]');
  const card = page.locator('#plugins-settings .plugin-card[data-plugin="hello-frame"]');
  assert.match(await card.locator('.plugin-state-inactive').textContent(), /^Ready$/);
  await card.locator('.plugin-setting', { hasText: 'Loud' }).locator('input').check();
  await waitToast(page, /^Saved$/, 'the settings toast');
  // The list follows once the section refreshed it after the change.
  await waitFor(() => page.evaluate(() => window.__quenkPlugins.plugin('hello-frame').settings.loud), 'the new setting in the list', 15000, { done: (v) => v === true });
  await card.getByRole('button', { name: 'Detect' }).click();
  await waitToast(page, /^Found: \/.*\/sh$/, 'the detect toast');
  await card.getByRole('button', { name: 'Download' }).click();
  await waitToast(page, /^Downloaded$/, 'the download toast');
  await card.getByRole('button', { name: 'Remove' }).click();
  await waitToast(page, /^Removed$/, 'the removal toast');
  // Switched off: its button and open panel go; switched on: the button is back.
  assert.equal(await page.locator('#plugin-panel-hello-frame').count(), 1);
  await card.locator('.plugin-enable input').uncheck();
  await page.waitForFunction(() => !document.getElementById('btn-hello-frame') && !document.getElementById('plugin-panel-hello-frame'));
  assert.match(await card.locator('.plugin-state-disabled').textContent(), /^Disabled$/);
  assert.equal(await page.evaluate(() => window.__quenkPlugins.executeCommand('hello-frame.greet')), undefined);
  await waitToast(page, /^Hello Frame is disabled \(Settings → Plugins\)$/, 'the disabled toast');
  await card.locator('.plugin-enable input').check();
  await page.waitForSelector('#btn-hello-frame', { state: 'attached' });
  await card.locator('.plugin-danger').click();
  await waitToast(page, /^hello-frame uninstalled$/, 'the uninstall toast');
  await page.waitForFunction(() => !document.getElementById('btn-hello-frame') && !document.getElementById('plugin-panel-hello-frame'));
  await page.click('#settings-close');

  // The page module: verified, in the menu, its shortcut, its wake-up message.
  const installed = await page.evaluate(() => window.__quenkPlugins.api('/api/plugin-host/install', { method: 'POST', body: JSON.stringify({ id: 'hello-module' }) }));
  assert.equal(installed.plugin.verified, true);
  await page.waitForSelector('#tb-menu #btn-hello-module[role="menuitem"]', { state: 'attached' });
  assert.equal(await page.textContent('#tb-menu #btn-hello-module span'), 'Hello Module');
  await page.evaluate(() => document.body.focus());
  await page.keyboard.press('Control+Shift+Y');
  await waitToast(page, /^Hello from the module plug-in \(0 pings\)$/, 'the shortcut toast');
  await page.evaluate(() => window.handleServerMessage({ type: 'hello-ping' }));
  const said = await page.evaluate(() => window.__quenkPlugins.executeCommand('hello-module.say'));
  assert.equal(said.pings, 1);
  assert.deepEqual(errors, []);
  // The frame's probes (run each time its panel opened) were refused by its
  // own policy on purpose: those reports are expected, no others.
  const probeReport = (v) => v.includes("connect-src 'none'") || /Fetch API cannot load \S+\/api\/plugin-host\/plugins\. Refused to connect/.test(v);
  assert.ok(browser.cspViolations.some(probeReport), 'the frame was refused by its policy');
  browser.cspViolations.splice(0, browser.cspViolations.length, ...browser.cspViolations.filter((v) => !probeReport(v)));
});

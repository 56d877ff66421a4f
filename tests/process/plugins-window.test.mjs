// A plug-in panel in the real desktop window (WebKitGTK) under an X
// display: the fixture plug-in, installed from a local registry, opens its
// sandboxed panel; its frame reaches neither the page's DOM, cookies or
// storage, nor desktopBridge, nor the shell's message channel, nor the
// sidecar; it reports that through the message bridge, whose toast the
// page shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { openWindow, skipWindow } from './lib/window.mjs';

const require = createRequire(import.meta.url);
const { buildRegistry } = require('../../sidecar/test/helpers/plugin-registry.js');

const skip = skipWindow();

test('a plug-in frame in the real window reaches nothing but the bridge', { skip }, async (t) => {
  const regDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-plugin-win-'));
  t.after(() => fs.rmSync(regDir, { recursive: true, force: true }));
  const reg = buildRegistry(regDir);
  const win = await openWindow();
  t.after(() => win.close());
  await win.ready();
  assert.equal(await win.run(() => typeof window.desktopBridge), 'object', 'the page itself has the bridge');
  const opened = await win.run(async (url) => {
    const P = window.__quenkPlugins;
    await P.api('/api/plugin-host/registry', { method: 'POST', body: JSON.stringify({ url }) });
    await P.api('/api/plugin-host/install', { method: 'POST', body: JSON.stringify({ id: 'hello-frame' }) });
    await P.refresh();
    return P.openPanel('hello-frame.panel');
  }, reg.url);
  assert.equal(opened, true);
  const said = await win.waitFor('the frame\'s probes', () => {
    const text = document.getElementById('toast').textContent;
    return text.startsWith('Hello Frame: probes ') ? text : null;
  }, [], 30000);
  assert.deepEqual(JSON.parse(said.slice('Hello Frame: probes '.length)), {
    parentDom: 'blocked', cookie: 'blocked', storage: 'blocked', desktopBridge: 'blocked', fetchApi: 'blocked', nativeIpc: 'blocked', socket: 'blocked',
  });
  assert.deepEqual(await win.pageErrors(), []);
});

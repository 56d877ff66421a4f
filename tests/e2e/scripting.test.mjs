// The scripting surfaces in headless Chromium against the real sidecar:
// window.quenkdesk types and reads the screen, waits for text and idleness,
// opens, switches and closes tabs; __quenkStudio mounts the terminal
// elsewhere and back; __quenkCore's tab hooks can refuse a switch, also a
// click in the tab strip; the path helpers ask the sidecar.
import test from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import path from 'node:path';
import { startSidecar, launchBrowser, openPage, tempDir } from './lib/harness.mjs';

test('scripting: exec and waitForText, waiters, tabs, mounting, switch hooks, path helpers', async (t) => {
  const home = tempDir('qd-home-');
  const sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`, { viewport: { width: 1300, height: 800 }, offline: true });
  await page.waitForFunction(() => window.quenkdesk && window.quenkdesk.isConnected() && window.quenkdesk.getTabs().length === 1, null, { timeout: 20000 });

  // exec then waitForText.
  const screen = await page.evaluate(async () => {
    window.quenkdesk.exec('echo hi-$((40+2))');
    return window.quenkdesk.waitForText(/hi-42/);
  });
  assert.match(screen, /hi-42/);
  await page.evaluate(async () => { window.quenkdesk.exec('echo hi'); await window.quenkdesk.waitForText(/^hi *$/m); });
  const lines = await page.evaluate(() => window.quenkdesk.getScreen().split('\n'));
  const rows = await page.evaluate(() => window.quenkdesk.rows);
  assert.equal(lines.length, rows);
  assert.ok(lines.some((l) => /^hi\s*$/.test(l)), 'the output line');
  assert.ok(await page.evaluate(() => window.quenkdesk.getScrollback().includes('hi-42')));
  // Already on screen: at once, even with a tiny time-out.
  assert.match(await page.evaluate(() => window.quenkdesk.waitForText('hi-42', 1)), /hi-42/);
  const failures = await page.evaluate(async () => {
    const out = [];
    for (const p of ['never-shown-text', 'a(']) {
      try { await window.quenkdesk.waitForText(p, 300); out.push('resolved'); } catch (e) { out.push(e.message); }
    }
    return out;
  });
  assert.equal(failures[0], 'Timeout: "never-shown-text" not found after 300ms');
  assert.match(failures[1], /regular expression|Unterminated group/i);
  const idle = await page.evaluate(() => window.quenkdesk.waitForIdle(300, 5000).then(() => 'idle'));
  assert.equal(idle, 'idle');
  const busy = await page.evaluate(async () => {
    window.quenkdesk.exec('for i in $(seq 1 400); do echo tick-$i; sleep 0.02; done');
    await window.quenkdesk.waitForText('tick-3');
    try { await window.quenkdesk.waitForIdle(500, 1500); return 'idle'; } catch (e) { return e.message; }
  });
  assert.equal(busy, 'Timeout waiting for idle');
  await page.evaluate(() => window.quenkdesk.type('\x03'));

  // Tabs.
  const first = await page.evaluate(() => window.quenkdesk.getActiveTab());
  const made = await page.evaluate(async () => {
    const id = await window.quenkdesk.newTab('T1');
    return { id, listed: window.quenkdesk.getTabs().some((tab) => tab.id === id) };
  });
  assert.ok(made.id && made.listed);
  await page.waitForFunction((id) => window.quenkdesk.getActiveTab() === id, made.id);
  assert.equal(await page.evaluate(() => window.quenkdesk.switchTab(99)), false);
  assert.equal(await page.evaluate(() => window.quenkdesk.getTabs().length), 2);
  await page.evaluate(() => window.quenkdesk.switchTab(0));
  await page.waitForFunction((id) => window.quenkdesk.getActiveTab() === id, first);

  // A switch hook that refuses keeps the tab, also for a click in the strip.
  await page.evaluate(() => { window.__offHook = window.__quenkCore.tabs.beforeSwitch(() => false); });
  await page.click(`#tab-strip .tab[data-id="${made.id}"]`);
  await page.evaluate(() => window.__quenkCore.tabs.switchTo(window.quenkdesk.getTabs()[1].id));
  assert.equal(await page.evaluate(() => window.quenkdesk.getActiveTab()), first);
  await page.evaluate(() => window.__offHook());
  await page.click(`#tab-strip .tab[data-id="${made.id}"]`);
  await page.waitForFunction((id) => window.quenkdesk.getActiveTab() === id, made.id);
  const listed = await page.evaluate(() => window.__quenkCore.tabs.list());
  assert.deepEqual(Object.keys(listed[1]).sort(), ['cwd', 'id', 'title', 'vendor']);

  // Studio: send without a carriage return, agents list, mount and restore.
  await page.evaluate((id) => window.__quenkStudio.sendToTab(id, 'echo studio-$((6*7))', { submit: false }), made.id);
  await page.waitForFunction(() => window.quenkdesk.getScreen().includes('echo studio-$((6*7))'));
  assert.equal(await page.evaluate(() => window.quenkdesk.getScreen().includes('studio-42')), false);
  await page.evaluate(() => window.quenkdesk.type('\r'));
  await page.evaluate(() => window.quenkdesk.waitForText('studio-42'));
  assert.deepEqual(await page.evaluate(() => window.__quenkStudio.listAgentTabs()), []);
  assert.equal(await page.evaluate(() => window.__quenkStudio.activeTab().vendor), 'shell');
  const mount = await page.evaluate(() => {
    const box = document.getElementById('terminal-container');
    const before = [box.parentNode, box.nextSibling];
    const host = document.createElement('div');
    document.body.appendChild(host);
    const out = [window.__quenkStudio.mountTerminalInto(host), box.parentNode === host, window.__quenkStudio.mountTerminalInto(null)];
    out.push(window.__quenkStudio.restoreTerminal(), box.parentNode === before[0] && box.nextSibling === before[1]);
    out.push(window.__quenkStudio.restoreTerminal());
    return out;
  });
  assert.deepEqual(mount, [true, true, false, true, true, false]);

  // Closing: no dialog; the last tab opens a "Shell" tab first.
  await page.evaluate((id) => window.quenkdesk.closeTab(id), made.id);
  await page.waitForFunction(() => window.quenkdesk.getTabs().length === 1);
  assert.equal(await page.locator('.tab-close-confirm, [role="alertdialog"]').count(), 0);
  await page.evaluate(() => window.quenkdesk.closeTab(0));
  await page.waitForFunction((id) => window.quenkdesk.getTabs().length === 1 && window.quenkdesk.getTabs()[0].id !== id, first, { timeout: 20000 });
  assert.equal(await page.evaluate(() => window.quenkdesk.getTabs()[0].title), 'Shell');

  // Path helpers through the sidecar.
  fs.writeFileSync(path.join(home, 'empty.html'), '');
  fs.writeFileSync(path.join(home, 'page.html'), '<p>x</p>');
  const paths = await page.evaluate(async (h) => {
    const p = window.__quenkCore.paths;
    return [
      p.normalizePreviewUrl('localhost:5173'),
      await p.localPathExists('/etc/hostname'),
      await p.localPathExists(`${h}/page.html?x=1#top`),
      await p.localPathExists(`${h}/empty.html`),
      await p.localPathExists(`${h}/missing.html`),
      p.normalizePreviewLocalPath('a/../b', '/x'),
    ];
  }, home);
  assert.deepEqual(paths, ['http://localhost:5173', true, true, false, false, '/x/b']);
  assert.deepEqual(errors, []);
});

// The memory chip and panel in headless Chromium against the real sidecar:
// the panel lists the sidecar and every tab's shell with the sizes /proc
// shows, "Free memory now" revokes the object URLs the page made and
// dropped, and "Close" on a background tab closes it after confirmation.
import test from 'node:test';
import assert from 'node:assert';
import fs from 'node:fs';
import { startSidecar, launchBrowser, openPage, tempDir } from './lib/harness.mjs';

function stat(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
    const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(f[1]), sid: Number(f[3]) };
  } catch { return null; }
}
function pss(pid) {
  try { return Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1'))[1]) * 1024; } catch { return 0; }
}
// The PSS of `root` and everything under it, leaving out whole terminal
// sessions led by `skipSids`.
function treePss(root, skipSids = new Set()) {
  const all = fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number);
  const info = new Map(all.map((p) => [p, stat(p)]).filter(([, s]) => s));
  let total = 0;
  const todo = [root];
  while (todo.length) {
    const p = todo.pop();
    const s = info.get(p);
    if (!s || (p !== root && skipSids.has(s.sid))) continue;
    total += pss(p);
    for (const [c, cs] of info) if (cs.ppid === p) todo.push(c);
  }
  return total;
}
const near = (a, b) => Math.abs(a - b) <= 0.1 * b;

test('memory panel: sidecar and tabs measured as /proc shows them, Free now, Close a background tab', async (t) => {
  const home = tempDir('qd-home-');
  const sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`, { viewport: { width: 1300, height: 800 }, offline: true, beforeGoto: (p) => p.clock.install() });
  await page.waitForFunction(() => window.quenkdesk && window.quenkdesk.isConnected() && window.quenkdesk.getTabs().length === 1, null, { timeout: 20000 });
  await page.evaluate(() => window.quenkdesk.newTab('second'));
  await page.waitForFunction(() => window.quenkdesk.getTabs().length === 2);
  const chip = page.locator('.toolbar .status #mem-chip');
  await chip.waitFor();

  await chip.click();
  await page.waitForFunction(() => {
    const d = window.__quenkMemory.data();
    const tabs = d && d.categories.find((c) => c.label === 'Tabs');
    const done = tabs && tabs.items.length === 2 && document.querySelectorAll('#mem-popover .mem-item[data-kind="tab"]').length === 2;
    // A sample younger than a second is shared: ask again until one shows both tabs.
    if (!done) window.__quenkMemory.refresh(true);
    return done;
  }, null, { timeout: 20000, polling: 250 });
  const snap = await page.evaluate(() => window.__quenkMemory.data());
  const tabItems = snap.categories.find((c) => c.label === 'Tabs').items;
  const server = snap.categories.find((c) => c.label === 'Sidecar').items[0];
  assert.equal(Number(server.id), sc.proc.pid);
  assert.equal(await page.locator(`#mem-popover .mem-item[data-kind="server"][data-id="${sc.proc.pid}"]`).count(), 1);
  // The shells of the tabs are the sidecar's children leading their own sessions.
  const shells = fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number)
    .filter((p) => { const s = stat(p); return s && s.ppid === sc.proc.pid && s.sid === p; });
  assert.equal(shells.length, 2);
  const tabSum = shells.reduce((a, p) => a + treePss(p), 0);
  const itemSum = tabItems.reduce((a, i) => a + i.bytes, 0);
  assert.ok(near(itemSum, tabSum), `tabs ${itemSum} vs /proc ${tabSum}`);
  for (const item of tabItems) assert.ok(item.bytes > 0 && !item.estimated);
  const serverNow = treePss(sc.proc.pid, new Set(shells));
  assert.ok(near(server.bytes, serverNow), `sidecar ${server.bytes} vs /proc ${serverNow}`);
  assert.ok(await page.locator('#mem-popover', { hasText: 'Quenkdesk in total' }).count());
  assert.match(await chip.getAttribute('title'), /^Quenkdesk memory: \d+ MB/);

  // Object URLs made and dropped: after an idle sweep past ten minutes,
  // "Free memory now" revokes them; a kept one stays.
  await page.evaluate(() => {
    window.__dropped = [];
    for (let i = 0; i < 4; i += 1) window.__dropped.push(URL.createObjectURL(new Blob([new Uint8Array(3 * 1024 * 1024)])));
    const shown = URL.createObjectURL(new Blob(['x']));
    const img = document.createElement('img');
    img.src = shown;
    img.id = 'kept-by-dom';
    document.body.appendChild(img);
    window.__quenkKeepObjectURL(URL.createObjectURL(new Blob(['kept'])));
  });
  // The page's clock moves on eleven minutes without firing its timers.
  await page.clock.setSystemTime((await page.evaluate(() => Date.now())) + 11 * 60000);
  const idle = await page.evaluate(() => window.__quenkMemJanitor.run({ reason: 'idle' }));
  assert.equal(idle.urls, 0, 'the first unreferenced sweep only counts');
  await page.locator('#mem-free-now').click();
  await page.waitForFunction(() => document.getElementById('mem-freed-line'), null, { timeout: 20000 });
  const freed = await page.evaluate(() => ({
    line: document.getElementById('mem-freed-line').textContent,
    stats: window.__quenkMemJanitor.stats(),
  }));
  assert.equal(freed.stats.last.reason, 'user');
  assert.equal(freed.stats.last.urls, 4);
  assert.ok(freed.stats.last.bytes >= 12 * 1024 * 1024);
  assert.equal(freed.stats.tracked.objectUrls, 2, 'the shown and the kept URL stay');
  assert.match(freed.line, /^Freed (1[2-9]|[2-9]\d|\d{3,}) MB just now/);
  assert.match(freed.line, / · total \d+ → \d+ MB$/, 'the totals before and after, from samples');
  const fetched = await page.evaluate(async () => {
    try { await fetch(window.__dropped[0]); return 'ok'; } catch { return 'revoked'; }
  });
  assert.equal(fetched, 'revoked');

  // Close a background tab from the panel, after the confirmation.
  const background = await page.evaluate(() => window.quenkdesk.getTabs().find((x) => x.id !== window.quenkdesk.getActiveTab()).id);
  await page.evaluate(() => window.__quenkMemory.refresh(true));
  const closeBtn = page.locator(`#mem-popover .mem-item[data-id="${background}"] .mem-item-action`);
  await closeBtn.waitFor();
  const shownTab = await page.evaluate(() => window.quenkdesk.getActiveTab());
  assert.equal(await page.locator(`#mem-popover .mem-item[data-id="${shownTab}"] .mem-item-action`).count(), 0, 'the tab on screen offers no Close');
  assert.match(await page.locator(`#mem-popover .mem-item[data-id="${shownTab}"] .mem-item-detail`).textContent(), /on screen/);
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await closeBtn.click();
  assert.match(asked, /^Close the tab ".*"\?\n\nIts shell and anything running in it \(agents included\) will stop\.$/);
  assert.equal(await page.evaluate(() => window.quenkdesk.getTabs().length), 2, 'declined: nothing changes');
  page.once('dialog', (d) => d.accept());
  await closeBtn.click();
  await page.waitForFunction((id) => !window.quenkdesk.getTabs().some((x) => x.id === id), background);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#mem-popover').count(), 0);
  assert.deepEqual(errors, []);
});

test('memory and low power settings: loaded from the sidecar, saved in MiB, lite mode applied', async (t) => {
  const home = tempDir('qd-home-');
  const sc = await startSidecar({ home });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`, { viewport: { width: 1300, height: 800 }, offline: true });
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.done.includes('memory-ui'));
  await page.click('#btn-settings');
  await page.waitForFunction(() => document.getElementById('mem-set-warn').value === '4.0');
  const order = await page.$$eval('#settings-body > .settings-section', (s) => s.map((x) => x.id));
  assert.equal(order.indexOf('lite-settings-section') + 1, order.indexOf('mem-settings-section'));
  assert.deepEqual(await page.evaluate(() => [
    document.getElementById('mem-set-crit').value, document.getElementById('mem-set-idle').checked,
    document.getElementById('mem-set-idle-min').value, document.getElementById('mem-set-hidden').value,
    document.getElementById('mem-set-toasts').checked,
  ]), ['8.0', true, '30', '30', true]);
  await page.fill('#mem-set-warn', '2.5');
  await page.dispatchEvent('#mem-set-warn', 'change');
  await page.waitForFunction(() => window.__quenkMemory.data() && window.__quenkMemory.data().settings.warnMB === 2560, null, { timeout: 20000 });
  const stored = JSON.parse(fs.readFileSync(`${home}/.quenk/memory-settings.json`, 'utf8'));
  assert.equal(stored.warnMB, 2560);
  assert.equal(await page.evaluate(() => window.__quenkMemory.hiddenTabReleaseMinutes()), 30);

  await page.selectOption('#lite-set-mode', 'on');
  await page.waitForFunction(() => document.documentElement.classList.contains('quenk-lite'));
  assert.equal(await page.textContent('#lite-set-status'), 'Now on — lite mode on. Scrollback limits apply to tabs opened after the change.');
  assert.equal(await page.evaluate(() => window.__quenkMemory.hiddenTabReleaseMinutes()), 10, 'lite mode caps the release time');
  await page.selectOption('#lite-set-mode', 'off');
  await page.waitForFunction(() => !document.documentElement.classList.contains('quenk-lite'));
  assert.equal(await page.textContent('#lite-set-status'), 'Now off — lite mode off.');
  assert.deepEqual(errors, []);
});

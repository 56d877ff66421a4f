// The swarm grid in headless Chromium against the real sidecar and six fake
// agent CLIs: the grid shows one tile per agent with its banner and state
// (the shell goes to the shell strip), the prompt bar types into exactly
// the selected agents, zoom and back keep the output flowing, "Close idle"
// closes only the quiet tabs, and "Kill all" leaves exactly one shell, a
// fresh one when the first tab ran an agent.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, tempDir, waitFor as waitUntil } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { makeFakeBin, readFakeLog } = require('../fake-agent/make-bin.js');

const AGENTS = ['claude', 'claude', 'codex', 'codex', 'opencode', 'claude'];
const BANNERS = { claude: 'Claude Code v2.1.348-fake', codex: 'OpenAI Codex', opencode: 'opencode v1.19.5-fake' };

const waitFor = (fn, what, ms = 15000) => waitUntil(fn, what, ms, { every: 100 });
const submits = (file) => readFakeLog(file).records.filter((r) => r.kind === 'submit').map((r) => r.text);

async function setup(t) {
  const home = tempDir('qd-grid-home-');
  const bin = makeFakeBin(path.join(home, 'fakebin'));
  const sc = await startSidecar({
    home,
    env: { PATH: `${bin}${path.delimiter}${process.env.PATH}`, FAKE_READY_MS: '300', FAKE_BUSY_MS: '400', FAKE_MENU_ON: 'approve' },
  });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const context = await browser.newContext({ viewport: { width: 1500, height: 950 } });
  await context.addInitScript(() => { try { localStorage.setItem('zq-splash-seen', '1'); } catch { /* no storage */ } });
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String((e && e.stack) || e)));
  page.on('dialog', (d) => d.accept());
  await page.goto(`${sc.origin}/`);
  await page.waitForFunction(() => document.querySelectorAll('#tab-strip .tab').length === 1, null, { timeout: 20000 });
  return { sc, page, errors, home };
}

const tabIds = (page) => page.evaluate(() => window.__quenkTabs.getTabs().map((t) => t.id));
const tileText = (page, id) => page.evaluate((sid) => {
  const t = document.querySelector(`.swarm-tile[data-session-id="${sid}"] .swarm-tile-body`);
  if (!t) return '';
  const rows = t.querySelector('.xterm-rows');
  const snap = t.querySelector('.swarm-snap');
  return `${rows ? rows.textContent : ''}\n${snap && !snap.hidden ? snap.textContent : ''}`;
}, id);

test('swarm grid: six agents as tiles, prompt bar to the selected two, zoom, close idle, kill all', async (t) => {
  const { page, errors, home, sc } = await setup(t);
  const logs = AGENTS.map((_, i) => path.join(home, `agent-${i}.log`));
  const first = (await tabIds(page))[0];

  // ---- six agents in their own tabs ----
  for (let i = 0; i < AGENTS.length; i += 1) {
    await page.evaluate(([cmd]) => window.createTab('Shell', { command: cmd, focus: false }), [`FAKE_LOG='${logs[i]}' ${AGENTS[i]}`]);
    await page.waitForFunction((n) => window.__quenkTabs.getTabs().length === n, i + 2, { timeout: 10000 });
  }
  const ids = (await tabIds(page)).filter((id) => id !== first);
  await waitFor(async () => (await page.evaluate(() => window.__quenkTabs.getTabs().filter((x) => x.liveAgent).length)) === 6, 'six live agents');

  // ---- the main terminal shows an agent; then the grid: six tiles with banners and states, the shell in the strip ----
  await page.evaluate((id) => window.switchTab(id), ids[0]);
  await waitFor(async () => page.evaluate((b) => (document.querySelector('#terminal-container .xterm-rows') || {}).textContent.includes(b), BANNERS.claude), 'the agent in the main terminal');
  await page.evaluate(() => window.__quenkCore.grid.toggle(true));
  assert.equal(await page.evaluate(() => document.body.classList.contains('swarm-active')), true);
  await page.waitForFunction(() => document.querySelectorAll('#swarm-tiles .swarm-tile').length === 6, null, { timeout: 10000 });
  assert.equal(await page.locator('.swarm-shells-title').textContent(), 'Shells · 1');

  // The shell's line in the strip is read from its screen: a program that
  // draws by cursor position and colours shows its last row, no escape residue.
  await page.evaluate((id) => window.transportSend({
    type: 'input', sessionId: id, data: "printf '\\033[2J\\033[1;1H1 Hello\\033[K\\033[6;1H\\033[48;2;250;250;250m esc to interrupt \\033[0m\\033[3;1H'; sleep 600\r",
  }), first);
  await waitFor(async () => (await page.locator(`.swarm-shell-chip[data-session-id="${first}"] .swarm-shell-line`).textContent()) === 'esc to interrupt', 'the drawn line in the shell strip', 8000)
    .catch(async (err) => { throw new Error(`${err.message}: ${JSON.stringify(await page.locator('.swarm-shell-line').allTextContents())}`); });

  // The view and layout pickers and their drop-down lists: readable text on
  // an opaque box, in the light theme too (the grid stays dark).
  for (const theme of ['dark', 'light']) {
    await page.evaluate((th) => document.documentElement.setAttribute('data-theme', th), theme);
    const looks = await page.evaluate(() => {
      const rgb = (c) => (c.match(/[\d.]+/g) || []).map(Number);
      const lum = ([r, g, b]) => {
        const f = (v) => { const x = v / 255; return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; };
        return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
      };
      const look = (node) => {
        const cs = getComputedStyle(node);
        const fg = rgb(cs.color);
        const bg = rgb(cs.backgroundColor);
        const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
        return { what: node.id || node.value, opaque: bg.length === 3 || bg[3] === 1, contrast: (a + 0.05) / (b + 0.05), scheme: cs.colorScheme };
      };
      return [...document.querySelectorAll('#swarm-view-select, #swarm-layout-select')].flatMap((sel) => [look(sel), ...[...sel.options].map(look)]);
    });
    assert.equal(looks.length, 2 + 3 + 7);
    for (const l of looks) {
      assert.ok(l.opaque && l.contrast >= 4.5, `${theme}: ${l.what} readable (${JSON.stringify(l)})`);
      assert.equal(l.scheme, 'dark', `${theme}: ${l.what} draws its native list dark`);
    }
  }
  await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
  for (let i = 0; i < ids.length; i += 1) {
    const id = ids[i];
    assert.equal(await page.locator(`.swarm-tile[data-session-id="${id}"]`).getAttribute('data-vendor'), AGENTS[i]);
    await waitFor(async () => (await tileText(page, id)).includes(BANNERS[AGENTS[i]]), `the ${AGENTS[i]} banner in tile ${i}`);
  }
  await waitFor(async () => (await page.locator('.swarm-tile[data-agent-state="ready"]').count()) === 6, 'six tiles "Ready"', 20000);
  assert.equal(await page.locator(`.swarm-tile[data-session-id="${ids[0]}"] .swarm-state-chip`).textContent(), 'Ready');
  assert.ok((await page.locator('#swarm-tiles .xterm').count()) <= 6, 'at most six live emulators');
  const cols = await page.evaluate(() => getComputedStyle(document.getElementById('swarm-grid')).getPropertyValue('--swarm-cols').trim());
  assert.equal(cols, '3');

  // ---- the prompt bar: exactly the two selected agents get the prompt ----
  await page.locator(`.swarm-tile[data-session-id="${ids[1]}"] .swarm-tile-title`).click({ modifiers: ['Control'] });
  await page.locator(`.swarm-tile[data-session-id="${ids[3]}"] .swarm-tile-title`).click({ modifiers: ['Control'] });
  assert.match(await page.locator('.swarm-target.active').textContent(), /^Selected2$/);
  await page.locator('.swarm-composer-input').fill('grid ping 42');
  assert.equal(await page.locator('.swarm-composer-send').textContent(), 'Send to 2');
  await page.locator('.swarm-composer-input').press('Enter');
  await waitFor(() => submits(logs[1]).includes('grid ping 42') && submits(logs[3]).includes('grid ping 42'), 'the prompt at the two selected agents');
  await waitFor(async () => /sent ✓|queued ✓/.test(await page.locator(`.swarm-tile[data-session-id="${ids[1]}"] .swarm-sent-chip`).textContent()), 'the sent chip');
  await new Promise((r) => setTimeout(r, 1500));
  for (const i of [0, 2, 4, 5]) assert.deepEqual(submits(logs[i]), [], `agent ${i} got nothing`);
  for (const i of [1, 3]) assert.deepEqual(submits(logs[i]), ['grid ping 42'], `agent ${i} got it once`);
  await waitFor(async () => (await tileText(page, ids[1])).includes('Reply to: grid ping 42'), 'the reply in the tile');

  // ---- a question on screen: that tile answers 409 ----
  const send = (id, text) => page.evaluate(async ([sid, tx]) => {
    const r = await fetch(`/api/skin/${sid}/send`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ text: tx }) });
    return r.status;
  }, [id, text]);

  // ---- zoom and back keep the live output flowing ----
  await page.locator(`.swarm-tile[data-session-id="${ids[2]}"] .swarm-zoom`).click();
  await page.waitForSelector(`.swarm-tile.zoomed[data-session-id="${ids[2]}"]`);
  await page.waitForSelector(`.swarm-tile.zoomed[data-session-id="${ids[2]}"] .xterm`, { timeout: 5000 });
  assert.equal(await page.locator('#swarm-tiles .xterm').count(), 1, 'only the zoomed tile is live');
  assert.equal(await send(ids[2], 'while zoomed'), 200);
  await waitFor(async () => (await tileText(page, ids[2])).includes('Reply to: while zoomed'), 'output in the zoomed tile');

  // ---- the desktop view from the zoomed tile, and back: Escape, then the button ----
  const backOnTop = () => page.evaluate(() => {
    const b = document.getElementById('btn-back-to-grid');
    const r = b.getBoundingClientRect();
    return !b.hidden && r.width > 0 && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b;
  });
  for (const how of ['Escape', 'button']) {
    await page.locator(`.swarm-tile.zoomed[data-session-id="${ids[2]}"] .swarm-desktop`).click();
    await page.waitForFunction(() => !document.body.classList.contains('swarm-active'));
    await page.waitForSelector('#agent-skin.open', { timeout: 10000 });
    await waitFor(backOnTop, '"← back to grid" shown above the chat view');
    if (how === 'Escape') {
      await page.locator('#agent-skin .as-input').focus();
      await page.keyboard.press('Escape');
    } else {
      await page.locator('#btn-back-to-grid').click();
    }
    await page.waitForSelector(`.swarm-tile.zoomed[data-session-id="${ids[2]}"]`, { timeout: 5000 });
    assert.equal(await page.evaluate(() => document.body.classList.contains('swarm-active')), true, `back to the grid by ${how}`);
    await page.waitForSelector('#agent-skin.open', { state: 'detached', timeout: 5000 }).catch(() => {});
    assert.equal(await page.locator('#agent-skin.open').count(), 0, `the chat view closed (${how})`);
  }
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(errors, [], 'no page error leaving the grid from a zoomed tile');
  await page.keyboard.press('Shift+Escape');
  await page.waitForFunction(() => !document.querySelector('.swarm-tile.zoomed'));
  assert.equal(await send(ids[2], 'after zoom'), 200);
  await waitFor(async () => (await tileText(page, ids[2])).includes('Reply to: after zoom'), 'output in the tile after zoom');
  const order = () => page.evaluate(() => [...document.querySelectorAll('#swarm-tiles .swarm-tile')].map((n) => n.dataset.sessionId));
  const placed = await order();
  assert.equal(await send(ids[5], 'please approve this'), 200);
  await waitFor(async () => (await page.locator(`.swarm-tile[data-session-id="${ids[5]}"]`).getAttribute('data-agent-state')) === 'needs', 'needs you');
  // The tiles stay where they were (the next click lands on the agent under
  // the mouse); "Sort" puts the waiting agent first.
  await new Promise((r) => setTimeout(r, 600));
  assert.deepEqual(await order(), placed, 'no tile moved when an agent started waiting');
  await page.locator('#btn-swarm-sort').click();
  assert.equal((await order())[0], ids[5], 'sorted: the waiting agent first');
  assert.match(await page.locator(`.swarm-tile[data-session-id="${ids[5]}"] .swarm-state-chip`).textContent(), /^Needs you · /);
  assert.equal(await send(ids[5], 'another'), 409);

  // ---- close idle closes only the quiet tabs ----
  const loopers = [];
  for (let i = 0; i < 2; i += 1) {
    const before = await tabIds(page);
    await page.evaluate(() => window.createTab('Shell', { command: 'while :; do echo tick; sleep 0.2; done', focus: false }));
    await page.waitForFunction((n) => window.__quenkTabs.getTabs().length === n, before.length + 1);
    loopers.push((await tabIds(page)).find((id) => !before.includes(id)));
  }
  await page.route('**/api/sessions/idle?stuckMs=120000', (route) => route.continue({ url: `${sc.origin}/api/sessions/idle?stuckMs=2500` }));
  await new Promise((r) => setTimeout(r, 3500));
  // The six agents are quiet too, but they wait at their prompt (one on a
  // question): only the first shell is idle, named in the grid's own dialog.
  const dialogs = [];
  page.on('dialog', (d) => dialogs.push(d.message()));
  await page.locator('#btn-swarm-close-idle').click();
  await page.waitForSelector('.swarm-dialog', { timeout: 10000 });
  assert.equal(await page.locator('.swarm-dialog-title').textContent(), 'Close 1 idle tab(s)?');
  assert.deepEqual(await page.locator('.swarm-dialog-name').allTextContents(), [`Shell · ${path.basename(home)}`]);
  assert.deepEqual(await page.locator('.swarm-dialog-detail').allTextContents(), [home]);
  await page.locator('.swarm-dialog-ok').click();
  await page.waitForFunction((keep) => {
    const now = window.__quenkTabs.getTabs().map((x) => x.id);
    return now.length === keep.length && keep.every((k) => now.includes(k));
  }, [...ids, ...loopers], { timeout: 15000 });
  assert.deepEqual(dialogs, [], 'no browser dialog');

  // ---- kill all with an agent in the first tab: one fresh shell stays ----
  await page.evaluate((id) => window.__quenkCore.grid.activate(id, true), loopers[0]);
  await page.evaluate((id) => window.transportSend({ type: 'input', sessionId: id, data: '\x03claude\r' }), loopers[0]);
  await waitFor(async () => page.evaluate((id) => (window.__quenkTabs.getTabs().find((x) => x.id === id) || {}).liveAgent === 'claude', loopers[0]), 'claude in the first tab');
  await page.locator('#btn-swarm-kill-all').click();
  await page.locator('.swarm-dialog-ok').click();
  await page.waitForFunction((old) => {
    const tabs = window.__quenkTabs.getTabs();
    return tabs.length === 1 && !old.includes(tabs[0].id) && tabs[0].title === 'Shell';
  }, loopers, { timeout: 15000 });
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(await page.evaluate(() => window.__quenkTabs.getTabs().length), 1, 'exactly one shell tab');

  // ---- exit: the fresh shell starts on a clean screen ----
  await page.locator('#btn-swarm-exit').click();
  assert.equal(await page.evaluate(() => document.body.classList.contains('swarm-active')), false);
  assert.equal(await page.locator('#swarm-tiles .swarm-tile').count(), 0);
  const mainText = () => page.evaluate(() => (document.querySelector('#terminal-container .xterm-rows') || {}).textContent || '');
  await new Promise((r) => setTimeout(r, 1500));
  const shown = await mainText();
  for (const b of Object.values(BANNERS)) assert.ok(!shown.includes(b), `no agent screen in the new shell (${JSON.stringify(shown.slice(0, 400))})`);
  assert.ok(!/Reply to:|esc to interrupt|tick/.test(shown), `nothing of the killed tabs (${JSON.stringify(shown.slice(0, 400))})`);
  assert.deepEqual(errors, []);
});

test('swarm grid: a tile starts on its session\'s current screen, not a replay drawn at another size', async (t) => {
  const { page, errors } = await setup(t);
  const first = (await tabIds(page))[0];
  // A screen drawn at the main terminal's width: a rule wider than a tile,
  // then a line placed by cursor position below it. Replayed as raw output
  // at a tile's width the rule wraps onto the line's row and the line lands
  // on it; the screen itself (reflowed to the tile) keeps them apart.
  await page.evaluate((id) => window.transportSend({
    type: 'input', sessionId: id, data: "clear; printf '\\033[2J\\033[1;1H'; printf '=%.0s' $(seq 150); printf '\\033[2;1Hsecond\\040line\\033[10;1H'; sleep 600\r",
  }), first);
  await waitFor(async () => page.evaluate(() => (document.querySelector('#terminal-container .xterm-rows') || {}).textContent.includes('second line')), 'the drawing in the main terminal');
  for (let i = 0; i < 5; i += 1) {
    await page.evaluate(() => window.createTab('Shell', { focus: false }));
    await page.waitForFunction((n) => window.__quenkTabs.getTabs().length === n, i + 2);
  }
  await page.evaluate(() => window.__quenkCore.grid.toggle(true));
  await page.waitForFunction(() => document.querySelectorAll('#swarm-tiles .swarm-tile').length === 6);
  const lines = () => page.evaluate((sid) => {
    const body = document.querySelector(`.swarm-tile[data-session-id="${sid}"] .swarm-tile-body`);
    const rows = body && body.querySelector('.xterm-rows');
    const snap = body && body.querySelector('.swarm-snap');
    if (rows && (!snap || snap.hidden)) return [...rows.children].map((r) => r.textContent.replace(/\s+$/, ''));
    return snap ? snap.textContent.split('\n').map((r) => r.replace(/\s+$/, '')) : [];
  }, first);
  await waitFor(async () => {
    const l = await lines();
    return l.includes('second line') && l.some((x) => /^=+$/.test(x)) && !l.some((x) => x.startsWith('second line='));
  }, 'the screen as it is in the tile', 6000).catch(async (err) => { throw new Error(`${err.message}: ${JSON.stringify(await lines())}`); });
  const width = (await lines()).filter((x) => /^=+$/.test(x)).map((x) => x.length);
  assert.ok(width[0] < 150, `the tile is narrower than the rule (${width})`);
  assert.deepEqual(errors, []);
});

test('swarm grid: output that comes while a quiet tile\'s snapshot is being painted is painted next', async (t) => {
  const { page, errors } = await setup(t);
  await page.evaluate(() => window.createTab('Shell', { focus: false }));
  await page.waitForFunction(() => window.__quenkTabs.getTabs().length === 2);
  await page.evaluate(() => window.__quenkCore.grid.toggle(true));
  const active = await page.evaluate(() => window.__quenkTerm.activeTabId());
  const quiet = (await tabIds(page)).find((id) => id !== active);
  const snapText = () => page.evaluate((sid) => {
    const body = document.querySelector(`.swarm-tile[data-session-id="${sid}"] .swarm-tile-body`);
    const snap = body && body.querySelector('.swarm-snap');
    return body && !body.querySelector('.xterm-rows') && snap && !snap.hidden ? snap.textContent : null;
  }, quiet);
  await waitFor(async () => /\S/.test((await snapText()) || ''), 'a snapshot in the quiet tile', 15000);
  // Past the snapshots' pace, so the next output starts a paint at once;
  // the second line comes while that paint is under way.
  await page.waitForTimeout(1200);
  // Real output of the session (a tile that turns live shows the session's
  // own screen), in two pieces a moment apart; the typed command itself
  // never shows the words whole.
  await page.evaluate((sid) => window.transportSend({
    type: 'input', sessionId: sid, data: "printf 'first-of-%s\\n' two; sleep 0.05; printf 'second-of-%s\\n' two\r",
  }), quiet);
  // A tile that prints may turn live (its emulator replays the buffer); a
  // snapshot must not be left without the second line either way.
  await waitFor(async () => (await tileText(page, quiet)).includes('second-of-two'), 'the second line in the tile')
    .catch(async (err) => { throw new Error(`${err.message}: ${JSON.stringify(await tileText(page, quiet))}`); });
  assert.deepEqual(errors, []);
});

test('swarm grid: keys typed into a tile reach its session through the input path, cloud guard included', async (t) => {
  const { page, errors } = await setup(t);
  const asked = [];
  page.on('dialog', (d) => asked.push(d.message()));
  await page.evaluate(() => window.createTab('Shell', { focus: false }));
  await page.waitForFunction(() => window.__quenkTabs.getTabs().length === 2);
  const [first, second] = await tabIds(page);
  await page.evaluate(() => window.__quenkCore.grid.toggle(true));
  await page.waitForFunction((sid) => document.querySelector(`.swarm-tile[data-session-id="${sid}"] .xterm-rows`), second, { timeout: 15000 });
  await page.locator(`.swarm-tile[data-session-id="${second}"] .swarm-tile-body`).click();
  await page.waitForFunction((sid) => {
    const ta = document.activeElement;
    return ta && ta.closest && ta.closest(`.swarm-tile[data-session-id="${sid}"]`);
  }, second, { timeout: 5000 });
  await page.keyboard.type('echo tile-$((6*7))-typed\n');
  await waitFor(async () => (await tileText(page, second)).includes('tile-42-typed'), 'the command typed into the tile ran in its session');
  assert.ok(!(await tileText(page, first)).includes('tile-42-typed'), 'the other tab got none of it');
  // The cloud delete guard asks for the tile's command line as it does for
  // the main terminal's.
  await page.keyboard.type('terraform destroy\n');
  await waitFor(async () => asked.some((m) => /terraform destroy/.test(m)), 'the guard asked before the destroy ran');
  assert.deepEqual(errors, []);
});

test('swarm grid: after Kill all the kept shell shows its own screen, not the agent the terminal showed before', async (t) => {
  const { page, errors } = await setup(t);
  const mainRows = () => page.evaluate(() => [...document.querySelectorAll('#terminal-container .xterm-rows > div')]
    .map((r) => r.textContent.replace(/\s+$/, '')).filter(Boolean));
  for (let i = 0; i < 2; i += 1) {
    await page.evaluate(() => window.createTab('Shell', { command: 'claude', focus: true }));
    await page.waitForFunction((n) => window.__quenkTabs.getTabs().length === n, i + 2);
  }
  await waitFor(async () => (await mainRows()).some((r) => r.includes(BANNERS.claude)), 'the agent in the main terminal');
  await page.evaluate(() => window.__quenkCore.grid.toggle(true));
  await page.waitForFunction(() => document.querySelectorAll('#swarm-tiles .swarm-tile').length === 2);
  await page.locator('#btn-swarm-kill-all').click();
  await page.locator('.swarm-dialog-ok').click();
  await page.waitForFunction(() => window.__quenkTabs.getTabs().length === 1, null, { timeout: 15000 });
  await new Promise((r) => setTimeout(r, 1000));
  await page.locator('#btn-swarm-exit').click();
  await waitFor(async () => {
    const rows = await mainRows();
    return rows.length > 0 && rows.every((r) => !r.includes(BANNERS.claude) && !/^[─❯]/.test(r)) && /[$#] ?$/.test(rows[rows.length - 1]);
  }, 'the kept shell on its own screen', 8000).catch(async (err) => { throw new Error(`${err.message}: ${JSON.stringify(await mainRows())}`); });
  assert.deepEqual(errors, []);
});

// The agent chat view in the whole page against the real sidecar and the
// fake agent CLIs: the morph between the terminal and the chat (where it
// grows from, its timing, its chip, and what both sides keep), the threads
// sidebar switching between tabs, "New chat", and the MCP button for each
// vendor.
import test from 'node:test';
import assert from 'node:assert/strict';
import { typeLine } from './lib/harness.mjs';
import { openFullPage, waitFor, viewErrors, newTabRunning } from './agent-skin/full-page.mjs';

const pillText = (page) => page.locator('#agent-skin .as-pill-text').textContent();
const logText = (page) => page.locator('#agent-skin .as-log').textContent();
const isOpen = (page) => page.evaluate(() => document.getElementById('agent-skin').classList.contains('open'));
const activeTab = (page) => page.evaluate(() => window.__quenkTabs.getActiveTabId());
const starts = (fake, vendor = 'claude') => fake().records.filter((r) => r.kind === 'start' && r.vendor === vendor);

async function say(page, text) {
  await page.locator('#agent-skin .as-input').fill(text);
  await page.keyboard.press('Enter');
  await page.waitForFunction((t) => document.querySelector('#agent-skin .as-log').textContent.includes(`Reply to: ${t}`), text, { timeout: 15000 });
}


// Records every Web Animation started in the page: who, keyframes, options, when.
const recordAnimations = (page) => page.evaluate(() => {
  window.__anims = [];
  const orig = Element.prototype.animate;
  Element.prototype.animate = function animate(k, o) {
    let who = this.className;
    if (this.id === 'agent-skin') who = 'view';
    else if (this.classList.contains('xterm')) who = 'terminal';
    else if (this.classList.contains('as-log')) who = 'log';
    // Keyframes as a list, whether given as a list or by property.
    let frames = JSON.parse(JSON.stringify(k));
    if (!Array.isArray(frames)) {
      const n = Math.max(...Object.values(frames).map((v) => v.length));
      frames = Array.from({ length: n }, (_, i) => Object.fromEntries(Object.entries(frames).map(([p, v]) => [p, v[i]])));
    }
    window.__anims.push({ who, at: performance.now(), keyframes: frames, options: JSON.parse(JSON.stringify(o || {})) });
    return orig.call(this, k, o);
  };
  // When the chip shows and hides, and with what text.
  window.__chip = [];
  const chip = document.querySelector('#agent-skin .as-morph-chip');
  new MutationObserver(() => window.__chip.push({ at: performance.now(), shown: !chip.hidden, text: chip.textContent })).observe(chip, { attributes: true, attributeFilter: ['hidden'] });
});
const takeAnimations = (page) => page.evaluate(() => window.__anims.splice(0).filter((a) => ['view', 'terminal', 'log'].includes(a.who)));

test('morph: grows from where it was asked for, plays back on close, and both sides keep their state', async (t) => {
  const { page, errors, fake } = await openFullPage(t, { env: { FAKE_BUSY_MS: '300' } });
  await page.waitForTimeout(300);
  await typeLine(page, 'claude');
  await page.waitForSelector('#agent-skin.open', { timeout: 10000 });
  await recordAnimations(page);
  await say(page, 'hello');
  await waitFor(async () => (await pillText(page)) === 'Ready', 'Ready');
  await page.locator('#agent-skin .as-input').fill('half-typed');
  await page.evaluate(() => { window.__turn = document.querySelector('#agent-skin .as-log > [data-key^="t:"]'); });
  const tab = await activeTab(page);
  assert.deepEqual(await takeAnimations(page), [], 'opening by itself plays no morph');

  // ---- closing from the "Terminal" button: the circle shrinks onto the pointer ----
  const btn = await page.locator('#agent-skin .as-term-btn').boundingBox();
  const at = { x: Math.round(btn.x + btn.width / 2), y: Math.round(btn.y + btn.height / 2) };
  const root = await page.evaluate(() => { const r = document.getElementById('agent-skin').getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
  await page.mouse.click(at.x, at.y);
  await page.waitForSelector('#agent-skin', { state: 'hidden', timeout: 5000 });
  let anims = await takeAnimations(page);
  // Closing brings the tab bar back, so the view (which fills the terminal's
  // box) has moved: the circle still ends on the pointer, in the new box.
  const box = await page.evaluate(() => { const r = document.getElementById('terminal-container').getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
  const px = at.x - box.x;
  const py = at.y - box.y;
  const far = Math.hypot(Math.max(px, box.w - px), Math.max(py, box.h - py));
  const circle = (r, x, y) => `circle(${r}px at ${x}px ${y}px)`;
  const view = anims.find((a) => a.who === 'view');
  assert.ok(view, 'the view morphs when closing');
  const [from, to] = view.keyframes.map((k) => k.clipPath);
  assert.equal(to, circle(0, px, py));
  assert.match(from, new RegExp(`^circle\\(${Math.floor(far)}(\\.\\d+)?px at ${px}px ${py}px\\)$`));
  assert.deepEqual([view.options.duration, view.options.easing], [576, 'cubic-bezier(.65,0,.25,1)']);
  const term = anims.find((a) => a.who === 'terminal');
  assert.deepEqual(term.keyframes.map((k) => [k.filter, k.transform, k.opacity]), [['blur(8px)', 'scale(.96)', 0.35], ['blur(0px)', 'scale(1)', 1]]);
  assert.equal(term.options.duration, 576);
  assert.equal(anims.some((a) => a.who === 'log'), false, 'the log only rises when opening');
  // The terminal shows the same session; the agent was never restarted.
  assert.equal(await activeTab(page), tab);
  assert.equal(starts(fake).length, 1);

  // ---- opening with Mod+Shift+J: from the view's centre, with the chip ----
  await page.evaluate(() => document.querySelector('#terminal-container .xterm-helper-textarea').focus());
  await page.keyboard.press('Control+Shift+J');
  await page.waitForSelector('#agent-skin.open', { timeout: 5000 });
  anims = await takeAnimations(page);
  const open = anims.find((a) => a.who === 'view');
  const cx = root.w / 2;
  const cy = root.h / 2;
  assert.deepEqual(open.keyframes.map((k) => k.clipPath), [circle(0, cx, cy), circle(Math.hypot(cx, cy), cx, cy)]);
  assert.deepEqual([open.options.duration, open.options.easing], [720, 'cubic-bezier(.65,0,.25,1)']);
  const blur = anims.find((a) => a.who === 'terminal');
  assert.deepEqual(blur.keyframes.map((k) => [k.filter, k.transform, k.opacity]), [['blur(0px)', 'scale(1)', 1], ['blur(8px)', 'scale(.96)', 0.35]]);
  assert.deepEqual([blur.options.duration, blur.options.easing], [720, 'ease-in']);
  const rise = anims.find((a) => a.who === 'log');
  assert.deepEqual(rise.keyframes.map((k) => k.transform), ['translateY(18px)', 'none']);
  assert.deepEqual([rise.options.duration, rise.options.delay], [520, 324]);
  await page.waitForFunction(() => window.__chip.length >= 2, null, { timeout: 6000 });
  const chip = await page.evaluate(() => window.__chip.slice());
  assert.deepEqual(chip.map((c) => c.shown), [true, false]);
  assert.equal(chip[0].text, 'Same Claude session · desktop view');
  assert.ok(chip[0].at - open.at >= 350, `the chip waits for the circle (${chip[0].at - open.at} ms)`);
  assert.ok(chip[1].at - chip[0].at >= 2150, `the chip stays 2.2 s (${chip[1].at - chip[0].at} ms)`);
  // The chat kept everything: the same turn node, the unsent text, the same session.
  assert.equal(await page.evaluate(() => window.__turn === document.querySelector('#agent-skin .as-log > [data-key^="t:"]')), true);
  assert.equal(await page.locator('#agent-skin .as-input').inputValue(), 'half-typed');
  assert.equal(starts(fake).length, 1);

  // ---- opened again while the closing morph plays: it stays open ----
  await page.evaluate(() => {
    const b = document.querySelector('#agent-skin .as-term-btn');
    b.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, clientX: 10, clientY: 10 }));
    b.click();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'J', code: 'KeyJ', ctrlKey: true, shiftKey: true, bubbles: true }));
  });
  await page.waitForTimeout(1200);
  assert.equal(await isOpen(page), true, 'the end of the closing morph does not hide a view opened again');
  assert.deepEqual((await takeAnimations(page)).filter((a) => a.who === 'view').map((a) => a.options.duration), [576, 720]);

  // ---- from the context menus: the circle is centred where the item was pressed ----
  await page.waitForTimeout(800);
  await takeAnimations(page);
  const pressItem = async (label) => {
    const item = page.locator('.term-ctx-item', { hasText: label });
    await item.waitFor({ timeout: 5000 });
    const b = await item.boundingBox();
    const p = { x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2) };
    await page.mouse.click(p.x, p.y);
    return p;
  };
  const centre = async () => {
    const a = (await takeAnimations(page)).find((x) => x.who === 'view');
    const m = /at (-?[\d.]+)px (-?[\d.]+)px/.exec(a.keyframes[0].clipPath);
    return { x: Number(m[1]), y: Number(m[2]), duration: a.options.duration };
  };
  const boxNow = () => page.evaluate(() => { const r = document.getElementById('terminal-container').getBoundingClientRect(); return { x: r.left, y: r.top }; });
  await page.mouse.click(500, 400, { button: 'right' });
  await page.waitForSelector('.term-ctx-menu');
  assert.deepEqual(await page.$$eval('.term-ctx-menu > *', (els) => els.map((e) => (e.classList.contains('term-ctx-sep') ? '—' : e.textContent))),
    ['Show the terminalCtrl+Shift+J', '—', 'New TabCtrl+T', 'Close TabCtrl+W'], 'the view\'s own menu');
  let pressed = await pressItem('Show the terminal');
  await page.waitForSelector('#agent-skin', { state: 'hidden', timeout: 5000 });
  let b0 = await boxNow();
  assert.deepEqual(await centre(), { x: pressed.x - b0.x, y: pressed.y - b0.y, duration: 576 }, 'the view\'s own menu');
  await page.waitForTimeout(300);
  await page.mouse.click(400, 300, { button: 'right' });
  pressed = await pressItem('Switch to desktop view (experimental)');
  await page.waitForSelector('#agent-skin.open', { timeout: 5000 });
  b0 = await boxNow();
  assert.deepEqual(await centre(), { x: pressed.x - b0.x, y: pressed.y - b0.y, duration: 720 }, 'the terminal\'s menu');
  await page.waitForTimeout(800);

  // ---- no morph in lite mode or with reduced motion ----
  const cases = [
    ['lite mode', () => page.evaluate(() => document.documentElement.classList.add('quenk-lite')), () => page.evaluate(() => document.documentElement.classList.remove('quenk-lite'))],
    ['reduced motion', () => page.emulateMedia({ reducedMotion: 'reduce' }), () => page.emulateMedia({ reducedMotion: 'no-preference' })],
  ];
  for (const [name, on, off] of cases) {
    await on();
    await page.evaluate(() => { window.__chip.length = 0; });
    await page.evaluate(() => document.querySelector('#terminal-container .xterm-helper-textarea').focus());
    await page.keyboard.press('Control+Shift+J');
    assert.equal(await isOpen(page), false, `${name}: hidden at once`);
    await page.keyboard.press('Control+Shift+J');
    await page.waitForSelector('#agent-skin.open', { timeout: 5000 });
    await page.waitForTimeout(600);
    assert.deepEqual(await takeAnimations(page), [], name);
    assert.deepEqual(await page.evaluate(() => window.__chip.filter((c) => c.shown)), [], `${name}: no chip`);
    if (name === 'reduced motion') {
      const running = await page.evaluate(() => document.getElementById('agent-skin').getAnimations({ subtree: true }).length);
      assert.equal(running, 0, 'with reduced motion nothing in the view animates');
    }
    await off();
  }
  assert.deepEqual(viewErrors(errors), []);
});

const threads = (page) => page.$$eval('#agent-skin .as-side-list > *', (els) => els.map((e) => {
  if (!e.classList.contains('as-thread')) return e.textContent;
  const dot = e.querySelector('.as-sdot');
  return {
    id: e.dataset.id,
    active: e.classList.contains('active'),
    mark: e.querySelector('.as-side-mark svg') ? 'svg' : e.querySelector('.as-side-mark').textContent,
    sub: e.querySelector('.as-thread-sub').textContent,
    dot: dot ? dot.title : null,
  };
}));

test('threads sidebar: every tab listed, a click shows that tab\'s chat, search, New chat starts the same agent there', async (t) => {
  const { page, errors, fake } = await openFullPage(t, { env: { FAKE_BUSY_MS: '300' } });
  await page.waitForTimeout(300);
  await typeLine(page, 'mkdir -p ~/alpha && cd ~/alpha && claude');
  await page.waitForSelector('#agent-skin.open', { timeout: 10000 });
  const alpha = await activeTab(page);
  // The entry's dot: "Working" while the tab prints, "Ready" once it has been quiet.
  const dot = () => page.evaluate((id) => { const d = document.querySelector(`#agent-skin .as-thread[data-id="${id}"] .as-sdot`); return d ? d.title : null; }, alpha);
  const dots = new Set();
  const watch = setInterval(() => { dot().then((d) => dots.add(d), () => {}); }, 200);
  await say(page, 'hello alpha');
  await waitFor(async () => dots.has('Working') && (await dot()) === 'Ready', 'the dot Working, then Ready', 15000);
  clearInterval(watch);
  await page.locator('#agent-skin .as-input').fill('draft for alpha');
  await newTabRunning(page, 'mkdir -p ~/beta && cd ~/beta && codex');
  await page.waitForSelector('#agent-skin.open', { timeout: 10000 });
  const beta = await activeTab(page);
  await say(page, 'hello beta');
  await newTabRunning(page, 'cd ~ && mkdir -p gamma && cd gamma');
  const gamma = await activeTab(page);
  // The plain tab is shown as a terminal, with the tab bar.
  assert.equal(await isOpen(page), false);
  assert.equal(await page.evaluate(() => document.body.classList.contains('as-chat-mode')), false);
  await page.locator(`#tab-strip .tab[data-id="${alpha}"]`).click();
  await page.waitForSelector('#agent-skin.open', { timeout: 5000 });
  assert.equal(await page.evaluate(() => document.body.classList.contains('as-chat-mode')), true, 'the sidebar takes the tab bar\'s place');
  assert.equal(await page.locator('#tab-bar').isVisible(), false);

  // ---- the list: agents first with their marks, then terminals ----
  await waitFor(async () => JSON.stringify(await threads(page)).includes('gamma'), 'the terminal tab in the list');
  const list = await threads(page);
  assert.deepEqual(list.filter((e) => typeof e === 'string'), ['Agents', 'Terminals']);
  const rows = list.filter((e) => typeof e !== 'string');
  assert.deepEqual(rows.map((e) => [e.id, e.active, e.mark, e.sub]), [
    [alpha, true, 'svg', 'Claude · alpha'],
    [beta, false, 'svg', 'Codex · beta'],
    [gamma, false, '›_', 'Terminal · gamma'],
  ]);
  assert.ok(['Ready', 'Working'].includes(rows[0].dot) && ['Ready', 'Working'].includes(rows[1].dot), 'agents carry a status dot');
  assert.equal(rows[2].dot, null, 'a terminal has none');

  // ---- a click shows the other tab's chat; each tab keeps its own text ----
  await page.locator(`#agent-skin .as-thread[data-id="${beta}"]`).click();
  await waitFor(async () => (await activeTab(page)) === beta, 'the codex tab active');
  await page.waitForFunction(() => document.querySelector('#agent-skin .as-input').placeholder === 'Message Codex');
  await page.waitForFunction(() => /Reply to: hello beta/.test(document.querySelector('#agent-skin .as-log').textContent), null, { timeout: 10000 });
  assert.doesNotMatch(await logText(page), /hello alpha/);
  assert.equal(await page.locator('#agent-skin .as-input').inputValue(), '');
  await waitFor(async () => (await threads(page)).some((e) => e.id === beta && e.active), 'the codex entry marked active');
  await page.locator(`#agent-skin .as-thread[data-id="${alpha}"]`).click();
  await page.waitForFunction(() => document.querySelector('#agent-skin .as-input').placeholder === 'Message Claude');
  await page.waitForFunction(() => /Reply to: hello alpha/.test(document.querySelector('#agent-skin .as-log').textContent), null, { timeout: 10000 });
  assert.doesNotMatch(await logText(page), /hello beta/);
  assert.equal(await page.locator('#agent-skin .as-input').inputValue(), 'draft for alpha');

  // ---- search: by vendor name or folder; Enter opens the first match; no match says so ----
  const search = page.locator('#agent-skin .as-side-search');
  await search.fill('codex');
  assert.deepEqual((await threads(page)).map((e) => (typeof e === 'string' ? e : e.id)), ['Agents', beta]);
  await search.fill('TERMINAL');
  assert.deepEqual((await threads(page)).map((e) => (typeof e === 'string' ? e : e.id)), ['Terminals', gamma]);
  await search.fill('zzz');
  assert.deepEqual(await threads(page), ['No chat or tab matches “zzz”']);
  await search.press('Escape');
  assert.equal(await search.inputValue(), '');
  await waitFor(() => page.evaluate(() => document.activeElement.classList.contains('as-input')), 'Escape returns to the composer', 3000);
  await search.fill('beta');
  await search.press('Enter');
  await waitFor(async () => (await activeTab(page)) === beta, 'Enter opened the match');
  assert.equal(await search.inputValue(), '');

  // ---- New chat: the same agent, in the same folder, in a new tab shown as a chat ----
  const tabsBefore = await page.locator('#tab-strip .tab').count();
  await page.locator('#agent-skin .as-new-chat').click();
  await waitFor(async () => starts(fake, 'codex').length === 2, 'a second codex started', 30000);
  const started = starts(fake, 'codex')[1];
  assert.equal(started.cwd, starts(fake, 'codex')[0].cwd, 'in the active tab\'s folder');
  assert.deepEqual(started.argv, []);
  await page.waitForFunction((n) => document.querySelectorAll('#tab-strip .tab').length === n + 1, tabsBefore, { timeout: 10000 });
  const fresh = await activeTab(page);
  assert.ok(![alpha, beta, gamma].includes(fresh), 'the new tab is the active one');
  await waitFor(async () => (await isOpen(page)) && (await page.evaluate(() => document.querySelector('#agent-skin .as-input').placeholder)) === 'Message Codex', 'the chat on the new tab');
  assert.doesNotMatch(await logText(page), /hello beta/, 'a new chat starts empty');
  assert.equal(starts(fake, 'claude').length, 1);

  // ---- the terminal tab from the list: the view closes, the tab bar is back ----
  await page.locator(`#agent-skin .as-thread[data-id="${gamma}"]`).click();
  await page.waitForSelector('#agent-skin', { state: 'hidden', timeout: 5000 });
  assert.equal(await activeTab(page), gamma);
  assert.equal(await page.locator('#tab-bar').isVisible(), true);

  // ---- the sidebar button hides it (stored), and the tab bar comes back ----
  await page.locator(`#tab-strip .tab[data-id="${alpha}"]`).click();
  await page.waitForSelector('#agent-skin.open', { timeout: 5000 });
  const resizes = await page.evaluate(() => { window.__resizes = 0; window.addEventListener('resize', () => { window.__resizes += 1; }); return 0; });
  await page.locator('#agent-skin .as-side-btn').click();
  assert.equal(await page.locator('#agent-skin .as-side').isVisible(), false);
  assert.equal(await page.evaluate(() => localStorage.getItem('agentSkin.side')), 'off');
  assert.equal(await page.evaluate(() => document.body.classList.contains('as-chat-mode')), false);
  assert.equal(await page.locator('#tab-bar').isVisible(), true);
  assert.ok(await page.evaluate(() => window.__resizes) > resizes, 'a resize follows the change');
  await page.locator('#agent-skin .as-side-btn').click();
  assert.equal(await page.locator('#agent-skin .as-side').isVisible(), true);
  assert.equal(await page.evaluate(() => localStorage.getItem('agentSkin.side')), 'on');

  // ---- a window too narrow for the sidebar keeps the tab bar, so tabs stay reachable ----
  const row = () => page.evaluate(() => { const r = document.querySelector('#agent-skin .as-thread'); window.__row = window.__row || r; return window.__row === r; });
  const listed = () => page.evaluate(() => document.querySelector('#agent-skin .as-side-list').innerHTML);
  await row();
  let before = await listed();
  await page.setViewportSize({ width: 860, height: 860 });
  await waitFor(async () => !(await page.locator('#agent-skin .as-side').isVisible()), 'the sidebar hidden');
  await waitFor(() => page.locator('#tab-bar').isVisible(), 'the tab bar back in a narrow window');
  await page.setViewportSize({ width: 1400, height: 860 });
  await waitFor(async () => !(await page.locator('#tab-bar').isVisible()), 'the tab bar hidden again');
  assert.equal(await page.locator('#agent-skin .as-side').isVisible(), true);
  // The list is not redrawn while nothing in it changes (an agent that
  // still prints changes its dot: then it is looked at again).
  let kept = false;
  for (let i = 0; i < 4 && !kept; i += 1) {
    await page.waitForTimeout(2200);
    const now = await listed();
    if (now === before) {
      assert.equal(await row(), true, 'the same row node after the sidebar\'s refreshes');
      kept = true;
    } else {
      before = now;
      await page.evaluate(() => { window.__row = null; });
      await row();
    }
  }
  assert.ok(kept, 'the list stayed the same for 2 s');
  assert.deepEqual(viewErrors(errors), []);
});

// The agent chat view in headless Chromium against the real sidecar and the
// fake agent CLI: a tab that starts `claude` opens the view, a prompt typed
// in the composer reaches the agent and comes back in the log, the agent's
// approval menu becomes the choice tray and a digit pressed in the terminal
// picks, Stop presses Escape, Mod+Shift+J toggles and the choice survives a
// reload, and agent text holding markup stays text.
//
// QUENK_SHOTS_DIR=<folder> also saves screenshots of the view there.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { typeLine } from './lib/harness.mjs';
import { openFullPage, waitFor, viewErrors } from './agent-skin/full-page.mjs';

const SHOTS = process.env.QUENK_SHOTS_DIR || '';
const shot = (page, name) => (SHOTS ? page.screenshot({ path: path.join(SHOTS, `${name}.png`) }) : null);

const setup = (t, env = {}) => openFullPage(t, { env: { FAKE_MENU_ON: 'approve', FAKE_BUSY_MS: '1500', ...env } });
const pillText = (page) => page.locator('#agent-skin .as-pill-text').textContent();
const submits = (log) => log.records.filter((r) => r.kind === 'submit').map((r) => r.text);

test('agent chat view: opens on claude, composer round trip, approval tray, Stop, toggle across reloads, markup stays text', async (t) => {
  const { page, errors, fake } = await setup(t);

  // ---- the view opens by itself ----
  await page.waitForTimeout(300);
  await typeLine(page, 'claude');
  await page.waitForSelector('#agent-skin.open', { timeout: 5000 });
  // The view may open before it knows which agent runs (it then addresses
  // "Agent"); it names Claude once the tab's agent is known.
  const placeholder = () => page.locator('#agent-skin .as-input').getAttribute('placeholder');
  await waitFor(async () => (await placeholder()) === 'Message Claude', 'the composer to address Claude').catch(() => {});
  assert.equal(await placeholder(), 'Message Claude');
  assert.equal(await page.evaluate(() => document.body.classList.contains('as-chat-mode')), true);
  await waitFor(async () => (await pillText(page)) === 'Ready', 'Ready');

  // ---- composer round trip; the pill goes Working -> Ready ----
  const seen = new Set();
  const watch = setInterval(() => { pillText(page).then((s) => seen.add(s), () => {}); }, 100);
  await page.locator('#agent-skin .as-input').fill('hello');
  await page.keyboard.press('Enter');
  // The text (as a bracketed paste), then Enter.
  await waitFor(() => { const s = fake().input; const i = s.indexOf('hello'); return i >= 0 && s.indexOf('\r', i) > i; }, 'the prompt, then Enter, at the agent');
  // The agent logs the key, then what it submitted: two appends, so a look
  // in between finds the Enter without the submission yet.
  await waitFor(() => submits(fake()).length > 0, 'the submission in the agent\'s log');
  assert.deepEqual(submits(fake()), ['hello']);
  await page.waitForFunction(() => /Reply to: hello/.test(document.querySelector('#agent-skin .as-log').textContent), null, { timeout: 15000 });
  await waitFor(async () => (await pillText(page)) === 'Ready' && seen.has('Working'), 'Working then Ready');
  clearInterval(watch);
  const log = await page.locator('#agent-skin .as-log').textContent();
  assert.match(log, /hello/);
  assert.equal(await page.locator('#agent-skin .as-pending').count(), 0, 'the pending bubble is gone once the transcript holds it');
  assert.equal(await page.locator('#agent-skin .as-input').inputValue(), '');
  await shot(page, 'agent-skin-chat');

  // ---- approval menu -> tray -> "2" pressed in the terminal ----
  await page.locator('#agent-skin .as-input').fill('please approve this');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#agent-skin .as-tray:not([hidden])', { timeout: 15000 });
  assert.equal(await page.locator('#agent-skin .as-tray-kind').textContent(), 'Claude needs your approval');
  assert.equal(await pillText(page), 'Waiting for you');
  await shot(page, 'agent-skin-tray');
  const before = fake().input.length;
  await page.evaluate(() => document.querySelector('#terminal-container .xterm-helper-textarea').focus());
  await page.keyboard.press('2');
  await waitFor(() => fake().input.slice(before).includes('2'), '"2" at the agent');
  await page.waitForFunction(() => /You chose 2/.test(document.querySelector('#agent-skin .as-log').textContent), null, { timeout: 15000 });
  assert.equal(await page.locator('#agent-skin .as-input').inputValue(), '', 'the digit went to the menu, not the composer');
  await page.waitForSelector('#agent-skin .as-tray', { state: 'hidden', timeout: 10000 });

  // ---- typing while the terminal has focus lands in the composer ----
  await waitFor(async () => (await pillText(page)) === 'Ready', 'Ready after the choice');
  await page.evaluate(() => document.querySelector('#terminal-container .xterm-helper-textarea').focus());
  await page.keyboard.type('abc');
  assert.equal(await page.locator('#agent-skin .as-input').inputValue(), 'abc');
  await page.locator('#agent-skin .as-input').fill('');

  // ---- Stop while busy sends Escape ----
  await page.locator('#agent-skin .as-input').fill('work for a while');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#agent-skin .as-send[data-mode="stop"]', { timeout: 10000 });
  assert.equal(await page.locator('#agent-skin .as-send').getAttribute('title'), 'Stop the agent (Esc in the terminal)');
  const beforeStop = fake().input.length;
  await page.locator('#agent-skin .as-send').click();
  await waitFor(() => fake().input.slice(beforeStop).includes('\x1b'), 'ESC at the agent');

  // ---- markup from the agent stays text ----
  await waitFor(async () => (await pillText(page)) === 'Ready', 'Ready after Stop');
  await page.locator('#agent-skin .as-input').fill('<img src=x onerror=window.__pwned=1>');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#agent-skin .as-log').textContent.includes('Reply to: <img src=x onerror=window.__pwned=1>'), null, { timeout: 15000 });
  assert.equal(await page.evaluate(() => document.querySelectorAll('#agent-skin img[src="x"]').length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.ok(submits(fake()).includes('<img src=x onerror=window.__pwned=1>'));

  // ---- Mod+Shift+J toggles, and the choice survives a reload ----
  await page.keyboard.press('Control+Shift+J');
  await page.waitForSelector('#agent-skin', { state: 'hidden', timeout: 5000 });
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll('#tab-strip .tab').length === 1, null, { timeout: 20000 });
  await page.waitForTimeout(1500);
  assert.equal(await page.evaluate(() => document.getElementById('agent-skin').classList.contains('open')), false, 'stays in the terminal after a reload');
  await page.keyboard.press('Control+Shift+J');
  await page.waitForSelector('#agent-skin.open', { timeout: 5000 });
  await page.reload();
  await page.waitForSelector('#agent-skin.open', { timeout: 10000 });
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('agentSkin.tabs'))[window.__quenkTabs.getActiveTabId()]), 'skin');

  // ---- page shortcuts still work with the view open: the agent draws on
  // the alternate screen, where Ctrl+T is the program's and the page's
  // new-tab key is Ctrl+Shift+T ----
  // The open view takes the focus back to its composer (just after it opens,
  // then on a timer), so the focus set in the terminal may have moved on by
  // the time the key comes: press until one reaches the terminal. A press
  // that lands in the composer opens nothing.
  await page.evaluate(() => {
    window.__ctrlT = [];
    window.addEventListener('keydown', (e) => {
      if (e.ctrlKey && e.key.toLowerCase() === 't') window.__ctrlT.push(e.target === document.querySelector('#terminal-container .xterm-helper-textarea'));
    }, true);
  });
  await waitFor(async () => {
    assert.equal(await page.locator('#tab-strip .tab').count(), 1, 'a Ctrl+T outside the terminal opened a tab');
    await page.evaluate(() => document.querySelector('#terminal-container .xterm-helper-textarea').focus());
    await page.keyboard.press('Control+Shift+T');
    return page.evaluate(() => window.__ctrlT[window.__ctrlT.length - 1]);
  }, 'a Ctrl+T in the terminal');
  await page.waitForFunction(() => document.querySelectorAll('#tab-strip .tab').length === 2, null, { timeout: 10000 });
  assert.deepEqual(viewErrors(errors), []);
});

test('a tab without an agent: the toggle only tells why', async (t) => {
  const { page, errors } = await setup(t);
  await page.waitForTimeout(300);
  await page.locator('#terminal-container').click();
  await page.keyboard.press('Control+Shift+J');
  await page.waitForFunction(() => /Desktop view is for agent tabs/.test(document.body.textContent), null, { timeout: 5000 });
  assert.equal(await page.evaluate(() => document.getElementById('agent-skin').classList.contains('open')), false);
  assert.deepEqual(errors, []);
});

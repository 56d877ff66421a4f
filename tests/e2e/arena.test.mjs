// The model arena in headless Chromium against the real sidecar (with the
// catalogue stand-in) and the fake agent CLIs: quick compare, the picker's
// detail pane, a blind two-contestant run from setup to results, the votes
// stored once each, the leaderboard, and the end of the run.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, tempDir, waitFor as waitUntil, ROOT } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { makeFakeBin, readFakeLog } = require('../fake-agent/make-bin.js');
const { startCatalogueStandIn } = require('../arena-catalogue/stand-in.cjs');

const waitFor = (fn, what, ms = 30000) => waitUntil(fn, what, ms, { every: 150 });

async function openArenaPage(t, { catalogueDown = false } = {}) {
  const standIn = await startCatalogueStandIn({ down: catalogueDown });
  t.after(() => standIn.stop());
  const home = tempDir('qd-arena-home-');
  const bin = makeFakeBin(path.join(home, 'fakebin'));
  const log = path.join(home, 'fake.log');
  const sc = await startSidecar({
    home,
    script: path.join(ROOT, 'tests', 'e2e', 'arena', 'sidecar-with-catalogue.cjs'),
    env: { ARENA_STAND_IN: standIn.base, PATH: `${bin}${path.delimiter}${process.env.PATH}`, FAKE_LOG: log, FAKE_BUSY_MS: '300' },
  });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const toasts = [];
  // What the page sends over its session sockets (JSON text frames).
  const sent = [];
  const { page, errors } = await openPage(browser, `${sc.origin}/`, {
    viewport: { width: 1400, height: 900 },
    offline: true,
    beforeGoto: async (p) => {
      await p.exposeFunction('__noteToast', (s) => toasts.push(s));
      p.on('websocket', (ws) => ws.on('framesent', (f) => {
        if (typeof f.payload !== 'string') return;
        try { sent.push(JSON.parse(f.payload)); } catch { /* not JSON */ }
      }));
    },
  });
  await page.waitForFunction(() => document.querySelectorAll('#tab-strip .tab').length === 1, null, { timeout: 20000 });
  await page.evaluate(() => {
    const node = document.getElementById('toast');
    new MutationObserver(() => { if (node.textContent) window.__noteToast(node.textContent); }).observe(node, { childList: true, characterData: true, subtree: true });
  });
  const json = (p) => page.evaluate(async (u) => (await fetch(u)).json(), p);
  return { sc, page, errors, toasts, home, log, json, standIn, sent };
}

const rows = (page) => page.$$eval('.arena-contestant', (list) => list.map((r) => [
  r.querySelector('.arena-letter').textContent, r.querySelector('.arena-vendor').value, r.querySelector('.arena-model').value,
]));

test('the arena: quick compare, a blind run to results, votes once each, the leaderboard, the end of the run', async (t) => {
  const { page, errors, toasts, home, log, json } = await openArenaPage(t);

  await page.click('#btn-quenk-arena');
  await page.waitForSelector('#arena-modal.open');
  assert.equal((await rows(page)).length, 4, 'battle by default');

  // Quick compare queues two rows and switches to side-by-side.
  await page.fill('#arena-quick-compare-input', 'claude vs codex');
  await page.press('#arena-quick-compare-input', 'Enter');
  await waitFor(async () => (await rows(page)).length === 2, 'two rows');
  assert.deepEqual(await rows(page), [['A', 'claude', 'claude-opus-4-7'], ['B', 'codex', 'gpt-5.3-codex']]);
  assert.equal(await page.$eval('.arena-mode-chip.active', (c) => c.dataset.mode), 'sxs');
  await waitFor(() => toasts.includes('Queued: claude-opus-4-7 · vs · gpt-5.3-codex'), 'the queued toast');

  // The picker: search, the catalogue's facts in the detail pane, Escape.
  await page.click('.arena-contestant[data-letter="A"] .arena-model-btn');
  await page.waitForSelector('.arena-mp-pop');
  await page.keyboard.type('opus 4 7');
  const shown = await page.$$eval('.arena-mp-item:not([hidden])', (list) => list.map((i) => i.dataset.id));
  assert.ok(shown.includes('claude-opus-4-7') && shown.includes('anthropic/claude-opus-4-7'), String(shown));
  assert.ok(shown.every((id) => /opus.?4.?7/.test(id)), String(shown));
  await waitFor(() => page.$eval('.arena-mp-detail', (d) => d.textContent), 'the detail pane', 15000)
    .then(() => waitFor(async () => /Anthropic: Claude Opus 4\.7/.test(await page.$eval('.arena-mp-detail', (d) => d.textContent)), 'the catalogue name'));
  const detail = await page.$eval('.arena-mp-detail', (d) => d.textContent);
  assert.match(detail, /\$15\.00\/M in · \$75\.00\/M out/);
  assert.match(detail, /Uptime 24h99\.87%/);
  assert.match(detail, /GPQA84\.3/);
  await page.keyboard.press('Escape');
  await waitFor(async () => !(await page.$('.arena-mp-pop')), 'the popover closed');

  // A blind run.
  await page.fill('#arena-prompt', 'Write hello.html saying hello');
  await page.check('input[name="arena-reveal"][value="blind"]');
  await page.click('#btn-arena-start');
  assert.equal(await page.$eval('#arena-overlay', (o) => o.hidden), true, 'hidden before the run');
  await page.waitForSelector('body.arena-active', { timeout: 15000 });
  await waitFor(async () => (await page.$$('.arena-tile')).length === 2, 'two tiles');
  assert.equal(await page.$eval('#arena-overlay', (o) => o.hidden), false);
  assert.deepEqual(await page.$$eval('.arena-tile-title', (l) => l.map((x) => x.textContent)), ['Agent A', 'Agent B']);
  assert.deepEqual(await page.$$eval('.arena-eval-name', (l) => l.map((x) => x.textContent)), ['Agent A', 'Agent B']);
  const state = await page.evaluate(() => {
    const s = window.__quenkCore.arena.arenaState;
    return { id: s.sessionId, global: window.__quenkArenaId, aliases: s.contestants.map((c) => c.blindAlias).sort(), cwd: s.contestants.map((c) => c.cwd) };
  });
  assert.match(state.id, /^arena-[a-z0-9]+$/);
  assert.equal(state.global, state.id);
  assert.deepEqual(state.aliases, [1, 2]);
  assert.deepEqual(state.cwd, ['A', 'B'].map((L) => path.join(home, '.quenk', 'arena', state.id, L)));
  assert.ok(state.cwd.every((d) => fs.statSync(d).isDirectory()));

  // Both fake agents start in their own folders and take the task.
  await waitFor(() => readFakeLog(log).records.filter((r) => r.kind === 'submit' && /Write hello\.html/.test(r.text)).length === 2, 'both prompts submitted', 60000);
  // (other starts are the sidecar's own model listing, from its folder)
  const starts = readFakeLog(log).records.filter((r) => r.kind === 'start' && String(r.cwd).startsWith(path.join(home, '.quenk')));
  assert.deepEqual(starts.map((r) => r.cwd).sort(), state.cwd);
  assert.deepEqual(starts.map((r) => r.vendor).sort(), ['claude', 'codex']);

  // Judge: A gets 3 and a thumbs down, B is the winner.
  await page.$eval('.arena-eval-card[data-letter="A"] .arena-score-range', (r) => { r.value = '3'; r.dispatchEvent(new Event('input', { bubbles: true })); });
  assert.equal(await page.$eval('.arena-tile[data-letter="A"] .arena-score-value', (n) => n.textContent), '3/10', 'mirrored into the tile');
  await page.click('.arena-eval-card[data-letter="A"] .arena-thumb[data-thumb="down"]');
  await page.click('.arena-eval-card[data-letter="B"] .arena-eval-win');
  assert.equal(await page.$eval('.arena-eval-card[data-letter="B"]', (n) => n.classList.contains('winner')), true);
  await page.click('.arena-eval-card[data-letter="A"] .arena-eval-win');
  await page.click('.arena-eval-card[data-letter="B"] .arena-eval-win');
  assert.deepEqual(await page.evaluate(() => window.__quenkCore.arena.arenaState.contestants.map((c) => [c.letter, c.score, c.thumbs, c.winner])),
    [['A', 3, 'down', false], ['B', 5, null, true]]);

  await page.click('#btn-arena-submit');
  await page.waitForSelector('#arena-scoreboard.show');
  assert.equal(await page.textContent('#arena-scoreboard-title'), 'Anonymous Results');
  const board = await page.$$eval('.arena-sb-row', (l) => l.map((r) => [r.dataset.letter, r.querySelector('.arena-sb-place').textContent, r.querySelector('.arena-sb-title').textContent]));
  assert.equal(board[0][0], 'B');
  assert.equal(board[0][1], '🏆');
  assert.deepEqual(board.map((r) => r[2]).sort(), ['Anonymous 1', 'Anonymous 2']);

  // The votes: two, and sending them again replaces them.
  const lb1 = await json('/api/arena/leaderboard?sortBy=balanced');
  assert.equal(lb1.totalBattles, 2);
  await page.evaluate(() => window.__quenkCore.arena.submitArenaScores());
  const lb2 = await json('/api/arena/leaderboard?sortBy=balanced');
  assert.equal(lb2.totalBattles, 2, 'a second submit does not count twice');
  assert.deepEqual(lb2.rows.map((r) => [r.model, r.passes, r.battles]), [['gpt-5.3-codex', 1, 1], ['claude-opus-4-7', 0, 1]]);

  await page.click('#btn-arena-reveal');
  assert.equal(await page.textContent('#arena-scoreboard-title'), 'Results');
  assert.deepEqual(await page.$$eval('.arena-sb-title', (l) => l.map((x) => x.textContent)), ['Codex', 'Claude']);
  assert.deepEqual(await page.$$eval('.arena-tile-title', (l) => l.map((x) => x.textContent)), ['Claude · claude-opus-4-7 · high', 'Codex · gpt-5.3-codex · high']);

  // Done ends the run: no arena tab, no overlay, no body class.
  const arenaTabs = () => page.evaluate(() => window.__quenkTabs.getTabs().filter((x) => String(x.title || '').startsWith('Arena · ')).length);
  assert.equal(await arenaTabs(), 2);
  await page.evaluate(() => {
    window.__testPanelClosed = [];
    window.addEventListener('quenk:panel-closed', (e) => window.__testPanelClosed.push(e.detail));
  });
  await page.click('#btn-arena-done');
  await waitFor(async () => (await arenaTabs()) === 0, 'the arena tabs closed');
  assert.equal(await page.evaluate(() => document.body.classList.contains('arena-active')), false);
  assert.equal(await page.$eval('#arena-overlay', (o) => o.hidden && o.childElementCount === 0), true);
  assert.deepEqual(await page.evaluate(() => window.__testPanelClosed), [{ panel: 'arena' }]);
  assert.equal(await page.evaluate(() => [window.__quenkArenaId, window.__quenkCore.arena.arenaState.contestants.length]).then(JSON.stringify), '[null,0]');

  // The leaderboard lists the run.
  await page.click('#btn-quenk-arena');
  await page.waitForSelector('#arena-modal.open');
  await page.click('#btn-arena-leaderboard');
  await waitFor(async () => (await page.$$('.arena-lb-row')).length === 2, 'two leaderboard rows');
  assert.equal(await page.textContent('#arena-lb-meta'), '2 battle rows · 2 models');
  const lbRows = await page.$$eval('.arena-lb-row', (l) => l.map((r) => [...r.children].map((c) => c.textContent)));
  assert.deepEqual(lbRows[0].slice(0, 4), ['🥇', 'gpt-5.3-codex@highcodex', '100% (1/1)', '1']);
  assert.deepEqual(lbRows[1].slice(0, 4), ['🥈', 'claude-opus-4-7@highclaude', '0% (0/1)', '1']);
  await page.selectOption('#arena-lb-scope', 'this');
  await page.fill('#arena-prompt', 'another task');
  await page.selectOption('#arena-lb-sort', 'speed');
  await waitFor(async () => /No battles yet/.test(await page.textContent('#arena-lb-rows')), 'no battles for another prompt');
  assert.deepEqual(errors, []);
});

test('the arena: a bad starting point is told and the run goes on without folders; Stop all, minimise, full screen', async (t) => {
  const { page, toasts, home, log, sent } = await openArenaPage(t);
  await page.click('#btn-quenk-arena');
  await page.waitForSelector('#arena-modal.open');
  await page.click('.arena-mode-chip[data-mode="sxs"]');
  await page.fill('#arena-workspace-input', 'http://example.com/repo');
  await page.fill('#arena-prompt', 'say hi');
  await page.click('#btn-arena-start');
  await waitFor(() => toasts.some((s) => /^Workspace prep failed: only https:\/\/, ssh:\/\/, git:\/\/ or user@host:path addresses are accepted$/.test(s)), 'the failure toast');
  await waitFor(async () => (await page.$$('.arena-tile')).length === 2, 'the run goes on');
  assert.deepEqual(await page.evaluate(() => window.__quenkCore.arena.arenaState.contestants.map((c) => c.cwd || null)), [null, null]);
  assert.ok(!fs.existsSync(path.join(home, '.quenk', 'arena')) || fs.readdirSync(path.join(home, '.quenk', 'arena')).length === 0, 'no folder left');

  // Stop all: after the confirmation, Ctrl+C twice to each started agent.
  // Each agent gets the arena task built round the prompt, for its own letter.
  const tasks = () => readFakeLog(log).records.filter((r) => r.kind === 'submit' && r.text.includes('\nTASK:\nsay hi\n'));
  await waitFor(() => tasks().length === 2, 'both prompts submitted', 60000);
  assert.deepEqual(tasks().map((r) => /contestant ([AB]) /.exec(r.text)[1]).sort(), ['A', 'B']);
  await waitFor(() => page.evaluate(() => window.__quenkCore.arena.arenaState.contestants.every((c) => c.sid)), 'both sessions known');
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.accept(); });
  await page.click('#btn-arena-stopall');
  await waitFor(() => toasts.includes('🛑 Stopped 2 agents — tiles still visible'), 'the stop toast');
  assert.deepEqual(dialogs, ['Stop all running agents? Tiles + scores stay visible for inspection.']);
  const sids = await page.evaluate(() => window.__quenkCore.arena.arenaState.contestants.map((c) => c.sid));
  const ctrlC = () => sids.map((sid) => sent.filter((m) => m.type === 'input' && m.sessionId === sid && m.data === '\x03').length);
  await waitFor(() => ctrlC().every((n) => n === 2), 'two Ctrl+C per agent');
  await waitFor(() => readFakeLog(log).input.includes('\x03'), 'the agents got them');
  assert.deepEqual(await page.$$eval('.arena-tile-sub', (l) => l.map((x) => x.textContent)), ['⚠ stalled · stopped by operator', '⚠ stalled · stopped by operator']);

  // Minimise and full screen (Escape leaves it).
  await page.click('.arena-tile[data-letter="A"] .arena-tile-min');
  assert.equal(await page.$eval('.arena-tile[data-letter="A"]', (n) => n.classList.contains('minimized')), true);
  assert.equal(await page.textContent('.arena-tile[data-letter="A"] .arena-tile-min'), '+');
  await page.click('.arena-tile[data-letter="B"] .arena-tile-full');
  assert.deepEqual(await page.$$eval('.arena-tile.fullscreen', (l) => l.map((n) => n.dataset.letter)), ['B']);
  await page.keyboard.press('Escape');
  assert.equal((await page.$$('.arena-tile.fullscreen')).length, 0);
  await page.click('#btn-arena-killall');
  await waitFor(() => page.evaluate(() => !document.body.classList.contains('arena-active')), 'the run ended');
});

test('the arena setup: a pending model, row limits and letters, vendor changes, compare efforts, the picker keyboard, the leaderboard query', async (t) => {
  const { page, errors, toasts } = await openArenaPage(t);
  const asked = [];
  page.on('request', (r) => { if (r.url().includes('/api/arena/leaderboard')) asked.push(new URL(r.url()).search); });
  const vendorsAndModels = async () => (await rows(page)).map((r) => `${r[0]}:${r[1]}:${r[2]}`);

  // A pending model with solo: one row, the mode chip unchanged, the model added.
  await page.evaluate(() => { window.__pendingArenaModel = { vendor: 'codex', model: 'gpt-7-preview', solo: true }; });
  await page.click('#btn-quenk-arena');
  await page.waitForSelector('#arena-modal.open');
  await waitFor(() => toasts.includes('Loaded gpt-7-preview'), 'the loaded toast');
  assert.deepEqual(await vendorsAndModels(), ['A:codex:gpt-7-preview']);
  assert.equal(await page.$eval('.arena-mode-chip.active', (c) => c.dataset.mode), 'battle');
  assert.equal(await page.evaluate(() => window.__pendingArenaModel), null);

  // Rows: trio, remove B, refuse below two and above six.
  await page.click('.arena-mode-chip[data-mode="trio"]');
  assert.deepEqual((await rows(page)).map((r) => `${r[0]}:${r[1]}`), ['A:claude', 'B:codex', 'C:gemini']);
  await page.click('.arena-contestant[data-letter="B"] .arena-remove');
  assert.deepEqual((await rows(page)).map((r) => `${r[0]}:${r[1]}`), ['A:claude', 'B:gemini']);
  await page.click('.arena-contestant[data-letter="B"] .arena-remove');
  await waitFor(() => toasts.includes('min 2 contestants'), 'the min toast');
  assert.equal((await rows(page)).length, 2);
  for (let i = 0; i < 5; i += 1) await page.click('#btn-arena-add');
  await waitFor(() => toasts.includes('max 6 contestants'), 'the max toast');
  assert.deepEqual((await rows(page)).map((r) => `${r[0]}:${r[1]}`), ['A:claude', 'B:gemini', 'C:gemini', 'D:grok', 'E:cursor', 'F:opencode']);

  // A vendor change takes that vendor's first model.
  await page.selectOption('.arena-contestant[data-letter="B"] .arena-vendor', 'codex');
  const codexFirst = await page.evaluate(() => window.__quenkCore.arena.arenaModelLists().codex[0]);
  assert.equal((await rows(page))[1][2], codexFirst);

  // Compare efforts: three rows of row A's model.
  const first = (await rows(page))[0];
  await page.click('#btn-arena-compare-efforts');
  assert.deepEqual(await page.$$eval('.arena-contestant', (l) => l.map((r) => `${r.querySelector('.arena-vendor').value}:${r.querySelector('.arena-model').value}:${r.querySelector('.arena-effort').value}`)),
    ['medium', 'high', 'xhigh'].map((e) => `${first[1]}:${first[2]}:${e}`));
  assert.equal(await page.$eval('.arena-mode-chip.active', (c) => c.dataset.mode), 'trio');
  await waitFor(() => toasts.includes(`Compare efforts: ${first[2]} · medium / high / xhigh`), 'the compare toast');

  // The picker's keyboard: down to the second match, Enter picks it and the
  // row's vendor follows without resetting the model.
  await page.click('.arena-contestant[data-letter="A"] .arena-model-btn');
  await page.waitForSelector('.arena-mp-pop');
  await page.keyboard.type('gpt-5.4');
  const matches = await page.$$eval('.arena-mp-item:not([hidden])', (l) => l.map((i) => `${i.dataset.vendor}:${i.dataset.id}`));
  assert.equal(await page.$eval('.arena-mp-count', (n) => n.textContent), `${matches.length}/${await page.$$eval('.arena-mp-item', (l) => l.length)}`);
  const focused = () => page.$eval('.arena-mp-item.focused', (n) => `${n.dataset.vendor}:${n.dataset.id}`);
  assert.equal(await focused(), matches[0], 'the first match is focused');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(), matches[matches.length - 1], 'up from the first wraps to the last');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), matches[1]);
  await page.keyboard.press('Enter');
  await waitFor(async () => !(await page.$('.arena-mp-pop')), 'the popover closed');
  const [vendor, model] = matches[1].split(/:(.*)/s);
  assert.deepEqual((await rows(page))[0].slice(1), [vendor, model]);
  assert.equal(await page.$eval('.arena-contestant[data-letter="A"] .arena-model-btn-value', (n) => n.textContent), model);

  // Refreshing the lists (the button, and the page global).
  await page.click('#btn-arena-refresh-models');
  await waitFor(() => toasts.some((x) => /^Refreshed · \d+ models$/.test(x)), 'the refreshed toast');
  await waitFor(() => page.$eval('#btn-arena-refresh-models', (b) => !b.disabled && b.textContent === '↻ refresh models'), 'the button back');
  const before0 = toasts.length;
  await page.evaluate(() => window.arenaRefreshModels());
  await waitFor(() => toasts.slice(before0).some((x) => /^Refreshed · \d+ models$/.test(x)), 'the refreshed toast again');

  // Quick compare that misses changes nothing.
  const before = await rows(page);
  await page.fill('#arena-quick-compare-input', 'opus vs zzz');
  await page.click('#btn-arena-quick-compare');
  await waitFor(() => toasts.includes('No match for: zzz'), 'the no-match toast');
  assert.deepEqual(await rows(page), before);

  // The leaderboard: this prompt only with an empty prompt sends no prompt.
  await page.click('#btn-arena-leaderboard');
  await waitFor(async () => /No battles yet/.test(await page.textContent('#arena-lb-rows')), 'the empty leaderboard');
  await page.selectOption('#arena-lb-scope', 'this');
  await page.fill('#arena-prompt', '  fox svg ');
  await page.selectOption('#arena-lb-sort', 'cost');
  await waitFor(() => asked.length === 3, 'three leaderboard requests');
  assert.deepEqual(asked, ['?sortBy=balanced', '?sortBy=balanced', '?sortBy=cost&prompt=fox+svg']);
  assert.deepEqual(errors, []);
});

test('the arena without the catalogue: the picker lists the models and says the catalogue is unreachable', async (t) => {
  const { page, errors } = await openArenaPage(t, { catalogueDown: true });
  await page.click('#btn-quenk-arena');
  await page.waitForSelector('#arena-modal.open');
  await waitFor(() => page.evaluate(() => window.__quenkCore.arena.arenaModelLists().codex.length > 0), 'the lists');
  await page.click('.arena-contestant[data-letter="A"] .arena-model-btn');
  await page.waitForSelector('.arena-mp-pop');
  assert.match(await page.textContent('.arena-mp-offline'), /^Model catalogue unreachable — showing the CLIs' own lists \(the catalogue answered 503\)\.$/);
  const ids = await page.$$eval('.arena-mp-item', (l) => l.map((i) => i.dataset.id));
  assert.ok(ids.includes('claude-opus-4-7') && ids.includes('gpt-5.4'), String(ids));
  await page.keyboard.type('sonnet');
  await waitFor(async () => /^Couldn't load benchmarks \(the catalogue answered 503\)\. Pricing data still works\.$/.test(await page.textContent('.arena-mp-detail')), 'the detail failure');
  await page.keyboard.press('Enter');
  assert.match(await page.$eval('.arena-contestant[data-letter="A"] .arena-model', (n) => n.value), /sonnet/);
  assert.deepEqual(errors, []);
});

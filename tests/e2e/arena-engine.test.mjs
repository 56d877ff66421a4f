// Arena contestants end to end in headless Chromium against the real
// sidecar and the fake agent CLIs in arena mode: each agent gets its task
// once in its own folder and hands in through the tool server; the tiles
// show the artifacts (framed without the app's origin) with their code and
// diff views; a contestant that only leaves its file in its folder is
// harvested; a provider rate limit stalls a contestant and retries it once;
// a contestant whose agent prints nothing is marked stalled (on the page's
// clock, moved by the test) and the tile's retry relaunches it once.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, tempDir, waitFor as waitUntil, ROOT } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { makeFakeBin, readFakeLog } = require('../fake-agent/make-bin.js');
const { startCatalogueStandIn } = require('../arena-catalogue/stand-in.cjs');

const waitFor = (fn, what, ms = 45000) => waitUntil(fn, what, ms, { every: 150 });

// clock: the page runs on Playwright's clock, which the test can move on.
async function openArena(t, { clock = false } = {}) {
  const standIn = await startCatalogueStandIn({});
  t.after(() => standIn.stop());
  const home = tempDir('qd-arena-engine-');
  const bin = makeFakeBin(path.join(home, 'fakebin'));
  const log = path.join(home, 'fake.log');
  const sc = await startSidecar({
    home,
    script: path.join(ROOT, 'tests', 'e2e', 'arena', 'sidecar-with-catalogue.cjs'),
    env: { ARENA_STAND_IN: standIn.base, PATH: `${bin}${path.delimiter}${process.env.PATH}`, FAKE_LOG: log, FAKE_BUSY_MS: '400', FAKE_ARENA: '1' },
  });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const toasts = [];
  const posted = [];
  const { page, errors } = await openPage(browser, `${sc.origin}/`, {
    offline: true,
    beforeGoto: async (p) => {
      if (clock) await p.clock.install();
      await p.exposeFunction('__noteToast', (s) => toasts.push(s));
      p.on('request', (r) => { if (r.method() === 'POST') posted.push([new URL(r.url()).pathname, r.postData()]); });
    },
  });
  await page.waitForFunction(() => document.querySelectorAll('#tab-strip .tab').length === 1, null, { timeout: 20000 });
  await page.evaluate(() => {
    const node = document.getElementById('toast');
    new MutationObserver(() => { if (node.textContent) window.__noteToast(node.textContent); }).observe(node, { childList: true, characterData: true, subtree: true });
  });
  const tasks = () => readFakeLog(log).records.filter((r) => r.kind === 'arena-task');
  return { page, errors, toasts, posted, log, tasks };
}

async function startRun(page, { prompt, compare, solo = false }) {
  await page.click('#btn-quenk-arena');
  await page.waitForSelector('#arena-modal.open');
  if (solo) await page.click('.arena-mode-chip[data-mode="solo"]');
  if (compare) {
    await page.fill('#arena-quick-compare-input', compare);
    await page.press('#arena-quick-compare-input', 'Enter');
  }
  await page.fill('#arena-prompt', prompt);
  await page.click('#btn-arena-start');
  await page.waitForSelector('body.arena-active', { timeout: 15000 });
}

const contestants = (page) => page.evaluate(() => window.__quenkCore.arena.arenaState.contestants.map((c) => ({
  letter: c.letter, done: Boolean(c.doneAt), tokens: c._tokens, stalled: c._stalled, retries: c._retryCount, kind: c.artifact && c.artifact.kind, cwd: c.cwd,
})));

test('two contestants each take their task once and hand in through the tool; tiles show the artifacts, code and diff', async (t) => {
  const { page, errors, tasks, log } = await openArena(t);
  await startRun(page, { prompt: 'Make a page that greets the judge', compare: 'claude vs codex' });
  const id = await page.evaluate(() => window.__quenkArenaId);

  await waitFor(async () => (await contestants(page)).every((c) => c.done), 'both delivered');
  assert.equal(await page.textContent('#arena-progress'), 'All 2 agents delivered — score them and submit');
  assert.match(await page.textContent('#arena-bar-timer'), /^\d+\.\ds · all done$/);
  // The task went in once per contestant, for its own letter and arena.
  assert.deepEqual(tasks().map((r) => [r.arenaId, r.slot, r.scenario]).sort(), [[id, 'A', 'tool'], [id, 'B', 'tool']]);
  assert.deepEqual(readFakeLog(log).records.filter((r) => r.kind === 'arena-handin').map((r) => r.how), ['tool', 'tool']);
  const cs = await contestants(page);
  assert.deepEqual(cs.map((c) => [c.letter, c.kind, c.tokens]), [['A', 'html', 1200], ['B', 'html', 1200]]);

  for (const L of ['A', 'B']) {
    const tile = `.arena-tile[data-letter="${L}"]`;
    assert.equal(await page.$eval(tile, (n) => n.classList.contains('delivered')), true);
    const frame = await page.$eval(`${tile} iframe.arena-artifact-frame`, (f) => ({ sandbox: f.getAttribute('sandbox'), src: f.getAttribute('src') }));
    assert.equal(frame.sandbox, 'allow-scripts', 'scripts, never the app\'s origin');
    assert.match(frame.src, new RegExp(`^/api/arena/${id}/artifacts/${L}-`));
    // The agent's page rendered inside the frame.
    await waitFor(async () => {
      const f = page.frames().find((x) => x.url().endsWith(frame.src));
      return f && (await f.textContent('#made-by').catch(() => '')) === `contestant ${L}`;
    }, `the page of ${L} in its frame`);
    const served = await page.evaluate(async (u) => { const r = await fetch(u); return [r.headers.get('content-type'), r.headers.get('content-security-policy')]; }, frame.src);
    assert.equal(served[0], 'text/html');
    assert.match(served[1], /^sandbox /);
    assert.doesNotMatch(served[1], /allow-same-origin/);
    // The folder it named: its own, with its (still empty) file tree.
    assert.equal(await page.textContent(`${tile} .arena-artifact-path code`), cs.find((c) => c.letter === L).cwd);
    assert.equal(await page.$$eval(`${tile} .arena-artifact-tree li`, (l) => l.length), 0);
    assert.match(await page.textContent(`${tile} .arena-m-time .v`), /^✓ \d+\.\ds$/);
  }

  // The console view: the contestant's live terminal with the agent's screen.
  await page.click('.arena-tile[data-letter="A"] .arena-artifact-tab[data-tab="console"]');
  await waitFor(async () => /Handed in \(tool\)\./.test(await page.textContent('.arena-tile[data-letter="A"] .arena-term .xterm-rows').catch(() => '')), 'the agent\'s screen in the tile terminal');
  assert.equal(await page.$eval('.arena-tile[data-letter="A"] .arena-artifact-pane', (p) => p.hidden), true);
  await page.click('.arena-tile[data-letter="A"] .arena-artifact-tab[data-tab="code"]');
  await waitFor(async () => /^solution\.html · \d+ chars · html$/.test(await page.textContent('.arena-tile[data-letter="A"] .arena-code-head').catch(() => '')), 'the code head');
  assert.match(await page.textContent('.arena-tile[data-letter="A"] .arena-code'), /<h1 id="made-by">contestant A<\/h1>/);
  await page.click('.arena-tile[data-letter="A"] .arena-artifact-tab[data-tab="diff"]');
  await waitFor(async () => (await page.$$('.arena-tile[data-letter="A"] .arena-diff-block')).length === 1, 'the diff block');
  assert.equal(await page.textContent('.arena-tile[data-letter="A"] .arena-diff-head'), 'A vs B · gpt-5.3-codex');
  const rows = await page.$$eval('.arena-tile[data-letter="A"] .arena-diff-body > div', (l) => l.map((d) => [d.className, d.textContent]));
  assert.deepEqual(rows, [
    ['d-add', '+ <!doctype html><title>B</title><h1 id="made-by">contestant B</h1>'],
    ['d-del', '- <!doctype html><title>A</title><h1 id="made-by">contestant A</h1>'],
  ]);
  assert.deepEqual(errors, []);
});

test('a contestant that leaves its file in its folder is harvested; a rate-limited one stalls and is retried once', async (t) => {
  const { page, errors, tasks, toasts, posted } = await openArena(t);
  await startRun(page, { prompt: 'Make a page FAKE:harvest', solo: true });
  await waitFor(async () => (await contestants(page)).every((c) => c.done), 'harvested', 60000);
  const [harvested] = await contestants(page);
  assert.equal(harvested.kind, 'html');
  assert.ok(posted.some(([p, body]) => /\/harvest$/.test(p) && JSON.parse(body).slot === 'A'), 'asked to harvest');
  assert.match(await page.$eval('.arena-tile[data-letter="A"] iframe', (f) => f.getAttribute('src')), /\/artifacts\/A-/);
  assert.equal(await page.textContent('.arena-tile[data-letter="A"] .arena-artifact-tree'), '📄 solution.html');
  assert.equal(tasks().length, 1);
  await page.click('#btn-arena-killall');
  await waitFor(() => page.evaluate(() => !document.body.classList.contains('arena-active')), 'the run ended');

  await startRun(page, { prompt: 'Make a page FAKE:ratelimit', solo: true });
  const id = await page.evaluate(() => window.__quenkArenaId);
  const mine = () => tasks().filter((r) => r.arenaId === id);
  await waitFor(() => toasts.includes('Tile A stalled: Rate limited (provider)'), 'the stall');
  await waitFor(() => toasts.includes('↻ Tile A restarting (attempt #1)'), 'the retry', 30000);
  await waitFor(() => mine().length === 2, 'the task again in a fresh tab', 60000);
  await waitFor(async () => (await contestants(page))[0].stalled === 'Rate limited (provider)', 'stalled again');
  const report = posted.filter(([p]) => p === '/api/agent-router/fail').map(([, b]) => JSON.parse(b));
  assert.deepEqual(report[0], { vendor: 'claude', model: report[0].model, reason: 'rate_limit' });
  // The second stall is not retried: well past the retry delay, still two tasks.
  await new Promise((r) => setTimeout(r, 12000));
  assert.equal(mine().length, 2);
  assert.equal((await contestants(page))[0].retries, 1);
  assert.match(await page.textContent('.arena-tile[data-letter="A"] .arena-tile-sub'), /^⚠ stalled · Rate limited \(provider\)$/);
  assert.equal(await page.$eval('.arena-tile[data-letter="A"]', (n) => n.classList.contains('arena-stalled')), true);
  assert.deepEqual(errors, []);
});

test('a contestant whose agent prints nothing after its task is marked stalled; the tile\'s retry relaunches it once', async (t) => {
  const { page, errors, tasks, toasts, posted } = await openArena(t, { clock: true });
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.accept(); });
  await startRun(page, { prompt: 'Make a page FAKE:silent', solo: true });
  const id = await page.evaluate(() => window.__quenkArenaId);
  const mine = () => tasks().filter((r) => r.arenaId === id);
  const state = () => page.evaluate(() => {
    const c = window.__quenkCore.arena.arenaState.contestants[0];
    return { sid: c.sid, injected: Boolean(c.promptInjectedAt), stalled: c._stalled, retries: c._retryCount, attempt: c._attempt };
  });
  const tile = '.arena-tile[data-letter="A"]';
  // Ticks of the run's timer seen on the page (its bar's clock moves on).
  const ticks = async (n) => {
    let seen = await page.textContent('#arena-bar-timer');
    for (let i = 0; i < n; i++) {
      await waitFor(async () => (await page.textContent('#arena-bar-timer')) !== seen, 'the run\'s timer ticking');
      seen = await page.textContent('#arena-bar-timer');
    }
  };

  await waitFor(async () => mine().length === 1 && (await state()).injected, 'the task in, taken by the agent');
  const first = await state();
  await ticks(3);
  assert.equal((await state()).stalled, null, 'a few quiet seconds are no stall');

  // Three minutes and more of silence, on the page's clock.
  await page.clock.fastForward('03:05');
  await waitFor(async () => /^no output for \d+s$/.test((await state()).stalled || ''), 'the silent contestant marked stalled');
  const { stalled } = await state();
  assert.ok(Number(/\d+/.exec(stalled)[0]) >= 185, stalled);
  assert.equal(await page.textContent(`${tile} .arena-tile-sub`), `⚠ stalled · ${stalled}`);
  assert.equal(await page.$eval(tile, (n) => n.classList.contains('arena-stalled')), true);
  assert.ok(toasts.includes(`Tile A stalled: ${stalled}`), JSON.stringify(toasts));
  // Silence is no provider's failure, and is not retried by itself.
  assert.equal(posted.some(([p]) => p === '/api/agent-router/fail'), false);
  await page.clock.fastForward('00:20');
  await ticks(3);
  assert.deepEqual([(await state()).retries, (await state()).attempt, mine().length], [0, first.attempt, 1]);

  // The tile's retry, confirmed: a fresh tab gets the task once.
  await page.click(`${tile} .arena-tile-retry`);
  assert.deepEqual(dialogs, ['Retry tile A? The current agent will be killed and a fresh session started.']);
  await waitFor(() => toasts.includes('↻ Tile A restarting (attempt #1)'), 'the restart');
  await waitFor(async () => mine().length === 2 && (await state()).injected, 'the task again, in a fresh tab', 60000);
  const again = await state();
  assert.notEqual(again.sid, first.sid);
  assert.deepEqual([again.retries, again.stalled], [1, null]);
  assert.equal(await page.$eval(tile, (n) => n.classList.contains('arena-stalled')), false);
  assert.doesNotMatch(await page.textContent(`${tile} .arena-tile-sub`), /stalled/);
  await ticks(3);
  assert.equal(mine().length, 2, 'relaunched once');
  assert.deepEqual(errors, []);
});

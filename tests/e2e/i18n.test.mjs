// With French chosen, the grid and the usage popover read in French: in
// headless Chromium against the real sidecar and fake agent CLIs, the texts
// the page itself writes there (labels, titles, placeholders, states,
// counters, window names, footers) hold none of their English wording.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, tempDir } from './lib/harness.mjs';
import { quietContext, newPage, jsonReply } from './lib/spine-page.mjs';

const require = createRequire(import.meta.url);
const { makeFakeBin } = require('../fake-agent/make-bin.js');

// Both CLIs installed and signed in: the popover shows its reading, not an
// install or sign-in block that depends on this machine.
const READY_STATUS = {
  claude: { status: 'ready', binary_path: '/usr/local/bin/claude', auth_hint: null, expires_at: null, providers: [] },
  codex: { status: 'ready', binary_path: '/usr/local/bin/codex', auth_hint: null, expires_at: null, providers: [] },
};

// The page's own English texts of the grid and the popover, as whole words.
const GRID_ENGLISH = [
  'Grid', 'Agent tiles', 'Running', 'running', 'done', 'err', 'Exited', 'View', 'Tiles', 'Board', 'Layout', 'Auto fit', 'Fit every tile',
  'Ready grid', 'Launch installed', 'Sort', 'Put the agents', 'Skip permission', 'Close idle', 'Close every tab', 'Kill all',
  'Close all agent tabs', 'Exit', 'Close the grid', 'Select for the prompt bar', 'Back to the grid', 'Desktop view', 'Zoom this tile',
  'Interrupt agent', 'Close tab', 'Working', 'Needs you', 'Ready', 'Starting', 'Idle', 'Printing output', 'quiet', 'Send', 'Send to',
  'All agents', 'Selected', 'One prompt to many agents', 'Remove from the grid', 'Show on the grid', 'Click to add',
];
const POPOVER_ENGLISH = [
  'usage', 'Community', 'Refresh from CLI', 'Toggle detail', 'Re-read', 'resets', 'used', 'left', 'last known', 'Credits',
  'Pay-as-you-go', 'What used this week', '5-hour session', 'Weekly', 'all models', 'Numbers come from', 'Quenkdesk never reads',
  'From your last', 'Opens a', 'limit', 'window', 'no data',
];
// "/usage" is the CLI's own command and stays as it is.
const englishIn = (text, words) => words.filter((w) => new RegExp(`(?<![\\p{L}/])${w}(?!\\p{L})`, 'u').test(text));

// Visible text and the titles, labels and placeholders of `selector`'s
// elements, without what terminals print (tile bodies, activity lines,
// tab titles).
function pageTexts(selector) {
  const skip = '.swarm-tile-body, .swarm-activity, .swarm-tile-title, .swarm-agent-label, .swarm-shell-line, .swarm-shell-name, .swarm-card-line, .swarm-card-label';
  const out = [];
  for (const root of document.querySelectorAll(selector)) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (let n = walker.currentNode; n; n = walker.nextNode()) {
      const host = n.nodeType === 3 ? n.parentElement : n;
      if (!host || host.closest(skip)) continue;
      if (n.nodeType === 3) { if (n.textContent.trim()) out.push(n.textContent.trim()); continue; }
      for (const a of ['title', 'aria-label', 'placeholder']) if (n.getAttribute(a)) out.push(n.getAttribute(a));
    }
  }
  return out.join('\n');
}

test('with French chosen the grid and the usage popover read in French', async (t) => {
  const home = tempDir('qd-i18n-home-');
  const bin = makeFakeBin(path.join(home, 'fakebin'));
  const sc = await startSidecar({ home, env: { PATH: `${bin}${path.delimiter}${process.env.PATH}`, FAKE_READY_MS: '300' } });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const context = await quietContext(browser, { storage: { 'zq-splash-seen': '1', 'zq-locale': 'fr' }, viewport: { width: 1500, height: 950 } });
  await context.route(/\/api\/cli-status(\?|$)/, (route) => route.fulfill(jsonReply(READY_STATUS)));
  const { page, errors } = await newPage(context);
  page.on('dialog', (d) => d.dismiss());
  await page.goto(`${sc.origin}/`);
  await page.waitForFunction(() => window.__usageTrackers && window.__quenkBoot.ready && document.querySelectorAll('#tab-strip .tab').length === 1, null, { timeout: 20000 });
  await page.waitForFunction(() => window.getLocale() === 'fr' && document.documentElement.lang === 'fr');

  // ---- the usage popover, with a reading of two windows and credits ----
  await page.evaluate(() => window.__usageTrackers.claude.commitScrapedPanel({
    buckets: [
      { id: 'five_hour', name: '5-hour session', pct: 12, reset_iso: new Date(Date.now() + 3 * 3600e3).toISOString(), reset_hint: null, window_seconds: 18000, active: true },
      { id: 'seven_day', name: 'Weekly · all models', pct: 40, reset_iso: null, reset_hint: 'Jan 9, 9am (UTC)', window_seconds: 604800 },
    ],
    credits: { label: 'Pay-as-you-go credits', pct: 25, used: 12.5, limit: 50, currency: 'EUR' },
  }));
  await page.waitForFunction(() => document.querySelector('#cu-chip-claude .cu-label').textContent === '40%');
  await page.click('#cu-chip-claude');
  await page.waitForSelector('#cu-popover-claude.open');
  await page.click('#cu-popover-claude .cu-toggle-detail');
  await page.waitForSelector('#cu-popover-claude .cu-detail');
  const popover = await page.evaluate(pageTexts, '#cu-popover-claude');
  assert.deepEqual(englishIn(popover, POPOVER_ENGLISH), [], popover);
  for (const fr of ['Utilisation de Claude', 'Communautaire', 'Session de 5 heures', 'Semaine · tous modèles', 'Crédits à la consommation', 'utilisé', 'remise à zéro', 'Les chiffres viennent de']) {
    assert.ok(popover.includes(fr), `popover shows "${fr}":\n${popover}`);
  }
  const chipTitle = await page.$eval('#cu-chip-claude', (c) => c.title);
  assert.deepEqual(englishIn(chipTitle, POPOVER_ENGLISH), [], chipTitle);
  await page.keyboard.press('Escape');

  // ---- the grid, with two agents and the shell ----
  for (const cmd of ['claude', 'codex']) await page.evaluate((c) => window.createTab('Shell', { command: c, focus: false }), cmd);
  await page.waitForFunction(() => window.__quenkTabs.getTabs().filter((x) => x.liveAgent).length === 2, null, { timeout: 20000 });
  await page.evaluate(() => window.__quenkCore.grid.toggle(true));
  // Both agents at their prompt (their state chip reads "Prêt"); a slow
  // machine shows them loading first.
  await page.waitForFunction(() => document.querySelectorAll('#swarm-tiles .swarm-tile[data-agent-state="ready"]').length === 2, null, { timeout: 30000 });
  await page.locator('.swarm-tile .swarm-tile-head').first().click({ modifiers: ['Control'] });
  await page.locator('.swarm-composer-input').fill('bonjour');
  const tiles = await page.evaluate(pageTexts, '#swarm-grid');
  assert.deepEqual(englishIn(tiles, GRID_ENGLISH), [], tiles);
  for (const fr of ['Grille', 'Fermer les inactifs', 'Tout arrêter', 'Préparer la grille', 'Envoyer à 1', 'Tous les agents', 'Sélection', 'Prêt']) {
    assert.ok(tiles.includes(fr), `grid shows "${fr}":\n${tiles}`);
  }
  // The Board view's cards too.
  await page.selectOption('#swarm-view-select', 'board');
  await page.waitForFunction(() => [...document.querySelectorAll('.swarm-card-time')].some((n) => n.textContent.trim()));
  const board = await page.evaluate(pageTexts, '#swarm-grid');
  assert.deepEqual(englishIn(board, GRID_ENGLISH), [], board);

  // Back to English: the grid's header follows at once,
  await page.evaluate(() => window.setLocale('en'));
  await page.waitForFunction(() => document.querySelector('#btn-swarm-close-idle').textContent === 'Close idle');
  assert.equal(await page.$eval('#btn-swarm-kill-all', (b) => b.title), 'Close all agent tabs and keep one fresh shell');
  // and so do the usage chips.
  await page.waitForFunction(() => document.getElementById('cu-chip-claude').title === 'Claude — 5-hour session: 12% used · Weekly · all models: 40% used');
  assert.deepEqual(errors, []);
  await context.close();
});

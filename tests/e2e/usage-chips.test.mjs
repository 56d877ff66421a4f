// Usage chips, their popover, the usage screens read from terminal output
// and the CLI probe, in headless Chromium on a real sidecar whose PATH holds
// a stand-in `claude` that prints the usage screen.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { shareSidecarAndBrowser, tempDir, typeLine, ROOT } from './lib/harness.mjs';
import { quietContext, newPage } from './lib/spine-page.mjs';

const home = tempDir('qd-chips-home-');
const FAKE_CLI = path.join(ROOT, 'tests', 'fakes', 'usage-cli');
const app = shareSidecarAndBrowser(test, { home, env: { PATH: `${FAKE_CLI}:${process.env.PATH}` } });

const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const inDays = (n) => { const d = new Date(Date.now() + n * 86400000); return `${months[d.getMonth()]} ${d.getDate()}`; };

// Both CLIs installed and signed in, with no reading yet: the machine's own
// CLIs (or their absence) must not decide what the chips start from.
const READY_STATUS = {
  claude: { status: 'ready', binary_path: path.join(FAKE_CLI, 'claude'), auth_hint: null, expires_at: null, providers: [] },
  codex: { status: 'ready', binary_path: '/usr/local/bin/codex', auth_hint: null, expires_at: null, providers: [] },
};

async function openApp(storage = {}) {
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1', ...storage } });
  await context.route(/\/api\/cli-status(\?|$)/, (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(READY_STATUS) }));
  const { page, errors } = await newPage(context);
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => window.__usageTrackers && window.__quenkBoot.ready && window.__quenkTerm && window.__quenkTerm.activeTabId());
  return { context, page, errors };
}

test('chips stand first in the status area; a usage screen printed in a shell changes no chip, Claude\'s own /usage fills the Claude chip and its popover', async () => {
  fs.writeFileSync(path.join(home, 'usage-screen.txt'), [
    '\x1b[1mCurrent session\x1b[0m', '  \x1b[32m██████\x1b[0m   77% used', '  Resets 5pm (UTC)', '',
    '\x1b[1mCurrent week (all models)\x1b[0m', '  \x1b[32m████████\x1b[0m   88% used', `  Resets ${inDays(4)}, 9am (UTC)`, '',
    'Current week (Opus only)', '  66% used', '',
    '5h limit: [████] 70% left', 'Weekly limit: [█] 5% used', 'file end',
  ].join('\r\n'));
  const { context, page, errors } = await openApp();
  const chips = await page.$$eval('.toolbar .status > *', (n) => n.slice(0, 2).map((c) => [c.id, c.dataset.level, c.querySelector('.cu-label').textContent]));
  assert.deepEqual(chips, [['cu-chip-codex', 'dim', 'no data'], ['cu-chip-claude', 'dim', 'no data']]);
  // In a plain shell the printed screens are only text.
  await typeLine(page, 'cat ~/usage-screen.txt');
  await page.waitForFunction(() => window.__quenkTerm.bufferLines().some((l) => l.startsWith('file end')), null, { timeout: 15000 });
  assert.deepEqual(await page.evaluate(() => ['claude', 'codex'].map((id) => [document.querySelector(`#cu-chip-${id} .cu-label`).textContent, window.__usageTrackers[id].latest])),
    [['no data', null], ['no data', null]]);
  // Claude Code in front of the tab: its /usage screen is read.
  await typeLine(page, 'claude');
  await page.waitForFunction(() => {
    const tab = window.__quenkTabs.findTab(window.__quenkTerm.activeTabId());
    return tab && tab.liveAgent === 'claude';
  }, null, { timeout: 15000 });
  // Claude's chat view opens over the terminal: the keys go to the session.
  const sessionId = await page.evaluate(() => window.__quenkTerm.activeTabId());
  await page.evaluate((id) => window.transportSend({ type: 'input', sessionId: id, data: '/usage\r' }), sessionId);
  await page.waitForFunction(() => document.querySelector('#cu-chip-claude .cu-label').textContent === '40%', null, { timeout: 15000 });
  assert.equal(await page.$eval('#cu-chip-claude', (c) => c.dataset.level), 'green');
  assert.match(await page.$eval('#cu-chip-claude', (c) => c.title), /^Claude — 5-hour session: 12% used · Weekly · all models: 40% used$/);
  await page.click('#cu-chip-claude');
  await page.waitForSelector('#cu-popover-claude.open');
  const rows = await page.$$eval('#cu-popover-claude .cu-row', (r) => r.map((x) => [x.dataset.bucket, x.querySelector('.cu-name').textContent, x.querySelector('.cu-value').textContent, x.querySelector('.cu-reset').textContent]));
  assert.deepEqual(rows, [
    ['five_hour', '5-hour session', '12% used', 'resets 5pm (UTC)'],
    ['seven_day', 'Weekly · all models', '40% used', `resets ${inDays(3)}, 9am (UTC)`],
  ]);
  assert.match(await page.$eval('#cu-popover-claude .cu-footer', (f) => f.textContent), /From your last \/usage/);
  // Escape and an outside click close it.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('cu-popover-claude').classList.contains('open'));
  await page.click('#cu-chip-claude');
  await page.waitForSelector('#cu-popover-claude.open');
  await page.mouse.click(300, 500);
  await page.waitForFunction(() => !document.getElementById('cu-popover-claude').classList.contains('open'));
  await page.evaluate((id) => window.transportSend({ type: 'input', sessionId: id, data: '\x03' }), sessionId);
  await page.waitForFunction((id) => !window.__quenkTabs.findTab(id).liveAgent, sessionId, { timeout: 15000 });
  assert.deepEqual(errors, []);
  await context.close();
});

test('the probe reads the usage screen in a hidden tab the strip never shows', async () => {
  const { context, page, errors } = await openApp();
  await page.evaluate(() => {
    window.__stripTexts = [];
    const strip = document.getElementById('tab-bar');
    new MutationObserver(() => window.__stripTexts.push(strip.textContent)).observe(strip, { subtree: true, childList: true, characterData: true });
    window.__tabCounts = [];
    const keep = () => { window.__tabCounts.push(window.__quenkTabs.getTabs().length); };
    window.__tabTimer = setInterval(keep, 100);
  });
  const tabsBefore = await page.evaluate(() => window.__quenkTabs.getTabs().length);
  await page.click('#cu-chip-claude');
  await page.waitForSelector('#cu-popover-claude.open .cu-probe');
  assert.equal(await page.$eval('#cu-popover-claude .cu-probe', (b) => b.textContent), 'Refresh from CLI (/usage)');
  await page.click('#cu-popover-claude .cu-probe');
  assert.equal(await page.$eval('#cu-popover-claude .cu-probe', (b) => b.textContent), 'Reading from CLI...');
  await page.waitForFunction(() => document.querySelector('#cu-popover-claude .cu-probe').textContent === 'Updated', null, { timeout: 60000 });
  assert.equal(await page.$eval('#cu-chip-claude .cu-label', (l) => l.textContent), '40%');
  assert.deepEqual(await page.evaluate(() => window.__usageTrackers.claude.liveState && [window.__usageTrackers.claude.liveState.model, window.__usageTrackers.claude.liveState.effort]), ['Opus 4.7', 'high']);
  await page.waitForTimeout(500);
  const seen = await page.evaluate(() => ({ texts: window.__stripTexts, counts: window.__tabCounts }));
  assert.ok(!seen.texts.some((t) => t.includes('__quenk_probe__')), 'the strip never named the probe tab');
  assert.ok(seen.counts.every((n) => n === tabsBefore), `tab counts ${seen.counts}`);
  // The hidden tab is gone from the sidecar too.
  assert.ok(fs.existsSync(path.join(home, '.quenk', 'probe')), 'the CLI ran in the private probe folder');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a probe whose CLI shows no usage panel (an API key sign-in) says so in the popover', async (t) => {
  const flag = path.join(home, '.fake-claude-no-quota');
  fs.writeFileSync(flag, '');
  t.after(() => fs.rmSync(flag, { force: true }));
  const { context, page, errors } = await openApp();
  await page.click('#cu-chip-claude');
  await page.waitForSelector('#cu-popover-claude.open .cu-probe');
  assert.equal(await page.$eval('#cu-popover-claude .cu-probe-note', (n) => n.hidden), true);
  await page.click('#cu-popover-claude .cu-probe');
  await page.waitForFunction(() => !document.querySelector('#cu-popover-claude .cu-probe-note').hidden, null, { timeout: 45000 });
  assert.equal(await page.$eval('#cu-popover-claude .cu-probe-note', (n) => n.textContent),
    'Claude showed no usage panel for /usage: plan limits appear only with a subscription sign-in (an API key login has none).');
  assert.equal(await page.$eval('#cu-popover-claude .cu-probe', (b) => b.textContent), 'Failed');
  assert.equal(await page.$eval('#cu-chip-claude .cu-label', (l) => l.textContent), 'no data');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a CLI that is not installed reads "install"; its popover offers the install', async () => {
  const { context, page, errors } = await openApp();
  await page.evaluate(() => {
    window.__quenkCliStatus = { claude: { status: 'not_installed' }, codex: { status: 'needs_auth', auth_hint: 'Run `codex login`.' } };
    window.dispatchEvent(new CustomEvent('quenk-cli-status', { detail: window.__quenkCliStatus }));
  });
  const chips = await page.evaluate(() => ['claude', 'codex'].map((id) => {
    const c = document.getElementById(`cu-chip-${id}`);
    return [c.querySelector('.cu-label').textContent, c.dataset.level, c.dataset.cliStatus, c.title];
  }));
  assert.deepEqual(chips, [
    ['install', 'amber', 'not_installed', 'Claude CLI not installed — click to install'],
    ['sign in', 'amber', 'needs_auth', 'Codex — Run `codex login`.'],
  ]);
  await page.click('#cu-chip-claude');
  await page.waitForSelector('#cu-popover-claude.open .cu-install-cli');
  assert.match(await page.$eval('#cu-popover-claude .cu-body', (b) => b.textContent), /Claude CLI not installed.*npm install -g @anthropic-ai\/claude-code/);
  assert.deepEqual(errors, []);
  await context.close();
});

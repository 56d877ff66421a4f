// Usage tracking in the page against a real sidecar with a fixture home and a
// recording stand-in for the window shell's bridge: the settings rows and
// their switches, the live-quota consent file, Codex readings from the CLI's
// own log with their notifications, and the tray feed.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { shareSidecarAndBrowser, tempDir } from './lib/harness.mjs';
import { quietContext, newPage } from './lib/spine-page.mjs';

const home = tempDir('qd-usage-home-');
const app = shareSidecarAndBrowser(test, { home });

// Appends one Codex rate-limit record to today's session log.
const RESET_AT = Math.floor(Date.now() / 1000) + 2 * 3600;
function logCodex(pct, at = new Date()) {
  const day = path.join(home, '.codex', 'sessions', '2026', '12', '16');
  fs.mkdirSync(day, { recursive: true });
  const rec = {
    timestamp: at.toISOString(), type: 'event_msg',
    payload: { type: 'token_count', rate_limits: {
      primary: { used_percent: pct, window_minutes: 300, resets_at: RESET_AT },
      secondary: { used_percent: 23, window_minutes: 10080, resets_in_seconds: 400000 },
      plan_type: 'plus',
    } },
  };
  fs.appendFileSync(path.join(day, 'rollout-2026-12-16T10-00-00-usage.jsonl'), `${JSON.stringify(rec)}\n`);
}

// The stand-in bridge: records every call; answers from a small table;
// commands it does not know fail as the real shell's table does.
function standInBridge({ port, failing, trayHost = { shown: true, code: null } }) {
  const calls = [];
  const listeners = {};
  const settings = { model: 'opus', effortLevel: 'high', env: { IS_DEMO: '1', CLAUDE_CODE_ENABLE_TELEMETRY: '0' }, attribution: { commit: '', pr: '' } };
  const answers = {
    quenk_sidecar_port: () => port,
    claude_read_settings: () => settings,
    'notification.is_permission_granted': () => true,
    'notification.notify': () => null,
    tray_update: () => null,
    tray_host_status: () => trayHost,
    claude_set_top_string: () => null,
    claude_set_env: (a) => {
      if (failing.includes(a.key)) throw { code: 'invalid-data', message: 'refusing to write: ~/.claude/settings.json is not valid JSON' };
      return null;
    },
  };
  const invoke = (cmd, args = {}) => {
    calls.push([cmd, JSON.parse(JSON.stringify(args))]);
    const f = answers[cmd];
    if (!f) return Promise.reject({ code: 'unknown-command', message: `command ${cmd} not found` });
    try { return Promise.resolve(f(args)); } catch (err) { return Promise.reject(err); }
  };
  window.__bridgeCalls = calls;
  window.__bridgeEmit = (name) => (listeners[name] || []).forEach((fn) => fn({ event: name, id: 1, payload: null }));
  window.desktopBridge = {
    core: { invoke, convertFileSrc: (p) => p },
    invoke,
    event: { listen: async (name, fn) => { (listeners[name] ||= []).push(fn); return () => {}; } },
  };
}

async function openDesktopPage({ failing = [], storage = {}, trayHost } = {}) {
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1', ...storage } });
  await context.addInitScript(standInBridge, { port: app.sc.port, failing, trayHost });
  const { page, errors } = await newPage(context);
  const warnings = [];
  page.on('console', (m) => { if (m.type() === 'warning') warnings.push(m.text()); });
  await page.goto(`${app.sc.origin}/`);
  await page.waitForFunction(() => window.__usageTrackers && window.__quenkBoot.ready);
  return { context, page, errors, warnings };
}

const calls = (page, name) => page.evaluate((n) => window.__bridgeCalls.filter(([c]) => c === n).map(([, a]) => a), name);

const IDS = ['cu-toggle-claude', 'cu-toggle-codex', 'cu-toggle-live-quota', 'cu-toggle-cli-logins', 'cu-toggle-notif', 'cu-poll-interval',
  'cu-claude-model', 'cu-claude-effort', 'cu-claude-effort-env', 'cu-toggle-attrib', 'cu-toggle-hide-info', 'cu-toggle-demo',
  'cu-toggle-no-tel', 'cu-toggle-no-traffic'];

test('the usage settings rows: second to last, fourteen controls, switches that flip back when the change fails', async () => {
  const { context, page, errors, warnings } = await openDesktopPage({ failing: ['IS_DEMO'] });
  await page.click('#btn-settings');
  await page.waitForSelector('#settings-modal.open');
  const sections = await page.$$eval('#settings-body > .settings-section', (s) => s.map((x) => x.id));
  assert.equal(sections.at(-2), 'cu-settings-section');
  assert.equal(await page.$eval('#cu-settings-section > h3', (h) => h.textContent), 'AI Usage · Community');
  const rows = await page.$$eval('#cu-settings-section [id^="cu-"]', (els) => els.map((e) => e.id).filter((id) => !id.endsWith('-warning') && id !== 'cu-settings-rows'));
  assert.deepEqual(rows, IDS);
  assert.ok(await page.$('#cu-live-quota-warning'));
  assert.ok(await page.$('#cu-cli-logins-warning'));
  // The Claude rows come from the settings file.
  await page.waitForFunction(() => document.getElementById('cu-claude-model').value === 'opus');
  const state = await page.evaluate((ids) => Object.fromEntries(ids.map((id) => {
    const n = document.getElementById(id);
    return [id, n.tagName === 'SELECT' ? n.value : `${n.getAttribute('role')}:${n.getAttribute('aria-checked')}`];
  })), IDS);
  assert.deepEqual(state, {
    'cu-toggle-claude': 'switch:true', 'cu-toggle-codex': 'switch:true', 'cu-toggle-live-quota': 'switch:false',
    'cu-toggle-cli-logins': 'switch:false', 'cu-toggle-notif': 'switch:true', 'cu-poll-interval': 'smart',
    'cu-claude-model': 'opus', 'cu-claude-effort': 'high', 'cu-claude-effort-env': '', 'cu-toggle-attrib': 'switch:true',
    'cu-toggle-hide-info': 'switch:false', 'cu-toggle-demo': 'switch:true', 'cu-toggle-no-tel': 'switch:true',
    'cu-toggle-no-traffic': 'switch:false',
  });
  // A change the settings file refuses: the switch flips back.
  await page.click('#cu-toggle-demo');
  await page.waitForFunction(() => window.__bridgeCalls.some(([c, a]) => c === 'claude_set_env' && a.key === 'IS_DEMO'));
  await page.waitForFunction(() => document.getElementById('cu-toggle-demo').getAttribute('aria-checked') === 'true');
  assert.ok(warnings.some((w) => w.startsWith('toggle failed')), warnings.join('\n'));
  assert.equal(await page.$eval('#cu-toggle-demo', (n) => n.classList.contains('on')), true);
  // One that succeeds stays, by keyboard too.
  await page.focus('#cu-toggle-no-traffic');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.__bridgeCalls.some(([c, a]) => c === 'claude_set_env' && a.key === 'CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC'));
  assert.deepEqual((await calls(page, 'claude_set_env')).at(-1), { key: 'CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC', value: '1' });
  assert.equal(await page.$eval('#cu-toggle-no-traffic', (n) => n.getAttribute('aria-checked')), 'true');
  await page.selectOption('#cu-claude-model', 'claude-sonnet-4-6');
  await page.waitForFunction(() => window.__bridgeCalls.some(([c]) => c === 'claude_set_top_string'));
  assert.deepEqual(await calls(page, 'claude_set_top_string'), [{ key: 'model', value: 'claude-sonnet-4-6' }]);
  // The poll interval is stored; the trackers keep their 10-minute floor.
  await page.selectOption('#cu-poll-interval', '60');
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('zq-usage-poll-mode'), localStorage.getItem('zq-usage-poll-sec'), window.__usageTrackers.codex.nextDelayMs()]), ['fixed', '60', 600000]);
  // Switching a tracker off tells the tray at once.
  const before = (await calls(page, 'tray_update')).length;
  await page.click('#cu-toggle-claude');
  await page.waitForFunction((n) => window.__bridgeCalls.filter(([c]) => c === 'tray_update').length > n, before);
  assert.equal((await calls(page, 'tray_update')).at(-1).providers[0].enabled, false);
  assert.equal(await page.evaluate(() => localStorage.getItem('zq-usage-claude-enabled')), '0');
  // The section is built once, however often the dialog opens.
  await page.keyboard.press('Escape');
  await page.click('#btn-settings');
  await page.waitForTimeout(50);
  assert.equal(await page.$$eval('#cu-toggle-claude', (n) => n.length), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the usage settings say once when no tray host runs, and nothing when one does', async () => {
  for (const [trayHost, shown] of [[{ shown: false, code: 'no_tray_host' }, true], [{ shown: true, code: null }, false]]) {
    const { context, page, errors } = await openDesktopPage({ trayHost });
    await page.click('#btn-settings');
    await page.waitForSelector('#settings-modal.open');
    await page.waitForFunction(() => window.__bridgeCalls.some(([c]) => c === 'tray_host_status'));
    if (shown) await page.waitForSelector('#cu-tray-host-warning:not([hidden])');
    else await page.waitForTimeout(100);
    assert.equal(await page.$eval('#cu-tray-host-warning', (n) => n.hidden), !shown);
    if (shown) {
      assert.equal(await page.$eval('#cu-tray-host-warning', (n) => n.textContent),
        'No system tray is running on this desktop, so the AI-usage tray icon is not shown. It appears once a panel with tray support (a StatusNotifier host) starts.');
    }
    await page.keyboard.press('Escape');
    await page.click('#btn-settings');
    assert.equal(await page.$$eval('#cu-tray-host-warning', (n) => n.length), 1);
    assert.equal((await calls(page, 'tray_host_status')).length, 1, 'asked once');
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('live quota: the switch writes the consent file through the sidecar; Claude asks nothing while it is off', async () => {
  const consent = path.join(home, '.quenk', 'usage-settings.json');
  fs.rmSync(consent, { force: true });
  const { context, page, errors } = await openDesktopPage();
  await page.waitForTimeout(300);
  assert.deepEqual(await calls(page, 'claude_get_usage'), []);
  await page.click('#btn-settings');
  await page.click('#cu-toggle-live-quota');
  await page.waitForFunction(() => localStorage.getItem('zq-usage-live-quota') === '1');
  assert.equal(JSON.parse(fs.readFileSync(consent, 'utf8')).liveQuota, true);
  assert.equal(await page.$eval('#cu-toggle-live-quota', (n) => n.getAttribute('aria-checked')), 'true');
  // Now on: the trackers ask the native commands (absent here), then the
  // sidecar, which has no login token to read.
  await page.waitForFunction(() => window.__bridgeCalls.some(([c]) => c === 'claude_get_usage'));
  await page.waitForFunction(() => window.__usageTrackers.claude.error === 'Claude Code credentials not found at ~/.claude/.credentials.json');
  await page.click('#cu-toggle-live-quota');
  await page.waitForFunction(() => localStorage.getItem('zq-usage-live-quota') === '0');
  assert.equal(JSON.parse(fs.readFileSync(consent, 'utf8')).liveQuota, false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a Codex reading at 85 % from the CLI log: one notification per threshold over five polls, then the tray feed', async () => {
  fs.rmSync(path.join(home, '.quenk', 'usage-settings.json'), { force: true });
  logCodex(85, new Date(Date.now() - 60000));
  const { context, page, errors } = await openDesktopPage();
  await page.waitForFunction(() => window.__usageTrackers.codex.source === 'cli-log');
  for (let i = 0; i < 5; i += 1) {
    logCodex(85 + i / 2, new Date(Date.now() + i * 1000));
    await page.evaluate(() => window.__usageTrackers.codex.fetchNow(false));
  }
  await page.evaluate(() => window.__bridgeEmit('cu-tray-refresh'));
  await page.waitForTimeout(200);
  const notes = (await calls(page, 'notification.notify')).map((a) => a.options.title);
  assert.deepEqual(notes, ['Codex · 5-hour window at 85%', 'Codex · 5-hour window at 85%']);
  const tray = (await calls(page, 'tray_update')).at(-1).providers;
  assert.deepEqual(tray.map((p) => [p.id, p.label, p.enabled, p.top_pct, p.error]), [['claude', 'Claude', true, null, null], ['codex', 'Codex', true, 87, null]]);
  assert.deepEqual(tray[1].buckets.map((b) => [b.name, b.pct]), [['5-hour window', 87], ['Weekly window', 23]]);
  assert.match(tray[1].buckets[0].reset_rel, /^1h 5\dm$/);
  assert.deepEqual(await page.evaluate(() => window.__usageTrackers.codex.account.plan_type), 'plus');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a detached single-tab window starts no tracker', async () => {
  const context = await quietContext(app.browser, { storage: { 'zq-splash-seen': '1' } });
  const { page, errors } = await newPage(context);
  await page.goto(`${app.sc.origin}/?solo=nothing-here`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready);
  assert.equal(await page.evaluate(() => typeof window.__usageTrackers), 'undefined');
  assert.ok(await page.evaluate(() => window.__quenkBoot.done.includes('usage-tracking')));
  assert.deepEqual(errors, []);
  await context.close();
});

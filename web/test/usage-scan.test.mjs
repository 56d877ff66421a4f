// The usage screens and banners read from terminal output, the passive
// ingest's timing, the chip's states and the probe's ways out.
import test from 'node:test';
import assert from 'node:assert/strict';
import { claudeScanUsagePanel, claudeScanBanner, codexScanBanner, codexScanUsagePanel, staleResetHint, cleanTerminalText } from '../src/usage/scan.js';
import { createPassiveIngest, keptFrom, BUFFER_MAX } from '../src/usage/ingest.js';
import { chipState } from '../src/usage/chip-state.js';
import { sparklinePoints } from '../src/usage/sparkline.js';
import { activeProbe, trustAnswer } from '../src/usage/probe.js';
import fs from 'node:fs';
import { UsageTracker } from '../src/usage/tracker.js';
import { claudeProvider, codexProvider } from '../src/usage/providers.js';
import { usageWorld, T0 } from './helpers/usage-env.mjs';

const MIN = 60000;
const local = (y, m, d, h = 12) => new Date(y, m, d, h).getTime();

const CLAUDE_SCREEN = [
  '\x1b]0;✳ Claude Code\x07\x1b[2J\x1b[H  Settings:  Status   Config   \x1b[7mUsage\x1b[0m',
  '',
  '  \x1b[1mCurrent session\x1b[22m',
  '  \x1b[38;5;114m██████\x1b[39m\u00a0\u00a0\u00a0\u00a0 12% used',
  '  Resets 5pm (Europe/Paris)',
  '',
  '  Current week (all models)',
  '  ████████████████ 40% used',
  '  Resets Mar 3, 9am (Europe/Paris)',
  '',
  '  Current week (Opus only)',
  '  █ 3% used',
  '',
  '  Extra usage',
  '  ██ 25% used',
  '  €12.50 / €50.00 spent · Resets Apr 1',
].join('\r\n');

test('the Claude usage screen: buckets, hints, credits; old screens and partial ones', () => {
  const now = local(2026, 2, 1);
  const r = claudeScanUsagePanel(CLAUDE_SCREEN, now);
  assert.deepEqual(r.buckets.map((b) => [b.id, b.name, b.pct, b.reset_hint]), [
    ['five_hour', '5-hour session', 12, '5pm (Europe/Paris)'],
    ['seven_day', 'Weekly · all models', 40, 'Mar 3, 9am (Europe/Paris)'],
    ['seven_day_opus', 'Weekly · Opus', 3, 'Mar 3, 9am (Europe/Paris)'],
  ]);
  assert.deepEqual(r.credits, { label: 'Pay-as-you-go credits', pct: 25, used: 12.5, limit: 50, currency: 'EUR' });
  assert.equal(r.source, 'passive-tui');
  // A month later the weekly reset lies weeks in the past: an old screen.
  assert.equal(claudeScanUsagePanel(CLAUDE_SCREEN, local(2026, 3, 1)), null);
  // Cursor moves and carriage returns between the words, 140 % clamped.
  const moved = 'Current\x1b[1Csession\r\x1b[2K  140%\x1b[1C used\rResets 3am';
  assert.deepEqual(claudeScanUsagePanel(moved, now).buckets.map((b) => [b.id, b.pct, b.reset_hint]), [['five_hour', 100, '3am']]);
  assert.deepEqual(claudeScanUsagePanel('Cur\x1b[0mrent session\x07\n 7% used', now).buckets.map((b) => b.pct), [7], 'a label that cleaning joins');
  const cases = [
    ['no session bucket', 'Current week (all models)\n 40% used'],
    ['no percentage', 'Current session\n loading...'],
    ['no label', '12% used'],
    ['empty', ''],
  ];
  for (const [name, text] of cases) assert.equal(claudeScanUsagePanel(text, now), null, name);
  assert.equal(cleanTerminalText('a\x1bP1;2|x\x1b\\b\x7f\tc\u00a0d\x1b]8;;http://x\x07e'), 'ab\tc de');
});

test('reset dates across the year end: a December hint seen in January is old, a January one seen in December is ahead', () => {
  const cases = [
    // hint, now, stale
    ['Dec 30, 9am', local(2027, 0, 3), true],
    ['Dec 31', local(2027, 0, 1), false], // the day after: still within a day
    ['Jan 3, 9am', local(2026, 11, 30), false], // next year's January
    ['Jan 3', local(2027, 0, 5, 12), true],
    ['5pm (Europe/Paris)', local(2026, 5, 1), false],
    ['March 2', local(2026, 2, 5), true],
    ['Mayday 3', local(2026, 11, 5), false],
    ['', local(2026, 1, 1), false],
  ];
  for (const [hint, now, want] of cases) assert.equal(staleResetHint(hint, now), want, `${hint} at ${new Date(now).toDateString()}`);
});

test('banners name the model and effort', () => {
  const claude = [
    ['Opus 4.7 (1M context) with high effort · Claude Max', { model: 'Opus 4.7 (1M context)', effort: 'high', plan: 'Max' }],
    ['sonnet 5 with XHIGH effort', { model: 'Sonnet 5', effort: 'xhigh' }],
    ['✻ Welcome to Claude Code v2.1.0\n  /model  Haiku 4.5 ( 200k ) · effort: low', { model: 'Haiku 4.5 (200k)', effort: 'low' }],
    ['Claude Code v2.0\n Opus 4.7', { model: 'Opus 4.7', effort: 'medium' }],
    ['Opus 4.7 says hello', null],
  ];
  for (const [text, want] of claude) assert.deepEqual(claudeScanBanner(text), want, text);
  const codex = [
    ['  Model: gpt-5-codex (reasoning High, summaries auto)', { model: 'gpt-5-codex', effort: 'high' }],
    ['model = gpt-5.1 sandbox=ro effort = medium', { model: 'gpt-5.1', effort: 'medium' }],
    ['gpt-5-codex · low', { model: 'gpt-5-codex', effort: 'low' }],
    ['gpt-5-codex · LOW', null],
  ];
  for (const [text, want] of codex) assert.deepEqual(codexScanBanner(text), want, text);
});

test('the Codex status panel', () => {
  const panel = '  5h limit:     [████████████░░░░░░░░] 80% left (resets 14:02)\r\n  Weekly limit: [██░░░░░░░░░░░░░░░░░░] 10% used (resets 09:00 on 20 Dec)\r\n';
  assert.deepEqual(codexScanUsagePanel(panel).buckets.map((b) => [b.id, b.name, b.pct, b.reset_hint]), [
    ['primary', '5-hour window', 20, '14:02'],
    ['secondary', 'Weekly window', 10, '09:00 on 20 Dec'],
  ]);
  assert.equal(codexScanUsagePanel('Weekly limit: [█] 10% used'), null);
  assert.equal(codexScanUsagePanel('5h limit: no data'), null);
});

// Sessions and the agent CLI in front of each.
const FRONT = { 'tab-claude': 'claude', 'tab-codex': 'codex', 'tab-shell': null };
const IN_CLAUDE = { sessionId: 'tab-claude' };
const IN_CODEX = { sessionId: 'tab-codex' };

function ingestWorld() {
  const w = usageWorld();
  const trackers = { claude: new UsageTracker(claudeProvider, w.env), codex: new UsageTracker(codexProvider, w.env) };
  const passive = createPassiveIngest(trackers, { ...w.env, agentOf: (id) => FRONT[id] ?? null });
  return { w, trackers, passive };
}

test('ingest: usage screens count only from a session whose own CLI is in front', () => {
  const { w, trackers, passive } = ingestWorld();
  const weekly = new Date(w.clock.now() + 3 * 24 * 3600e3).toDateString().slice(4, 10);
  const claudeScreen = `Current session\r\n 12% used\r\nCurrent week (all models)\r\n 40% used\r\n Resets ${weekly}\r\nCurrent week (Opus only)\r\n 3% used\r\n`;
  const codexScreen = '5h limit: [██] 70% left\r\nWeekly limit: [█] 5% used\r\n';
  // `cat` of a usage-looking file in a plain shell, or output of no known session.
  for (const opts of [{ sessionId: 'tab-shell' }, { sessionId: 'tab-unknown' }, {}]) {
    passive.ingest(claudeScreen, opts);
    passive.ingest(codexScreen, opts);
  }
  // Each CLI's screen in the other CLI's tab.
  passive.ingest(codexScreen, IN_CLAUDE);
  passive.ingest(claudeScreen, IN_CODEX);
  w.clock.advance(5000);
  assert.equal(trackers.claude.latest, null);
  assert.equal(trackers.codex.latest, null);
  assert.equal(trackers.claude._pendingPanel, null);
  // The banners still come from every session's output.
  passive.ingest('Opus 4.7 with max effort\r\n', { sessionId: 'tab-shell' });
  assert.equal(trackers.claude.liveState.model, 'Opus 4.7');
  // In its own CLI's tab the same screen is read, and the shell output
  // before it does not join it.
  passive.ingest(claudeScreen, IN_CLAUDE);
  assert.deepEqual(trackers.claude.latest.buckets.map((b) => [b.id, b.pct]), [['five_hour', 12], ['seven_day', 40], ['seven_day_opus', 3]]);
  passive.ingest(codexScreen, IN_CODEX);
  assert.deepEqual(trackers.codex.latest.buckets.map((b) => [b.id, b.pct]), [['primary', 30], ['secondary', 5]]);
});

test('ingest: a lone session screen waits 2.5 s for the full one; replays set the model only', async () => {
  const { w, trackers, passive } = ingestWorld();
  const now = w.clock.now();
  const weekly = new Date(now + 3 * 24 * 3600e3).toDateString().slice(4, 10);
  passive.ingest('Current session\r\n 12% used\r\n Resets 5pm\r\n', IN_CLAUDE);
  assert.equal(trackers.claude.latest, null, 'held');
  w.clock.advance(2499);
  assert.equal(trackers.claude.latest, null);
  w.clock.advance(1);
  assert.deepEqual(trackers.claude.latest.buckets.map((b) => [b.id, b.pct]), [['five_hour', 12]]);
  assert.equal(trackers.claude.source, 'passive-tui');
  assert.ok(passive.panelBuffers.claude.length <= 512);
  // The full screen right after a partial one replaces the pending result.
  w.clock.advance(20000);
  passive.ingest('Current session\r\n 13% used\r\n', IN_CLAUDE);
  passive.ingest(`Current week (all models)\r\n 41% used\r\n Resets ${weekly}\r\nCurrent week (Sonnet only)\r\n 2% used\r\n`, IN_CLAUDE);
  assert.deepEqual(trackers.claude.latest.buckets.map((b) => [b.id, b.pct]), [['five_hour', 13], ['seven_day', 41], ['seven_day_sonnet', 2]]);
  w.clock.advance(5000);
  assert.equal(trackers.claude.latest.buckets[0].pct, 13, 'the cancelled pending result never lands');
  // Replayed output: the banner counts, the numbers do not.
  passive.ingest('\x1b[2J Opus 4.7 with max effort\r\nCurrent session\r\n 99% used\r\nCurrent week (all models)\r\n 99% used\r\nCurrent week (Opus only)\r\n 99% used\r\n', { replay: true, ...IN_CLAUDE });
  assert.deepEqual([trackers.claude.liveState.model, trackers.claude.liveState.effort], ['Opus 4.7', 'max']);
  assert.equal(trackers.claude.latest.buckets[0].pct, 13);
  // Codex's panel lands at once.
  passive.ingest('5h limit: [██] 70% left\r\nWeekly limit: [█] 5% used\r\n', IN_CODEX);
  assert.deepEqual(trackers.codex.latest.buckets.map((b) => [b.id, b.pct]), [['primary', 30], ['secondary', 5]]);
  assert.equal(JSON.parse(w.store.getItem('zq-usage-codex-cache')).source, 'passive-tui');
  assert.equal(w.notes.length, 0, 'scraped readings do not notify');
});

test('ingest: the end of a long chunk from keptFrom fills the buffers exactly as the whole chunk', () => {
  const lines = (n, f) => Array.from({ length: n }, (_, i) => f(i)).join('\r\n');
  const painted = lines(3000, (i) => [...`row ${i} ok`].map((ch) => `\x1b[38;5;${i % 256}m${ch}`).join(''));
  const unit = '\x1b[38;5;201;48;5;17mXXXXXX';
  const rows = [
    ['plain lines', lines(2000, (i) => `line ${i} of plain output`)],
    ['every character coloured', painted],
    ['cursor moves widen the text', lines(3000, (i) => `\x1b[150C${i}\x1b[2C|`)],
    // Every offset of a long sequence against the cut.
    ['a cut inside a very long sequence', `${'h'.repeat(30000)}\x1b[${'1;'.repeat(1500)}m${'\x1b[1mabcd'.repeat(1750)}`],
    ...Array.from({ length: unit.length + 2 }, (_, k) => [`cut at sequence offset ${k}`, 'y'.repeat(k) + unit.repeat(3000)]),
  ];
  for (const [what, text] of rows) {
    const from = keptFrom(text);
    assert.ok(from > 0, `${what}: only an end is kept`);
    const fed = [];
    for (const part of [text, text.slice(from)]) {
      const passive = createPassiveIngest({ x: { p: { id: 'x' } } }, { now: () => 0 });
      passive.ingest('an earlier chunk\r\n');
      passive.ingest(part);
      fed.push(passive.buffers.x);
    }
    assert.equal(fed[0].length, BUFFER_MAX, what);
    assert.equal(fed[1], fed[0], what);
  }
  assert.equal(keptFrom('short'), 0);
  assert.equal(keptFrom('x'.repeat(2 * BUFFER_MAX)), 0);
});

test('ingest: a scraped reading replaces another only when it has more, or the last is over 10 s old', () => {
  const { w, trackers, passive } = ingestWorld();
  const codex = trackers.codex;
  passive.ingest('5h limit: [█] 10% used\r\nWeekly limit: [█] 5% used\r\n', IN_CODEX);
  passive.ingest('5h limit: [█] 11% used\r\nWeekly limit: [█] 6% used\r\n', IN_CODEX);
  assert.equal(codex.latest.buckets[0].pct, 10);
  w.clock.advance(10001);
  passive.ingest('5h limit: [█] 12% used\r\nWeekly limit: [█] 7% used\r\n', IN_CODEX);
  assert.equal(codex.latest.buckets[0].pct, 12);
  assert.equal(codex.passiveAt, w.clock.now());
  assert.equal(codex.nextDelayMs(), 11 * MIN);
});

function trackerIn(state, { live = false, cli = null, provider = claudeProvider } = {}) {
  const w = usageWorld({ live, cli });
  const tr = new UsageTracker(provider, w.env);
  Object.assign(tr, state);
  return { tr, w };
}

test('chip states, first match wins', () => {
  const reading = (pct, at = T0) => ({ latest: { buckets: [{ id: 'five_hour', name: '5-hour session', pct, observed_at: at }], credits: null }, lastFetchAt: at });
  const rows = [
    ['not installed', {}, { cli: { claude: { status: 'not_installed' } } }, ['amber', 'install', 'Claude CLI not installed — click to install', 'not_installed']],
    ['needs sign-in', reading(50), { cli: { claude: { status: 'needs_auth', auth_hint: 'Run `claude /login`.' } } }, ['amber', 'sign in', 'Claude — Run `claude /login`.', 'needs_auth']],
    ['install error', { error: 'Claude Code credentials not found at ~/.claude/.credentials.json', errorCode: 'auth-missing' }, {}, ['amber', 'install', 'Claude CLI not installed — click to install', undefined]],
    ['no data, live off', {}, {}, ['dim', 'no data', 'Claude usage: no data yet. Run /usage in a Claude tab, or click for "Refresh from CLI".', 'no_data']],
    ['no data, live on', {}, { live: true }, ['dim', '—', 'Claude usage: loading', 'no_data']],
    ['rate limited, reading', { ...reading(50), error: 'upstream 429 Too Many Requests: x', errorCode: 'rate-limited', rateLimitUntil: T0 + 61000 }, { live: true }, ['amber', '50% ⏳', null, null]],
    ['auth, reading', { ...reading(50), error: 'upstream 401 Unauthorized: x', errorCode: 'auth-expired' }, { live: true }, ['amber', '50% re-auth', null, null]],
    ['offline', { error: 'request failed: dns error', errorCode: 'network' }, { live: true }, ['amber', 'offline', 'Claude — No internet connection. Will retry automatically.', null]],
    ['rate limited, nothing yet', { error: 'upstream 429 Too Many Requests: x', errorCode: 'rate-limited' }, { live: true }, ['red', 'limited', null, null]],
    ['other error', { error: 'parse json: x', errorCode: 'invalid-data' }, { live: true }, ['red', 'err', 'Claude — parse json: x', null]],
    ['92 %', reading(92), {}, ['red', '92%', 'Claude — 5-hour session: 92% used', null]],
    ['75 %', reading(75), {}, ['amber', '75%', 'Claude — 5-hour session: 75% used', null]],
    ['40 %', reading(40), {}, ['green', '40%', 'Claude — 5-hour session: 40% used', null]],
    ['stale', reading(40, T0 - 31 * MIN), {}, ['dim', '40%', 'Claude — 5-hour session: 40% used · stale — refresh usage', null]],
  ];
  for (const [name, state, opts, [level, label, title, cliStatus]] of rows) {
    const { tr } = trackerIn(state, opts);
    const st = chipState(tr);
    assert.equal(st.level, level, name);
    assert.equal(st.label, label, name);
    if (title !== null) assert.equal(st.title, title, name);
    assert.equal(st.cliStatus, cliStatus, name);
  }
  const { tr } = trackerIn({ error: 'upstream 401 Unauthorized: x', errorCode: 'auth-expired' }, { live: true });
  assert.deepEqual(chipState(tr), { remove: true });
  const limited = trackerIn({ ...reading(50), error: 'upstream 429 Too Many Requests: x', errorCode: 'rate-limited', rateLimitUntil: T0 + 61000 }, { live: true }).tr;
  assert.match(chipState(limited).title, /^Claude — Claude usage endpoint rate-limited you\. Backing off — retrying in 61s\. · last sync /);
});

test('an unsafe pace makes a 40 % chip amber with the pacing mark and says when', () => {
  const reset = new Date(T0 + 3 * 3600e3).toISOString();
  const hist = [0, 30, 60].map((m, i) => ({ t: T0 - 60 * MIN + m * MIN, top: 20 + 20 * i, buckets: { five_hour: 20 + 20 * i }, resets: { five_hour: reset }, source: 'passive-tui' }));
  const w = usageWorld({ storage: { 'zq-usage-claude-history': JSON.stringify(hist) } });
  const tr = new UsageTracker(claudeProvider, w.env);
  tr.latest = { buckets: [{ id: 'five_hour', name: '5-hour session', pct: 60, reset_iso: reset, window_seconds: 18000, observed_at: T0 }], credits: null };
  tr.lastFetchAt = T0;
  const st = chipState(tr);
  assert.deepEqual([st.level, st.pacing], ['amber', true]);
  assert.equal(st.title, 'Claude — 5-hour session: 60% used · ⚠ 5-hour session: at this pace, limit in 1h 0m, before reset in 3h 0m');
});

test('sparkline points', () => {
  assert.equal(sparklinePoints([5]), '');
  assert.equal(sparklinePoints([0, 50, 100]), '2,42.0 154,22.0 306,2.0');
  assert.equal(sparklinePoints([0, 200]), '2,42.0 306,2.0');
});

// A scripted terminal for the probe: each input may change the screen.
function probeWorld(script, { created = true } = {}) {
  const w = usageWorld();
  const tr = new UsageTracker(claudeProvider, w.env);
  const sent = [];
  let screen = 'user@host:~$ ';
  const transport = { _handlers: { message: () => {} } };
  const env = {
    transport: () => transport,
    send(msg) {
      sent.push(msg);
      if (msg.type === 'create-tab' && created) Promise.resolve().then(() => transport._handlers.message({ type: 'tab-created', sessionId: 's1', title: msg.title, hidden: true }));
      if (msg.type === 'input') screen = script(msg.data, screen);
    },
    screen: async () => screen,
    sleep: (ms) => { w.clock.spend(ms); return new Promise((r) => setImmediate(r)); },
    now: w.clock.now,
    liveQuota: () => false,
  };
  return { w, tr, env, sent };
}

test('the probe: every way out closes the hidden tab', async () => {
  const usage = 'Claude Code v2.1.0\n Current session\n 12% used\n Current week (all models)\n 40% used\n';
  const flows = [
    ['panel read', (d, s) => (d.includes('&& claude') ? 'Claude Code v2.1.0 · Opus 4.7 with high effort\n> ' : (d === '/usage' ? `${s}/usage` : (d === '\r' ? usage : s))), 'updated'],
    ['trust prompt first', (d, s) => {
      if (d.includes('&& claude')) return screenOf('claude-trust');
      if (d === '\x1b[B\r') return screenOf('claude-ready');
      if (d === '/usage') return `${s}/usage`;
      return d === '\r' ? usage : s;
    }, 'updated'],
    ['login required', (d, s) => (d.includes('&& claude') ? 'Welcome\nLogin required. Select login method:' : s), 'Claude login required before /usage probe'],
    ['back at the shell', (d, s) => (d.includes('&& claude') ? 'bash: claude: command not found\nuser@host:~$ ' : s), 'Claude returned to shell before /usage probe'],
    ['never a panel', (d, s) => (d.includes('&& claude') ? 'loading…' : s), 'Claude /usage probe timed out before usage panel'],
    // A sign-in without plan limits: the CLI answers /usage with no panel.
    ['no usage panel', (d, s) => (d.includes('&& claude') ? 'Claude Code v2.1.0 · Opus 4.7 with high effort\n> ' : (d === '/usage' ? `${s}/usage` : (d === '\r' ? `${s}\n  Nothing to show for this account\n> ` : s))), 'Claude /usage showed no usage panel'],
  ];
  for (const [name, script, want] of flows) {
    const { tr, env, sent } = probeWorld(script);
    let outcome;
    const startedAt = env.now();
    let code = null;
    try { outcome = await activeProbe(tr, env, { force: true }); } catch (err) { outcome = err.message; code = err.code; }
    assert.equal(outcome, want, name);
    if (name === 'no usage panel') {
      assert.equal(code, 'no-quota-panel');
      assert.ok(env.now() - startedAt < 30000, 'said well before the probe\'s own time limit');
    }
    assert.match(sent[0].title, /^__quenk_probe__claude-[0-9a-z]+$/, name);
    assert.deepEqual(sent.slice(-2), [{ type: 'input', sessionId: 's1', data: '\x03\x04' }, { type: 'close-tab', sessionId: 's1' }], name);
    assert.equal(sent[1].data, 'mkdir -p ~/.quenk/probe && cd ~/.quenk/probe && claude\r', `${name}: the CLI starts in the probe folder, without flags`);
    assert.equal(tr._probing, false);
  }
  const { tr, env, sent } = probeWorld(() => '', { created: false });
  await assert.rejects(activeProbe(tr, env, { force: true }), /create-tab timeout/);
  assert.deepEqual(sent.map((m) => m.type), ['create-tab'], 'no session, nothing to close');
  const ready = probeWorld(() => '');
  ready.w.cli = { claude: { status: 'not_installed' } };
  assert.equal(await activeProbe(ready.tr, ready.env, { force: true }), false);
  assert.equal(ready.sent.length, 0);
});

// Screens the real CLIs printed offline (recorded by tests/agent-clis).
function screenOf(name) {
  const file = new URL(`../../sidecar/test/fixtures/agents/screens/${name}.json`, import.meta.url);
  return JSON.parse(fs.readFileSync(file, 'utf8')).lines.join('\n');
}

test('real CLI screens: no usage panel where there is none, the banner where there is one, trust only for the folder', () => {
  const dir = new URL('../../sidecar/test/fixtures/agents/screens/', import.meta.url);
  const names = fs.readdirSync(dir).filter((f) => /^(claude|codex)-/.test(f)).map((f) => f.replace(/\.json$/, ''));
  assert.ok(names.length >= 10);
  for (const name of names) {
    const s = screenOf(name);
    assert.equal(claudeScanUsagePanel(s), null, name);
    assert.equal(codexScanUsagePanel(s), null, name);
  }
  assert.deepEqual(claudeScanBanner(screenOf('claude-ready')), { model: 'Opus 5.5', effort: 'medium' });
  // The trust question lists "No, exit" first and selected: one arrow down.
  assert.equal(trustAnswer(screenOf('claude-trust')), '\x1b[B\r');
  assert.equal(trustAnswer(' Do you trust the files in this folder?\n ❯ 1. Yes, proceed\n   2. No, exit'), '\r');
  // The API-key question is not the trust question: the probe leaves it alone.
  assert.doesNotMatch(screenOf('claude-api-key'), /Quick safety check|Yes, I trust this folder/i);
});

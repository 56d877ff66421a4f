// The contestant engine's rules: the task prompts, tokens and failures read
// from output, the cost, the stall verdicts on a given clock, the
// auto-answers, the metric texts, artifact kinds and the line diff.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  buildArenaPrompt, buildRetryPrompt, stripControl, readTokens, failureOf, computeContestantCost, stallVerdict, routerReason,
  blockerAnswer, tokenText, costText, tokenTag, subLine, timeMetric, tokensMetric, costMetric, blindStage, artifactKind,
  codeLanguage, lineDiff, appendOutput, OUTPUT_KEEP, answersFolderTrust, trustOption,
} from '../src/arena/engine-rules.js';

const t = (key, english, vars) => english.replace(/\{(\w+)\}/g, (m, k) => (vars && k in vars ? vars[k] : m));

test('the task prompt: letter and arena id, the workspace block by source, the aligned bullets, no control characters', () => {
  const blank = buildArenaPrompt({ letter: 'B', cwd: '/w/arena-x/B' }, { arenaId: 'arena-x', prompt: 'Build a clock\x1b[2J\x03 page' });
  const lines = blank.split('\n');
  assert.equal(lines[0], 'You are contestant B in an QuenkArena battle (arena_id="arena-x").');
  assert.equal(lines[2], 'WORKSPACE: you have your OWN private, empty folder at /w/arena-x/B.');
  assert.ok(lines.includes('Build a clock[2J page'), 'ESC and ^C are dropped from the typed task');
  assert.ok(lines.includes('  arena_push_artifact({arena_id:"arena-x", slot:"B", name:<filename>, content:<full content>, mime:<mime>, folder_path?:<abs-path>})'));
  assert.ok(lines.includes('  • SVG illustration / chart  → name:"solution.svg",  mime:"image/svg+xml"'));
  assert.equal(lines.find((l) => l.includes('Repo / multi-file')),
    '  • Repo / multi-file work    → name:"summary.md" containing: absolute folder path, tree of key files, a 3-bullet summary, baseline test count vs final test count, lines changed, and set folder_path:"/w/arena-x/B".');
  assert.equal(lines.at(-1), 'The judge sees ONLY what you push — AND the files left in your workspace. Push the deliverable once your tests pass. No commentary outside the tool call.');
  assert.ok(!/[\0-\x09\x0b-\x1f\x7f]/.test(blank));

  const clone = buildArenaPrompt({ letter: 'A', cwd: '/w/A', workspace: { source: 'local' } }, { arenaId: 'arena-x', prompt: 'p' }).split('\n');
  assert.equal(clone[2], 'WORKSPACE: you have your own clone of the starting point at /w/A.');
  assert.equal(clone.filter((l) => /^ {2}[1-5]\. [A-Z]+/.test(l)).length, 5, 'the five workflow steps');
  const none = buildArenaPrompt({ letter: 'C' }, { arenaId: 'arena-x', prompt: 'p' }).split('\n');
  assert.equal(none[1], 'TASK:', 'no workspace block without a folder');
  assert.match(none.find((l) => l.includes('Repo / multi-file')), /paste the most important file\(s\) inline so the judge can see the work\.$/);

  const retry = buildRetryPrompt({ letter: 'A' }, { arenaId: 'arena-x', prompt: 'p', attempt: 2 }).split('\n');
  assert.deepEqual(retry, [
    'You are contestant A in an QuenkArena battle (arena_id="arena-x"). This is a retry (#2) — previous attempt stalled or errored, please start fresh.',
    '', 'TASK:', 'p', '', 'When done: arena_push_artifact({arena_id:"arena-x", slot:"A", name:<filename>, content:<full content>, mime:<mime>}).',
  ]);
  assert.equal(stripControl('a\r\nb\rc\td\x9b'), 'a\nb\ncd');
});

test('tokens read from output', () => {
  const cases = [
    ['1.2k tokens', { vendor: 'claude' }, '✻ Working… ↓ 1.2k tokens', { _tokens: 1200, _tokensOut: 1200 }],
    ['3m tokens', { vendor: 'claude' }, '3m tokens', { _tokens: 3000000 }],
    ['colours around the number', { vendor: 'claude' }, '\x1b[2m↑ \x1b[0m2.5k tokens', { _tokens: 2500, _tokensIn: 2500 }],
    ['zero is ignored', { vendor: 'claude' }, '0 tokens', {}],
    ['above 20M is ignored', { vendor: 'claude' }, '25m tokens', {}],
    ['a smaller later reading keeps the count', { vendor: 'claude', _tokens: 5000 }, '1.2k tokens', {}],
    ['the newest reading in the tail counts', { vendor: 'claude' }, '↓ 1.0k tokens\n↓ 2.0k tokens\n↓ 3.5k tokens', { _tokens: 3500, _tokensOut: 3500 }],
    ['codex commas', { vendor: 'codex' }, 'tokens used: 12,345', { _tokens: 12345 }],
    ['codex context', { vendor: 'codex' }, 'context: 40k', { _tokens: 40000 }],
    ['opencode', { vendor: 'opencode' }, '7.5k tok', { _tokens: 7500 }],
    ['a vendor without patterns', { vendor: 'cursor' }, '9k tokens', {}],
    ['grok credits', { vendor: 'grok' }, 'Credits used: 12.5%\nPay as you go: disabled', { _usagePercent: 12.5, _usagePaygo: 'disabled', _tokensSource: 'usage' }],
  ];
  for (const [what, c, raw, want] of cases) assert.deepEqual(readTokens(c, raw), want, what);
  const kept = 'x'.repeat(OUTPUT_KEEP);
  assert.equal(appendOutput(kept, 'yz').length, OUTPUT_KEEP);
  assert.ok(appendOutput(kept, 'yz').endsWith('yz'));
});

test('the cost', () => {
  const cases = [
    ['codex with cached input on built-in prices', { vendor: 'codex', model: 'gpt-5.4', _tokensIn: 1000000, _tokensCached: 800000, _tokensOut: 10000 }, null, 0.45],
    ['claude with only a total', { vendor: 'claude', model: 'claude-sonnet-4-5', _tokens: 100000 }, null, 0.6],
    ['claude cache prices by model', { vendor: 'claude', model: 'claude-opus-4-7', _tokensIn: 1000, _tokensOut: 1000, _tokensCacheRead: 1000000, _tokensCacheWrite: 0 }, null, (15000 + 75000 + 1.5e6) / 1e6],
    ['the loaded model entry wins', { vendor: 'codex', model: 'gpt-5.4', _tokensIn: 1000000, _tokensOut: 0 }, { input: 2, output: 8 }, 2],
    ['free model', { vendor: 'opencode', model: 'x:free', _tokens: 5000 }, { input: 0, output: 0 }, 0],
    ['other codex ids', { vendor: 'codex', model: 'my-model', _tokensIn: 1000000, _tokensOut: 0, _tokensCached: 1000000 }, null, 0.75],
    ['no price known', { vendor: 'cursor', model: 'auto', _tokens: 1000 }, null, null],
    ['nothing counted', { vendor: 'claude', model: 'opus' }, null, null],
  ];
  for (const [what, c, entry, want] of cases) {
    const got = computeContestantCost(c, entry);
    if (want === null) assert.equal(got, null, what); else assert.ok(Math.abs(got - want) < 1e-9, `${what}: ${got}`);
  }
  assert.deepEqual([0, 0.004, 0.45, 12.345, -1, NaN, null].map(costText), ['$0', '$0.0040', '$0.450', '$12.35', '—', '—', '—']);
  assert.deepEqual([999, 1200, 3400000, undefined].map(tokenText), ['999', '1.2k', '3.4M', '—']);
});

test('failure patterns: the first that matches the tail, in table order', () => {
  const cases = [
    ['{"error_type": "rate_limit"}', 'Rate limited (provider)', true],
    ['Provider returned error 500', 'Provider error', true],
    ['Error: request unauthorized', 'Auth error', false],
    ['HTTP 503 Service Unavailable', 'Upstream error — safe to retry', false],
    ['socket hang up', 'Transport error — safe to retry', false],
    ['run /mcp again', 'MCP re-auth (/mcp)', false],
    ['Run /MCP again', null, false],
    ['all good', null, false],
  ];
  for (const [text, reason, immediate] of cases) {
    const hit = failureOf(`output...\n${text}\n`);
    assert.equal(hit ? hit.reason : null, reason, text);
    if (hit) assert.equal(Boolean(hit.immediate), immediate, text);
  }
  assert.equal(failureOf(`rate_limit_exceeded${'x'.repeat(5000)}`), null, 'only the last 4,096 characters count');
  assert.deepEqual(['Rate limited', 'quota gone', 'Provider error', 'Network error', 'Transport error', 'Upstream error', 'Auth error'].map(routerReason),
    ['rate_limit', 'quota_exceeded', 'provider_error', 'network_error', 'network_error', 'network_error', 'unknown']);
});

test('stall verdicts on a given clock', () => {
  const T0 = 1_000_000;
  const s = 1000;
  const base = { promptInjectedAt: T0, _retryCount: 0 };
  const cases = [
    ['busy and quiet for 20 s', { ...base, _lastOutputAt: T0 + 10 * s, _raw: 'working' }, 30 * s, null],
    ['an immediate rate limit stalls at once and retries in 8 s', { ...base, _lastOutputAt: T0 + 1 * s, _raw: 'rate_limit_exceeded' }, 2 * s,
      { reason: 'Rate limited (provider)', report: 'rate_limit', retryInMs: 8000 }],
    ['a second immediate stall is not retried', { ...base, _retryCount: 1, _lastOutputAt: T0 + 1 * s, _raw: 'Provider returned error' }, 2 * s,
      { reason: 'Provider error', report: 'provider_error' }],
    ['30 s after an auth error: nothing', { ...base, _lastOutputAt: T0, _raw: 'Error: unauthorized' }, 30 * s, null],
    ['59 s after an auth error: nothing', { ...base, _lastOutputAt: T0, _raw: 'Error: unauthorized' }, 59 * s, null],
    ['60 s after an auth error: stalled, not retryable', { ...base, _lastOutputAt: T0, _raw: 'Error: unauthorized' }, 60 * s, { reason: 'Auth error' }],
    ['60 s after a network error: retry in 1.5 s', { ...base, _lastOutputAt: T0, _raw: 'Network connection lost' }, 60 * s,
      { reason: 'Network error — safe to retry', retryInMs: 1500 }],
    ['silent 179 s', { ...base, _raw: '' }, 179 * s, null],
    ['silent 180 s', { ...base, _raw: '' }, 180 * s, { reason: 'no output for 180s' }],
    ['a tab that never came counts from the run start', { _raw: '' }, 181 * s, { reason: 'no output for 181s' }],
    ['the 20-minute cap even while output flows', { ...base, _lastOutputAt: T0 + 1200 * s - 1, _raw: 'working' }, 1200 * s,
      { reason: 'runaway — exceeded 20-min hard cap', close: true }],
    ['done is never checked', { ...base, doneAt: T0 + 5, _raw: '' }, 500 * s, null],
    ['stalled is never checked again', { ...base, _stalled: 'x', _raw: '' }, 500 * s, null],
  ];
  for (const [what, c, at, want] of cases) assert.deepEqual(stallVerdict(c, { now: T0 + at, runStart: T0 }), want, what);
});

test('auto-answers: per vendor, at most 5 times a rule and never twice within a second', () => {
  const state = {};
  const screen = 'Do you want to allow this tool?';
  const times = [0, 500, 1000, 2000, 3000, 4000, 5000, 6000];
  const answered = times.filter((at) => blockerAnswer('claude', screen, state, at));
  assert.deepEqual(answered, [0, 1000, 2000, 3000, 4000]);
  assert.equal(blockerAnswer('claude', screen, {}, 0).answer, 'y\r');
  assert.equal(blockerAnswer('codex', screen, {}, 0), null, 'codex has no rules');
  assert.equal(blockerAnswer('opencode', '\x1b[1mSelect a\x1b[0m model', {}, 0).id, 'model-picker', 'read with escape sequences removed');
  assert.equal(blockerAnswer('opencode', `Select a model${'x'.repeat(3000)}`, {}, 0), null, 'only the last 3,000 characters count');
});

test('metric texts, the sub-line and the blind panel', () => {
  const start = 10000;
  assert.equal(subLine({ effort: 'high', promptInjectedAt: 12500 }, start, t), 'high effort · ttft 2.5 · running');
  assert.equal(subLine({ doneAt: 40000 }, start, t), 'ttft — · finished 30.0s');
  assert.deepEqual(timeMetric({ doneAt: 15000 }, { runStart: start, now: 99999 }), { text: '✓ 5.0s', tone: 'done' });
  assert.deepEqual(timeMetric({ _stalled: 'x' }, { runStart: start, now: 17250 }), { text: '⚠ 7.3s', tone: 'stalled' });
  assert.deepEqual(timeMetric({}, { runStart: start, completedAt: 12000, now: 99999 }), { text: '2.0s', tone: '' });
  assert.deepEqual([tokensMetric({ _tokens: 12345 }), tokensMetric({ _usagePercent: 12.5 }), tokensMetric({})], ['12,345', '12.5% credits', '—']);
  assert.deepEqual([costMetric({ _cost: 0.5 }), costMetric({ _usagePaygo: 'disabled' }), costMetric({})], ['$0.500', 'paygo off', '—']);
  assert.deepEqual([tokenTag({ _tokensSource: 'jsonl' }), tokenTag({ _tokensSource: 'transcript-estimate' }), tokenTag({ _tokens: 3 }), tokenTag({})], [' exact', ' est', ' live', '']);
  const stages = [
    [{}, 'starting shell', 6, 'booting', 'tokens hidden'],
    [{ launchedAt: 1 }, 'cli booting', 12, 'booting', 'tokens hidden'],
    [{ launchedAt: 1, promptInjectedAt: 2 }, 'task injected', 24, 'running', 'tokens hidden'],
    [{ launchedAt: 1, promptInjectedAt: 2, _tokens: 990 }, 'agent working', 36 + 3 * 18, 'running', '990 tok'],
    [{ launchedAt: 1, promptInjectedAt: 2, _tokens: 1e12 }, 'agent working', 92, 'running', `${1e12} tok`],
    [{ doneAt: 3, _tokens: 5 }, 'artifact delivered', 100, 'delivered', '5 tok'],
  ];
  for (const [c, stage, percent, status, tokens] of stages) {
    const b = blindStage(c, t);
    assert.deepEqual([b.stage, b.status, b.tokens], [stage, status, tokens]);
    assert.ok(Math.abs(b.percent - percent) < 1e-9, `${stage}: ${b.percent}`);
  }
});

test('artifact kinds and code languages', () => {
  const kinds = [
    [{ name: 'index.htm' }, 'html'], [{ name: 'x.bin', mime: 'text/html' }, 'html'], [{ name: 'chart.svg' }, 'svg'],
    [{ name: 'shot.PNG' }, 'image'], [{ name: 'x', mime: 'image/webp' }, 'image'], [{ name: 'notes.md' }, 'md'],
    [{ name: 'x', mime: 'text/markdown' }, 'md'], [{ name: 'data.csv' }, 'file'],
  ];
  for (const [a, kind] of kinds) assert.equal(artifactKind(a), kind, JSON.stringify(a));
  assert.deepEqual(['a.html', 'a.svg', 'a.md', 'a.js', 'a.ts', 'a.py', 'a.json', 'a.css', 'a.rs', 'noext'].map(codeLanguage),
    ['html', 'xml', 'markdown', 'javascript', 'typescript', 'python', 'json', 'css', 'plaintext', 'plaintext']);
});

test('the line diff', () => {
  const show = (d) => d.rows.map((r) => r.text);
  assert.deepEqual(show(lineDiff('a\nb\nc', 'a\nx\nc')), [' a', '+ x', '- b', ' c']);
  assert.deepEqual(show(lineDiff('a\nb\nc\nd', 'a\nc\nd\ne')), [' a', '- b', ' c', ' d', '+ e']);
  assert.deepEqual(show(lineDiff('a', 'b')), ['+ b', '- a'], 'ties go to the first text, walking back from the ends');
  assert.deepEqual(show(lineDiff('a\nb', 'a')), [' a', '- b']);
  assert.deepEqual(show(lineDiff('', 'x\ny')), ['+ x', '+ y', '- ']);
  assert.deepEqual(lineDiff(Array(801).fill('l').join('\n'), Array(10).fill('l').join('\n')), { skipped: 'diff skipped — file > 800 lines (801 vs 10)' });
  assert.equal(lineDiff(Array(800).fill('l').join('\n'), 'l').rows.length, 800, '800 lines are diffed');
  assert.deepEqual(lineDiff('<b>', '<i>').rows.map((r) => r.cls), ['d-add', 'd-del']);
});

test('the folder trust question is answered only for Claude in the empty folder made for it', () => {
  const cases = [
    ['claude, blank workspace', { vendor: 'claude', cwd: '/w/A', workspace: { source: 'blank' } }, true],
    ['claude, folder without a record', { vendor: 'claude', cwd: '/w/A' }, true],
    ['claude, a copy of the user\'s code', { vendor: 'claude', cwd: '/w/A', workspace: { source: 'local' } }, false],
    ['claude, a clone', { vendor: 'claude', cwd: '/w/A', workspace: { source: 'git' } }, false],
    ['claude without a folder of ours', { vendor: 'claude' }, false],
    ['codex', { vendor: 'codex', cwd: '/w/A' }, false],
  ];
  for (const [what, c, want] of cases) assert.equal(answersFolderTrust(c), want, what);
  assert.deepEqual(trustOption({ options: [{ n: 1, label: 'No, exit' }, { n: 2, label: 'Yes, I trust this folder' }] }), { n: 2, label: 'Yes, I trust this folder' });
  assert.equal(trustOption({ options: [{ n: 1, label: 'Yes' }] }), null);
  assert.equal(trustOption(null), null);
});

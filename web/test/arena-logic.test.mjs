// The arena's page rules: quick compare, the model lists from the sidecar,
// the picker's capabilities, chips and search over a fixture catalogue, the
// leaderboard's formats, and a run's aliases, grid, order and votes.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  ARENA_VENDORS, ARENA_MODES, ARENA_PRESETS, matchQuickCompare, splitQuickCompare, applyModelsReply, capabilities, modelChips,
  pickerShows, pickerGroups, moveFocus, formatContext, placeLabel, passColor, passText, modelCell, formatTime, formatCost,
  leaderboardQuery, workspaceSource, blindAliases, gridSize, identityCard, tileTitle, resultsOrder, voteBody, ttftText,
  homeTilde, modeRow, addedRow, defaultLists, arenaId,
} from '../src/arena/logic.js';

const t = (key, english, vars) => english.replace(/\{(\w+)\}/g, (m, k) => (vars && k in vars ? vars[k] : m));

test('the vendors, modes and presets', () => {
  assert.deepEqual(ARENA_VENDORS.map((v) => v.key), ['claude', 'codex', 'gemini', 'grok', 'cursor', 'opencode', 'ollama']);
  assert.deepEqual(ARENA_VENDORS.map((v) => v.color), ['#d97757', '#10a37f', '#4285f4', '#d1d5db', '#111827', '#ff6b35', '#6b7280']);
  assert.ok(ARENA_VENDORS.every((v) => v.models.length > 0));
  assert.deepEqual(ARENA_MODES.map((m) => [m.mode, m.count]), [['battle', 4], ['sxs', 2], ['trio', 3], ['solo', 1]]);
  assert.equal(ARENA_PRESETS.length, 9);
  const lists = defaultLists();
  assert.deepEqual([0, 1, 2, 3].map((i) => modeRow(i, lists).vendor), ['claude', 'codex', 'gemini', 'cursor']);
  assert.deepEqual([4, 7, 13].map((i) => addedRow(i, lists).vendor), ['cursor', 'claude', 'ollama']);
  assert.equal(addedRow(0, lists).effort, 'high');
  assert.equal(arenaId(1700000000000), `arena-${(1700000000000).toString(36)}`);
});

test('quick compare: separators, scoring and refusals', () => {
  const lists = {
    claude: ['claude-opus-4-7', 'claude-opus-4-6', 'claude-sonnet-4-6'],
    codex: ['gpt-5.4', 'gpt-5.3-codex', 'gpt-5', 'o3'],
    gemini: ['gemini-3.1-pro-preview', 'gemini-2.5-pro'],
    cursor: ['composer-2.5', 'claude-opus-4-7-thinking-high'],
    opencode: ['anthropic/claude-opus-4-7', 'openai/gpt-5.4'],
  };
  const entries = { codex: [{ id: 'gpt-5.4' }, { id: 'gpt-5.4-mini' }] };
  // [input, parts]
  const splits = [
    ['opus 4.7 vs gpt-5.4', ['opus 4.7', 'gpt-5.4']], ['a VS b', ['a', 'b']], ['a v b v. c', ['a', 'b', 'c']],
    ['a → b -> c', ['a', 'b', 'c']], ['a|b | c', ['a', 'b', 'c']], ['vsx vs', ['vsx vs']], ['  | a ||', ['a']],
  ];
  for (const [input, parts] of splits) assert.deepEqual(splitQuickCompare(input), parts, input);
  // [input, mode or null, [vendor, model]... or unmatched]
  const cases = [
    ['opus 4.7 vs gpt-5.4', 'sxs', [['claude', 'claude-opus-4-7'], ['codex', 'gpt-5.4']]],
    ['claude vs codex', 'sxs', [['claude', 'claude-opus-4-7'], ['codex', 'gpt-5.3-codex']]],
    ['sonnet', 'solo', [['claude', 'claude-sonnet-4-6']]],
    ['opus | gpt5 | gemini pro', 'trio', [['claude', 'claude-opus-4-7'], ['codex', 'gpt-5'], ['gemini', 'gemini-2.5-pro']]],
    // every word in the id; the whole part wins over the words alone
    ['opus 4 7 thinking', 'solo', [['cursor', 'claude-opus-4-7-thinking-high']]],
    ['opus47', 'solo', [['claude', 'claude-opus-4-7']]],
    // the shorter id wins among equals; among equal lengths the first listed
    ['gpt 5', 'solo', [['codex', 'gpt-5']]],
    ['opus 4', 'solo', [['claude', 'claude-opus-4-7']]],
    // loaded entries after the lists
    ['mini', 'solo', [['codex', 'gpt-5.4-mini']]],
    ['opus | sonnet | gpt-5.4 | o3 | composer', 'battle', [['claude', 'claude-opus-4-7'], ['claude', 'claude-sonnet-4-6'], ['codex', 'gpt-5.4'], ['codex', 'o3']]],
    ['opus vs zzz', null, ['zzz']],
    ['yyy | zzz', null, ['yyy', 'zzz']],
    ['', null, []],
  ];
  for (const [input, mode, want] of cases) {
    const r = matchQuickCompare(input, { lists, entries });
    if (mode === null) {
      assert.deepEqual(r, { ok: false, unmatched: want }, input);
    } else {
      assert.equal(r.mode, mode, input);
      assert.deepEqual(r.matches.map((m) => [m.vendor, m.model]), want, input);
    }
  }
  const byDefault = matchQuickCompare('opus 4.7 vs gpt-5.4');
  assert.deepEqual(byDefault.matches.map((m) => m.model), ['claude-opus-4-7', 'gpt-5.4'], 'the default lists before loading');
});

test('the sidecar lists: image and speech models out, the default first, failures change nothing', () => {
  const base = defaultLists();
  const reply = {
    ok: true,
    vendors: {
      gemini: { models: [{ id: 'gemini-3-pro-image-preview' }, { id: 'gemini-2.5-pro' }, { id: 'gemini-2.5-flash-tts-preview' }, { id: 'gemini-3-flash' }], default: 'gemini-3-flash' },
      claude: { models: [], default: 'x' },
      nobody: { models: [{ id: 'n' }] },
    },
  };
  const r = applyModelsReply(reply, base, {});
  assert.deepEqual(r.lists.gemini, ['gemini-3-flash', 'gemini-2.5-pro']);
  assert.deepEqual(r.lists.claude, base.claude, 'an empty list keeps the old one');
  assert.deepEqual(r.changed, ['gemini']);
  assert.ok(!('nobody' in r.lists));
  for (const bad of [null, { ok: false }, { ok: true }]) assert.deepEqual(applyModelsReply(bad, base, {}).lists, base);
});

// A fixture catalogue as the sidecar gives it.
const CATALOGUE = [
  { vendor: 'claude', id: 'claude-opus-4-7', label: 'Anthropic: Claude Opus 4.7', cost: { input: 15, output: 75 }, context: 1000000, reasoning: true, tools: true, modalities: { input: ['text', 'image'] } },
  { vendor: 'codex', id: 'gpt-5.4', label: 'OpenAI: GPT-5.4', cost: { input: 1.25, output: 10 }, context: 400000, reasoning: true, tools: true, modalities: { input: ['text'] } },
  { vendor: 'opencode', id: 'z-ai/glm-5.1:free', label: 'GLM 5.1', cost: { input: 0, output: 0 }, context: 128000, tools: true },
  { vendor: 'ollama', id: 'qwen3:8b', label: 'qwen3:8b', tier: 'local', cost: { input: 0, output: 0 }, context: 32768, multimodal: false },
  { vendor: 'gemini', id: 'gemini-2.5-pro', label: 'Gemini 2.5 Pro', context: 12000000, multimodal: true, tier: 'pro' },
  { vendor: 'cursor', id: 'auto' },
];

test('the picker: capabilities and chips over the fixture catalogue', () => {
  // [id, capabilities, chips]
  const cases = [
    ['claude-opus-4-7', ['reasoning', 'tools', 'multimodal', 'long_context'], ['1.0M ctx', '$15.00 / $75.00/M', '🧠', '🛠', '📷']],
    ['gpt-5.4', ['reasoning', 'tools', 'long_context'], ['400k ctx', '$1.25 / $10.00/M', '🧠', '🛠']],
    ['z-ai/glm-5.1:free', ['free', 'tools'], ['🆓 FREE', '128k ctx', '🛠']],
    ['qwen3:8b', ['free'], ['🆓 FREE', '33k ctx']],
    ['gemini-2.5-pro', ['multimodal', 'long_context'], ['pro', '12M ctx', '📷']],
    ['auto', [], []],
  ];
  for (const [id, caps, chips] of cases) {
    const e = CATALOGUE.find((x) => x.id === id);
    assert.deepEqual([...capabilities(e)].sort(), [...caps].sort(), id);
    assert.deepEqual(modelChips(e), chips, id);
  }
  assert.deepEqual([999, 1000, 199999, 1500000, 9999999, 10000000].map(formatContext), ['999', '1k', '200k', '1.5M', '10.0M', '10M']);
});

test('the picker: search words and filters over the fixture catalogue', () => {
  const items = CATALOGUE.map((e) => ({ ...e, caps: capabilities(e) }));
  const shown = (q, f) => items.filter((i) => pickerShows(i, q, f)).map((i) => i.id);
  // [query, filter, ids shown]
  const cases = [
    ['', 'all', CATALOGUE.map((e) => e.id)],
    ['opus', 'all', ['claude-opus-4-7']],
    ['ANTHROPIC opus', 'all', ['claude-opus-4-7']],
    ['codex', 'all', ['gpt-5.4']],
    ['opus gpt', 'all', []],
    ['', 'free', ['z-ai/glm-5.1:free', 'qwen3:8b']],
    ['', 'reasoning', ['claude-opus-4-7', 'gpt-5.4']],
    ['', 'tools', ['claude-opus-4-7', 'gpt-5.4', 'z-ai/glm-5.1:free']],
    ['', 'multimodal', ['claude-opus-4-7', 'gemini-2.5-pro']],
    ['', 'long_context', ['claude-opus-4-7', 'gpt-5.4', 'gemini-2.5-pro']],
    ['glm', 'reasoning', []],
  ];
  for (const [q, f, want] of cases) assert.deepEqual(shown(q, f), want, `${q}/${f}`);
  assert.deepEqual(pickerGroups('opencode', ['anthropic/a', 'openai/b', 'anthropic/c', 'plain'], 'OpenCode'),
    [{ name: 'anthropic', ids: ['anthropic/a', 'anthropic/c'] }, { name: 'openai', ids: ['openai/b'] }, { name: 'OpenCode', ids: ['plain'] }]);
  assert.deepEqual(pickerGroups('claude', ['x/y'], 'Claude'), [{ name: 'Claude', ids: ['x/y'] }]);
  // [visible count, from, step, to]
  for (const [n, from, step, to] of [[3, 2, 1, 0], [3, 0, -1, 2], [3, -1, 1, 0], [3, -1, -1, 2], [0, 0, 1, -1], [1, 0, 1, 0]]) {
    assert.equal(moveFocus(Array(n).fill(0), from, step), to, `${n} ${from} ${step}`);
  }
});

test('the leaderboard formats', () => {
  assert.deepEqual([0, 1, 2, 3, 9].map(placeLabel), ['🥇', '🥈', '🥉', '4.', '10.']);
  assert.deepEqual([1, 0.8, 0.79, 0.5, 0.49, 0].map(passColor), ['#22c55e', '#22c55e', '#eab308', '#eab308', '#ef4444', '#ef4444']);
  assert.equal(passText({ passRate: 2 / 3, passes: 2, battles: 3 }), '67% (2/3)');
  assert.deepEqual([{ model: 'm', effort: 'high' }, { model: '', vendor: 'codex', effort: '' }].map(modelCell), ['m@high', 'codex']);
  // [ms, text]
  const times = [[0, '0.0s'], [1234, '1.2s'], [59999, '60.0s'], [60000, '1m 0s'], [61000, '1m 1s'], [119600, '2m 0s'], [3725000, '62m 5s'], [null, '—'], [undefined, '—']];
  for (const [ms, text] of times) assert.equal(formatTime(ms), text, String(ms));
  const costs = [[0, '$0.0000'], [0.00123, '$0.0012'], [0.0099, '$0.0099'], [0.01, '$0.01'], [1.234, '$1.23'], [null, '—']];
  for (const [c, text] of costs) assert.equal(formatCost(c), text, String(c));
  // [sort, scope, prompt, query]
  const queries = [
    ['', 'all', 'x', '/api/arena/leaderboard?sortBy=balanced'],
    ['speed', 'this', '  ', '/api/arena/leaderboard?sortBy=speed'],
    ['cost', 'this', ' fox & co ', '/api/arena/leaderboard?sortBy=cost&prompt=fox+%26+co'],
  ];
  for (const [sort, scope, prompt, q] of queries) assert.equal(leaderboardQuery(sort, scope, prompt), q);
});

test('a run: sources, aliases, grid, identities, results order and votes', () => {
  const sources = [
    ['https://github.com/a/b', { type: 'github', value: 'https://github.com/a/b' }], ['http://h/x', { type: 'github', value: 'http://h/x' }],
    ['git@github.com:a/b.git', { type: 'github', value: 'git@github.com:a/b.git' }], [' ~/code/app ', { type: 'local', value: '~/code/app' }],
    ['   ', { type: 'blank' }], [undefined, { type: 'blank' }],
  ];
  for (const [text, want] of sources) assert.deepEqual(workspaceSource(text), want, String(text));
  let seed = 7;
  const rand = () => { seed = (seed * 16807) % 2147483647; return (seed - 1) / 2147483646; };
  for (let n = 1; n <= 6; n += 1) assert.deepEqual([...blindAliases(n, rand)].sort(), Array.from({ length: n }, (_, i) => i + 1));
  assert.deepEqual([1, 2, 3, 4, 5, 6].map((n) => gridSize(n)), [
    { cols: 1, rows: 1 }, { cols: 2, rows: 1 }, { cols: 3, rows: 1 }, { cols: 2, rows: 2 }, { cols: 2, rows: 2 }, { cols: 2, rows: 2 }]);

  const c = { letter: 'B', vendor: 'codex', model: 'gpt-5.4', effort: 'high', blindAlias: 2 };
  assert.deepEqual(identityCard(c, true, t), { badge: 'B', color: '#10a37f', title: 'Codex', subtitle: 'gpt-5.4 · high' });
  assert.deepEqual(identityCard(c, false, t), { badge: '?', color: '#6b7280', title: 'Anonymous 2', subtitle: 'identity hidden until reveal' });
  assert.equal(tileTitle({ ...c, effort: '' }, true, t), 'Codex · gpt-5.4');
  assert.equal(tileTitle(c, false, t), 'Agent B');

  const list = [
    { letter: 'A', score: 7 }, { letter: 'B', score: 5, winner: true }, { letter: 'C', score: 9 }, { letter: 'D', score: 7 },
  ];
  assert.deepEqual(resultsOrder(list).map((x) => x.letter), ['B', 'C', 'A', 'D']);

  const started = 1000;
  const full = { ...c, score: 8, thumbs: 'up', notes: 'n', winner: true, firstByteAt: 2500, doneAt: 11000, _cost: 0.02 };
  assert.deepEqual(voteBody(full, started), {
    letter: 'B', vendor: 'codex', model: 'gpt-5.4', effort: 'high', score: 8, thumbs: 'up', notes: 'n', winner: true, ttft_ms: 1500, done_ms: 10000, cost: 0.02,
  });
  const bare = voteBody({ ...c, score: 5 }, started);
  assert.deepEqual([bare.thumbs, bare.notes, bare.winner, bare.ttft_ms, bare.done_ms, bare.cost], [null, '', false, null, null, null]);
  assert.equal(ttftText(full, started), 'ttft 1.5s');
  assert.equal(ttftText(c, started), 'ttft —');
  assert.deepEqual([['/home/u/x', '/home/u'], ['/home/u', '/home/u'], ['/home/user2/x', '/home/u'], ['/tmp/x', '']].map(([p, h]) => homeTilde(p, h)),
    ['~/x', '~', '/home/user2/x', '/tmp/x']);
});

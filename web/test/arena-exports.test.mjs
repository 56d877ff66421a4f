// The arena's exports without a browser: captions and names, the social
// picture's timeline and layout, the reveal's scenes, manifest and
// helpers, and the choices of the exports (file names, capture sizes,
// recorder types).
import test from 'node:test';
import assert from 'node:assert/strict';
import { prettyModelName, workspaceLabel, buildShareCaption, shareText, artifactOf, artifactKind, winnerOf, safeId, PLATFORMS } from '../src/arena/share.js';
import { socialTotal, blindShown, isVsPhase, isFinishPhase, socialLayout, wrapLines, rowIdentity } from '../src/arena/social.js';
import {
  revealScenes, revealTotal, sceneAt, ease, easeOut, revealOrder, secsText, tokText, buildManifest, revealFormat, revealTemplate, TEMPLATES, recorderType,
} from '../src/arena/reveal-video.js';
import { captureSize, screenshotName, pickVideoType, VIDEO_TYPES } from '../src/arena/exports.js';

const SETTINGS = { site: 'https://example.test', uploads: {} };

test('pretty model names', () => {
  // [vendor, model, name]
  const cases = [
    ['claude', 'claude-opus-4-7', 'Claude Opus 4.7'],
    ['claude', 'anthropic/claude-sonnet-4-5-20250929', 'Claude Sonnet 4.5-20250929'],
    ['claude', 'CLAUDE-HAIKU-4-5', 'Claude Haiku 4.5'],
    ['codex', 'gpt-5.4', 'GPT-5.4'],
    ['codex', 'o3', 'o3'],
    ['gemini', 'gemini-3-pro-preview', 'Gemini 3 pro preview'],
    ['gemini', 'gemini-2.5-flash', 'Gemini 2.5 flash'],
    ['opencode', 'openrouter/minimax-m2', 'MiniMax m2'],
    ['opencode', 'glm-4.6', 'GLM 4.6'],
    ['opencode', 'qwen3-coder-plus', 'Qwen3 coder plus'],
    ['cursor', '', 'Cursor'],
    ['codex', null, 'Codex'],
  ];
  for (const [vendor, model, name] of cases) assert.equal(prettyModelName(vendor, model), name, `${vendor} ${model}`);
});

test('the starting point\'s label and kind', () => {
  // [source, kind, label]
  const cases = [
    ['', 'scratch', ''],
    ['   ', 'scratch', ''],
    ['git@host:team/app.git', 'git', 'team/app'],
    ['https://github.com/acme/tools/widget.git', 'github', 'tools/widget'],
    ['https://github.com/acme/widget/', 'github', 'acme/widget'],
    ['git://example.org/repo', 'git', 'repo'],
    ['/srv/x/repo.git', 'git', 'x/repo'],
    ['/home/me/projects/shop', 'local', 'shop'],
    ['C:\\work\\billing', 'local', 'billing'],
    ['~/code/api/', 'local', 'api'],
  ];
  for (const [source, kind, label] of cases) assert.deepEqual(workspaceLabel(source), { kind, label }, source);
});

const A = { letter: 'A', vendor: 'claude', model: 'claude-opus-4-7', score: 9, winner: true, doneAt: 1000 + 95400 };
const B = { letter: 'B', vendor: 'codex', model: 'gpt-5.4', score: 7, winner: false, doneAt: 1000 + 120000 };

test('captions per platform and starting point', () => {
  const scratch = { contestants: [A, B], prompt: '  Build   a\n todo app ', startedAt: 1000, workspaceSource: '' };
  assert.equal(buildShareCaption(scratch, '', 'x', SETTINGS),
    'Claude Opus 4.7 vs GPT-5.4 building from scratch.\nSame prompt, different agents. Winner shipped in 95s.\nhttps://example.test');
  const repo = { ...scratch, workspaceSource: 'git@host:team/app.git', contestants: [A, B, { letter: 'C', vendor: 'gemini', model: 'gemini-2.5-pro' }] };
  assert.equal(buildShareCaption(repo, '', 'x', SETTINGS).split('\n')[0], 'Claude Opus 4.7 vs GPT-5.4 on a real open team/app issue.');
  const local = { ...scratch, workspaceSource: '/home/me/shop', contestants: [A, { ...B, winner: false }] };
  assert.match(buildShareCaption(local, '', 'x', SETTINGS), /^Claude Opus 4.7 vs GPT-5.4 on a real shop codebase\.\nSame repo, same prompt, different agents\. Winner shipped in 95s\./);
  const noTime = { ...scratch, contestants: [{ ...A, doneAt: null }, B] };
  assert.match(buildShareCaption(noTime, '', 'x', SETTINGS), /Same prompt, different agents\. Winner: Claude Opus 4\.7\./);
  const solo = { ...scratch, contestants: [{ ...A, winner: false }] };
  assert.equal(buildShareCaption(solo, '', 'x', SETTINGS), 'Claude Opus 4.7 building from scratch.\nSame prompt, different agents.\nhttps://example.test');

  const tiktok = PLATFORMS.find((p) => p.key === 'tiktok');
  assert.equal(buildShareCaption(scratch, tiktok.hashtags, 'tiktok', SETTINGS), [
    'Claude Opus 4.7 vs GPT-5.4', 'task: Build a todo app', '🏆 Claude Opus 4.7 shipped in 95s',
    'built in Quenkdesk — the multi-agent AI terminal.', 'https://example.test', '#AI #Claude #Codex #Gemini #CodingBattle #QuenkArena',
  ].join('\n'));
  const long = { ...repo, prompt: 'x'.repeat(300), contestants: [{ ...A, winner: false }, B] };
  const lines = buildShareCaption(long, '#h', 'youtube', SETTINGS).split('\n');
  assert.equal(lines[0], 'Claude Opus 4.7 vs GPT-5.4 · real team/app issue');
  assert.equal(lines[1], `task: ${'x'.repeat(120)}`);
  assert.ok(!lines.some((l) => l.startsWith('🏆')), 'no winner line without a winner');
  assert.equal(buildShareCaption({ ...scratch, prompt: '' }, '', 'instagram', SETTINGS).split('\n').length, 4, 'empty lines are dropped');
  assert.equal(shareText({ contestants: [A, B], prompt: 'p'.repeat(80) }), `claude claude-opus-4-7 vs codex gpt-5.4 — ${'p'.repeat(60)}`);
});

test('a contestant\'s artifact, whatever its record holds', () => {
  // [record, artifact, kind]
  const cases = [
    [{}, null, 'other'],
    [{ artifactUrl: '/a/index.html' }, { url: '/a/index.html', name: '', mime: '' }, 'html'],
    [{ artifact: { url: '/a/x', name: 'chart.svg', mime: '' } }, { url: '/a/x', name: 'chart.svg', mime: '' }, 'svg'],
    [{ artifact: { url: '/a/x', mime: 'image/png' } }, { url: '/a/x', name: '', mime: 'image/png' }, 'image'],
    [{ artifact: { url: '/a/notes.md', name: 'notes.md' } }, { url: '/a/notes.md', name: 'notes.md', mime: '' }, 'other'],
    [{ artifact: { url: 42 } }, null, 'other'],
  ];
  for (const [c, art, kind] of cases) {
    assert.deepEqual(artifactOf(c), art, JSON.stringify(c));
    assert.equal(artifactKind(artifactOf(c)), kind, JSON.stringify(c));
  }
  assert.equal(winnerOf([{ letter: 'A' }, { letter: 'B', winner: true }]).letter, 'B');
  assert.equal(winnerOf([{ letter: 'A' }, { letter: 'B' }]).letter, 'A');
  assert.equal(winnerOf([]), null);
  // [id, file part]
  for (const [id, part] of [['arena-abc1', 'arena-abc1'], ['../../etc/passwd', 'etcpasswd'], ['', 'arena'], [null, 'arena']]) assert.equal(safeId(id), part);
});

test('the social timeline: VS phase, blind identities one by one, finish', () => {
  assert.equal(socialTotal(2), 3300 + 2000 + 1800);
  // [t ms, n, shown in blind mode]
  const cases = [[0, 2, 0], [3299, 2, 0], [3300, 2, 1], [4299, 2, 1], [4300, 2, 2], [9000, 2, 2], [3300, 4, 1], [6300, 4, 4], [-10, 3, 0]];
  for (const [t, n, shown] of cases) assert.equal(blindShown(t, n), shown, `${t} ${n}`);
  // [t, n, vs, finish]
  for (const [t, n, vs, finish] of [[0, 2, true, false], [1799, 2, true, false], [1800, 2, false, false], [5299, 2, false, false], [5300, 2, false, true]]) {
    assert.equal(isVsPhase(t), vs, `vs ${t}`);
    assert.equal(isFinishPhase(t, n), finish, `finish ${t}`);
  }
});

test('the social layout: margins, rows never under 110 px, rows inside the picture', () => {
  for (const n of [1, 2, 4, 6]) {
    const L = socialLayout(1080, 1920, n, 81);
    assert.equal(L.b, 64);
    assert.equal(L.grid, 60);
    assert.ok(L.rowH >= 110, `${n}: ${L.rowH}`);
    assert.ok(L.rowY(n - 1) + L.rowH <= 1920, `${n} rows fit`);
    assert.equal(L.rowY(1) - L.rowY(0), L.rowH + L.gap);
  }
  assert.equal(socialLayout(1080, 1920, 6, 81).rowH, Math.max(110, Math.floor((1920 - 0.9 * 64 - (64 + 81 + 140) - 129 - 23 * 5) / 6)));
  const tiny = socialLayout(1080, 1080, 6, 81);
  assert.equal(tiny.rowH, 110, 'a crowded picture keeps rows at 110 px');
  assert.equal(socialLayout(1080, 1920, 1, 81).promptY(2), 64 + 81 + 70 + 2 * 32);
});

test('the prompt wraps into at most four lines, the last one taking the rest', () => {
  const measure = (s) => s.length * 10;
  // [text, width, lines]
  const cases = [
    ['one two three', 1000, ['one two three']],
    ['aaa bbb ccc ddd', 70, ['aaa bbb', 'ccc ddd']],
    ['a1 b2 c3 d4 e5 f6', 20, ['a1', 'b2', 'c3', 'd4 e5 f6…']],
    ['a1 b2 c3 d4', 20, ['a1', 'b2', 'c3', 'd4']],
    ['a1 b2 c3 d4 e5', 50, ['a1 b2', 'c3 d4', 'e5']],
    ['', 100, []],
  ];
  for (const [text, width, lines] of cases) assert.deepEqual(wrapLines(text, width, measure), lines, text);
  assert.deepEqual(rowIdentity({ letter: 'B', vendor: 'codex', model: 'gpt-5.4', effort: 'high' }, { hidden: false }),
    { badge: 'B', color: '#10a37f', name: 'codex', subtitle: 'gpt-5.4 · high' });
  assert.deepEqual(rowIdentity({ letter: 'B', blindAlias: 'Kestrel', vendor: 'codex' }, { hidden: true }),
    { badge: '?', color: '#6b7280', name: 'Anonymous Kestrel', subtitle: 'hidden until reveal' });
});

test('the reveal\'s scenes: 24.6 s plus 3 s a contestant, looked up by time', () => {
  const two = revealScenes([{ letter: 'A' }, { letter: 'B' }]);
  assert.equal(revealTotal(two), 30.6);
  assert.equal(revealTotal(revealScenes([{ letter: 'A' }, { letter: 'B' }, { letter: 'C' }, { letter: 'D' }])), 36.6);
  assert.deepEqual(two.map((s) => s.name), ['intro', 'vs', 'prompt', 'spotlight-A', 'spotlight-B', 'which', 'wait', 'winner', 'labels', 'stats', 'subscribe']);
  // [seconds, scene, local]
  const cases = [[0, 'intro', 0], [3.19, 'intro', 3.19], [3.2, 'vs', 0], [8.6, 'spotlight-A', 0], [11.7, 'spotlight-B', 0.1], [30.5, 'subscribe', 3.1], [31, 'subscribe', 3.2]];
  for (const [s, name, local] of cases) {
    const at = sceneAt(two, s);
    assert.equal(at.scene.name, name, String(s));
    assert.ok(Math.abs(at.local - local) < 1e-9, `${s}: ${at.local}`);
  }
  // [x, ease, easeOut]
  for (const [x, e, o] of [[0, 0, 0], [0.25, 0.125, 1 - 0.75 ** 3], [0.5, 0.5, 0.875], [1, 1, 1]]) {
    assert.ok(Math.abs(ease(x) - e) < 1e-12, `ease ${x}`);
    assert.ok(Math.abs(easeOut(x) - o) < 1e-12, `easeOut ${x}`);
  }
});

test('the reveal\'s manifest, order, formats, looks and texts', () => {
  const input = { contestants: [{ ...B, _tokens: 1500, firstByteAt: 3000 }, A], prompt: 'p', winner: A, startedAt: 1000, format: 'wide' };
  const m = buildManifest(input, revealScenes(input.contestants), new Date(0));
  assert.deepEqual({ ...m, contestants: undefined, scenes: undefined }, {
    version: 1, generatedAt: '1970-01-01T00:00:00.000Z', format: 'portrait', channel: '@quenkdesk', prompt: 'p', startedAt: 1000, winner: 'A',
    contestants: undefined, scenes: undefined, totalDuration: 30.6,
  });
  assert.deepEqual(m.contestants[0], { letter: 'B', vendor: 'codex', model: 'gpt-5.4', effort: '', score: 7, winner: false, firstByteAt: 3000, doneAt: 121000, tokens: 1500, artifactUrl: null });
  assert.deepEqual(m.scenes[3], { name: 'spotlight-B', duration: 3 });
  assert.deepEqual(revealOrder([{ letter: 'A', score: 5 }, { letter: 'B', score: 8 }, { letter: 'C', score: 5, winner: true }, { letter: 'D', score: 8 }]).map((c) => c.letter), ['C', 'B', 'D', 'A']);
  assert.deepEqual(['portrait', 'square', 'landscape', 'x', undefined].map(revealFormat), ['portrait', 'square', 'landscape', 'portrait', 'portrait']);
  assert.equal(revealTemplate('nope'), TEMPLATES.trailer);
  assert.deepEqual(Object.values(TEMPLATES).map((t) => [t.key, t.bg1, t.bg2, t.letterbox]), [
    ['trailer', '#0a0d14', '#141826', true], ['neon', '#1a0b2e', '#0b1535', false], ['minimal', '#0f0f0f', '#1a1a1a', true], ['gold', '#0a0806', '#1a1208', true],
  ]);
  // [at, start, text]
  for (const [at, start, text] of [[2500, 1000, '1.5s'], [null, 1000, '—'], [1000, null, '—']]) assert.equal(secsText(at, start), text);
  // [n, text]
  for (const [n, text] of [[999, '999'], [1000, '1.0k'], [12345, '12.3k'], [null, '—']]) assert.equal(tokText(n), text);
});

test('export choices: capture sizes, picture names, recorder types', () => {
  // [measures, size]
  const sizes = [
    [{ scrollWidth: 100, scrollHeight: 100 }, { width: 320, height: 480 }],
    [{ scrollWidth: 5000, scrollHeight: 9000 }, { width: 1600, height: 2200 }],
    [{ frameWidth: 800, frameHeight: 600 }, { width: 800, height: 600 }],
    [{}, { width: 390, height: 844 }],
  ];
  for (const [m, size] of sizes) assert.deepEqual(captureSize(m), size, JSON.stringify(m));
  // [artifact, letter, name]
  const names = [
    [{ url: '/x', name: 'index.html' }, 'A', 'index-A.png'],
    [{ url: '/api/arena/a/B/chart.svg?x=1', name: '' }, 'B', 'chart-B.png'],
    [{ url: '/x/', name: '' }, 'C', 'artifact-C-C.png'],
    [{ url: '/x', name: '../../evil name.html' }, 'D', 'evil_name-D.png'],
  ];
  for (const [art, L, name] of names) assert.equal(screenshotName(art, L), name);
  const only = (types) => ({ isTypeSupported: (t) => types.includes(t) });
  assert.equal(pickVideoType(only(['video/webm', 'video/mp4'])), 'video/mp4');
  assert.equal(pickVideoType(only(['video/webm;codecs=vp9', 'video/webm'])), 'video/webm;codecs=vp9');
  assert.equal(pickVideoType(only([])), null);
  assert.equal(pickVideoType(null), null);
  assert.deepEqual(VIDEO_TYPES, ['video/mp4;codecs=h264', 'video/mp4', 'video/webm;codecs=vp9', 'video/webm']);
  assert.equal(recorderType(only(['video/mp4'])), 'video/mp4', 'a recorder that makes only MP4 still records');
  assert.equal(recorderType(only(['video/webm', 'video/mp4'])), 'video/webm');
  assert.equal(recorderType(undefined), '');
});

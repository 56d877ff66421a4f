// Swarm room rules: the room Markdown (and what it never lets through),
// addressing, invites, the board, the log's bound and the turn budget.
import test from 'node:test';
import assert from 'node:assert/strict';
import { renderRoomMarkdown } from '../src/core/room-markdown.js';
import { addressPost, inviteVendorFor, boardSummary, overflow, turnBudget, countActivity, streamLine, isRoomId, historySize, isHistoryImage } from '../src/rooms/logic.js';

const A = 'target="_blank" rel="noopener noreferrer"';

test('room Markdown: blocks, inline marks, links and mentions', () => {
  const cases = [
    ['# Plan\n- a **b**\n- `c<d>`\n\n1. x\n2. y', '<h1>Plan</h1><ul><li>a <strong>b</strong></li><li><code>c&lt;d&gt;</code></li></ul><ol><li>x</li><li>y</li></ol>'],
    ['see example.com/x and @codex, _now_', `<p>see <a href="https://example.com/x" ${A}>example.com/x</a> and <span class="mention">@codex</span>, <em>now</em></p>`],
    ['[docs](https://e.com/a?b=1&c=2)', `<p><a href="https://e.com/a?b=1&amp;c=2" ${A}>docs</a></p>`],
    ['| a | b |\n|---|:---:|\n| **1** | `2` |', '<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td><strong>1</strong></td><td><code>2</code></td></tr></tbody></table>'],
    ['> q1\n> q2\n\n---\ntext\nmore', '<blockquote>q1<br>q2</blockquote><hr><p>text<br>more</p>'],
    ['###### six\n####### seven', '<h6>six</h6><p>####### seven</p>'],
    ['```py\nprint(1)\n```\nafter', '<pre data-lang="py"><code>print(1)</code></pre><p>after</p>'],
    ['| not | a table |\nplain', '<p>| not | a table |<br>plain</p>'],
  ];
  for (const [src, html] of cases) assert.equal(renderRoomMarkdown(src), html, src);
});

test('room Markdown never lets markup, script links or attribute breakouts through', () => {
  const cases = [
    '```js\n</pre><script>alert(1)</script>\n```',
    '```"><img src=x onerror=alert(1)>\ncode\n```',
    '[x](javascript:alert(1))',
    '"><img src=x onerror=alert(1)>',
    '[t](https://e.com/"onmouseover="alert(1))',
    '<iframe src="javascript:alert(1)"></iframe> **<b>**',
  ];
  for (const src of cases) {
    const html = renderRoomMarkdown(src);
    assert.doesNotMatch(html, /<(script|img|iframe|b)\b/i, src);
    assert.doesNotMatch(html, /href="(?!https?:)/, src);
    assert.doesNotMatch(html, /="[^"]*"[^ >]*on\w+=/, src);
  }
});

test('addressing a post and the invites it opens', () => {
  assert.deepEqual(addressPost('@codex please review', 'claude'), { to: 'codex', text: 'please review' });
  assert.deepEqual(addressPost('  ship it  ', 'claude'), { to: 'claude', text: 'ship it' });
  assert.deepEqual(addressPost('no lead yet'), { to: null, text: 'no lead yet' });
  assert.deepEqual(addressPost('@Gemini look'), { to: 'gemini', text: 'look' });
  const invites = { codex: 'codex', agy: 'gemini', antigravity: 'gemini', all: 'team', channel: 'team', bob: null, toString: null };
  for (const [to, vendor] of Object.entries(invites)) assert.equal(inviteVendorFor(to), vendor, to);
});

test('the board: hidden when empty, counts, bar and open instructions', () => {
  assert.equal(boardSummary(null), null);
  assert.equal(boardSummary({ goal: null, sources: {} }), null);
  const sources = Object.fromEntries([...'abcdefgh'].map((k, i) => [k, { site: k, status: i < 3 ? 'done' : i === 3 ? 'blocked' : 'pending' }]));
  const s = boardSummary({ goal: 'GPU', sources, progress: { done: 3, total: 8, blocked: 1 }, nextInstructions: [{ text: 'a', done: true }, { text: 'b', done: false }] });
  assert.deepEqual([s.done, s.total, s.blocked, s.percent, s.next], [3, 8, 1, 38, ['b']]);
  assert.deepEqual(s.sources.map((x) => x.color).slice(2, 5), ['#37d67a', '#ff5a5a', '#7a8290']);
});

test('the log keeps 200, the turn budget stays 1 to 8, activity and the live stream', () => {
  const ids = Array.from({ length: 250 }, (_, i) => `m${i}`);
  const gone = overflow(ids);
  assert.deepEqual([gone.length, gone[0], gone.at(-1)], [50, 'm0', 'm49']);
  assert.deepEqual(overflow(ids.slice(0, 10)), []);
  for (const [answer, want] of [['12', 8], ['0', 1], ['5', 5], ['abc', 3], ['', 3]]) assert.equal(turnBudget(answer, 3), want, answer);
  const act = {};
  countActivity(act, { vendor: 'Claude', kind: 'plan', text: 'a\n  b', ts: 5 });
  countActivity(act, { author: 'claude', kind: 'say', text: 'x'.repeat(200), ts: 6 });
  assert.equal(countActivity(act, { vendor: 'shell', text: 'ls' }), null);
  assert.equal(countActivity(act, { author: 'Ada', kind: 'say', text: 'hi' }), null, 'a person is no agent');
  assert.equal(countActivity(act, { author: 'Antigravity', kind: 'review', text: 'ok', ts: 7 }), 'gemini');
  assert.deepEqual(Object.keys(act).sort(), ['claude', 'gemini']);
  assert.deepEqual([act.claude.status, act.claude.turns, act.claude.lastText.length], ['talking', 2, 90]);
  assert.equal(streamLine({ author: 'Claude', kind: 'plan', text: '## **Plan**  `now`' }), 'Claude: [plan] Plan now');
  for (const [id, ok] of [['main', true], ['team-lx3k9', true], ['..', false], ['a/b', false], ['', false]]) assert.equal(isRoomId(id), ok, id);
});

test('history artifacts: whole KB above 1024 bytes, else bytes; thumbnails for pictures only', () => {
  const t = (k, v) => `${v.n}${k === 'rooms.size_kb' ? ' KB' : ' B'}`;
  const sizes = [[0, '0 B'], [1024, '1024 B'], [1025, '1 KB'], [1536, '2 KB'], [3 * 1024 * 1024, '3072 KB'], [undefined, ''], [-1, '']];
  for (const [bytes, want] of sizes) assert.equal(historySize(bytes, t), want, String(bytes));
  const names = [['a.PNG', true], ['b.jpeg', true], ['c.avif', true], ['d.heic', true], ['e.bmp', true], ['f.svg', true], ['g.md', false], ['png', false], ['h.png.txt', false]];
  for (const [name, want] of names) assert.equal(isHistoryImage(name), want, name);
});

import test from 'node:test';
import assert from 'node:assert/strict';
import { SKIN_STYLES, SKIN_PALETTES, PALETTE_SLOTS, paletteVars, normalizeSkin, chooseStyle, choosePalette, stepSize } from '../src/core/chat-looks.js';
import { toolTitle, answersOf, toolCard } from '../src/agent-chat/tools.js';
import { editLines, unifiedLines, markPairs, changedSpans } from '../src/agent-chat/diff.js';
import { renderRich, renderInline, looksLikePath } from '../src/agent-chat/rich.js';
import { buildEntries, assignTurnChanges, hiddenMediaText, safeImageSrc, SHELL_OUT_MAX, GRID_MAX } from '../src/agent-chat/entries.js';
import { fileSize, workedFor, homePath } from '../src/agent-chat/text.js';
import { languageFor } from '../src/agent-chat/highlight.js';
import { sameJson, shareMessages } from '../src/agent-chat/same.js';

const at = (s) => new Date(Date.UTC(2026, 2, 2, 9, 0, s)).toISOString();

test('looks: eight styles, eighteen palettes with every variable, light and dark tints, fallbacks', () => {
  assert.deepEqual(SKIN_STYLES.map((s) => s.key), ['classic', 'paper', 'clean', 'bubbles', 'glass', 'synthwave', 'crt', 'pro']);
  assert.equal(Object.keys(SKIN_PALETTES).length, 18);
  for (const p of Object.values(SKIN_PALETTES)) {
    for (const slot of PALETTE_SLOTS) assert.match(p.colors[slot], /^#[0-9a-f]{6}(?:[0-9a-f]{2})?$/, `${p.key}.${slot}`);
  }
  const names = ['--ink', '--plate', '--plate2', '--rule', '--text', '--muted', '--faint', '--decide', '--live', '--add', '--del', '--code-bg',
    '--term-bg', '--code-fg', '--syn-kw', '--syn-str', '--syn-num', '--syn-com', '--syn-fn', '--syn-type', '--syn-attr', '--add-fg', '--del-fg', 'color-scheme'];
  const dark = paletteVars('quenk');
  assert.deepEqual(Object.keys(dark).sort(), [...names].sort());
  assert.equal(dark['--add-fg'], 'color-mix(in srgb, #3fb97a 45%, #e7e3da)');
  assert.equal(dark['--term-bg'], '#0f1216');
  assert.equal(dark['--syn-com'], '#5d6572');
  assert.equal(dark['color-scheme'], 'dark');
  const light = paletteVars('paper');
  assert.equal(light['--add-fg'], '#2b2620');
  assert.equal(light['--del-fg'], '#2b2620');
  assert.equal(light['color-scheme'], 'light');
  assert.deepEqual(paletteVars('no-such'), dark);
  assert.equal(paletteVars('glass')['--plate'], '#ffffff14');
  assert.deepEqual(normalizeSkin(null), { style: 'classic', theme: 'quenk', font: 'serif', size: 14 });
  assert.deepEqual(normalizeSkin({ style: 'x', theme: 'y', font: 'z', size: 99 }), { style: 'classic', theme: 'quenk', font: 'serif', size: 20 });
  assert.deepEqual(chooseStyle({}, 'crt'), { style: 'crt', theme: 'crt', font: 'mono', size: 14 });
  assert.deepEqual(choosePalette(chooseStyle({}, 'pro'), 'nord'), { style: 'pro', theme: 'nord', font: 'mono', size: 14 });
  assert.equal(stepSize({ size: 12 }, -1).size, 12);
});

test('tool verbs and targets', () => {
  const cases = [
    [{ name: 'Bash', input: { command: 'ls' }, summary: 'List' }, 'Ran', 'List'],
    [{ name: 'Bash', input: { command: ['git', 'status'] } }, 'Ran', 'git status'],
    [{ name: 'Edit', input: { file_path: '/a/b.js' } }, 'Edited', '/a/b.js'],
    [{ name: 'apply_patch', summary: 'x.ts' }, 'Edited', 'x.ts'],
    [{ name: 'WebSearch', summary: 'q' }, 'Searched the web', 'q'],
    [{ name: 'ScheduleWakeup' }, 'Scheduled a check-in', ''],
    [{ name: 'mcp__srv-x__do_thing', summary: 'now' }, 'srv x', 'do thing · now'],
    [{ name: 'mcp__my_server__get__deep' }, 'my server', 'get  deep'],
    [{ name: 'SendMessage', input: { to: 'bob', summary: 'hi', message: 'long' } }, 'Messaged', 'bob · hi'],
    [{ name: 'SendMessage', input: { to: 'bob', message: 'long' } }, 'Messaged', 'bob · long'],
    [{ name: 'SendUserFile', input: { path: '/x/y.pdf' }, summary: 's' }, 'Sent you a file', '/x/y.pdf'],
    [{ name: 'custom_tool_name', summary: 's' }, 'custom tool name', 's'],
    [{ name: 'constructor' }, 'constructor', ''],
  ];
  for (const [block, verb, target] of cases) assert.deepEqual(toolTitle(block), { verb, target }, block.name);
  assert.equal(answersOf('"Q1"="Yes" and "Q2"="Later, maybe"'), 'Yes, Later, maybe');
});

test('tool cards tell a call that waits for approval, one under way, one refused and one that ran', () => {
  const write = { id: 'w1', name: 'Write', input: { file_path: '/p/notes.md', content: 'one\ntwo\n' } };
  const bash = { id: 'b1', name: 'Bash', input: { command: 'touch made.txt' } };
  const edit = { id: 'e1', name: 'Edit', input: { file_path: '/p/a.js', old_string: 'x = 1', new_string: 'x = 2' } };
  const ask = { id: 'q1', name: 'AskUserQuestion', input: { questions: [{ question: 'Which colour?', options: [{ label: 'Red' }, { label: 'Blue' }] }] } };
  const refusal = "The user doesn't want to proceed with this tool use. The tool use was rejected.";
  const head = (html) => {
    const verb = /class="as-verb">([^<]*)</.exec(html)[1];
    const meta = /class="as-meta">([^<]*)</.exec(html)[1];
    return [verb, meta];
  };
  const hasDiff = (html) => /class="as-diff"/.test(html);
  const rows = [
    // block, askId, verb, meta, a diff shows, the note
    [write, 'w1', 'Write', 'waiting for your approval', false, 'Waiting for your approval: nothing is written yet.'],
    [write, '', 'Writing', '', false, ''],
    [{ ...write, done: true, error: true, refused: true, result: refusal }, '', 'Write', 'refused', false, 'You refused this change: the file was not written.'],
    [{ ...write, done: true, error: true, result: 'EACCES' }, '', 'Wrote', '', false, ''],
    [{ ...write, done: true, result: 'File created' }, '', 'Wrote', '2 lines', true, ''],
    [bash, 'b1', 'Run', 'waiting for your approval', false, 'Waiting for your approval: it has not run yet.'],
    [bash, 'other', 'Running', '', false, ''],
    [{ ...bash, done: true, error: true, refused: true, result: refusal }, '', 'Run', 'refused', false, 'You refused this call: it did not run.'],
    [{ ...bash, done: true, result: 'ok' }, '', 'Ran', '', false, ''],
    [edit, 'e1', 'Edit', 'waiting for your approval', false, 'Waiting for your approval: nothing is written yet.'],
    [{ ...edit, done: true, error: true, refused: true, result: refusal }, '', 'Edit', 'refused', false, 'You refused this change: the file was not written.'],
    [{ ...edit, done: true, result: 'ok' }, '', 'Edited', '+1 −1', true, ''],
    [ask, 'q1', 'Ask you', 'waiting for your answer', false, 'Waiting for your answer.'],
    [{ ...ask, done: true, error: true, refused: true, result: refusal }, '', 'Ask you', 'refused', false, 'You did not answer.'],
    [{ ...ask, done: true, result: '"Which colour?"="Blue"' }, '', 'Asked you', '', false, ''],
  ];
  for (const [block, askId, verb, meta, diff, note] of rows) {
    const what = `${block.name} ${JSON.stringify({ done: block.done, refused: block.refused, error: block.error, askId })}`;
    const { html } = toolCard(block, { askId, opened: new Set([`tool:${block.id}`]) });
    assert.deepEqual(head(html), [verb, meta], what);
    assert.equal(hasDiff(html), diff, what);
    if (note) assert.ok(html.includes(note), `${what}: ${note}`);
    if (block.refused) assert.ok(!html.includes('doesn&#39;t want') && !html.includes("doesn't want"), `${what}: the text for the model stays out`);
  }
  // What a refused or waiting call would have done shows as plain text.
  assert.ok(toolCard(write, { askId: 'w1' }).html.includes('one\ntwo'));
  assert.ok(toolCard(ask, { askId: 'q1', opened: new Set(['tool:q1']) }).html.includes('  · Blue'));
  // Changes recorded for a call that did not run are not shown as its own.
  const changes = { w1: [{ file: '/p/notes.md', kind: 'add', diff: '@@ -0,0 +1 @@\n+one' }] };
  assert.equal(/class="as-diff"/.test(toolCard(write, { askId: 'w1', changes }).html), false);
  assert.equal(/class="as-diff"/.test(toolCard({ ...write, done: true }, { changes }).html), true);
  // A file's final line break makes no line of its own.
  const lines = (content) => (toolCard({ ...write, input: { ...write.input, content }, done: true }).html.match(/class="as-dl as-add/g) || []).length;
  assert.deepEqual([lines('one\ntwo\n'), lines('one\ntwo'), lines('one\n\n'), lines('\n')], [2, 2, 2, 1]);
});

test('diff word marks: one changed word, whole words, and the 80 % rule', () => {
  const cases = [
    ['let a = 1', 'let b = 1', 'a', 'b'],
    ['const total = sum(items);', 'const total = sum(values);', 'items', 'values'],
    ['color: red;', 'colour: red;', 'color', 'colour'],
    ['return x;', 'return x + 1;', null, ' + 1'],
    ['abcdefghij', 'zzzzzzzzzz', null, null],
    ['a', 'a b c d e f g h', null, null],
    ['same', 'same', null, null],
  ];
  for (const [a, b, del, add] of cases) {
    const s = changedSpans(a, b);
    assert.equal(s.del ? a.slice(s.del.start, s.del.end) : null, del, `${a} -> ${b} (old)`);
    assert.equal(s.add ? b.slice(s.add.start, s.add.end) : null, add, `${a} -> ${b} (new)`);
  }
  // Runs pair in order; a removed line without a partner has no mark.
  const lines = markPairs([{ t: 'del', text: 'x = 1' }, { t: 'del', text: 'y = 2' }, { t: 'del', text: 'z = 3' }, { t: 'add', text: 'x = 9' }, { t: 'add', text: 'y = 8' }]);
  assert.deepEqual(lines.map((l) => l.mark && l.text.slice(l.mark.start, l.mark.end)), ['1', '2', undefined, '9', '8']);
});

test('edit lines keep two lines of context; unified diffs keep numbers and skip headers', () => {
  const old = ['a', 'b', 'c', 'd', 'x', 'e', 'f', 'g', 'h'].join('\n');
  const neu = ['a', 'b', 'c', 'd', 'y', 'e', 'f', 'g', 'h'].join('\n');
  assert.deepEqual(editLines(old, neu).map((l) => `${l.t}:${l.text}`), ['ctx:c', 'ctx:d', 'del:x', 'add:y', 'ctx:e', 'ctx:f']);
  assert.deepEqual(editLines('', 'new\nfile').map((l) => `${l.t}:${l.text}`), ['add:new', 'add:file']);
  const diff = ['diff --git a/f b/f', 'index 1..2 100644', 'Index: f', '=======', '--- a/f', '+++ b/f', '@@ -5,3 +5,4 @@ function main()',
    ' keep', '-old', '+new', '+more', '\\ No newline at end of file', '@@ -20 +21 @@', ' tail', '', ''].join('\n');
  assert.deepEqual(unifiedLines(diff), [
    { t: 'hunk', text: 'function main()' },
    { t: 'ctx', text: 'keep', a: 5, b: 5 },
    { t: 'del', text: 'old', a: 6 },
    { t: 'add', text: 'new', b: 6 },
    { t: 'add', text: 'more', b: 7 },
    { t: 'hunk', text: '⋯' },
    { t: 'ctx', text: 'tail', a: 20, b: 21 },
  ]);
});

test('rich text: the block forms, the inline forms, and markup shown as text', () => {
  const cases = [
    ['# One\n#### Four', '<h1 class="as-h">One</h1><h4 class="as-h">Four</h4>'],
    ['a\nb\n\nc', '<p>a<br>b</p><p>c</p>'],
    ['---', '<hr class="as-rule">'],
    ['> q1\n> q2', '<blockquote class="as-quote">q1<br>q2</blockquote>'],
    ['- a\n  cont\n  - b', '<ul class="as-list"><li>a<br>cont</li><li class="as-li-in">b</li></ul>'],
    ['3) x\n4) y', '<ol class="as-list" start="3"><li value="3">x</li><li value="4">y</li></ol>'],
    ['| a | b |\n|:-|-:|\n| 1 | 2 |', '<div class="as-table-wrap"><table class="as-table"><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table></div>'],
    ['**b** and *i* and a*b*c', '<p><strong>b</strong> and <em>i</em> and a*b*c</p>'],
    ['<img src=x onerror=alert(1)>', '<p>&lt;img src=x onerror=alert(1)&gt;</p>'],
    ['<script>alert(1)</script>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
    ['[x](javascript:alert(1))', '<p>[x](javascript:alert(1))</p>'],
    ['[x](https://a.io/p "t")', '<p>[x](<a class="as-link" href="https://a.io/p" target="_blank" rel="noopener noreferrer">https://a.io/p</a> &quot;t&quot;)</p>'],
    ['see https://x.dev/a?b=1&c=2.', '<p>see <a class="as-link" href="https://x.dev/a?b=1&amp;c=2" target="_blank" rel="noopener noreferrer">https://x.dev/a?b=1&amp;c=2</a>.</p>'],
    ['github.com/a/b', '<p><a class="as-link" href="https://github.com/a/b" target="_blank" rel="noopener noreferrer">github.com/a/b</a></p>'],
    ['`npmjs.com`', '<p><a class="as-link" href="https://npmjs.com" target="_blank" rel="noopener noreferrer"><code>npmjs.com</code></a></p>'],
    ['`app.tsx` and `x = 1`', '<p><span class="as-path" role="link" tabindex="0" data-path="app.tsx"><code>app.tsx</code></span> and <code>x = 1</code></p>'],
    ['/home/me/a.txt, ~/b and /etc/passwd', '<p><span class="as-path" role="link" tabindex="0" data-path="/home/me/a.txt">/home/me/a.txt</span>, <span class="as-path" role="link" tabindex="0" data-path="~/b">~/b</span> and /etc/passwd</p>'],
  ];
  for (const [src, want] of cases) assert.equal(renderRich(src), want, src);
  const fence = renderRich('```py\nx = "<b>"\n```');
  assert.match(fence, /^<div class="as-code"><div class="as-code-head"><span class="as-code-lang">py<\/span><button type="button" class="as-copy" data-act="copy">Copy<\/button><\/div><pre class="as-pre"><code class="hljs">/);
  assert.ok(fence.includes('&quot;&lt;b&gt;&quot;') && !fence.includes('<b>'));
  assert.match(renderRich('```\nplain\n'), /as-code-lang">code</);
  assert.equal(renderInline('a\uE000 0\uE000 b'), 'a 0 b');
  for (const [p, want] of [['src/a.ts', true], ['./x', true], ['/Volumes/d/x', true], ['/usr/lib', false], ['e.g.', false], ['Node.js', false]]) assert.equal(looksLikePath(p), want, p);
});

test('highlight languages come from names and extensions', () => {
  const cases = [['js', 'javascript'], ['a/b.tsx', 'typescript'], ['x.rs (new)', 'rust'], ['h', 'cpp'], ['console', 'bash'], ['vue', 'xml'], ['kt', 'java'], ['less', 'css'], ['go', 'go'], ['brainfuck', '']];
  for (const [name, lang] of cases) assert.equal(languageFor(name), lang, name);
});

test('entries: keys and order, earlier messages, shell output and grids, prompts', () => {
  const messages = [
    { id: 's', role: 'system', blocks: [{ type: 'text', text: 'note' }] },
    { id: 'a0', role: 'assistant', blocks: [{ type: 'text', text: 'before any prompt' }] },
    { id: 'u1', role: 'user', ts: at(0), blocks: [{ type: 'text', text: 'see [Image #2] and [Image #2]' }] },
    { id: 'a1', role: 'assistant', durationMs: 59600, blocks: [{ type: 'text', text: 'ok' }] },
    { id: 'a2', role: 'assistant', durationMs: 3000, blocks: [] },
    { id: 'u2', role: 'user', shell: { cmd: 'cat big', out: 'x'.repeat(SHELL_OUT_MAX + 10) } },
    { id: 'u3', role: 'user', shell: { cmd: 'ls', entries: Array.from({ length: GRID_MAX + 5 }, (_, i) => ({ kind: 'file', name: `f${i}.txt`, path: `/p/f${i}.txt`, size: 10 })) } },
    { id: 'u4', role: 'user', queued: true, blocks: [{ type: 'text', text: 'later' }] },
  ];
  const { entries } = buildEntries(messages, { total: 50, tail: 40, agentImageUrl: (n) => `/api/sessions/t/agent-image/${n}` });
  assert.deepEqual(entries.map((e) => e.key), ['earlier', 's:s', 't:a0', 't:u1', 't:u2', 't:u3', 't:u4']);
  assert.match(entries[0].html, />Show earlier messages \(10 more\)</);
  const u1 = entries[3].html;
  assert.match(u1, /<div class="as-prompt">see and<\/div>/);
  assert.equal((u1.match(/agent-image\/2/g) || []).length, 2, 'one picture (src and data-src) for a repeated marker');
  assert.match(u1, /Worked for 1m 0s[\s\S]*Worked for 3s/);
  assert.ok(entries[4].html.includes(`${'x'.repeat(10)}\n…</pre>`) && !entries[4].html.includes('x'.repeat(SHELL_OUT_MAX + 1)));
  assert.equal((entries[5].html.match(/class="as-ent /g) || []).length, GRID_MAX);
  assert.match(entries[5].html, />\+5 more</);
  assert.match(entries[6].html, /as-label">sent while working</);
  assert.equal(buildEntries([], {}).entries.length, 0);
  const none = buildEntries([{ id: 'u', role: 'user', blocks: [{ type: 'text', text: '[Image #1]' }] }], {});
  assert.match(none.entries[0].html, /as-chip as-img-chip">Image #1</);
});

test('files changed go to the last reply of the turn whose prompt falls in the window', () => {
  const msgs = [
    { id: 'u1', role: 'user', ts: at(0) },
    { id: 'a1', role: 'assistant', ts: at(1) },
    { id: 'a2', role: 'assistant', ts: at(2) },
    { id: 'u2', role: 'user', ts: at(100) },
    { id: 'a3', role: 'assistant', ts: at(101) },
  ];
  const base = Date.parse(at(0));
  const files = [{ file: 'a.js', kind: 'update', diff: '@@ -1 +1 @@\n-a\n+b' }];
  const cases = [
    [{ at: base + 19000, endedAt: base + 50000, files }, 'a2'],
    [{ at: base + 21000, endedAt: base + 50000, files }, null],
    [{ at: base + 90000, endedAt: null, live: true, files }, 'a3'],
    [{ at: base - 5000, endedAt: base - 1000, files }, null],
  ];
  for (const [tc, want] of cases) {
    const got = [...assignTurnChanges(msgs, [tc]).keys()];
    assert.deepEqual(got, want ? [want] : [], JSON.stringify(tc));
  }
  const { entries } = buildEntries(msgs, { turnChanges: [{ at: base + 90000, live: true, files: [...files, { file: 'b.png', kind: 'add' }] }] });
  assert.match(entries[1].html, /Files changed so far<\/span><span class="as-target">a\.js</);
});

test('hidden media name their count; image sources are limited to safe forms', () => {
  const items = (i, v) => [...Array(i).fill({ kind: 'image' }), ...Array(v).fill({ kind: 'video' })];
  assert.equal(hiddenMediaText(items(2, 1)), '2 images · 1 video — show');
  assert.equal(hiddenMediaText(items(1, 0)), '1 image — show');
  assert.equal(hiddenMediaText(items(0, 3)), '3 videos — show');
  const viaSidecar = (p) => `/api/image-preview?path=${encodeURIComponent(p)}`;
  const cases = [
    ['https://x.io/a.png', 'https://x.io/a.png'],
    ['/api/sessions/t/agent-image/1', '/api/sessions/t/agent-image/1'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['javascript:alert(1)', '/api/image-preview?path=javascript%3Aalert(1)'],
    ['data:text/html,<b>', '/api/image-preview?path=data%3Atext%2Fhtml%2C%3Cb%3E'],
    ['/home/me/a.png', '/api/image-preview?path=%2Fhome%2Fme%2Fa.png'],
    ['//evil.example/x.png', '/api/image-preview?path=%2F%2Fevil.example%2Fx.png'],
    ['', ''],
  ];
  for (const [src, want] of cases) assert.equal(safeImageSrc(src, viaSidecar), want, src);
  assert.equal(safeImageSrc('file:///etc/passwd', () => 'javascript:x'), '');
  assert.equal(safeImageSrc('/home/a.png', null), '');
});

test('small texts: sizes, durations, home folders', () => {
  assert.deepEqual([0, 1023, 1024, 1536, 1048575, 1048576, 5.55 * 1048576].map(fileSize), ['0 B', '1023 B', '1 KB', '2 KB', '1024 KB', '1.0 MB', '5.5 MB']);
  assert.deepEqual([400, 59499, 59500, 60000, 125400].map(workedFor), ['Worked for 0s', 'Worked for 59s', 'Worked for 1m 0s', 'Worked for 1m 0s', 'Worked for 2m 5s']);
  assert.deepEqual(['/home/ann/x', '/Users/bo/y', '/home/ann', '/homes/x', '/var/home/a'].map(homePath), ['~/x', '~/y', '~', '/homes/x', '/var/home/a']);
});

test('hostile fields reach the markup escaped', () => {
  const p = '<img src=x onerror="alert(1)">';
  const msgs = [
    { id: p, role: 'user', cwd: p, blocks: [{ type: 'text', text: p }, { type: 'image', src: 'javascript:alert(1)' }] },
    { id: 'a', role: 'assistant', made: [{ kind: 'html', file: p }, { kind: 'image', file: `${p}.png` }], blocks: [
      { type: 'tool', id: p, name: p, input: { [p]: p }, result: p, done: true, more: true },
      { type: 'tool', id: 'e', name: 'Edit', input: { file_path: p, old_string: p, new_string: `${p}!` }, done: true },
      { type: 'text', text: `[a](javascript:alert(1)) ${p}` },
    ] },
    { id: 'x', role: 'user', shell: { cmd: p, out: p, entries: [{ kind: p, name: p, path: p, size: p }] } },
  ];
  const { entries } = buildEntries(msgs, { total: 3, imageUrl: (q) => `/api/image-preview?path=${encodeURIComponent(q)}`, fileUrl: (q) => `/api/localfile?path=${encodeURIComponent(q)}` });
  const all = entries.map((e) => e.html).join('');
  assert.ok(!all.includes('<img src=x'), 'no raw tag');
  assert.ok(!/onerror="alert/.test(all), 'no raw attribute');
  assert.ok(!/(?:href|src)="javascript:/i.test(all), 'no script URL');
  assert.ok(all.includes('&lt;img src=x onerror=&quot;alert(1)&quot;&gt;'));
});

test('structural sharing keeps equal messages and replaces changed ones', () => {
  const a = [{ id: 1, blocks: [{ t: 'x' }] }, { id: 2, blocks: [{ t: 'y' }] }];
  const b = JSON.parse(JSON.stringify(a));
  b[1].blocks[0].t = 'z';
  const shared = shareMessages(a, [...b, { id: 3 }]);
  assert.equal(shared[0], a[0]);
  assert.equal(shared[1], b[1]);
  assert.ok(sameJson({ a: [1, { b: null }] }, { a: [1, { b: null }] }));
  assert.ok(!sameJson({ a: 1 }, { a: 1, b: undefined }));
  assert.ok(!sameJson([1], { 0: 1 }));
});

test('galleries: one item large, up to eight tiles, then more and less; screenshots and html pages', () => {
  const url = (p) => `/api/image-preview?path=${encodeURIComponent(p)}`;
  const reply = (n, extra = {}) => ({ id: 'a', role: 'assistant', made: Array.from({ length: n }, (_, i) => ({ kind: 'image', file: `/p/${i}.png` })), blocks: [], ...extra });
  const draw = (m, ctx = {}) => buildEntries([m], { media: true, imageUrl: url, fileUrl: url, toolImageUrl: (id, i) => `/api/skin/t/tool-image/${id}/${i}`, ...ctx }).entries[0].html;
  assert.match(draw(reply(1)), /<img class="as-media-big" src="\/api\/image-preview\?path=%2Fp%2F0\.png"/);
  const ten = draw(reply(10));
  assert.equal((ten.match(/class="as-tile /g) || []).length, 8);
  assert.match(ten, /data-act="gallery-more" data-mid="a">\+2 more</);
  const all = draw(reply(10), { expanded: new Set(['a']) });
  assert.equal((all.match(/class="as-tile /g) || []).length, 10);
  assert.match(all, /data-act="gallery-less" data-mid="a">Show less</);
  const mixed = draw(reply(0, {
    made: [{ kind: 'html', file: '/p/site/index.html' }, { kind: 'video', file: '/p/v.mp4' }, { kind: 'video', file: '/p/v.mp4' }],
    blocks: [{ type: 'tool', id: 'sh', name: 'Screenshot', images: 2, done: true }, { type: 'text', text: 'on http://127.0.0.1:8080/app; and http://localhost:3000.' }],
  }));
  assert.equal((mixed.match(/class="as-tile /g) || []).length, 3, 'one video (no duplicate) and two screenshots');
  assert.match(mixed, /title="Screenshot 2\.png"/);
  assert.deepEqual([...mixed.matchAll(/data-url="([^"]+)"/g)].map((x) => x[1]), ['http://127.0.0.1:8080/app', 'http://localhost:3000']);
  assert.match(mixed, /Page ready to preview<\/span><span class="as-preview-what">\/p\/site\/index\.html/);
  assert.match(draw(reply(3), { media: false, revealed: new Set(['a']) }), /as-tiles/);
});

test('an incremental build equals a fresh one whatever changed', () => {
  const msg = (id, role, text) => ({ id, role, ts: at(0), blocks: [{ type: 'text', text }] });
  const base = [msg('u1', 'user', 'one'), msg('a1', 'assistant', 'r1'), msg('s1', 'system', 'note'), msg('a2', 'assistant', 'after note'),
    msg('u2', 'user', 'two'), msg('a3', 'assistant', 'r3')];
  const changes = [
    ['append a reply', (l) => [...l, msg('a4', 'assistant', 'r4')]],
    ['append a prompt', (l) => [...l, msg('u3', 'user', 'three')]],
    ['append a note', (l) => [...l, msg('s2', 'system', 'n2')]],
    ['change the middle', (l) => l.map((m) => (m.id === 's1' ? msg('s1', 'system', 'note!') : m))],
    ['change the first', (l) => l.map((m, i) => (i === 0 ? msg('u1', 'user', 'ONE') : m))],
    ['drop the last', (l) => l.slice(0, -1)],
    ['drop a prompt', (l) => l.filter((m) => m.id !== 'u2')],
    ['nothing', (l) => l],
  ];
  for (const [name, change] of changes) {
    const ctx = { memo: new WeakMap(), turnMemo: new Map(), epoch: 1 };
    const first = buildEntries(base, ctx);
    const next = change(base);
    const incremental = buildEntries(next, { ...ctx, previous: first });
    const fresh = buildEntries(next, {});
    assert.deepEqual(incremental.entries.map((e) => [e.key, e.html]), fresh.entries.map((e) => [e.key, e.html]), name);
  }
});

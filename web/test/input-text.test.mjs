import test from 'node:test';
import assert from 'node:assert/strict';
import { escapeHtml, stripAnsi, inlineMarkdown, renderMarkdownBody, renderMarkdownDocument } from '../src/input/markdown.js';
import { shellQuote, droppedPathInput, atPathInput, hasControlChars, mediaKindOf, baseName } from '../src/core/shell-words.js';
import { searchTabs, searchSummary, hitBadge, markHitLine } from '../src/input/search-core.js';
import { _stripAnsiForLog, sessionLogHeader, buildSessionLog } from '../src/input/log-text.js';
import { classifyTerminalKey, classifyDocumentKey, platformClass } from '../src/input/keys.js';

test('escaping and ANSI stripping', () => {
  assert.equal(escapeHtml(`<a href="x">'&\`</a>`), '&lt;a href=&quot;x&quot;&gt;&#39;&amp;`&lt;/a&gt;');
  assert.equal(escapeHtml('`', true), '&#96;');
  assert.equal(escapeHtml(null), '');
  assert.equal(stripAnsi('\x1b[1;31mred\x1b[0m\r\n\x1b]0;title\x07x\x1b]8;;http://a\x1b\\y'), 'red\nxy');
});

test('inline markdown', () => {
  const cases = [
    ['**bold** and __b2__', '<strong>bold</strong> and <strong>b2</strong>'],
    ['*em* and _em2_', '<em>em</em> and <em>em2</em>'],
    ['`a <b>` & c', '<code>a &lt;b&gt;</code> &amp; c'],
    ['`**not bold**`', '<code>**not bold**</code>'],
    ['[x](javascript:alert(1))', '<a href="#">x</a>)'],
    ['[x](JAVASCRIPT:alert)', '<a href="#">x</a>'],
    ['[docs](https://a.example/x_y_z?q=1&r=2)', '<a href="https://a.example/x_y_z?q=1&amp;r=2">docs</a>'],
    ['[m](mailto:a@b.c) [t](tel:1) [h](#top) [r](/p)', '<a href="mailto:a@b.c">m</a> <a href="tel:1">t</a> <a href="#top">h</a> <a href="/p">r</a>'],
    ['[q](http://x/"onmouseover=alert(1))', '<a href="http://x/&quot;onmouseover=alert(1">q</a>)'],
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
  ];
  for (const [src, want] of cases) assert.equal(inlineMarkdown(src), want, src);
});

test('markdown blocks', () => {
  const cases = [
    ['', ''],
    ['\x1b[31m  \x1b[0m', ''],
    ['# Title\n###### Six', '<h1>Title</h1>\n<h6>Six</h6>'],
    ['```js\nif (a < b) {\n  go();\n}\n```', '<pre data-lang="js"><code>if (a &lt; b) {\n  go();\n}</code></pre>'],
    ['```\nopen fence', '<pre><code>open fence</code></pre>'],
    ['| a | b |\n|:---|---:|\n| 1 | **2** |\n| 3 | 4 |\nafter', '<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td><strong>2</strong></td></tr><tr><td>3</td><td>4</td></tr></tbody></table>\n<p>after</p>'],
    ['a | b\n|--|--|', '<p>a | b<br>|--|--|</p>'],
    ['- one\n- two\n1. first\n2) second\n\n* again', '<ul><li>one</li><li>two</li></ul>\n<ol><li>first</li><li>second</li></ol>\n<ul><li>again</li></ul>'],
    ['> a\n> b\nc', '<blockquote>a<br>b</blockquote>\n<p>c</p>'],
    ['line one\nline two\n\n\n\n\n\nnext', '<p>line one<br>line two</p>\n<p>next</p>'],
    ['text\n# head', '<p>text</p>\n<h1>head</h1>'],
    ['---\n***\n___', '<hr>\n<hr>\n<hr>'],
    ['a\u00a0b', '<p>a b</p>'],
  ];
  for (const [src, want] of cases) assert.equal(renderMarkdownBody(src), want, JSON.stringify(src));
  const doc = renderMarkdownDocument('# <x>');
  assert.match(doc, /^<!DOCTYPE html>/);
  assert.match(doc, /<meta charset="utf-8">/);
  assert.match(doc, /<h1>&lt;x&gt;<\/h1>/);
  for (const colour of ['#111827', '#0f172a', '#cbd5e1', '#475569', '#f1f5f9', '#e5e7eb', '#f8fafc', '#2563eb']) assert.ok(doc.includes(colour), colour);
});

test('dropped paths: quoting and refusal', () => {
  const cases = [
    ['/home/u/file.txt', '/home/u/file.txt '],
    ['~/a+b@c:d,e=f%g', '~/a+b@c:d,e=f%g '],
    ["/tmp/a b's.png", "'/tmp/a b'\\''s.png' "],
    ['/tmp/$(rm -rf ~)', "'/tmp/$(rm -rf ~)' "],
    ['/tmp/é', "'/tmp/é' "],
  ];
  for (const [p, text] of cases) assert.deepEqual(droppedPathInput(p), { ok: true, text }, p);
  assert.deepEqual(droppedPathInput('/tmp/x y', { bracketed: true }), { ok: true, text: "\x1b[200~'/tmp/x y' \x1b[201~" });
  for (const bad of ['/tmp/x\x1b#y', '/tmp/a\rb', '/tmp/\x03', '/tmp/\x7f', '/tmp/\u009b31m', '/tmp/\nls']) {
    assert.equal(hasControlChars(bad), true, JSON.stringify(bad));
    assert.deepEqual(droppedPathInput(bad), { ok: false, reason: 'control' });
    assert.equal(atPathInput(bad).ok, false);
  }
  assert.equal(droppedPathInput('').ok, false);
  assert.equal(shellQuote("it's"), "'it'\\''s'");
  assert.deepEqual(atPathInput('/a/b.log'), { ok: true, text: '@/a/b.log ' });
  assert.deepEqual(atPathInput('/a b/$x".log'), { ok: true, text: '@"/a b/\\$x\\".log" ' });
  // Anything but a plain word is quoted, whitespace or not.
  for (const [p, text] of [['/t/a;rm -rf ~', '@"/t/a;rm -rf ~" '], ['/t/$(id)', '@"/t/\\$(id)" '], ['/t/a|b&c', '@"/t/a|b&c" '],
    ['/t/`x`', '@"/t/\\`x\\`" '], ["/t/it's", '@"/t/it\'s" '], ['/t/a*?[b]', '@"/t/a*?[b]" '], ['~/a,b=c%d', '@~/a,b=c%d ']]) {
    assert.deepEqual(atPathInput(p), { ok: true, text }, p);
  }
  const kinds = [['a.PNG', 'image'], ['b.svg', 'image'], ['c.mov', 'video'], ['d.m4a', 'audio'], ['e.pdf', 'pdf'], ['f.txt', null], ['noext', null]];
  for (const [p, k] of kinds) assert.equal(mediaKindOf(p), k, p);
  assert.equal(baseName('/x/y/z.log'), 'z.log');
});

test('all-tabs search: hits, caps, summary and escaped marks', () => {
  const tabs = [
    { id: 'a', title: 'Build', cwd: '/w', lines: Array.from({ length: 60 }, (_, i) => `MARKER ${i}`) },
    { id: 'b', title: '', cwd: null, lines: ['nothing', 'the marker here'] },
    { id: 'c', title: 'Empty', lines: ['x'] },
  ];
  const r = searchTabs(tabs, 'marker');
  assert.equal(r.total, 51);
  assert.equal(r.tabCount, 2);
  assert.deepEqual(r.groups.map((g) => [g.id, g.title, hitBadge(g)]), [['a', 'Build', '50+'], ['b', 'Shell', '1']]);
  assert.equal(r.groups[1].hits[0].lineNo, 2);
  assert.equal(searchTabs(tabs, 'marker', true).total, 1);
  assert.equal(searchTabs(tabs, '').total, 0);
  const sums = [[0, 0, 'no results'], [1, 1, '1 match in 1 tab'], [2, 1, '2 matches in 1 tab'], [61, 2, '61 matches in 2 tabs']];
  for (const [n, t, want] of sums) assert.equal(searchSummary(n, t), want);
  assert.equal(markHitLine('<b>Ab</b> ab', 'ab'), '&lt;b&gt;<mark>Ab</mark>&lt;/b&gt; <mark>ab</mark>');
  assert.equal(markHitLine('a.b axb', '.', true), 'a<mark>.</mark>b axb');
  assert.equal(markHitLine('x'.repeat(500), 'q').length, 400);
});

test('session log cleaning and header', () => {
  const cases = [
    ['\x1b[1mbold\x1b[0m', 'bold'],
    ['\x1b]0;title\x07text', 'text'],
    ['\x1b(Bplain', 'plain'],
    ['progress 10%\rprogress 99%\r\n', 'progress 10%progress 99%\r\n'],
  ];
  for (const [raw, clean] of cases) assert.equal(_stripAnsiForLog(raw), clean, JSON.stringify(raw));
  const head = sessionLogHeader(Date.UTC(2025, 0, 2, 3, 4, 5, 6), Date.UTC(2025, 0, 2, 3, 5, 0, 0), null);
  assert.equal(head, '# Quenkdesk session log\n# started: 2025-01-02T03:04:05.006Z\n# ended:   2025-01-02T03:05:00.000Z\n# tab:     ?\n\n');
  const empty = buildSessionLog([], 0, 1, 't');
  assert.equal(empty.content, empty.rawContent);
  assert.equal(empty.content.split('\n').length, 6);
  const log = buildSessionLog(['\x1b[32mok\x1b[0m\r\n'], 0, 1, 't');
  assert.ok(log.content.endsWith('ok\r\n'));
  assert.ok(log.rawContent.endsWith('\x1b[32mok\x1b[0m\r\n'));
});

test('terminal keys: shortcuts, copy and the keys a shell needs', () => {
  const k = (key, mods = {}, extra = {}) => ({ type: 'keydown', key, code: extra.code || '', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });
  const C = { ctrlKey: true };
  const CS = { ctrlKey: true, shiftKey: true };
  const linux = { mac: false, hasSelection: false };
  const cases = [
    [k('v', C), linux, { action: 'paste' }],
    [k('v', { metaKey: true }), { mac: true }, { action: 'paste' }],
    [k('v', { metaKey: true }), linux, null],
    [k('c', C), linux, null],
    [k('c', C), { hasSelection: true }, { action: 'copy' }],
    [k('t', C), linux, { action: 'new-tab' }],
    [k('w', C), linux, { action: 'close-tab' }],
    [k('f', C), linux, { action: 'find' }],
    [k('F', CS), linux, { action: 'multi-search' }],
    [k('D', CS), linux, { action: 'duplicate-tab' }],
    [k('T', CS), linux, { action: 'tasks' }],
    [k('Y', CS), linux, { action: 'agent-sessions' }],
    [k('{', CS), linux, { action: 'prev-tab' }],
    [k('}', CS), linux, { action: 'next-tab' }],
    [k('k', C), linux, { action: 'ai-drawer' }],
    [k('3', C), linux, { action: 'tab-index', index: 2 }],
    [k('0', C), linux, null],
    [k('d', C), linux, null],
    [k('r', C), linux, null],
    [k('u', C), linux, null],
    [k('w', { ctrlKey: true, altKey: true }), linux, null],
    [k('t', { metaKey: true }), { mac: true }, { action: 'new-tab' }],
    [k('z', C, { code: 'KeyW' }), linux, null],
    [k('ц', C, { code: 'KeyW' }), linux, { action: 'close-tab' }],
    [k('a'), linux, null],
    [{ ...k('t', C), type: 'keyup' }, linux, null],
    // A full-screen program (alternate screen) gets the Ctrl keys; the
    // shortcuts are on Ctrl+Shift there, and Meta keeps them.
    ...['t', 'w', 'f', 'k', 'v', '1', '9', '/'].map((key) => [k(key, C), { ...linux, altScreen: true }, null]),
    [k('T', CS), { altScreen: true }, { action: 'new-tab' }],
    [k('W', CS), { altScreen: true }, { action: 'close-tab' }],
    [k('F', CS), { altScreen: true }, { action: 'find' }],
    [k('V', CS), { altScreen: true }, { action: 'paste' }],
    [k('K', CS), { altScreen: true }, { action: 'ai-drawer' }],
    [k('!', CS, { code: 'Digit1' }), { altScreen: true }, { action: 'tab-index', index: 0 }],
    [k('}', CS), { altScreen: true }, { action: 'next-tab' }],
    [k('c', C), { altScreen: true, hasSelection: true }, { action: 'copy' }],
    [k('c', C), { altScreen: true }, null],
    [k('w', { metaKey: true }), { mac: true, altScreen: true }, { action: 'close-tab' }],
    [k('0', CS, { code: 'Digit0' }), { altScreen: true }, null],
  ];
  for (const [ev, ctx, want] of cases) assert.deepEqual(classifyTerminalKey(ev, ctx), want, JSON.stringify([ev.key, ev.ctrlKey, ev.metaKey, ev.shiftKey, ev.altKey, ctx]));
  assert.deepEqual(classifyDocumentKey(k('f', C)), { action: 'find' });
  assert.deepEqual(classifyDocumentKey(k('F', CS)), { action: 'multi-search' });
  assert.equal(classifyDocumentKey(k('f', { ctrlKey: true, altKey: true })), null);
  assert.equal(classifyDocumentKey(k('f', C), { fromFullScreen: true }), null);
  assert.deepEqual(classifyDocumentKey(k('f', { metaKey: true }), { fromFullScreen: true }), { action: 'find' });
  const plats = [['MacIntel', 'platform-mac'], ['iPad', 'platform-mac'], ['Win32', 'platform-win'], ['Linux x86_64', 'platform-linux'], ['', 'platform-linux']];
  for (const [p, c] of plats) assert.equal(platformClass(p), c);
});

test('the all-tabs search reads each tab\'s own record of masked output lines', async () => {
  const { noteTabOutput, tabActivity, SEARCH_LINES } = await import('../src/tabs/state.js');
  noteTabOutput('a', 'old 1\r\nold 2\r\n', 1);
  noteTabOutput('a', '\x1b[32mgreen\x1b[0m\r\nnext\n', 2);
  noteTabOutput('b', '\x1b]0;title\x07b line\n', 3);
  assert.deepEqual(tabActivity.get('a').searchBuf, ['old 1', 'old 2', 'green', 'next']);
  assert.deepEqual(tabActivity.get('b').searchBuf, ['b line']);
  noteTabOutput('c', Array.from({ length: SEARCH_LINES + 7 }, (_, i) => `l${i}`).join('\n'), 4);
  const c = tabActivity.get('c').searchBuf;
  assert.equal(c.length, SEARCH_LINES);
  assert.equal(c[0], 'l7');
});

test('the shown tab keeps no record of its own: it starts again from the terminal when it goes to the background', async () => {
  const { noteTabOutput, keepTabLines, tabActivity, SEARCH_LINES, RECENT_LINES } = await import('../src/tabs/state.js');
  noteTabOutput('s', 'from the background\n', 1);
  assert.deepEqual(tabActivity.get('s').searchBuf, ['from the background']);
  // Shown: the terminal records it; the tab's own record is let go.
  noteTabOutput('s', 'on screen\n', 2, true);
  assert.deepEqual(tabActivity.get('s').searchBuf, []);
  assert.deepEqual(tabActivity.get('s').recentLines, []);
  assert.equal(tabActivity.get('s').lastOutputAt, 2);
  // Leaving the screen: the record is the terminal's lines (newest kept).
  const lines = Array.from({ length: SEARCH_LINES + 3 }, (_, i) => `t${i}`);
  keepTabLines('s', lines);
  assert.equal(tabActivity.get('s').searchBuf.length, SEARCH_LINES);
  assert.equal(tabActivity.get('s').searchBuf[0], 't3');
  assert.deepEqual(tabActivity.get('s').recentLines, lines.slice(-RECENT_LINES));
  noteTabOutput('s', 'later\n', 3);
  assert.equal(tabActivity.get('s').searchBuf.at(-1), 'later');
});

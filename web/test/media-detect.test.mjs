// Media found in terminal rows: hits and near-misses for each finder, the
// line after a path, HTML mentions, markdown tables and their exports.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  findVideoSiteLinks, findMediaWebLinks, findAgentImageRefs, lineAfterPath, htmlMentionPreviewable,
  findMarkdownTables, tableToCsv, tableToText, tableToHtml, cleanMediaSource, mediaNameOf,
} from '../src/media/detect.js';

test('video-site links', () => {
  const cases = [
    ['see https://www.youtube.com/watch?v=dQw4w9WgXcQ now', [['dQw4w9WgXcQ', 'https://www.youtube.com/watch?v=dQw4w9WgXcQ', 4]]],
    ['youtu.be/abcdefghijk.', [['abcdefghijk', 'https://youtu.be/abcdefghijk', 0]]],
    ['(https://youtube.com/shorts/A_b-C_d-E_f)', [['A_b-C_d-E_f', 'https://youtube.com/shorts/A_b-C_d-E_f', 1]]],
    ['www.youtube.com/embed/12345678901?start=3', [['12345678901', 'https://www.youtube.com/embed/12345678901?start=3', 0]]],
    ['https://www.youtube.com/watch?t=3&v=zzzzzzzzzzz', [['zzzzzzzzzzz', 'https://www.youtube.com/watch?t=3&v=zzzzzzzzzzz', 0]]],
    ['https://youtu.be/short', []],
    ['https://vimeo.com/watch?v=dQw4w9WgXcQ', []],
    ['notyoutube.com/watch?v=dQw4w9WgXcQ', []],
  ];
  for (const [text, want] of cases) {
    assert.deepEqual(findVideoSiteLinks(text).map((l) => [l.id, l.url, l.start]), want, text);
  }
});

test('media web links', () => {
  const cases = [
    ['get https://x.org/a/b.PNG?w=2, ok', [['https://x.org/a/b.PNG?w=2', 'image', 4]]],
    ['https://x.org/doc.pdf.', [['https://x.org/doc.pdf', 'pdf', 0]]],
    ['https://x.org/s.mp3 https://x.org/v.webm', [['https://x.org/s.mp3', 'audio', 0], ['https://x.org/v.webm', 'video', 20]]],
    ['https://x.org/pic.heic', []],
    ['https://x.org/page.html', []],
    ['https://x.org/png', []],
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ&x=.mp4', []],
    ['/local/pic.png', []],
  ];
  for (const [text, want] of cases) {
    assert.deepEqual(findMediaWebLinks(text).map((l) => [l.url, l.kind, l.start]), want, text);
  }
});

test('agent picture references', () => {
  const cases = [
    ['[Image #3] and [Image 2]', [[3, 0, 10], [2, 15, 24]]],
    ['[Image #] [image #3] [Image #x]', []],
  ];
  for (const [text, want] of cases) assert.deepEqual(findAgentImageRefs(text).map((r) => [r.n, r.start, r.end]), want, text);
});

test('lineAfterPath', () => {
  const cases = [
    ['x.html (12 of 40)', 6, 12], ['x.html (12-30 lines)', 6, 12], ['x.html (7:3 line)', 6, 7],
    ['x.html:55', 6, 55], ['x.html#L9:2', 6, 9], ['x.html (12)', 6, undefined], ['x.html now', 6, undefined],
    [`x.html${' '.repeat(130)}(3 of 4)`, 6, undefined],
  ];
  for (const [text, off, want] of cases) assert.equal(lineAfterPath(text, off), want, text);
});

test('htmlMentionPreviewable', () => {
  const cases = [
    ['● Read index.html (1 of 20)', 'index.html', false],
    ['Wrote out/index.html', 'out/index.html', false],
    ['  • Edit /p/index.html', '/p/index.html', false],
    ['see /p/index.html (3 of 9)', '/p/index.html', false],
    ['then Grep matched /p/a.html (4', '/p/a.html', false],
    ['file:///p/a.html', 'file:///p/a.html', true],
    ['open /p/a.html', '/p/a.html', true],
    ['xdg-open /p/a.html', '/p/a.html', true],
    ['the page /p/a.html is served', '/p/a.html', true],
    ['go to ./a.html', './a.html', true],
    ['see out/a.html', 'out/a.html', true],
    ['see /p/a.html', '/p/a.html', false],
    ['see a.html', 'a.html', false],
  ];
  for (const [line, mention, want] of cases) {
    assert.equal(htmlMentionPreviewable(line, mention, line.indexOf(mention)), want, line);
  }
  assert.equal(htmlMentionPreviewable('see a.html', 'a.html', 4, { hasFolder: false }), true);
});

test('markdown tables', () => {
  const lines = [
    'intro',
    '| a | b |',
    '|---|:-:|',
    '| 1 | 2 |',
    '',
    '| only | two |',
    '|------|-----|',
    '',
    '  | h | i |  ',
    '  |---|---|',
    '  | x | "y" |',
    '  |---|---|',
    '  | z | w |',
    '| h | i |',
    '| not | sep |',
    '| r | s |',
  ];
  const tables = findMarkdownTables(lines);
  assert.deepEqual(tables.map((t) => [t.row, t.header, t.rows]), [
    [1, ['a', 'b'], [['1', '2']]],
    [8, ['h', 'i'], [['x', '"y"'], ['z', 'w'], ['h', 'i'], ['not', 'sep'], ['r', 's']]],
  ]);
  const t = tables[0];
  assert.equal(tableToCsv(['a', 'q"t'], [['1', '']]), '"a","q""t"\n"1",""\n');
  assert.equal(tableToText(t.header, t.rows), 'a\tb\n1\t2\n');
  assert.equal(tableToHtml(['<b>'], [['&']]), '<table><thead><tr><th>#</th><th>&lt;b&gt;</th></tr></thead><tbody><tr><td>1</td><td>&amp;</td></tr></tbody></table>');
});

test('media card sources and names', () => {
  const cases = [
    ['  https://x.org/a/clip.mp4?x=1). ', 'https://x.org/a/clip.mp4?x=1', 'clip.mp4'],
    ['/tmp/song.mp3!\'"', '/tmp/song.mp3', 'song.mp3'],
    ['https://x.org/dir//', 'https://x.org/dir', 'dir'],
  ];
  for (const [src, clean, name] of cases) {
    assert.equal(cleanMediaSource(src), clean, src);
    assert.equal(mediaNameOf(src), name, src);
  }
});

test('waveform bars and clock', async () => {
  const { initialBars, barsFromSamples, clockText, BAR_COUNT } = await import('../src/media/waveform.js');
  const calm = initialBars(() => 0.5);
  assert.equal(calm.length, BAR_COUNT);
  assert.ok(calm.every((h) => h >= 0.15 && h <= 0.95), 'clamped');
  assert.equal(calm[0], 0.35);
  assert.ok(initialBars(() => 1).every((h) => h <= 0.95) && initialBars(() => 0).every((h) => h >= 0.15));
  // Loud second half, silent first half: bars follow the mean amplitude.
  const samples = new Float32Array(600).map((_, i) => (i < 300 ? 0 : (i % 2 ? -0.5 : 0.5)));
  const bars = barsFromSamples(samples, 6);
  assert.deepEqual(bars, [0, 0, 0, 1, 1, 1]);
  assert.deepEqual(barsFromSamples(new Float32Array(3), 6), [0, 0, 0, 0, 0, 0]);
  assert.deepEqual([0, 59.9, 61, 3600, NaN, -4].map(clockText), ['0:00', '0:59', '1:01', '60:00', '0:00', '0:00']);
});

import test from 'node:test';
import assert from 'node:assert/strict';
import { escapeHtml, escapeAttr, html, safeUrl } from '../src/core/dom.js';

test('escaping: markup characters never survive as markup', () => {
  const cases = [
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;', '&lt;img src=x onerror=alert(1)&gt;'],
    ['"quoted" & \'single\'', '&quot;quoted&quot; &amp; &#39;single&#39;', '&quot;quoted&quot; &amp; &#39;single&#39;'],
    ['a\nb\tc', 'a\nb\tc', 'a&#10;b&#9;c'],
    ['`tick`', '&#96;tick&#96;', '&#96;tick&#96;'],
    [null, '', ''],
    [undefined, '', ''],
    [42, '42', '42'],
    ['plain text', 'plain text', 'plain text'],
  ];
  for (const [input, h, a] of cases) {
    assert.equal(escapeHtml(input), h, String(input));
    assert.equal(escapeAttr(input), a, String(input));
  }
});

test('html`` escapes values and keeps trusted fragments', () => {
  const name = '<script>x</script>';
  assert.equal(html`<b>${name}</b>`, '<b>&lt;script&gt;x&lt;/script&gt;</b>');
  assert.equal(html`<p>${html.raw('<br>')}${0}</p>`, '<p><br>0</p>');
});

test('safeUrl keeps page and web links, refuses script URLs', () => {
  const cases = [
    ['https://example.org/a?b=1', 'https://example.org/a?b=1'],
    ['/api/localfile?path=%2Ftmp', '/api/localfile?path=%2Ftmp'],
    ['javascript:alert(1)', 'about:blank'],
    [' JavaScript:alert(1)', 'about:blank'],
    ['data:text/html,<b>', 'about:blank'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['relative/file.png', 'relative/file.png'],
  ];
  for (const [input, want] of cases) assert.equal(safeUrl(input), want, input);
});

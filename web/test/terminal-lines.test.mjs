import test from 'node:test';
import assert from 'node:assert';
import { logicalLines } from '../src/terminal/lines.js';

// A buffer of rows as xterm.js gives them: [text, isWrapped].
function fakeBuffer(rows, cols = 10) {
  return {
    length: rows.length,
    getLine: (y) => rows[y] && {
      isWrapped: rows[y][1],
      translateToString: (trim) => (trim ? rows[y][0].replace(/\s+$/, '') : rows[y][0].padEnd(cols, ' ')),
    },
  };
}

test('the buffer reads as logical lines: wrapped rows joined, blanks dropped, newest kept under a limit', () => {
  const buf = fakeBuffer([
    ['$ echo', false],
    ['0123456789', false],
    ['abcdefghij', true],
    ['kl  ', true],
    ['', false],
    ['   ', false],
    ['$ ', false],
  ]);
  assert.deepEqual(logicalLines(buf), ['$ echo', '0123456789abcdefghijkl', '$']);
  assert.deepEqual(logicalLines(buf, 2), ['0123456789abcdefghijkl', '$']);
  assert.deepEqual(logicalLines(buf, 1), ['$']);
  assert.deepEqual(logicalLines(null), []);
  // A row in the middle of a wrapped line keeps its spaces.
  const spaced = fakeBuffer([['ab   ', false], ['cd', true]], 5);
  assert.deepEqual(logicalLines(spaced), ['ab   cd']);
});

import test from 'node:test';
import assert from 'node:assert';
import { createTailHold } from '../src/terminal/output/tail-hold.js';

const hold = () => createTailHold({ holds: () => true, deliver() {}, setTimer: () => 1, clearTimer() {} });

test('the trailing token of a chunk is held, whatever the chunk\'s length', () => {
  const long = 'w'.repeat(600);
  // [chunk, what goes out now]
  const rows = [
    ['echo sk-abc', 'echo '],
    ['line one\r\n', 'line one\r\n'],
    ['tab\tAKIA', 'tab\t'],
    ['nbsp\u00a0secret', 'nbsp\u00a0'],
    ['x\x1b[31mTOKEN', ''],
    ['ok', 'ok'], // a lone short echo is never held
    [`a ${long}`, `a ${long}`], // longer than any held tail
    [`${'z '.repeat(40000)}key=abcdef`, 'z '.repeat(40000)],
    [`${long} k`, `${long} `],
  ];
  for (const [chunk, now] of rows) assert.equal(hold().take('s', chunk), now, JSON.stringify(chunk.slice(-30)));
});

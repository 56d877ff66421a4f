'use strict';
// The screen worker gets each session's output gathered into larger pieces.
// Whatever the cuts and however the calls interleave, every screen must end
// up exactly as if each chunk had been parsed on its own, in order: a
// question asked right after a write sees that write, a character cut
// between two writes comes out whole, and one session's output never leaks
// into another's screen.
const test = require('node:test');
const assert = require('node:assert');
const { ScreenPool, WRITE_BATCH } = require('../lib/sessions/screens');

// Splits `bytes` into chunks of the given sizes (repeated), so multi-byte
// characters are cut at every position.
function cut(bytes, sizes) {
  const out = [];
  let at = 0;
  for (let k = 0; at < bytes.length; k += 1) {
    const n = sizes[k % sizes.length];
    out.push(bytes.subarray(at, at + n));
    at += n;
  }
  return out;
}

test('gathered output reaches each screen whole and in order', async (t) => {
  const pool = new ScreenPool();
  t.after(() => pool.close());
  const text = 'a é 中 😀 z\r\nline two: ünï 🚀\r\nend';
  const bytes = Buffer.from(text, 'utf8');
  const expected = 'a é 中 😀 z\nline two: ünï 🚀\nend';
  // [name, chunk sizes]
  const cases = [
    ['one byte at a time', [1]],
    ['two and three bytes', [2, 3]],
    ['cuts inside four-byte characters', [5, 1, 7]],
    ['all at once', [bytes.length]],
  ];
  for (const [name, sizes] of cases) {
    const a = `${name}-a`;
    const b = `${name}-b`;
    pool.create(a, 40, 4, () => {});
    pool.create(b, 40, 4, () => {});
    const chunks = cut(bytes, sizes);
    // Two sessions written in turns: the other screen gets its own text.
    for (const [i, c] of chunks.entries()) {
      pool.write(a, c);
      if (i % 2 === 0) pool.write(b, 'x');
    }
    assert.equal(await pool.screenText(a), expected, name);
    assert.equal(await pool.screenText(b), 'x'.repeat(Math.ceil(chunks.length / 2)), `${name}: the other screen`);
    pool.dispose(a);
    pool.dispose(b);
  }
});

test('calls between writes see exactly the output written before them', async (t) => {
  const pool = new ScreenPool();
  t.after(() => pool.close());
  pool.create('s', 20, 3, () => {});
  pool.write('s', 'first');
  const early = pool.screenText('s');
  pool.write('s', '\r\nsecond');
  // The resize applies after "second" and before "third".
  pool.resize('s', 10, 3);
  pool.write('s', '\r\nthird line is long');
  const [before, after, state] = await Promise.all([early, pool.screenText('s'), pool.screenState('s')]);
  assert.equal(before, 'first');
  assert.equal(after, 'second\nthird line\n is long');
  assert.equal(state.cols, 10);
});

test('a flood larger than one piece is parsed in full and acknowledged byte for byte', async (t) => {
  const pool = new ScreenPool();
  t.after(() => pool.close());
  let acked = 0;
  pool.create('f', 30, 3, (n) => { acked += n; });
  const line = 'é'.repeat(10);
  let total = 0;
  const count = Math.ceil((3 * WRITE_BATCH) / Buffer.byteLength(`${line}\r\n`));
  for (let i = 0; i < count; i += 1) {
    const chunk = Buffer.from(`${i} ${line}\r\n`, 'utf8');
    // Each line cut inside one of its characters.
    pool.write('f', chunk.subarray(0, 6));
    pool.write('f', chunk.subarray(6));
    total += chunk.length;
  }
  pool.write('f', 'done');
  total += 4;
  const text = await pool.screenText('f');
  assert.equal(text, `${count - 2} ${line}\n${count - 1} ${line}\ndone`);
  // Acknowledgements come in batches after the parse: wait for the rest.
  for (let i = 0; i < 100 && acked < total; i += 1) await new Promise((r) => setTimeout(r, 10));
  assert.equal(acked, total);
});

'use strict';
// The output of a session goes out in batches of at most BATCH_MAX bytes,
// each holding whole characters, whatever the terminal's reads cut: also
// when the bytes held back from a cut character lead the next batch.
const test = require('node:test');
const assert = require('node:assert');
const { SessionManager, BATCH_MAX } = require('../lib/sessions/manager');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function fakeSession(id) {
  return { id, probe: true, pendingOut: [], pendingSize: 0, flushTimer: null, parseBacklog: 0, ring: { push() {} } };
}

const fill = (ch, n) => Buffer.alloc(n, ch);

test('a batch never passes its bound, and every byte goes out once, in order', async (t) => {
  const m = new SessionManager();
  m.detector.stop();
  m.screens = { write: () => false, close: async () => {} };
  const euro = Buffer.from('€');
  // [name, the reads the terminal hands over]
  const cases = [
    ['a character cut at the end of a full read, then a full read', [
      Buffer.concat([fill(0x78, BATCH_MAX - 2), euro.subarray(0, 2)]),
      Buffer.concat([euro.subarray(2), fill(0x79, BATCH_MAX - 1)]),
    ]],
    ['a four-byte character cut after its first byte, then full reads', [
      Buffer.concat([fill(0x61, BATCH_MAX - 1), Buffer.from('😀').subarray(0, 1)]),
      Buffer.concat([Buffer.from('😀').subarray(1), fill(0x62, BATCH_MAX - 3)]),
      fill(0x63, BATCH_MAX),
    ]],
    ['small reads after a cut', [
      Buffer.concat([fill(0x64, 5000), euro.subarray(0, 1)]),
      Buffer.concat([euro.subarray(1), fill(0x65, BATCH_MAX)]),
      fill(0x66, 700),
    ]],
  ];
  const frames = [];
  const onOutput = (s, data) => frames.push({ id: s.id, data: Buffer.from(data) });
  m.on('output', onOutput);
  t.after(() => m.off('output', onOutput));
  for (const [name, reads] of cases) {
    const s = fakeSession(name);
    m.sessions.set(s.id, s);
    for (const r of reads) m._onData(s, r);
    await sleep(20);
    const mine = frames.filter((f) => f.id === s.id).map((f) => f.data);
    for (const f of mine) {
      assert.ok(f.length <= BATCH_MAX, `${name}: a batch of ${f.length} bytes`);
      assert.doesNotThrow(() => new TextDecoder('utf-8', { fatal: true }).decode(f), `${name}: whole characters`);
    }
    assert.ok(Buffer.concat(mine).equals(Buffer.concat(reads)), `${name}: every byte once, in order`);
    m.sessions.delete(s.id);
  }
});

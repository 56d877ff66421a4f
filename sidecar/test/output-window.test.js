'use strict';
// The output window: how much a page may have in flight, learnt from how
// fast its acknowledgements come.
const test = require('node:test');
const assert = require('node:assert');
const { OutputWindow, WINDOW_FLOOR, WINDOW_CAP, DRAIN_TARGET_MS } = require('../lib/ws/output-window');

const BATCH = 64 * 1024;
const ACK_STEP = 64 * 1024;

// A page that parses `rate` characters a millisecond, fed by a program that
// never stops: a batch goes out every millisecond unless the session is
// paused (past the window; it runs again at half of it). The page
// acknowledges per 64 KiB parsed, and what is left when it has nothing more.
function simulate(rate, spanMs) {
  const w = new OutputWindow();
  let queued = 0;
  let parsed = 0;
  let paused = false;
  let mostOver = 0;
  for (let t = 0; t < spanMs; t += 1) {
    if (!paused) {
      w.sent(BATCH, t);
      queued += BATCH;
      if (w.unacked > w.high) { mostOver = Math.max(mostOver, w.unacked - w.high); paused = true; }
    }
    const n = Math.min(queued, rate);
    queued -= n;
    parsed += n;
    if (parsed >= ACK_STEP || (queued === 0 && parsed > 0)) {
      w.acked(parsed, t + 1);
      parsed = 0;
      if (paused && w.unacked <= w.low) paused = false;
    }
  }
  return { high: w.high, mostOver };
}

test('the window follows what the page parses in the drain target\'s time', () => {
  const cases = [
    ['a very slow page: the floor', 100, WINDOW_FLOOR],
    ['`yes` on a software renderer', 550, Math.max(WINDOW_FLOOR, 550 * DRAIN_TARGET_MS)],
    ['text on a slow machine', 2000, 2000 * DRAIN_TARGET_MS],
    ['text', 5000, 5000 * DRAIN_TARGET_MS],
    ['a page far faster than the cap needs', 50000, WINDOW_CAP],
  ];
  for (const [what, rate, want] of cases) {
    const r = simulate(rate, 8000);
    assert.ok(Math.abs(r.high - want) <= 0.1 * want, `${what}: window ${r.high}, want about ${want}`);
    assert.ok(r.mostOver <= BATCH, `${what}: ${r.mostOver} past the window`);
  }
});

test('the rate is learnt only from busy time and large acknowledgements', () => {
  const w = new OutputWindow();
  assert.equal(w.high, WINDOW_FLOOR, 'the floor until the first sample');

  // Typing echoes and prompts teach nothing.
  w.sent(1000, 0);
  w.acked(1000, 50);
  assert.equal(w.rate, null);

  // 64 KiB parsed in 10 ms.
  w.sent(65536, 1000);
  w.acked(65536, 1010);
  assert.ok(Math.abs(w.rate - 6553.6) < 1);
  assert.ok(Math.abs(w.high - 6553.6 * DRAIN_TARGET_MS) < 2);

  // A quiet minute between two bursts is not time the page spent parsing.
  w.sent(65536, 61000);
  w.acked(65536, 61010);
  assert.ok(Math.abs(w.rate - 6553.6) < 1);

  // An acknowledgement that covers output sent after the one before counts
  // from that one, not from when its output went out.
  w.sent(65536, 70000);
  w.sent(65536, 70001);
  w.acked(65536, 70040);
  w.acked(65536, 70080);
  assert.ok(Math.abs(w.rate - (6553.6 / 4 + (6553.6 - 6553.6 / 4) / 4)) < 1, `rate ${w.rate}`);

  // A page let go after a stall starts counting again; the rate stays, and
  // late acknowledgements of what was let go neither go below zero nor teach.
  const rate = w.rate;
  w.sent(300000, 80000);
  w.reset();
  assert.equal(w.unacked, 0);
  w.acked(300000, 80001);
  assert.equal(w.unacked, 0);
  assert.equal(w.rate, rate);
});

test('a burst of output that needed no drawing is forgotten within a few samples', () => {
  const w = new OutputWindow();
  let t = 0;
  const slow = () => { w.sent(65536, t); w.acked(65536, t + 119); t += 200; };
  for (let i = 0; i < 4; i += 1) slow();
  assert.ok(w.high < 80 * 1024, `slow page: ${w.high}`);
  // A tab in the background: acknowledged at once.
  w.sent(65536, t);
  w.acked(65536, t + 1);
  assert.ok(w.high <= WINDOW_CAP);
  t += 10;
  for (let i = 0; i < 5; i += 1) slow();
  assert.ok(w.high < 120 * 1024, `back to ${w.high}`);
});

test('acknowledgements that come together are one sample', () => {
  // A busy page parses 576 KiB in 200 ms and then settles its writes at
  // once: nine acknowledgements of 64 KiB within two milliseconds. Learnt
  // as samples of their own, the gaps between them would push the window to
  // its cap and a Ctrl+C would wait for a megabyte of old output.
  const w = new OutputWindow();
  w.sent(9 * 65536, 0);
  w.acked(65536, 200);
  for (let i = 1; i < 9; i += 1) w.acked(65536, 200 + 0.2 * i);
  assert.ok(Math.abs(w.rate - (9 * 65536) / 200) < 1, `rate ${w.rate}`);
  assert.equal(w.unacked, 0);
  assert.ok(w.high < 200 * 1024, `window ${w.high}`);

  // A fast reader acknowledging 64 KiB every half millisecond keeps the
  // widest window.
  const f = new OutputWindow();
  let t = 0;
  for (let i = 0; i < 40; i += 1) { f.sent(65536, t); t += 0.5; f.acked(65536, t); }
  assert.equal(f.high, WINDOW_CAP);
});

'use strict';
// Output at speed: a flood goes out in batches of at most 64 KiB with every
// byte in order, and a page that acknowledges what its terminal parsed holds
// the session back to what it draws in a short time (a page that stops
// acknowledging is let go after a while, never frozen). Output held back
// while an attach makes its snapshot pauses the session past a bound.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { prepareEnv, Client } = require('./sessions-helpers');
const { SECRET } = require('./helpers/http');
const { createSidecar } = require('../lib/app');
const { BATCH_MAX } = require('../lib/sessions/manager');
const { WINDOW_FLOOR, WINDOW_CAP } = require('../lib/ws/output-window');

prepareEnv();

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function tab(c) {
  const mark = c.messages.length;
  c.send({ type: 'create-tab', cols: 100, rows: 30, title: 'Shell' });
  const created = await c.waitFor((m) => m.type === 'tab-created', mark);
  await c.waitFor((m) => m.type === 'snapshot' || m.type === 'scrollback', mark);
  return created.sessionId;
}

// Waits for `mark` in the session's output after message `from`, looking
// only at each new message (and the end of the one before), so a flood
// costs the test client little.
function waitMark(c, id, mark, from) {
  return new Promise((resolve) => {
    let i = from;
    let carry = '';
    const check = () => {
      for (; i < c.messages.length; i += 1) {
        const m = c.messages[i];
        if (m.type !== 'output' || m.sessionId !== id) continue;
        const text = carry + m.data;
        if (text.includes(mark)) { c.waiters = c.waiters.filter((w) => w !== check); resolve(); return true; }
        carry = text.slice(-mark.length);
      }
      return false;
    };
    if (!check()) c.waiters.push(check);
  });
}

const outputs = (c, id, from = 0) => c.messages.slice(from).filter((m) => m.type === 'output' && m.sessionId === id);
const received = (c, id, from = 0) => outputs(c, id, from).reduce((n, m) => n + m.data.length, 0);

test('session output at speed', async (t) => {
  const pub = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-pub-'));
  const sc = createSidecar({ port: 0, publicDir: pub, secret: SECRET });
  const { port } = await sc.listen();
  const clients = [];
  t.after(async () => { await Promise.all(clients.map((c) => c.close())); await sc.close(); });
  const open = async () => { const c = await Client.open(port); clients.push(c); return c; };
  // A connection that acknowledges output, with a new tab.
  const ackingTab = async () => {
    const c = await open();
    const id = await tab(c);
    c.send({ type: 'output-ack', bytes: 0 });
    await c.sync();
    return { c, id, from: c.messages.length };
  };

  await t.test('a flood arrives whole and in order, in batches of at most 64 KiB', async () => {
    const c = await open();
    const id = await tab(c);
    const from = c.messages.length;
    c.send({ type: 'input', sessionId: id, data: 'seq 1 300000; echo "SEQ""-END"\r' });
    await waitMark(c, id, 'SEQ-END\r', from);
    const msgs = outputs(c, id, from);
    const text = msgs.map((m) => m.data).join('');
    const nums = text.replace(/\x1b\[[0-?]*[ -/]*[@-~]/g, '').split(/[\r\n]+/).map((l) => l.trim()).filter((l) => /^\d+$/.test(l)).map(Number);
    assert.equal(nums.length, 300000, 'every line arrived');
    for (let i = 0; i < nums.length; i += 1) if (nums[i] !== i + 1) assert.fail(`line ${i + 1} is ${nums[i]}`);
    for (const m of msgs) assert.ok(m.data.length <= BATCH_MAX, `a message of ${m.data.length} characters`);
    const bytes = text.length;
    // Without batching, every read of the terminal (a few KiB at most, often
    // much less) would be a message of its own. How much one batch gathers
    // depends on how fast the program writes against how fast the sidecar
    // reads, so the bound leaves room for a quiet, fast machine.
    assert.ok(msgs.length < bytes / 2048, `${msgs.length} messages for ${bytes} characters`);
  });

  // A page that parses `rate` characters a millisecond (Infinity: at once)
  // and acknowledges as the page does: per 64 KiB parsed, and the rest when
  // it has caught up. Resolves once `mark` arrived, with the most that was
  // ever in flight and the window the sidecar had learnt by then.
  async function drawAt(rate, command, mark) {
    const { c, id, from } = await ackingTab();
    let got = 0;
    let acked = 0;
    let parsed = 0;
    let most = 0;
    let last = performance.now();
    const tick = () => {
      const now = performance.now();
      parsed = Math.min(got, parsed + rate * (now - last));
      last = now;
      const ready = Math.floor(parsed) - acked;
      if (ready >= 64 * 1024 || (ready > 0 && parsed >= got)) { c.send({ type: 'output-ack', bytes: ready }); acked += ready; }
    };
    const onMessage = () => {
      got = received(c, id, from);
      most = Math.max(most, got - acked);
      if (rate === Infinity) tick();
    };
    c.ws.on('message', onMessage);
    const ticker = setInterval(tick, 5);
    c.send({ type: 'input', sessionId: id, data: command });
    await waitMark(c, id, mark, from);
    clearInterval(ticker);
    c.ws.off('message', onMessage);
    const conn = [...sc.hub.conns].find((k) => k.state.sessions && k.state.sessions.attached === id);
    return { got, most, window: conn.state.sessions.flow.high };
  }

  await t.test('a page has in flight about what it draws in a short time', async () => {
    // Slow (a flood of short lines on a software renderer): the smallest
    // window, so Ctrl+C is not stuck behind seconds of old output.
    const slow = await drawAt(300, 'yes SLOWSLOW | head -c 600000; echo; echo "SLOW""-END"\r', 'SLOW-END\r');
    assert.ok(slow.got >= 600000, `all output arrived (${slow.got})`);
    assert.equal(slow.window, WINDOW_FLOOR);
    assert.ok(slow.most <= WINDOW_FLOOR + 2 * BATCH_MAX, `at most ${slow.most} characters were in flight`);
    // Fast: a large window, so the page is never starved.
    const fast = await drawAt(Infinity, 'yes FASTFASTFAST | head -c 6000000; echo; echo "FAST""-END"\r', 'FAST-END\r');
    assert.ok(fast.got >= 6000000, `all output arrived (${fast.got})`);
    assert.ok(fast.window >= 4 * WINDOW_FLOOR, `window ${fast.window}`);
    assert.ok(fast.most <= WINDOW_CAP + 2 * BATCH_MAX, `at most ${fast.most} characters were in flight`);
  });

  await t.test('a page that stops acknowledging is let go after a while', async () => {
    const { c, id, from } = await ackingTab();
    c.send({ type: 'input', sessionId: id, data: 'yes STALLSTALL | head -c 1500000; echo; echo "STALL""-END"\r' });
    await sleep(600);
    const held = received(c, id, from);
    assert.ok(held <= WINDOW_FLOOR + 2 * BATCH_MAX + 64 * 1024, `held at ${held}`);
    // Never acknowledged: after ACK_STALL_MS the sidecar lets the session
    // run, so the output ends.
    await waitMark(c, id, 'STALL-END\r', from);
    // Acknowledging again counts afresh: the next flood is held again.
    const again = c.messages.length;
    c.send({ type: 'output-ack', bytes: 1 });
    c.send({ type: 'input', sessionId: id, data: 'yes AGAINAGAIN | head -c 1500000; echo; echo "AGAIN""-END"\r' });
    await sleep(600);
    const heldAgain = received(c, id, again);
    assert.ok(heldAgain <= WINDOW_FLOOR + 2 * BATCH_MAX + 64 * 1024, `held again at ${heldAgain}`);
    await waitMark(c, id, 'AGAIN-END\r', again);
  });

  await t.test('a page that never acknowledges is not held back', async () => {
    const c = await open();
    const id = await tab(c);
    const from = c.messages.length;
    const s = sc.services.sessions.get(id);
    const reasons = new Set();
    const pause = s.pause.bind(s);
    s.pause = (why) => { reasons.add(why.split(':')[0]); pause(why); };
    c.send({ type: 'input', sessionId: id, data: 'yes FREEFREE | head -c 3000000; echo; echo "FREE""-END"\r' });
    await waitMark(c, id, 'FREE-END\r', from);
    assert.ok(!reasons.has('ack'), 'never paused for acknowledgements');
  });
  await t.test('output held while an attach makes its snapshot is bounded and arrives whole after it', async () => {
    const c = await open();
    const id = await tab(c);
    // The shell is at its prompt and quiet before the attach: its first
    // prompt comes late on a busy machine, and would count as output sent
    // before the snapshot.
    const ready = c.messages.length;
    c.send({ type: 'input', sessionId: id, data: "PS1='RE''ADY> '\r" });
    await waitMark(c, id, 'READY> ', ready);
    const mgr = sc.services.sessions;
    const s = mgr.get(id);
    const reasons = [];
    const pause = s.pause.bind(s);
    s.pause = (why) => { reasons.push(why); pause(why); };
    // The snapshot is asked for at once (it holds what came before the
    // attach) but handed over only when the test says so.
    const real = mgr.snapshot;
    let release;
    const gate = new Promise((r) => { release = r; });
    mgr.snapshot = (sess) => { const p = real.call(mgr, sess); return gate.then(() => p); };
    t.after(() => { mgr.snapshot = real; s.pause = pause; });
    const from = c.messages.length;
    c.send({ type: 'attach', sessionId: id, cols: 100, rows: 30 });
    await c.waitFor((m) => m.type === 'attached', from);
    c.send({ type: 'input', sessionId: id, data: 'seq 1 1000000; echo "HOLD""-END"\r' });
    for (let i = 0; i < 600 && !reasons.some((r) => r.startsWith('attach:')); i += 1) await sleep(50);
    assert.ok(reasons.some((r) => r.startsWith('attach:')), `paused while held (reasons: ${reasons.join(', ')})`);
    await sleep(200);
    assert.equal(received(c, id, from), 0, 'nothing goes out before the snapshot');
    release();
    await waitMark(c, id, 'HOLD-END\r', from);
    const snap = c.messages.findIndex((m, i) => i >= from && m.sessionId === id && (m.type === 'snapshot' || m.type === 'scrollback'));
    assert.ok(snap >= from, 'the snapshot came');
    assert.equal(received(c, id, from), received(c, id, snap), 'no output before the snapshot');
    const text = outputs(c, id, snap).map((m) => m.data).join('');
    const nums = text.replace(/\x1b\[[0-?]*[ -/]*[@-~]/g, '').split(/[\r\n]+/).map((l) => l.trim()).filter((l) => /^\d+$/.test(l)).map(Number);
    assert.equal(nums.length, 1000000, 'every line arrived once');
    for (let i = 0; i < nums.length; i += 1) if (nums[i] !== i + 1) assert.fail(`line ${i + 1} is ${nums[i]}`);
    assert.ok(![...s.pauses].some((r) => r.startsWith('attach:')), 'running again once the held output went out');
  });
});

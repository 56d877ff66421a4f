'use strict';
// Output as binary frames: a connection that asked for them ("binary-output")
// gets each chunk of output as one frame of whole UTF-8 characters, the
// others keep getting JSON "output" messages; order, acknowledged flow
// control and the replay on attach hold for both.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { prepareEnv, Client } = require('./sessions-helpers');
const { SECRET } = require('./helpers/http');
const { createSidecar } = require('../lib/app');
const { BATCH_MAX } = require('../lib/sessions/manager');
const { WINDOW_CAP } = require('../lib/ws/output-window');
const { completeLength } = require('../lib/sessions/utf8');
const { OutputRing } = require('../lib/sessions/ring');
const { frameHeader, readFrame, FRAME_OUTPUT } = require('../lib/frames');

prepareEnv();

const strict = new TextDecoder('utf-8', { fatal: true });
const outputs = (c, id, from = 0) => c.messages.slice(from).filter((m) => m.type === 'output' && m.sessionId === id);
const textOf = (c, id, from = 0) => outputs(c, id, from).map((m) => m.data).join('');

test('a character cut by the reads waits for its rest', () => {
  // [bytes, length of the part that can go out now]
  const rows = [
    [[], 0],
    [[0x61, 0x62], 2],
    [[0x61, 0xc3], 1],
    [[0x61, 0xc3, 0xa9], 3],
    [[0xe2, 0x82], 0],
    [[0x61, 0xe2, 0x82, 0xac], 4],
    [[0xf0, 0x9f, 0x9a], 0],
    [[0x61, 0xf0, 0x9f, 0x9a, 0x80], 5],
    [[0x61, 0xff], 2], // never valid: goes out (as U+FFFD)
    [[0x61, 0x80, 0x80, 0x80, 0x80], 5], // stray continuation bytes
    [[0x61, 0xc0], 2],
  ];
  for (const [bytes, want] of rows) assert.equal(completeLength(Buffer.from(bytes)), want, JSON.stringify(bytes));
});

test('the output ring keeps whole characters of the newest bytes', () => {
  const ring = new OutputRing(8);
  for (const part of ['aé', 'bcd', '€€', 'xyz']) ring.push(Buffer.from(part));
  const text = ring.text();
  assert.ok(!text.includes('\uFFFD'), text);
  // The newest 8 bytes start inside a €: that one is left out whole.
  assert.equal(text, '€xyz');
});

test('frame header round trip', () => {
  const id = '3f1c9a2e-0b7d-4e5f-8a6b-1c2d3e4f5a6b';
  const f = readFrame(Buffer.concat([Buffer.from(frameHeader(FRAME_OUTPUT, id)), Buffer.from('hé')]));
  assert.equal(f.kind, FRAME_OUTPUT);
  assert.equal(f.sessionId, id);
  assert.equal(Buffer.from(f.payload).toString(), 'hé');
  assert.throws(() => frameHeader(FRAME_OUTPUT, ''), /session id/);
  assert.throws(() => frameHeader(FRAME_OUTPUT, 'é'), /ASCII/);
});

test('binary output frames', async (t) => {
  const pub = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-pub-'));
  const sc = createSidecar({ port: 0, publicDir: pub, secret: SECRET });
  const { port } = await sc.listen();
  const clients = [];
  t.after(async () => { await Promise.all(clients.map((c) => c.close())); await sc.close(); });
  const open = async (binary) => {
    const c = await Client.open(port);
    clients.push(c);
    if (binary) c.send({ type: 'binary-output' });
    return c;
  };
  const newTab = async (c) => {
    const mark = c.messages.length;
    c.send({ type: 'create-tab', cols: 100, rows: 30, title: 'Shell' });
    const created = await c.waitFor((m) => m.type === 'tab-created', mark);
    await c.waitFor((m) => m.type === 'snapshot' || m.type === 'scrollback', mark);
    return created.sessionId;
  };

  await t.test('the session reads bytes and keeps the terminal in UTF-8 mode', async () => {
    const c = await open(true);
    const id = await newTab(c);
    assert.equal(sc.services.sessions.get(id).rawOutput, true, 'the text decoder is off node-pty\'s stream');
    const from = c.messages.length;
    c.send({ type: 'input', sessionId: id, data: 'echo "MODE:$(stty -a | grep -o -- "-\\?iutf8")"\r' });
    await c.waitForOutput(id, 'MODE:', from);
    await c.waitForOutput(id, 'utf8\r', from);
    assert.ok(textOf(c, id, from).includes('MODE:iutf8\r'), JSON.stringify(textOf(c, id, from)));
  });

  // [asked for binary frames, what the session prints, the text expected,
  // the output is valid UTF-8, the text the session's screen holds (its
  // decoder drops a byte that is never valid where the output shows U+FFFD)]
  const cut = "printf 'h\\xc3'; sleep 0.3; printf '\\xa9llo \\xe2\\x82'; sleep 0.3; printf '\\xac \\xf0\\x9f'; sleep 0.3; printf '\\x9a\\x80\\n'";
  const rows = [
    [true, cut, 'héllo € 🚀\r\n', true, 'héllo € 🚀\r\n'],
    [false, cut, 'héllo € 🚀\r\n', true, 'héllo € 🚀\r\n'],
    [true, "printf 'a\\xffb\\n'", 'a\uFFFDb\r\n', false, 'ab\r\n'],
    [false, "printf 'a\\xffb\\n'", 'a\uFFFDb\r\n', false, 'ab\r\n'],
  ];
  for (const [binary, cmd, want, valid, onScreen] of rows) {
    await t.test(`${binary ? 'binary frames' : 'JSON messages'}: ${JSON.stringify(want)}`, async () => {
      const c = await open(binary);
      const id = await newTab(c);
      const from = c.messages.length;
      c.send({ type: 'input', sessionId: id, data: `${cmd}; echo "CUT""-END"\r` });
      await c.waitForOutput(id, 'CUT-END\r', from);
      const msgs = outputs(c, id, from);
      for (const m of msgs) {
        assert.equal(Boolean(m.binary), binary, 'every output in the form the connection asked for');
        if (binary && valid) assert.doesNotThrow(() => strict.decode(m.raw), 'each frame holds whole characters');
      }
      assert.ok(textOf(c, id, from).includes(want), JSON.stringify(textOf(c, id, from)));
      // The grid's seed (the session's screen) holds the characters whole too.
      const mark = c.messages.length;
      c.send({ type: 'subscribe-all', grid: true });
      const seed = await c.waitFor((m) => m.type === 'scrollback' && m.grid && m.sessionId === id, mark);
      assert.ok(seed.data.includes(onScreen), `the screen keeps every character whole: ${JSON.stringify(seed.data.slice(-200))}`);
      c.send({ type: 'unsubscribe-all' });
    });
  }

  await t.test('a character cut by the end of the output goes out as U+FFFD', async () => {
    const c = await open(true);
    const id = await newTab(c);
    const from = c.messages.length;
    c.send({ type: 'input', sessionId: id, data: "printf 'LAST\\xe2\\x82'; sleep 0.3; kill -9 $$\r" });
    await c.waitFor((m) => m.type === 'exit' && m.sessionId === id, from);
    assert.ok(textOf(c, id, from).endsWith('LAST\uFFFD'), JSON.stringify(textOf(c, id, from).slice(-20)));
  });

  await t.test('binary and JSON connections on one session get the same output in order', async () => {
    const a = await open(true);
    const b = await open(false);
    const id = await newTab(a);
    b.send({ type: 'subscribe-all' });
    await b.sync();
    const fromA = a.messages.length;
    const fromB = b.messages.length;
    a.send({ type: 'input', sessionId: id, data: 'seq 1 100000 | sed "s/^/€/"; echo "SEQ""-END"\r' });
    await a.waitForOutput(id, 'SEQ-END\r', fromA);
    await b.waitForOutput(id, 'SEQ-END\r', fromB);
    // From the command's echo on (the prompt before it may have reached
    // one connection only).
    const from = (text) => text.slice(text.indexOf('seq 1 100000'));
    const ta = from(textOf(a, id, fromA));
    const tb = from(textOf(b, id, fromB));
    assert.equal(ta, tb, 'the same text over both');
    const nums = ta.split(/[\r\n]+/).filter((l) => /^€\d+$/.test(l)).map((l) => Number(l.slice(1)));
    assert.equal(nums.length, 100000);
    for (let i = 0; i < nums.length; i += 1) if (nums[i] !== i + 1) assert.fail(`line ${i + 1} is ${nums[i]}`);
    for (const m of outputs(a, id, fromA)) assert.ok(m.raw.length <= BATCH_MAX, `a frame of ${m.raw.length} bytes`);
    assert.ok(outputs(a, id, fromA).every((m) => m.binary) && outputs(b, id, fromB).every((m) => !m.binary));
  });

  await t.test('acknowledged flow control counts the bytes of binary frames', async () => {
    const c = await open(true);
    const id = await newTab(c);
    c.send({ type: 'output-ack', bytes: 0 });
    await c.sync();
    const from = c.messages.length;
    let acked = 0;
    let got = 0;
    let most = 0;
    const onMessage = () => {
      got = outputs(c, id, from).reduce((n, m) => n + m.raw.length, 0);
      most = Math.max(most, got - acked);
    };
    c.ws.on('message', onMessage);
    const ticker = setInterval(() => {
      if (got > acked) { c.send({ type: 'output-ack', bytes: got - acked }); acked = got; }
    }, 250);
    // Three bytes per character: characters would count a third of it.
    c.send({ type: 'input', sessionId: id, data: 'yes €€€€€€€€€€€€€€€ | head -c 4000000; echo; echo "YES""-END"\r' });
    await c.waitForOutput(id, 'YES-END\r', from);
    clearInterval(ticker);
    c.ws.off('message', onMessage);
    assert.ok(got >= 4000000, `all output arrived (${got})`);
    assert.ok(most <= WINDOW_CAP + 2 * BATCH_MAX, `at most ${most} bytes were in flight`);
  });

  await t.test('attach replays the screen, then the output that came meanwhile, in order', async () => {
    const a = await open(true);
    const id = await newTab(a);
    const from = a.messages.length;
    a.send({ type: 'input', sessionId: id, data: 'for i in $(seq 1 300); do echo "n$i"; sleep 0.004; done; echo "LOOP""-END"\r' });
    await a.waitForOutput(id, 'n40\r', from);
    const b = await open(true);
    const mark = b.messages.length;
    b.send({ type: 'attach', sessionId: id, cols: 100, rows: 30 });
    await b.waitForOutput(id, 'LOOP-END\r', mark);
    const after = b.messages.slice(mark).filter((m) => m.sessionId === id);
    const snapAt = after.findIndex((m) => m.type === 'snapshot' || m.type === 'scrollback');
    assert.ok(snapAt >= 0, 'a screen came');
    assert.equal(after.findIndex((m) => m.type === 'output'), snapAt + 1, 'no output before the screen');
    const numbers = (text) => [...text.matchAll(/n(\d+)\r?\n/g)].map((m) => Number(m[1]));
    const seen = numbers(after[snapAt].data);
    const later = numbers(after.slice(snapAt + 1).filter((m) => m.type === 'output').map((m) => m.data).join(''));
    assert.ok(seen.length > 0, 'the screen holds the loop so far');
    assert.deepEqual([...seen.slice(-1), ...later], Array.from({ length: 300 - seen.at(-1) + 1 }, (_, k) => seen.at(-1) + k),
      'nothing lost or shown twice between the screen and the output after it');
  });
});

'use strict';
// The grid's screens: "subscribe-all" {grid} and "grid-screen" send each
// session's screen as its headless copy holds it at the terminal's current
// size (not raw output drawn at another size), and output that comes while
// it is made follows it, once and in order.
const test = require('node:test');
const assert = require('node:assert/strict');
const { prepareEnv, startSessionSidecar } = require('./sessions-helpers');
const { Terminal } = require('@xterm/headless');

prepareEnv();

async function newTab(c, cols, rows) {
  const mark = c.messages.length;
  c.send({ type: 'create-tab', cols, rows, title: 'Shell' });
  const created = await c.waitFor((m) => m.type === 'tab-created', mark);
  return created.sessionId;
}

// The rows of a serialized screen replayed into a terminal of that size.
async function replay(data, cols, rows) {
  const term = new Terminal({ cols, rows, scrollback: 1000, allowProposedApi: true });
  await new Promise((r) => term.write(data, r));
  const b = term.buffer.active;
  const out = [];
  for (let y = 0; y < rows; y += 1) out.push(b.getLine(b.baseY + y).translateToString(true));
  term.dispose();
  return out;
}

test('the grid gets each session\'s screen at its size, then the output that follows', async (t) => {
  const { open } = await startSessionSidecar(t);
  const c = await open();
  const id = await newTab(c, 80, 12);
  let from = c.messages.length;
  // A program that draws by cursor position over a wide screen, then the
  // terminal shrinks to a tile's size: a replay of its raw output at 30
  // columns overlaps, the screen does not.
  c.send({ type: 'input', sessionId: id, data: "clear; printf '\\033[3;40HRIGHT-SIDE\\033[5;2Hleft side\\033[8;1H'; echo DRAWN\"\"-END\r" });
  await c.waitForOutput(id, 'DRAWN-END\r\n', from);
  c.send({ type: 'resize', sessionId: id, cols: 30, rows: 10 });
  from = c.messages.length;
  c.send({ type: 'subscribe-all', grid: true });
  const seed = await c.waitFor((m) => m.type === 'scrollback' && m.grid && m.sessionId === id, from);
  const rows = await replay(seed.data, 30, 10);
  const text = rows.join('\n');
  assert.ok(text.includes('RIGHT-SIDE'), text);
  assert.ok(text.includes(' left side'), text);
  assert.ok(rows.every((r) => r.length <= 30));

  // Output while a screen is made comes after it, whole.
  from = c.messages.length;
  c.send({ type: 'input', sessionId: id, data: 'for i in $(seq 1 40); do echo "line-$i"; done; echo LOOP""-END\r' });
  c.send({ type: 'grid-screen', sessionId: id });
  await c.waitForOutput(id, 'LOOP-END\r\n', from);
  await c.sync();
  const msgs = c.messages.slice(from).filter((m) => m.sessionId === id && (m.type === 'output' || (m.type === 'scrollback' && m.grid)));
  const at = msgs.findIndex((m) => m.type === 'scrollback');
  assert.ok(at >= 0, 'the screen came');
  // The screen and the output after it hold every line once, in order.
  const after = msgs.slice(at + 1).map((m) => m.data).join('');
  const all = (await replay(msgs[at].data + after, 30, 10)).join('\n');
  assert.match(all, /line-38\nline-39\nline-40\nLOOP-END/);
  const seen = `${msgs[at].data}${after}`.match(/line-40\r?\n/g) || [];
  assert.ok(seen.length <= 1, 'no output twice');

  // Only while the connection follows every session.
  c.send({ type: 'unsubscribe-all' });
  from = c.messages.length;
  c.send({ type: 'grid-screen', sessionId: id });
  await c.sync();
  assert.equal(c.messages.slice(from).filter((m) => m.type === 'scrollback').length, 0);
});

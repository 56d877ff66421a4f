'use strict';
// Input marked binary (the terminal's legacy mouse reports) reaches the
// program as one byte per character, 0x80 and up included; a text with a
// larger character is refused.
const test = require('node:test');
const assert = require('node:assert');
const { prepareEnv, startSessionSidecar } = require('./sessions-helpers');

prepareEnv();

test('binary input is written as bytes', async (t) => {
  const { open } = await startSessionSidecar(t);
  const c = await open();
  const mark = c.messages.length;
  c.send({ type: 'create-tab', cols: 100, rows: 30, title: 'Shell' });
  const created = await c.waitFor((m) => m.type === 'tab-created', mark);
  const id = created.sessionId;
  const from = c.messages.length;
  c.send({ type: 'input', sessionId: id, data: "stty raw -echo; echo RAW-$((2+3)); head -c 6 | od -An -tx1 | tr -d ' \\n'; echo \" BYTES-$((1+1))\"; stty sane\r" });
  await c.waitForOutput(id, 'RAW-5', from);
  const refused = c.messages.length;
  c.send({ type: 'input', sessionId: id, data: '\x1b[M\u20ac', binary: true });
  const err = await c.waitFor((m) => m.type === 'error', refused);
  assert.equal(err.code, 'bad-message');
  c.send({ type: 'input', sessionId: id, data: '\x1b[M \x80\xff', binary: true });
  await c.waitForOutput(id, ' BYTES-2', from);
  assert.match(c.outputOf(id, from), /1b5b4d2080ff BYTES-2/);
});

'use strict';
// The tab list tells what runs in front of each shell (the quit guard asks
// the user about such tabs) without being asked: when a program starts
// there, also one the shell starts well after the echo of its command line
// (as a busy machine does), and when it ends.
const test = require('node:test');
const { prepareEnv } = require('./sessions-helpers');
const { startAgentSidecar } = require('./agents-helpers');

prepareEnv();

test('the tab list follows the program in front of the shell', async (t) => {
  const { c } = await startAgentSidecar(t);
  let mark = c.messages.length;
  c.send({ type: 'create-tab', cols: 100, rows: 30, title: 'Shell' });
  const id = (await c.waitFor((m) => m.type === 'tab-created', mark)).sessionId;
  const listed = (from, want) => c.waitFor((m) => m.type === 'tab-list'
    && m.tabs.some((x) => x.id === id && x.running === want), from);

  const cases = [
    // At once after the echo.
    ['sleep 30', 'sleep'],
    // The shell waits a second, silent, before it starts the program.
    ['read -t 1 x; sleep 30', 'sleep'],
  ];
  for (const [line, program] of cases) {
    mark = c.messages.length;
    c.send({ type: 'input-when-ready', sessionId: id, data: `${line}\r` });
    await listed(mark, program);
    // Ended: the shell is in front again.
    mark = c.messages.length;
    c.send({ type: 'input', sessionId: id, data: '\x03' });
    await listed(mark, null);
  }
});

'use strict';
// A stand-in Codex CLI for tests, for what the real one cannot do offline
// (make a picture, fail, hang): it records its arguments, standard input,
// folder and process id, then acts on the words of the prompt. Node.js
// standard library only.

const fs = require('node:fs');
const path = require('node:path');

function fakeCodexCli(dir) {
  const file = path.join(dir, 'fake-codex');
  const log = path.join(dir, 'calls.jsonl');
  fs.writeFileSync(file, `#!${process.execPath}
const fs = require('node:fs');
let input = '';
process.stdin.on('data', (d) => { input += d; });
process.stdin.on('end', () => {
  fs.appendFileSync(${JSON.stringify(log)}, JSON.stringify({ argv: process.argv.slice(2), input, cwd: process.cwd(), pid: process.pid }) + '\\n');
  const say = (ev) => process.stdout.write(JSON.stringify(ev) + '\\n');
  say({ type: 'thread.started', thread_id: 't1' });
  const at = /at exactly this path: (\\S+)/.exec(input);
  if (at) { fs.writeFileSync(at[1], 'png'); say({ type: 'item.completed', item: { type: 'agent_message', text: '' } }); return; }
  if (input.includes('HANG')) { say({ type: 'item.started', item: { type: 'reasoning', text: 'thinking' } }); setInterval(() => {}, 1000); return; }
  if (input.includes('CRASH')) { process.stderr.write('boom: the model service refused\\n'); process.exit(3); }
  say({ type: 'item.completed', item: { type: 'agent_message', text: 'ok' } });
});
`, { mode: 0o755 });
  const calls = () => fs.readFileSync(log, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  return { file, calls };
}

module.exports = { fakeCodexCli };

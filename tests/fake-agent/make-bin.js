'use strict';
// Makes a folder of wrappers named like the agent CLIs, each running the
// fake agent under this Node.js. Put the folder first on PATH.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const NAMES = ['claude', 'codex', 'opencode', 'agy', 'grok', 'copilot', 'ollama', 'agent'];
const SCRIPT = path.join(__dirname, 'fake-agent.js');

function makeFakeBin(dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-fakebin-'))) {
  fs.mkdirSync(dir, { recursive: true });
  for (const name of NAMES) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, `#!${process.execPath}\nrequire(${JSON.stringify(SCRIPT)}).main(${JSON.stringify(name)});\n`, { mode: 0o755 });
  }
  return dir;
}

// Reads a fake's log: the records, and all input bytes in order.
function readFakeLog(file) {
  let text = '';
  try { text = fs.readFileSync(file, 'utf8'); } catch { return { records: [], input: '' }; }
  const records = text.split('\n').filter(Boolean).map((l) => JSON.parse(l));
  return { records, input: records.filter((r) => r.kind === 'in').map((r) => r.data).join('') };
}

module.exports = { makeFakeBin, readFakeLog, NAMES, SCRIPT };

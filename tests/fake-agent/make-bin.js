'use strict';
// Makes a folder of wrappers named like the agent CLIs, each running the
// fake agent under this Node.js. Put the folder first on PATH.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const NAMES = ['claude', 'codex', 'opencode', 'agy', 'grok', 'copilot', 'ollama', 'agent'];
const SCRIPT = path.join(__dirname, 'fake-agent.js');

// With `dirEnv`, each wrapper first reads the switches of a "fake.env"
// file (shell assignments) in the folder it is started in, so one sidecar
// runs fakes with different switches, one folder each.
function makeFakeBin(dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-fakebin-')), { dirEnv = false } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  for (const name of NAMES) {
    const file = path.join(dir, name);
    const run = `require(${JSON.stringify(SCRIPT)}).main(${JSON.stringify(name)});`;
    if (!dirEnv) {
      fs.writeFileSync(file, `#!${process.execPath}\n${run}\n`, { mode: 0o755 });
      continue;
    }
    // Named like the CLI, as agent detection reads the script's name.
    const shim = path.join(dir, '.shims', name);
    fs.mkdirSync(path.dirname(shim), { recursive: true });
    fs.writeFileSync(shim, `${run}\n`);
    fs.writeFileSync(file, `#!/bin/bash\nset -a\n[ -f ./fake.env ] && . ./fake.env\nset +a\nexec ${JSON.stringify(process.execPath)} ${JSON.stringify(shim)} "$@"\n`, { mode: 0o755 });
  }
  return dir;
}

// Reads a fake's log: the records, and all input bytes in order (a line
// still being appended is left for the next look).
function readFakeLog(file) {
  let text = '';
  try { text = fs.readFileSync(file, 'utf8'); } catch { return { records: [], input: '' }; }
  const records = text.slice(0, text.lastIndexOf('\n') + 1).split('\n').filter(Boolean).map((l) => JSON.parse(l));
  return { records, input: records.filter((r) => r.kind === 'in').map((r) => r.data).join('') };
}

// Per fake process, in start order: its vendor and the prompts it was given
// (an Enter on an empty input line submits nothing, so is left out).
function promptsByProcess(file) {
  const out = new Map();
  for (const r of readFakeLog(file).records) {
    if (!out.has(r.pid)) out.set(r.pid, { vendor: null, submits: [] });
    const p = out.get(r.pid);
    if (r.kind === 'start') p.vendor = r.vendor;
    if (r.kind === 'submit' && r.text.trim()) p.submits.push(r.text);
  }
  return [...out.values()].filter((p) => p.vendor);
}

module.exports = { makeFakeBin, readFakeLog, promptsByProcess, NAMES, SCRIPT };

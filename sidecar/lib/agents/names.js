'use strict';
// Which agent CLI a command line runs. The program is the base name of
// argv[0], or of the script when argv[0] is an interpreter (most agent
// CLIs are Node.js or Python scripts, so the kernel runs "node /…/codex.js").

const path = require('node:path');
const { programTable } = require('../vendors');

// Program base name (lower case, script extension removed) -> agent id,
// from the vendor registry's "programs".
const AGENT_PROGRAMS = programTable();

const INTERPRETER = /^(node|nodejs|bun|deno|python[0-9.]*|pypy[0-9.]*|ruby|perl|sh|bash|dash|zsh)$/;
const SCRIPT_EXT = /\.(c?js|mjs|ts|py|rb|pl|sh|exe)$/;

function baseName(p) {
  return path.basename(String(p || '')).toLowerCase().replace(SCRIPT_EXT, '');
}

// The program a command line runs: argv[0]'s base name, or the script's
// when argv[0] is an interpreter (options before the script are skipped;
// "python -m pkg" names the module).
function programOf(argv) {
  if (!Array.isArray(argv) || argv.length === 0) return '';
  const first = baseName(argv[0]);
  if (!INTERPRETER.test(first)) return first;
  for (let i = 1; i < argv.length; i++) {
    const a = String(argv[i]);
    if (a === '-m' && i + 1 < argv.length) return baseName(argv[i + 1]);
    if (a === '-c' || a === '-e' || a === '--eval') return first;
    if (a.startsWith('-')) continue;
    return baseName(a);
  }
  return first;
}

function agentOfArgv(argv) {
  return AGENT_PROGRAMS.get(programOf(argv)) || null;
}

module.exports = { agentOfArgv, programOf, AGENT_PROGRAMS };

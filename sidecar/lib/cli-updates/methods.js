'use strict';
// How an agent CLI can be updated: the fixed table of methods. Every CLI
// with an npm package has "npm" (install -g <package>@<the exact latest
// version>); a CLI with an updater of its own also has "self-update" (its
// own program with fixed arguments). A command is always a program and a
// list of arguments run without a shell; no method goes through sudo.
//
//   methodsOf(cli, { latest, binary, npm, updaters }) -> { npm: { program, args, cmd } | null, 'self-update'?: {…} }
//   describe(cli, methods) -> { method: { cmd, … } }  (what GET /api/cli-versions shows)

const path = require('node:path');

const METHODS = ['npm', 'self-update'];

// The CLIs' own updaters, by CLI key: the arguments, given the latest
// version (a checked plain version, or null).
const SELF_UPDATERS = Object.freeze({
  claude: () => ['update'],
  codex: () => ['update'],
  opencode: (latest) => (latest ? ['upgrade', latest] : null),
});

// Programs that raise privileges: never run, whatever a lookup found.
const PRIVILEGED = new Set(['sudo', 'doas', 'pkexec', 'su', 'run0']);

// `shown`: the program's name as the user knows it.
function command(program, args, shown) {
  if (!program || !args || PRIVILEGED.has(path.basename(program))) return null;
  return { program, args, cmd: [shown, ...args].join(' ') };
}

// The methods of one CLI: npm needs the latest version, the CLI's own
// updater needs the CLI found on this machine. `updaters`: the table of
// the CLIs' own updaters (SELF_UPDATERS unless the caller has its own).
function methodsOf(cli, { latest, binary, npm = 'npm', updaters = SELF_UPDATERS }) {
  const out = { npm: latest ? command(npm, ['install', '-g', `${cli.pkg}@${latest}`], 'npm') : null };
  const self = Object.prototype.hasOwnProperty.call(updaters, cli.key) ? updaters[cli.key] : null;
  const own = self && binary ? command(binary, self(latest), cli.program) : null;
  if (own) out['self-update'] = own;
  return out;
}

// npm is always listed (with no command while the latest version is not
// known); the CLI's own updater when it can run.
function describe(cli, methods) {
  const out = { npm: { cmd: methods.npm ? methods.npm.cmd : null, package: cli.pkg } };
  if (methods['self-update']) out['self-update'] = { cmd: methods['self-update'].cmd, program: cli.program };
  return out;
}

module.exports = { METHODS, SELF_UPDATERS, methodsOf, describe };

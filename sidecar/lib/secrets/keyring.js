'use strict';
// The desktop's Secret Service (GNOME Keyring, KWallet...) through
// libsecret's command-line tool. Every call runs the tool by argv without a
// shell; a secret only ever travels on the tool's standard input or output,
// never in its argv or environment (both are readable by other local
// processes through /proc).
//
// Each item carries the attributes application=<APP_ATTRIBUTE> and
// service=<service>, so the lookups never touch other programs' items.

const { spawn } = require('node:child_process');

const APP_ATTRIBUTE = 'quenkdesk';
const SECRETS_BUS_NAME = 'org.freedesktop.secrets';
// A keyring that waits for an unlock prompt nobody answers must not hang a
// request forever.
const TOOL_LIMIT_MS = 20000;
const LOOKUP_LIMIT_MS = 8000;
const PROBE_LIMIT_MS = 3000;

// Runs `cmd` with `args`; writes `input` (or nothing) to its stdin. Resolves
// with { code, stdout, stderr }; code is null when it could not start or
// was stopped after `limitMs`.
function run(cmd, args, { env, input = '', limitMs = TOOL_LIMIT_MS } = {}) {
  return new Promise((resolve) => {
    let child;
    try {
      child = spawn(cmd, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    } catch {
      resolve({ code: null, stdout: '', stderr: 'could not start' });
      return;
    }
    let stdout = '';
    let stderr = '';
    let settled = false;
    const finish = (code) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve({ code, stdout, stderr });
    };
    const timer = setTimeout(() => {
      try { child.kill('SIGKILL'); } catch { /* already gone */ }
      finish(null);
    }, limitMs);
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('error', () => finish(null));
    child.on('close', (code) => finish(code));
    child.stdin.on('error', () => { /* the tool ended before reading */ });
    child.stdin.end(input);
  });
}

// The attribute pairs of one service's item, as the tool's argv.
function attributes(service) {
  return ['application', APP_ATTRIBUTE, 'service', service];
}

// opts: env (the environment the tools run in; the process's by default),
// secretTool and dbusSend (program paths).
function createKeyring({ env = process.env, secretTool = 'secret-tool', dbusSend = 'dbus-send' } = {}) {
  const childEnv = () => ({ ...env });

  // True when a Secret Service runs on the session bus now. Only a running
  // one counts: asking the bus to start one (activation) on a machine
  // without a desktop session would bring up a keyring whose unlock prompt
  // nobody sees. Without a bus address the tools are not run at all (libdbus
  // would otherwise launch a bus of its own).
  async function available() {
    if (!env.DBUS_SESSION_BUS_ADDRESS) return false;
    const r = await run(dbusSend, [
      '--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner', `string:${SECRETS_BUS_NAME}`,
    ], { env: childEnv(), limitMs: PROBE_LIMIT_MS });
    return r.code === 0 && /boolean true/.test(r.stdout);
  }

  async function store(service, secret) {
    const r = await run(secretTool, ['store', `--label=Quenkdesk ${service} API key`, ...attributes(service)], {
      env: childEnv(), input: secret,
    });
    if (r.code !== 0) throw new Error(`the keyring refused the key (${r.code === null ? 'no answer' : `exit ${r.code}`})`);
  }

  // The stored secret, or null when there is none.
  async function lookup(service) {
    const r = await run(secretTool, ['lookup', ...attributes(service)], { env: childEnv(), limitMs: LOOKUP_LIMIT_MS });
    if (r.code === 0) return r.stdout.replace(/\n$/, '') || null;
    if (r.code === 1 && !r.stderr.trim()) return null;
    throw new Error(`the keyring did not answer (${r.code === null ? 'no answer' : `exit ${r.code}`})`);
  }

  async function clear(service) {
    const r = await run(secretTool, ['clear', ...attributes(service)], { env: childEnv() });
    // secret-tool clear ends with 1 when there was nothing to remove.
    if (r.code !== 0 && !(r.code === 1 && !r.stderr.trim())) {
      throw new Error(`the keyring did not remove the key (${r.code === null ? 'no answer' : `exit ${r.code}`})`);
    }
  }

  return { available, store, lookup, clear };
}

module.exports = { createKeyring, APP_ATTRIBUTE };

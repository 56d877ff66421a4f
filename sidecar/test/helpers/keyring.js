'use strict';
// A real Secret Service for one test: a private session bus (dbus-daemon)
// and gnome-keyring-daemon on it, its login keyring created and unlocked
// with a test password given on stdin, its files in a temporary folder.
// Nothing reaches the user's own bus or keyring. stop() ends both.

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

async function until(what, fn, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function exited(proc) {
  return new Promise((resolve) => {
    if (proc.exitCode !== null || proc.signalCode !== null) resolve();
    else proc.once('exit', () => resolve());
  });
}

function secretsOwned(env) {
  try {
    const out = execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env, encoding: 'utf8' });
    return /boolean true/.test(out);
  } catch {
    return false;
  }
}

// Resolves with { env, dir, stop() }: `env` holds the bus address (and the
// keyring's folders) for the programs that use the keyring.
async function startKeyring() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-keyring-'));
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  bus.stdout.on('data', (d) => { out += d; });
  const address = await until('the session bus address', () => (out.includes('\n') ? out.split('\n')[0].trim() : null), 10000);
  const env = {
    PATH: process.env.PATH,
    HOME: dir,
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_RUNTIME_DIR: dir,
    DBUS_SESSION_BUS_ADDRESS: address,
  };
  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env, stdio: ['pipe', 'ignore', 'ignore'],
  });
  daemon.stdin.end('test-password');
  await until('the Secret Service on the private bus', () => {
    if (daemon.exitCode !== null) throw new Error('gnome-keyring-daemon ended');
    return secretsOwned(env);
  });
  return {
    env,
    dir,
    // What the keyring holds for `service` under our attributes, read
    // straight from it (null: nothing).
    lookup(service) {
      try {
        return execFileSync('secret-tool', ['lookup', 'application', 'quenkdesk', 'service', service], { env, encoding: 'utf8' });
      } catch (err) {
        if (err.status === 1) return null;
        throw err;
      }
    },
    async stop() {
      if (daemon.exitCode === null && daemon.signalCode === null) daemon.kill('SIGTERM');
      await exited(daemon);
      if (bus.exitCode === null && bus.signalCode === null) bus.kill('SIGTERM');
      await exited(bus);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Every file under `dir` whose bytes hold `needle` (a key must never be
// found in the clear).
function filesHolding(dir, needle) {
  const found = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile() && fs.readFileSync(p).includes(needle)) found.push(p);
    }
  };
  walk(dir);
  return found;
}

module.exports = { startKeyring, filesHolding };

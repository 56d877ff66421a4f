// A private D-Bus session bus for one test, and the stand-in desktop
// services on it (fixtures/tray_bus_standin.py: a StatusNotifierWatcher as
// panels run it, a notification server). Nothing reaches the user's own bus.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { FIXTURES, until } from './app.mjs';

// Starts dbus-daemon with the session configuration on a fresh socket.
// Resolves with { address, stop() }.
export async function startSessionBus() {
  const proc = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  const address = await until('the session bus address', () => {
    if (proc.exitCode !== null) throw new Error(`dbus-daemon ended: ${err}`);
    const line = out.split('\n')[0];
    return out.includes('\n') && line ? line.trim() : null;
  }, 10000);
  return {
    address,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      await exited;
    },
  };
}

// Starts the stand-in services on `bus` ({ watcher, notifications }).
// Resolves once they own their names, with
//   events               every event line so far
//   waitFor(pred, what)  the first event matching pred
//   request(cmd, extra)  asks the registered item what a panel asks; rejects with the error
//   stop()
export async function startStandIn(bus, { watcher = false, notifications = false, host = true } = {}) {
  const args = [path.join(FIXTURES, 'tray_bus_standin.py')];
  if (watcher) args.push('--watcher');
  if (watcher && !host) args.push('--no-host');
  if (notifications) args.push('--notifications');
  // Debian's own Python: python3-gi belongs to it.
  const proc = spawn('/usr/bin/python3', args, {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const events = [];
  const replies = new Map();
  let rest = '';
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  proc.stdout.on('data', (d) => {
    rest += d;
    let nl;
    while ((nl = rest.indexOf('\n')) >= 0) {
      const line = rest.slice(0, nl);
      rest = rest.slice(nl + 1);
      const msg = JSON.parse(line);
      if (msg.event) events.push(msg);
      else replies.set(msg.id, msg);
    }
  });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  const alive = () => {
    if (proc.exitCode !== null) throw new Error(`the stand-in ended: ${stderr}`);
  };
  const waitFor = (pred, what, timeoutMs = 30000) => until(what, () => {
    alive();
    return events.find(pred);
  }, timeoutMs);
  await waitFor((e) => e.event === 'ready', 'the stand-in services', 15000);
  let nextId = 1;
  return {
    events,
    waitFor,
    async request(cmd, extra = {}) {
      const id = nextId++;
      proc.stdin.write(`${JSON.stringify({ id, cmd, ...extra })}\n`);
      const reply = await until(`the answer to ${cmd}`, () => {
        alive();
        return replies.get(id);
      }, 15000);
      if (!reply.ok) throw new Error(reply.error);
      return reply.value;
    },
    async stop() {
      proc.stdin.end();
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      await exited;
    },
  };
}

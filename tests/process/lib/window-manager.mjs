// A window manager for the tests that need one: openbox on the test's
// display with its own HOME, stopped (and its HOME removed) after the test.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { removeHome, until } from './app.mjs';

function succeeds(cmd, args) {
  try {
    execFileSync(cmd, args, { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// Starts openbox and waits until it manages the screen (it then answers the
// desktop count); resolves with its process.
export async function startWindowManager(t, timeoutMs = 20000) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-wm-'));
  const wm = spawn('openbox', [], { env: { ...process.env, HOME: home }, stdio: ['ignore', 'ignore', 'pipe'] });
  let errText = '';
  wm.stderr.on('data', (d) => { errText += d; });
  const exited = new Promise((resolve) => wm.on('exit', resolve));
  t.after(async () => {
    if (wm.exitCode === null && wm.signalCode === null) wm.kill('SIGTERM');
    await exited;
    removeHome(home);
  });
  await until('openbox to manage the screen', () => {
    if (wm.exitCode !== null) throw new Error(`openbox exited ${wm.exitCode}: ${errText}`);
    return succeeds('xdotool', ['get_num_desktops']);
  }, timeoutMs);
  return wm;
}

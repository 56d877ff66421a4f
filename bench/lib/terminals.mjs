// The app and the terminals users would pick instead, each started the same
// way for the benches in the real X display: a window of about the same
// size running bash without start-up files, prompt "$ ". start(name) resolves
// with { win, area, stop(), errors } once its window is up and settled; the
// keyboard focus is in its terminal. Peers come from Debian's packages
// (bench/app-throughput/setup.sh). tmux runs inside xterm; foot, a Wayland
// terminal, runs in weston's kiosk shell nested in the X display.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, MARKER_PRINTF, windowOf, settle, sleep } from './xdrive.mjs';

const BUILD_DIR = process.env.QUENK_BUILD_DIR || path.join(ROOT, 'build');
// The program the process tests run: the shipped start-up, its sidecar on a
// free loopback port.
export const APP = path.join(BUILD_DIR, 'quenkdesk_test_program');
export const PEERS = ['foot', 'alacritty', 'tmux', 'kitty', 'gnome-terminal', 'xterm'];

const COLS = 140;
const ROWS = 44;
const W = 1280;
const H = 800;
const BASH = ['bash', '--norc', '--noprofile'];
const FONT = 'DejaVu Sans Mono';

export function have(name) {
  if (name === 'app') return fs.existsSync(APP);
  const bin = { tmux: 'tmux', foot: 'weston' }[name];
  try {
    execFileSync('sh', ['-c', `command -v ${name} ${bin ? `&& command -v ${bin}` : ''}`], { stdio: 'ignore' });
    if (name === 'tmux') execFileSync('sh', ['-c', 'command -v xterm'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

function baseEnv(home) {
  const env = { ...process.env, HOME: home, PS1: '$ ', TERM: undefined, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8',
    XDG_CONFIG_HOME: path.join(home, '.config'), XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'), XDG_RUNTIME_DIR: path.join(home, 'run') };
  delete env.TERM;
  // No CI markers reach the programs under test.
  delete env.CI;
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  return env;
}

// The processes of the terminal being started (stopped together, also when
// the start fails half-way).
let starting = [];

function launch(cmd, args, env) {
  const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  starting.push(child);
  child.out = '';
  child.stdout.on('data', (d) => { child.out = (child.out + d).slice(-20000); });
  child.stderr.on('data', (d) => { child.out = (child.out + d).slice(-20000); });
  child.ended = new Promise((r) => child.on('exit', r));
  return child;
}

async function killGroup(child, graceMs = 3000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  try { process.kill(-child.pid, 'SIGTERM'); } catch { /* gone */ }
  const done = await Promise.race([child.ended.then(() => true), sleep(graceMs).then(() => false)]);
  if (!done) {
    try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
    await child.ended;
  }
}

// Page errors of the app's web view: with QUENK_DEVTOOLS=1 WebKit writes the
// console to stdout; uncaught exceptions and console errors show as
// "CONSOLE JS ERROR".
function watchPageErrors(child) {
  const errors = [];
  let rest = '';
  child.stdout.on('data', (d) => {
    rest += d;
    let nl;
    while ((nl = rest.indexOf('\n')) >= 0) {
      const line = rest.slice(0, nl);
      rest = rest.slice(nl + 1);
      if (/CONSOLE JS ERROR/.test(line)) errors.push(line.slice(0, 400));
    }
  });
  return errors;
}

const starters = {
  async app(home) {
    fs.writeFileSync(path.join(home, '.bashrc'), "PS1='$ '\n");
    const env = { ...baseEnv(home), SHELL: '/bin/bash', QUENK_NO_LOGIN_SHELL: '1', QUENK_TEST_HOOKS: '1',
      QUENK_DEVTOOLS: '1', WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1', GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
    const child = launch(APP, [], env);
    const errors = watchPageErrors(child);
    let hooks = '';
    const loaded = new Promise((resolve) => child.stderr.on('data', (d) => {
      hooks = (hooks + d).slice(-100000);
      if (/"hook":"page-loaded","label":"quenkdesk","url":"http/.test(hooks)) resolve();
    }));
    const win = await windowOf({ pid: child.pid }, 60000);
    await Promise.race([loaded, sleep(60000).then(() => { throw new Error('the page never loaded'); })]);
    return { child, win, errors, settleMs: 1500, click: true };
  },
  async xterm(home) {
    // Its own default (bitmap) font, as most of its users have it.
    const child = launch('xterm', ['-geometry', `${COLS}x${ROWS}+0+0`, '-e', ...BASH], baseEnv(home));
    return { child, win: await windowOf({ pid: child.pid }) };
  },
  async tmux(home) {
    const env = baseEnv(home);
    const child = launch('xterm', ['-geometry', `${COLS}x${ROWS}+0+0`, '-e', 'tmux', '-L', `bench${process.pid}`, '-f', '/dev/null', 'new-session', ...BASH], env);
    return { child, win: await windowOf({ pid: child.pid }), settleMs: 800 };
  },
  async alacritty(home) {
    const child = launch('alacritty', ['-o', `window.dimensions.columns=${COLS}`, '-o', `window.dimensions.lines=${ROWS}`,
      '-o', `font.normal.family=${FONT}`, '-o', 'font.size=10', '-e', ...BASH], baseEnv(home));
    return { child, win: await windowOf({ pid: child.pid }) };
  },
  async kitty(home) {
    const child = launch('kitty', ['-o', `font_family=${FONT}`, '-o', 'font_size=10', '-o', `initial_window_width=${COLS}c`,
      '-o', `initial_window_height=${ROWS}c`, '-o', 'remember_window_size=no', ...BASH], baseEnv(home));
    return { child, win: await windowOf({ pid: child.pid }) };
  },
  async 'gnome-terminal'(home) {
    // Its windows belong to a server that the session bus starts.
    const child = launch('dbus-run-session', ['--', 'gnome-terminal', '--wait', `--geometry=${COLS}x${ROWS}+0+0`, '--', ...BASH],
      { ...baseEnv(home), GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' });
    return { child, win: await windowOf({ cls: 'gnome-terminal' }), settleMs: 800 };
  },
  async foot(home) {
    const env = baseEnv(home);
    const socket = `bench-wl-${process.pid}`;
    const child = launch('weston', ['--backend=x11-backend.so', `--width=${W}`, `--height=${H}`, '--shell=kiosk-shell.so',
      `--socket=${socket}`, '--idle-time=0'], env);
    const sock = path.join(env.XDG_RUNTIME_DIR, socket);
    for (let i = 0; i < 200 && !fs.existsSync(sock); i++) await sleep(50);
    // weston's output window carries no process id (nor a name xdotool sees).
    const win = await windowOf({ instance: 'weston-1' });
    launch('foot', ['-f', `${FONT}:size=10`, ...BASH], { ...env, WAYLAND_DISPLAY: socket });
    return { child, win, settleMs: 1200 };
  },
};

// Resolves once the terminal runs commands: prints a block of another
// colour than the marker (palette 46, #00ff00; typed again every few
// seconds while keys are still lost, as before the app's first tab is
// connected; Ctrl+C first drops what arrived of an earlier try), then
// clears the screen. The probe's colour never counts as
// the marker, so a view that keeps it after the clear does not matter.
const PROBE = { r: 0, g: 255, b: 0, tol: 24 };
const PROBE_PRINTF = MARKER_PRINTF.replace('48;5;201', '48;5;46');

async function untilReady(x, area, timeoutMs = 90000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    // Keys typed while the terminal was still connecting may have reached
    // the shell in part: an unclosed quote would keep it waiting for more.
    await x.key('ctrl+c');
    await x.type(PROBE_PRINTF, 1);
    const seen = await x.keyColor('Return', area, PROBE, 4000);
    if (seen.found) break;
    if (Date.now() > end) throw new Error('the terminal never ran a command');
  }
  await x.type('clear', 1);
  await x.key('Return');
  await sleep(1000);
}

// Starts one terminal, ready for commands with an empty screen; the caller
// stop()s it.
export async function startTerminal(name, x) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `quenk-bench-${name}-`));
  starting = [];
  const procs = starting;
  const stop = async () => {
    for (const c of [...procs].reverse()) await killGroup(c);
    // A terminal's shell is in a session of its own and may still write its
    // history into the home after its terminal went: try again a little
    // later, and leave the folder rather than fail the bench.
    for (let i = 0; ; i++) {
      try {
        fs.rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 200 });
        break;
      } catch (err) {
        if (i >= 5) { console.error(`left ${home}: ${err.message}`); break; }
        await sleep(500);
      }
    }
  };
  let t = null;
  try {
    t = await starters[name](home);
    await sleep(300);
    await x.focus(t.win);
    let area = await x.geom(t.win);
    await settle(x, area, t.settleMs || 500, 60000);
    area = await x.geom(t.win);
    if (t.click) await x.click(area.x + Math.floor(area.w / 2), area.y + Math.floor(area.h / 2));
    await x.focus(t.win);
    await untilReady(x, area);
    return { name, win: t.win, area, errors: t.errors || [], child: t.child, home, stop };
  } catch (err) {
    await stop();
    const out = procs.map((c) => c.out.slice(-1500)).join('\n');
    throw new Error(`${name}: ${err.message}\n${out}`, { cause: err });
  }
}

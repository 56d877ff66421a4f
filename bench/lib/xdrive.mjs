// Drives real windows under an X display (Xvfb) for benches and tests: finds
// a program's window, gives it the focus, types keys through XTEST and
// watches its pixels, all through one small X client (xdrive.c, built here
// on first use with the system's C compiler) so that a key and the pixels
// it changes are timed by one clock.
//
//   import { XDrive, windowOf, xvfbReexec } from '../lib/xdrive.mjs';
//   const x = await XDrive.start();
//   const win = await windowOf({ pid }, 20000);      // X window id
//   await x.focus(win); const g = await x.geom(win);
//   await x.type('echo hi', 5); const t = await x.key('Return');
//   const seen = await x.waitColor(g, MARKER, 60000);
//   x.close();
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(HERE, '..', '..');
const BUILD_DIR = process.env.QUENK_BUILD_DIR || path.join(ROOT, 'build');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A colour no terminal shows by itself: the 256-colour palette's 201
// (#ff00ff), the same in every terminal's default palette. A marker block
// printed with it says "everything before has been drawn".
export const MARKER = { r: 255, g: 0, b: 255, tol: 24 };
export const MARKER_PRINTF = "printf '\\033[48;5;201m%s\\033[0m\\n' '                '";

// Re-runs the calling script under xvfb-run (one screen of w x h, 24 bits)
// when there is no display; returns only when a display is there.
export function xvfbReexec(width = 1280, height = 800) {
  if (process.env.DISPLAY) return;
  const args = ['-a', '-s', `-screen 0 ${width}x${height}x24 -nolisten tcp`, process.execPath, ...process.argv.slice(1)];
  const r = spawn('xvfb-run', args, { stdio: 'inherit' });
  r.on('exit', (code, signal) => process.exit(signal ? 1 : code));
  return new Promise(() => {}); // this process only waits for the child
}

function helperPath() {
  const src = path.join(HERE, 'xdrive.c');
  const out = path.join(fs.existsSync(BUILD_DIR) ? BUILD_DIR : '/tmp', 'bench-xdrive');
  if (!fs.existsSync(out) || fs.statSync(out).mtimeMs < fs.statSync(src).mtimeMs) {
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'x11', 'xtst', 'xext'], { encoding: 'utf8' }).trim().split(/\s+/);
    execFileSync('cc', ['-O2', '-o', out, src, ...flags], { stdio: 'inherit' });
  }
  return out;
}

export class XDrive {
  static async start() {
    const d = new XDrive();
    d.child = spawn(helperPath(), [], { stdio: ['pipe', 'pipe', 'inherit'] });
    d.lines = readline.createInterface({ input: d.child.stdout });
    d.waiting = [];
    d.lines.on('line', (line) => {
      const w = d.waiting.shift();
      if (w) w(JSON.parse(line));
    });
    d.child.on('exit', () => { for (const w of d.waiting.splice(0)) w({ error: 'xdrive ended' }); });
    return d;
  }

  // Commands run one after another in the helper; each answers one line.
  cmd(line) {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.child.stdin.write(`${line}\n`);
    });
  }

  focus(win) { return this.cmd(`focus ${win}`); }
  async geom(win) {
    const g = await this.cmd(`geom ${win}`);
    if (!g.ok) throw new Error(`window ${win} is gone`);
    return g;
  }
  // Press and release one key (an X keysym name: "Return", "a", "c"...).
  key(name) { return this.cmd(`key ${name}`); }
  // ASCII text, delayMs between keys.
  type(text, delayMs = 0) {
    if (/[^\x20-\x7e]/.test(text)) throw new Error('xdrive types printable ASCII only');
    return this.cmd(`type ${delayMs} ${text}`);
  }
  waitColor(area, c = MARKER, timeoutMs = 60000) {
    return this.cmd(`waitcolor ${area.x} ${area.y} ${area.w} ${area.h} ${c.r} ${c.g} ${c.b} ${c.tol ?? 0} ${timeoutMs}`);
  }
  // Presses a key and times until a pixel of the colour shows in the area.
  keyColor(name, area, c = MARKER, timeoutMs = 60000) {
    return this.cmd(`keycolor ${name} ${area.x} ${area.y} ${area.w} ${area.h} ${c.r} ${c.g} ${c.b} ${c.tol ?? 0} ${timeoutMs}`);
  }
  // Presses a key and times until anything in the area changes.
  keyChange(name, area, timeoutMs = 5000) {
    return this.cmd(`keychange ${name} ${area.x} ${area.y} ${area.w} ${area.h} ${timeoutMs}`);
  }
  async count(area, c = MARKER) {
    return (await this.cmd(`count ${area.x} ${area.y} ${area.w} ${area.h} ${c.r} ${c.g} ${c.b} ${c.tol ?? 0}`)).n;
  }
  // Clicks (left button) at a point of the root window.
  click(px, py) { return this.cmd(`click ${px} ${py}`); }
  // The area as a PPM file (for looking at a failure).
  shot(area, file) { return this.cmd(`shot ${area.x} ${area.y} ${area.w} ${area.h} ${file}`); }

  close() {
    this.child.stdin.end();
  }
}

// The first visible window of a process (by _NET_WM_PID, { pid }), of a
// window class ({ cls }), instance ({ instance }) or with a name ({ name });
// resolves with its X id.
export async function windowOf(which, timeoutMs = 30000) {
  const args = ['search', '--onlyvisible'];
  if (which.pid) args.push('--pid', String(which.pid));
  else if (which.cls) args.push('--class', which.cls);
  else if (which.instance) args.push('--classname', which.instance);
  else args.push('--name', which.name);
  const end = Date.now() + timeoutMs;
  for (;;) {
    let out = '';
    try { out = execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }); } catch { /* none yet */ }
    const ids = out.split('\n').filter(Boolean);
    if (ids.length) return ids[ids.length - 1];
    if (Date.now() > end) throw new Error(`no window for ${JSON.stringify(which)} within ${timeoutMs} ms`);
    await sleep(100);
  }
}

// Resolves once the area shows no change for quietMs (the window has settled
// after start-up or a command), or after timeoutMs.
export async function settle(x, area, quietMs = 500, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  const tmp = `/tmp/xdrive-settle-${process.pid}.ppm`;
  let last = null;
  let since = Date.now();
  while (Date.now() < end) {
    await x.shot(area, tmp);
    const now = fs.readFileSync(tmp);
    if (last && now.equals(last)) {
      if (Date.now() - since >= quietMs) break;
    } else {
      since = Date.now();
    }
    last = now;
    await sleep(100);
  }
  fs.rmSync(tmp, { force: true });
}

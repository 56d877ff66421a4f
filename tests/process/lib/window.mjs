// Driving and reading the real desktop window under an X display, for process
// tests and benchmarks: the test build of the program (PROGRAM) with its real
// sidecar and page, a small driver script that the test build runs in every
// page of the main window, and real keys through the X server (xdotool).
//
//   const win = await openWindow();               // a fresh home, the window up
//   await win.ready();                            // the page's terminal attached
//   await win.run(() => window.__quenkTerm.screenText());   // runs in the page
//   await win.waitFor('the prompt', () => ..., [args], 20000);
//   await win.type('seq 1 10'); await win.key('Return'); await win.key('ctrl+c');
//   const shot = await win.screenshot();          // { width, height, rgba }
//   win.pageErrors()                              // uncaught errors of the page
//   await win.close();
//
// The test build runs each function (its source text and JSON arguments)
// in the page through the web view's own call and writes the result to its
// standard output (--driver); a small script it runs in every page keeps
// the page's errors. The shipped program has neither.
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { PROGRAM, eachLine, readHooks, removeHome, sleep } from './app.mjs';
import { decodePng } from './png.mjs';

const run = promisify(execFile);

export const WINDOW_TOOLS = ['xdotool', 'import'];

// Run in the page (win.run, win.waitFor): whether the last non-empty line of
// the main terminal is `want` (trailing blanks aside).
export const lastLineIs = (want) => {
  const b = window.__quenkTerm.term.buffer.active;
  for (let y = b.length - 1; y >= 0; y -= 1) {
    const t = b.getLine(y).translateToString(true);
    if (t.trim() !== '') return t.trimEnd() === want;
  }
  return false;
};

// The share of pixels in a rectangle of a screenshot (display pixels,
// rounded inwards) that differ from `background` ([r, g, b]) by more than
// `level` on some channel: how much is drawn there.
export function inkIn(shot, { left, top, width, height }, background, level = 60) {
  const x0 = Math.ceil(left);
  const y0 = Math.ceil(top);
  const x1 = Math.floor(left + width);
  const y1 = Math.floor(top + height);
  let ink = 0;
  let total = 0;
  for (let y = y0; y < y1; y += 1) {
    for (let x = x0; x < x1; x += 1) {
      const i = (y * shot.width + x) * 4;
      total += 1;
      if ([0, 1, 2].some((c) => Math.abs(shot.rgba[i + c] - background[c]) > level)) ink += 1;
    }
  }
  return total ? ink / total : 0;
}

// The colour of the pixel at (x, y) of a screenshot.
export function pixelAt(shot, x, y) {
  const i = (Math.round(y) * shot.width + Math.round(x)) * 4;
  return [shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]];
}

// The reason to skip a real-window test, or false when it can run.
export function skipWindow() {
  if (!process.env.DISPLAY) return 'needs an X display (run under xvfb-run)';
  if (!fs.existsSync(PROGRAM)) return `no program at ${PROGRAM}`;
  for (const tool of WINDOW_TOOLS) {
    const found = (process.env.PATH || '').split(':').some((d) => d && fs.existsSync(path.join(d, tool)));
    if (!found) return `needs ${tool}`;
  }
  return false;
}

// Run at the start of every page of the main window: keeps the page's
// uncaught errors for win.pageErrors(). It needs no network: the jobs come
// through the test build's own call into the web view (--driver).
function driverScript() {
  return `(() => {
  if (location.protocol !== 'http:' || location.hostname !== '127.0.0.1') return;
  const errors = [];
  window.__driverErrors = errors;
  addEventListener('error', (e) => errors.push(String((e.error && e.error.stack) || e.message)), true);
  addEventListener('unhandledrejection', (e) => errors.push('unhandled: ' + String((e.reason && e.reason.stack) || e.reason)));
})();
`;
}

// The body the test build runs for one job: fn applied to its JSON
// arguments, the outcome as JSON text. The function's source is part of the
// body (the page's policy allows no eval).
function jobBody(fn, args) {
  return `return (async () => {
  let result = null;
  let error = null;
  try { result = await (${String(fn)})(...${JSON.stringify(args)}); } catch (e) { error = String((e && e.stack) || e); }
  try { return JSON.stringify({ result: result === undefined ? null : result, error }); }
  catch (e) { return JSON.stringify({ result: null, error: 'result is not JSON: ' + e }); }
})();`;
}

// Jobs to the test build's standard input, results from its standard output.
function driverChannel(child) {
  const pending = new Map(); // id -> { resolve, reject }
  let nextId = 1;
  eachLine(child.stdout, (line) => {
    const m = /^driver-result (\d+) (ok|fail) (.*)$/.exec(line);
    if (!m) return;
    const p = pending.get(Number(m[1]));
    if (!p) return;
    pending.delete(Number(m[1]));
    if (m[2] === 'fail') { p.reject(new Error(`in the page: ${Buffer.from(m[3], 'base64').toString('utf8')}`)); return; }
    let msg;
    try { msg = JSON.parse(m[3]); } catch { p.reject(new Error(`in the page: a reply that is not JSON: ${m[3]}`)); return; }
    if (msg.error) p.reject(new Error(`in the page: ${msg.error}`));
    else p.resolve(msg.result);
  });
  return {
    // Runs fn(...args) in the page; rejects after timeoutMs.
    call(fn, args, timeoutMs) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          pending.delete(id);
          reject(new Error(`the page did not answer within ${timeoutMs} ms`));
        }, timeoutMs);
        pending.set(id, {
          resolve: (v) => { clearTimeout(timer); resolve(v); },
          reject: (e) => { clearTimeout(timer); reject(e); },
        });
        const body = Buffer.from(jobBody(fn, args), 'utf8').toString('base64');
        child.stdin.write(`${id} ${body}\n`, () => {});
      });
    },
    close() {
      for (const p of pending.values()) p.reject(new Error('the window closed'));
      pending.clear();
    },
  };
}

// Starts the program with the driver; resolves once the page asks for work.
// Options: env (more environment), home (a folder to use; else a new one,
// removed on close), args (more program arguments).
export async function openWindow({ env = {}, home = null, args = [] } = {}) {
  const ownHome = !home;
  const dir = home || fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-window-'));
  const scriptFile = path.join(dir, '.window-driver.js');
  fs.writeFileSync(scriptFile, driverScript());
  const child = spawn(PROGRAM, ['--page-script', scriptFile, '--driver', ...args], {
    env: {
      ...process.env, HOME: dir, XDG_DATA_HOME: path.join(dir, '.local', 'share'),
      XDG_CACHE_HOME: path.join(dir, '.cache'), XDG_CONFIG_HOME: path.join(dir, '.config'),
      QUENK_TEST_HOOKS: '1', SHELL: '/bin/bash', LANG: 'C.UTF-8', ...env,
    },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  child.stdin.on('error', () => {}); // the program may end first
  const driver = driverChannel(child);
  readHooks(child);
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  let xid = null;

  const win = {
    child,
    home: dir,
    hooks: child.hooks,
    // Runs fn(...args) in the page and resolves with its (JSON) result.
    run(fn, ...fnArgs) { return driver.call(fn, fnArgs, 30000); },
    runWithin(timeoutMs, fn, ...fnArgs) { return driver.call(fn, fnArgs, timeoutMs); },
    // Polls fn(...args) in the page until it gives a truthy value.
    async waitFor(what, fn, fnArgs = [], timeoutMs = 30000) {
      const end = Date.now() + timeoutMs;
      let last = null;
      for (;;) {
        try {
          const v = await driver.call(fn, fnArgs, Math.max(1000, end - Date.now()));
          if (v) return v;
          last = v;
        } catch (err) { last = err.message; }
        if (Date.now() > end) throw new Error(`gave up waiting for ${what} (last: ${JSON.stringify(last)})`);
        await sleep(100);
      }
    },
    // Waits until the page's terminal is attached to a shell that printed.
    async ready(timeoutMs = 60000) {
      await win.waitFor('the terminal attached to a shell', () => {
        const t = window.__quenkTerm;
        return !!(t && t.activeTabId() && t.bufferLines().some((l) => l.trim() !== ''));
      }, [], timeoutMs);
      await win.focus();
    },
    // The X window of the main window (its title is the product name).
    async xid() {
      if (xid) return xid;
      const end = Date.now() + 30000;
      for (;;) {
        try {
          const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Quenkdesk$']);
          const ids = stdout.split('\n').filter(Boolean);
          if (ids.length) { xid = ids[ids.length - 1]; return xid; }
        } catch { /* not mapped yet */ }
        if (Date.now() > end) throw new Error('no Quenkdesk window on the display');
        await sleep(200);
      }
    },
    async focus() {
      const id = await win.xid();
      await run('xdotool', ['windowfocus', '--sync', id]).catch(() => run('xdotool', ['windowfocus', id]));
      // The terminal takes the keys once the page has focused it.
      await win.run(() => { window.__quenkTerm.term.focus(); return true; });
    },
    // Real key presses through the X server (xdotool key names: Return, ctrl+c).
    async key(...names) { await run('xdotool', ['key', '--clearmodifiers', ...names]); },
    async type(text, delayMs = 12) { await run('xdotool', ['type', '--delay', String(delayMs), text]); },
    // Types a command line and Enter (real keys).
    async command(line) { await win.type(line); await win.key('Return'); },
    // Sends a command line to the active tab's shell through the page's own
    // input path (quicker than typing it; the keys are what xdotool is for).
    async input(text) {
      await win.run((data) => { window.transportSend({ type: 'input', data }); return true; }, text);
    },
    // The whole screen of the display as RGBA.
    async screenshot() {
      const { stdout } = await run('import', ['-window', 'root', 'png:-'], { encoding: 'buffer', maxBuffer: 256 << 20 });
      return decodePng(stdout);
    },
    // Where the page's CSS pixel (0, 0) lies on the display: the web view
    // sits at the bottom left of the window, under the menu bar.
    async pageOrigin() {
      const id = await win.xid();
      const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', id]);
      const g = Object.fromEntries(stdout.split('\n').filter(Boolean).map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
      const inner = await win.run(() => [window.innerWidth, window.innerHeight]);
      return { x: g.X + (g.WIDTH - inner[0]), y: g.Y + (g.HEIGHT - inner[1]) };
    },
    // The pixels of one terminal cell (column x, row y of the view) from a
    // screenshot: { width, height, rgba }.
    async cellGeometry() {
      const origin = await win.pageOrigin();
      const cell = await win.run(() => {
        const t = window.__quenkTerm.term;
        const r = document.querySelector('#terminal-container .xterm-screen').getBoundingClientRect();
        return { left: r.left, top: r.top, w: r.width / t.cols, h: r.height / t.rows };
      });
      return { ...cell, left: cell.left + origin.x, top: cell.top + origin.y };
    },
    pageErrors() { return win.run(() => window.__driverErrors.slice()); },
    exited,
    async close() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const killer = setTimeout(() => child.kill('SIGKILL'), 15000);
      const result = await exited;
      clearTimeout(killer);
      driver.close();
      if (ownHome) removeHome(dir);
      return result;
    },
  };

  // Loaded: the sidecar's page has run its start script and parsed.
  const end = Date.now() + 60000;
  for (;;) {
    if (child.exitCode !== null || child.signalCode !== null) {
      driver.close();
      throw new Error(`the program ended before its page loaded (${child.exitCode ?? child.signalCode})`);
    }
    if (Date.now() > end) { await win.close(); throw new Error('the page never loaded'); }
    try {
      if (await driver.call(() => !!window.__driverErrors && document.readyState !== 'loading', [], 5000)) break;
    } catch { /* no window or page yet */ }
    await sleep(100);
  }
  return win;
}

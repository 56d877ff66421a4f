'use strict';
// The Blender engine: Debian's `blender` run headless with our engine.py,
// which serves the status and the tools on a loopback port. Blender gets
// its arguments as an argument list (no shell): the scene file, when there
// is one, is one argument of its own, and only our script is run. The
// token the engine asks of every request goes through the environment.
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const SCRIPT = path.join(__dirname, 'engine.py');
const START_LIMIT_MS = 60_000;
const TOOL_LIMIT_MS = 300_000;
const READY_RE = /QUENK_ENGINE_READY (\d+)/;

// The first `blender` on PATH, or null.
function findBlender(envPath = process.env.PATH || '') {
  for (const dir of envPath.split(path.delimiter)) {
    if (!dir) continue;
    const p = path.join(dir, 'blender');
    try {
      fs.accessSync(p, fs.constants.X_OK);
      if (fs.statSync(p).isFile()) return p;
    } catch { /* not here */ }
  }
  return null;
}

function call(port, token, method, route, body, limitMs) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
    const req = http.request({
      host: '127.0.0.1', port, method, path: route, timeout: limitMs,
      headers: { 'X-Engine-Token': token, ...(data ? { 'Content-Type': 'application/json', 'Content-Length': data.length } : {}) },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        try { resolve(JSON.parse(Buffer.concat(chunks).toString('utf8'))); } catch { reject(new Error('the engine answered garbage')); }
      });
    });
    req.on('timeout', () => req.destroy(new Error('the engine did not answer in time')));
    req.on('error', reject);
    if (data) req.write(data);
    req.end();
  });
}

function createBlenderEngine({ command, outDir, scene = null, log = () => {} }) {
  let proc = null;
  let port = 0;
  let token = '';
  const exitListeners = [];

  async function start() {
    fs.mkdirSync(outDir, { recursive: true, mode: 0o700 });
    token = crypto.randomBytes(24).toString('hex');
    const args = ['-b'];
    if (scene) args.push(scene); else args.push('--factory-startup');
    args.push('--python', SCRIPT, '--', '--out', outDir);
    proc = spawn(command, args, {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, QUENK_ENGINE_TOKEN: token },
    });
    const child = proc;
    child.on('exit', (code, signal) => {
      if (proc === child) { proc = null; port = 0; }
      log(`blender engine exited (${signal || code})`);
      for (const fn of exitListeners) fn();
    });
    port = await new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('Blender did not start in time')); }, START_LIMIT_MS);
      child.stdout.on('data', (d) => {
        out = (out + d).slice(-4096);
        const m = READY_RE.exec(out);
        if (m) { clearTimeout(timer); resolve(Number(m[1])); }
      });
      child.stderr.on('data', (d) => { out = (out + d).slice(-4096); });
      child.once('exit', () => { clearTimeout(timer); reject(new Error(`Blender exited before it was ready: ${out.trim().split('\n').slice(-3).join(' ')}`)); });
      child.once('error', (err) => { clearTimeout(timer); reject(err); });
    });
  }

  async function stop() {
    const child = proc;
    if (!child) return;
    await call(port, token, 'POST', '/quit', {}, 5000).catch(() => {});
    await new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) { resolve(); return; }
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      child.once('exit', () => { clearTimeout(timer); resolve(); });
    });
  }

  return {
    kind: 'blender',
    start,
    stop,
    isRunning: () => Boolean(proc && port),
    get pid() { return proc ? proc.pid : null; },
    status: () => call(port, token, 'GET', '/status', undefined, 10_000),
    async tool(name, args) {
      if (name === 'open_in_blender') {
        const saved = await call(port, token, 'POST', '/tool/save_scene', {}, TOOL_LIMIT_MS);
        if (!saved.ok) return saved;
        const gui = spawn(command, [saved.path], { detached: true, stdio: 'ignore' });
        gui.on('error', () => {});
        gui.unref();
        return { ok: true, path: saved.path };
      }
      return call(port, token, 'POST', `/tool/${name}`, args, TOOL_LIMIT_MS);
    },
    imageFile: (name) => path.join(outDir, `${name}.png`),
    onExit(fn) { exitListeners.push(fn); },
  };
}

module.exports = { createBlenderEngine, findBlender };

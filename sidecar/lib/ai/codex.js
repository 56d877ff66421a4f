'use strict';
// The Codex bridge: questions and image requests run through the user's own
// Codex CLI in headless JSON mode. The child gets an argument list (no
// shell); the question goes in on standard input; the permission mode maps
// from three fixed values to Codex's own switches; the child ends when the
// asker goes away. Nothing is written into Codex's files.

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { lineReader } = require('./streams');
const { AiError } = require('./ollama');

const INSTALL_CMD = 'npm i -g @openai/codex && codex login';
const LOGIN_CMD = 'codex login';

// Codex's own switches for each permission mode.
const MODE_ARGS = Object.freeze({
  default: Object.freeze(['--sandbox', 'workspace-write']),
  'auto-review': Object.freeze(['--approve-for-me']),
  'full-access': Object.freeze(['--sandbox', 'danger-full-access']),
});
const MAX_PROMPT = 200000;
const KILL_GRACE_MS = 3000;
const RUN_LIMIT_MS = 30 * 60 * 1000;

function modeArgs(mode) {
  if (mode === undefined || mode === null || mode === '') return MODE_ARGS.default;
  if (!Object.prototype.hasOwnProperty.call(MODE_ARGS, mode)) throw new AiError('permissionMode must be default, auto-review or full-access', 'bad-request');
  return MODE_ARGS[mode];
}

// The argument list of one headless run.
function codexArgs({ mode, cwd }) {
  return ['exec', '--json', '--skip-git-repo-check', '--color', 'never', ...modeArgs(mode), '--cd', cwd, '-'];
}

// Whether Codex can answer without a sign-in: a saved login, or a
// configured provider of the user's own (which brings its own key).
function codexSignedIn(codexHome) {
  if (!codexHome) return false;
  if (fs.existsSync(path.join(codexHome, 'auth.json'))) return true;
  try {
    const cfg = fs.readFileSync(path.join(codexHome, 'config.toml'), 'utf8');
    const m = /^\s*model_provider\s*=\s*"([^"]+)"/m.exec(cfg);
    return !!(m && m[1] !== 'openai');
  } catch {
    return false;
  }
}

// opts: program() -> the CLI's path or null; env() -> the child's
// environment; home() -> the home folder; imagesDir() -> where made images go.
function createCodexBridge({ program, env, home, imagesDir }) {
  const codexHome = () => {
    const e = env();
    return e.CODEX_HOME || (e.HOME || home() ? path.join(e.HOME || home(), '.codex') : null);
  };

  async function status() {
    const found = await program();
    const signedIn = !!found && codexSignedIn(codexHome());
    return { available: !!found && signedIn, installed: !!found, signedIn, installCmd: INSTALL_CMD, sdkInstallError: null };
  }

  // The folder a run works in: an existing absolute folder, else home.
  function workFolder(dir) {
    if (typeof dir === 'string' && path.isAbsolute(dir)) {
      try { if (fs.statSync(dir).isDirectory()) return dir; } catch { /* fall back */ }
    }
    return home() || '/';
  }

  // Runs one question; send(fields) for every event; resolves with
  // { code, outPath }. `signal` ends the child.
  async function run({ prompt, mode, workingDirectory, outPath }, send, signal) {
    const found = await program();
    if (!found) throw new AiError('Codex CLI is not installed', 'not-installed');
    const args = codexArgs({ mode, cwd: workFolder(workingDirectory) });
    return new Promise((resolve, reject) => {
      const child = spawn(found, args, { cwd: workFolder(workingDirectory), env: env(), stdio: ['pipe', 'pipe', 'pipe'] });
      let stderr = '';
      let failedTurn = false;
      let ended = false;
      const stop = () => {
        if (ended) return;
        child.kill('SIGTERM');
        setTimeout(() => { if (!ended) child.kill('SIGKILL'); }, KILL_GRACE_MS).unref();
      };
      const limit = setTimeout(stop, RUN_LIMIT_MS);
      if (signal) {
        if (signal.aborted) stop();
        else signal.addEventListener('abort', stop, { once: true });
      }
      const lines = lineReader((line) => {
        let ev;
        try { ev = JSON.parse(line); } catch { return; }
        if (!ev || typeof ev !== 'object') return;
        if (ev.type === 'turn.failed' || ev.type === 'error') failedTurn = true;
        send({ type: 'event', event: ev });
      });
      child.stdout.on('data', (d) => lines.push(d));
      child.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
      child.stdin.on('error', () => {});
      child.stdin.end(prompt.slice(0, MAX_PROMPT));
      child.on('error', (err) => { ended = true; clearTimeout(limit); reject(new AiError(`Codex did not start: ${err.message}`, 'launch-failed')); });
      child.on('close', (code) => {
        ended = true;
        clearTimeout(limit);
        if (signal) signal.removeEventListener('abort', stop);
        lines.flush();
        if (signal && signal.aborted) { resolve({ code, aborted: true }); return; }
        if (code !== 0 && !failedTurn) {
          const last = stderr.trim().split('\n').filter(Boolean).pop() || `Codex exited with ${code}`;
          send({ type: 'error', message: last.slice(0, 500) });
          resolve({ code });
          return;
        }
        const made = outPath && fs.existsSync(outPath) ? outPath : undefined;
        send({ type: 'done', result: made ? { outPath: made } : {} });
        resolve({ code, outPath: made });
      });
    });
  }

  function ask({ message, context, permissionMode, workingDirectory }, send, signal) {
    const q = String(message ?? '').trim();
    if (!q) throw new AiError('message is empty', 'bad-request');
    modeArgs(permissionMode);
    const screen = typeof context === 'string' && context.trim() ? `[Terminal context]\n${context}\n\n` : '';
    return run({ prompt: `${screen}${q}`, mode: permissionMode, workingDirectory }, send, signal);
  }

  function image({ prompt, permissionMode, workingDirectory }, send, signal) {
    const p = String(prompt ?? '').trim();
    if (!p) throw new AiError('prompt is empty', 'bad-request');
    modeArgs(permissionMode);
    const dir = imagesDir();
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    const outPath = path.join(dir, `codex-${Date.now().toString(36)}-${crypto.randomBytes(4).toString('hex')}.png`);
    const text = `Generate an image for the description below and save it as a PNG file at exactly this path: ${outPath}\n\nDescription: ${p}`;
    return run({ prompt: text, mode: permissionMode, workingDirectory, outPath }, send, signal);
  }

  // The command an install or sign-in tab runs: fixed texts only.
  async function tabCommand() {
    const s = await status();
    return s.installed ? LOGIN_CMD : INSTALL_CMD;
  }

  return { status, ask, image, tabCommand };
}

module.exports = { createCodexBridge, codexArgs, codexSignedIn, MODE_ARGS, INSTALL_CMD, LOGIN_CMD };

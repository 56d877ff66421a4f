'use strict';
// Tab routes:
//   GET  /api/tabs/last-session  -> { ok, disabled, tabs: [{ title, cwd, vendor, profileId }] }
//   POST /api/tabs/restore       -> { ok, restored: [{ id, title, cwd }] } (once per sidecar run)
//   POST /api/open-in-editor     { path, line?, column?, editor?: "code" | "cursor" } -> { ok, editor } | { ok: false, code, error }
//   POST /api/tab                { cwd, title?, focus?, vendor?, cmd? } -> { ok, sessionId }: a shell
//                                tab in an existing folder, announced to every page ("tab-created",
//                                external); `cmd` only as an agent's resume command of its own form
// The editor is started directly (argument list, no shell) on an existing
// absolute path; without an editor on PATH a folder opens with the desktop's
// default handler.

const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { failure, HttpError } = require('../router');
const { resumeCommand, RESUME } = require('../tasks/agent-sessions');
const { HTTP_ERROR_CODES } = require('../protocol');

const EDITORS = ['code', 'cursor'];

function onPath(name, envPath = process.env.PATH || '') {
  for (const dir of envPath.split(path.delimiter)) {
    if (!dir) continue;
    const p = path.join(dir, name);
    try {
      fs.accessSync(p, fs.constants.X_OK);
      if (fs.statSync(p).isFile()) return p;
    } catch { /* not here */ }
  }
  return null;
}

function startDetached(file, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(file, args, { detached: true, stdio: 'ignore' });
    child.once('error', reject);
    child.once('spawn', () => { child.unref(); resolve(); });
  });
}

const intOrNull = (v) => (Number.isInteger(v) && v > 0 && v < 1e7 ? v : null);

// deps: { which(name) -> path|null, start(file, args) -> Promise }
function createOpenInEditor({ which = onPath, start = startDetached } = {}) {
  return async function openInEditor(body) {
    const b = body && typeof body === 'object' ? body : {};
    if (typeof b.path !== 'string' || !path.isAbsolute(b.path) || b.path.includes('\0')) {
      return failure(HTTP_ERROR_CODES.BAD_PATH, 'an absolute path is needed');
    }
    const target = path.resolve(b.path);
    let stat;
    try { stat = fs.statSync(target); } catch { return failure(HTTP_ERROR_CODES.NO_SUCH_PATH, 'path does not exist'); }
    if (b.editor !== undefined && b.editor !== null && !EDITORS.includes(b.editor)) {
      return failure(HTTP_ERROR_CODES.BAD_REQUEST, 'unknown editor');
    }
    const wanted = b.editor ? [b.editor] : EDITORS;
    for (const name of wanted) {
      const file = which(name);
      if (!file) continue;
      const line = intOrNull(b.line);
      const col = intOrNull(b.column);
      const args = line && stat.isFile() ? ['--goto', `${target}:${line}${col ? `:${col}` : ''}`] : [target];
      await start(file, args);
      return { ok: true, editor: name };
    }
    if (b.editor) return failure(HTTP_ERROR_CODES.NOT_INSTALLED, `${b.editor} is not installed`);
    const opener = which('xdg-open');
    if (!opener) return failure(HTTP_ERROR_CODES.NOT_INSTALLED, 'no editor found');
    await start(opener, [stat.isDirectory() ? target : path.dirname(target)]);
    return { ok: true, editor: 'xdg-open' };
  };
}

// A shell tab opened for a page's view (a project to continue, a folder
// to open): every page learns of it; the one that asked may focus it.
async function openTab(body, { sessions, hub }) {
  const b = body && typeof body === 'object' ? body : {};
  if (typeof b.cwd !== 'string' || !path.isAbsolute(b.cwd) || b.cwd.includes('\0')) {
    throw new HttpError(400, 'an absolute folder is needed', HTTP_ERROR_CODES.BAD_PATH);
  }
  const cwd = path.resolve(b.cwd);
  const st = await fs.promises.stat(cwd).catch(() => null);
  if (!st || !st.isDirectory()) throw new HttpError(404, 'no such folder', HTTP_ERROR_CODES.NO_SUCH_PATH);
  if (b.title !== undefined && typeof b.title !== 'string') throw new HttpError(400, 'title must be text', HTTP_ERROR_CODES.BAD_REQUEST);
  // A command typed into the new tab is never free text: only the resume
  // command of the named agent, around a session id of that agent's form.
  let command = null;
  if (b.cmd !== undefined && b.cmd !== null) {
    command = typeof b.cmd === 'string' ? knownResume(b.vendor, b.cmd) : null;
    if (!command) throw new HttpError(400, 'only an agent\'s resume command can be typed into a new tab', HTTP_ERROR_CODES.BAD_REQUEST);
  }
  let s;
  try {
    s = sessions.create({ title: b.title ? b.title.slice(0, 120) : path.basename(cwd) || 'Shell', cwd, vendor: command ? b.vendor : undefined });
  } catch (err) {
    throw new HttpError(503, `could not open a tab: ${err && err.message || err}`, HTTP_ERROR_CODES.NOT_AVAILABLE);
  }
  const created = { type: 'tab-created', sessionId: s.id, ...s.record(), external: true, focus: b.focus === true };
  delete created.id;
  hub.broadcast(created);
  if (command) s.whenReady(() => { if (sessions.get(s.id) === s) s.write(`${command}\r`); });
  return { ok: true, sessionId: s.id };
}

// `cmd` when it is `vendor`'s resume command for an id of its form, else null.
function knownResume(vendor, cmd) {
  if (!Object.prototype.hasOwnProperty.call(RESUME, vendor)) return null;
  const id = cmd.split(' ').pop();
  return resumeCommand(vendor, id) === cmd ? cmd : null;
}

// services: { lastSession, sessions, hub } (made by the composition root)
function register(router, ctx, { lastSession, sessions, hub }) {
  router.post('/api/tab', (req, res, { body }) => openTab(body, { sessions, hub }), { jsonOnly: true });
  router.get('/api/tabs/last-session', () => lastSession.offer());
  router.post('/api/tabs/restore', (req, res, { body }) => {
    const b = body && typeof body === 'object' ? body : {};
    return { ok: true, restored: lastSession.restore({ cols: b.cols, rows: b.rows }) };
  });
  const open = ctx.openInEditor || createOpenInEditor();
  router.post('/api/open-in-editor', async (req, res, { body }) => {
    try {
      return await open(body);
    } catch (err) {
      return failure(HTTP_ERROR_CODES.LAUNCH_FAILED, `open failed: ${err && err.message || err}`);
    }
  });
}

module.exports = { register, createOpenInEditor, onPath };

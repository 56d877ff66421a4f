'use strict';
// Private working folders for the contestants of one arena run:
// <root>/<run id>/<letter>, each empty, a copy of a local folder or a copy of
// a shallow git clone. Sources are outside input:
// - a git address must be https://, ssh://, git:// or user@host:path; it is
//   handed to git as one argument after "--", with no prompts, a time limit
//   and only those transports allowed;
// - a local source must be an existing folder the user can read; it is
//   copied without following links out of it (a link that points inside
//   is kept as a relative link, others are left out);
// - a copy larger than maxBytes is refused;
// - a folder is built under a temporary name and renamed when complete, so
//   a failed preparation leaves no half folder.
//
//   await prepareWorkspaces({ root, home, sessionId, source, agents, limits })
//     -> { ok: true, workspaces: { L: { path, source, vendor } }, errors: { L: message } }
//   throws WorkspaceError (code 'bad-request') for a bad run id, agent list or source.

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');

const RUN_ID_RE = /^arena-[a-z0-9]{1,24}$/;
const LETTER_RE = /^[A-F]$/;
const VENDOR_RE = /^[a-z0-9][a-z0-9-]{0,31}$/;
const DEFAULT_LIMITS = Object.freeze({ cloneMs: 120000, maxBytes: 512 * 1024 * 1024, maxEntries: 200000 });

class WorkspaceError extends Error {
  constructor(message, code = 'bad-request') { super(message); this.code = code; }
}

// The git address when it is one we hand to git, else null.
function gitAddress(value) {
  const v = String(value ?? '').trim();
  if (!v || v.length > 2048 || /[\s\0-\x1f\x7f]/.test(v)) return null;
  const url = /^(https|ssh|git):\/\/([^/?#]+)(\/[^?#]*)?$/.exec(v);
  if (url) {
    const host = url[2].replace(/^[^@]*@/, '');
    if (!host || host.startsWith('-') || !url[3] || url[3] === '/') return null;
    return v;
  }
  // scp-like: user@host:path
  const scp = /^([A-Za-z0-9._-]+)@([A-Za-z0-9.-]+):([^\s]+)$/.exec(v);
  if (scp && !scp[1].startsWith('-') && !scp[2].startsWith('-') && !scp[3].startsWith('-')) return v;
  return null;
}

function checkRequest({ sessionId, source, agents }) {
  if (typeof sessionId !== 'string' || !RUN_ID_RE.test(sessionId)) throw new WorkspaceError('bad arena id');
  if (!Array.isArray(agents) || agents.length < 1 || agents.length > 6) throw new WorkspaceError('1 to 6 agents are needed');
  const seen = new Set();
  for (const a of agents) {
    if (!a || !LETTER_RE.test(a.letter) || seen.has(a.letter)) throw new WorkspaceError('bad agent letter');
    if (a.vendor !== undefined && a.vendor !== null && !VENDOR_RE.test(String(a.vendor))) throw new WorkspaceError('bad agent vendor');
    seen.add(a.letter);
  }
  const type = source && source.type;
  if (!['blank', 'local', 'github'].includes(type || 'blank')) throw new WorkspaceError('unknown source type');
}

// A local source: an existing, readable folder (~ is the home folder).
async function localFolder(value, home) {
  let p = String(value ?? '').trim();
  if (!p || p.includes('\0')) throw new WorkspaceError('no folder given');
  if ((p === '~' || p.startsWith('~/')) && home) p = path.join(home, p.slice(1));
  if (!path.isAbsolute(p)) throw new WorkspaceError('the folder must be an absolute path');
  let real;
  try {
    real = await fsp.realpath(p);
    if (!(await fsp.stat(real)).isDirectory()) throw new Error('not a folder');
    await fsp.access(real, fs.constants.R_OK | fs.constants.X_OK);
  } catch {
    throw new WorkspaceError(`not a readable folder: ${p}`);
  }
  return real;
}

const inside = (root, p) => p === root || p.startsWith(root + path.sep);

// Copies the tree at `src` to `dest` (which must not exist); throws when
// it grows past the limits.
async function copyTree(src, dest, limits) {
  const budget = { bytes: 0, entries: 0 };
  const walk = async (from, to) => {
    await fsp.mkdir(to, { mode: 0o700 });
    const dir = await fsp.opendir(from);
    for await (const d of dir) {
      budget.entries += 1;
      if (budget.entries > limits.maxEntries) throw new WorkspaceError('the source holds too many files', 'too-large');
      const a = path.join(from, d.name);
      const b = path.join(to, d.name);
      if (d.isDirectory()) {
        await walk(a, b);
      } else if (d.isFile()) {
        const st = await fsp.stat(a);
        budget.bytes += st.size;
        if (budget.bytes > limits.maxBytes) throw new WorkspaceError('the source is too large', 'too-large');
        await fsp.copyFile(a, b, fs.constants.COPYFILE_EXCL);
      } else if (d.isSymbolicLink()) {
        const target = await fsp.readlink(a);
        const resolved = path.resolve(from, target);
        let real = null;
        try { real = await fsp.realpath(resolved); } catch { real = null; }
        if (inside(src, resolved) && (real === null || inside(src, real))) {
          await fsp.symlink(path.relative(from, resolved) || '.', b);
        }
      }
      // sockets, pipes and devices are left out
    }
  };
  await walk(src, dest);
}

// git clone --depth 1 of `url` into `dest`, with the time limit.
function gitClone(url, dest, limits) {
  return new Promise((resolve, reject) => {
    const child = spawn('git', [
      '-c', 'protocol.file.allow=never', '-c', 'core.hooksPath=/dev/null',
      'clone', '--depth', '1', '--single-branch', '--no-tags', '--', url, dest,
    ], {
      env: { ...process.env, GIT_TERMINAL_PROMPT: '0', GIT_ALLOW_PROTOCOL: 'https:ssh:git', GCM_INTERACTIVE: 'never', GIT_ASKPASS: '/bin/false', SSH_ASKPASS: '/bin/false' },
      stdio: ['ignore', 'ignore', 'pipe'],
      detached: true,
    });
    let err = '';
    let timedOut = false;
    child.stderr.on('data', (d) => { if (err.length < 4096) err += d; });
    const timer = setTimeout(() => {
      timedOut = true;
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
    }, limits.cloneMs);
    child.on('error', (e) => { clearTimeout(timer); reject(new WorkspaceError(e.code === 'ENOENT' ? 'git is not installed' : `git failed: ${e.message}`, 'failed')); });
    child.on('close', (code) => {
      clearTimeout(timer);
      if (timedOut) return reject(new WorkspaceError('the clone took too long', 'failed'));
      if (code !== 0) {
        const line = err.split('\n').map((l) => l.trim()).filter((l) => /^fatal:|^error:/.test(l))[0] || `git exited with ${code}`;
        return reject(new WorkspaceError(`clone failed: ${line.replace(/^fatal:\s*/, '')}`, 'failed'));
      }
      resolve();
    });
  });
}

const partName = (dir, name) => path.join(dir, `.${name}.part-${crypto.randomBytes(4).toString('hex')}`);

async function prepareWorkspaces({ root, home, sessionId, source, agents, limits: given }) {
  const limits = { ...DEFAULT_LIMITS, ...(given || {}) };
  checkRequest({ sessionId, source, agents });
  const type = (source && source.type) || 'blank';
  const value = source && typeof source.value === 'string' ? source.value.trim() : '';
  let gitUrl = null;
  let localSrc = null;
  if (type === 'github') {
    gitUrl = gitAddress(value);
    if (!gitUrl) throw new WorkspaceError('only https://, ssh://, git:// or user@host:path addresses are accepted');
  } else if (type === 'local') {
    localSrc = await localFolder(value, home);
  }
  if (!root) throw new WorkspaceError('no home folder', 'no-home');
  const runDir = path.join(root, sessionId);
  await fsp.mkdir(runDir, { recursive: true, mode: 0o700 });
  let staging = null;
  try {
    if (gitUrl) {
      staging = partName(runDir, 'clone');
      await gitClone(gitUrl, staging, limits);
      localSrc = staging;
    }
    const workspaces = {};
    const errors = {};
    for (const a of agents) {
      const dest = path.join(runDir, a.letter);
      const part = partName(runDir, a.letter);
      try {
        if (localSrc) await copyTree(localSrc, part, limits);
        else await fsp.mkdir(part, { mode: 0o700 });
        await fsp.rm(dest, { recursive: true, force: true });
        await fsp.rename(part, dest);
        workspaces[a.letter] = {
          path: dest, source: gitUrl ? 'git' : (localSrc ? 'local' : 'blank'), origin: gitUrl || (type === 'local' ? localSrc : null), vendor: a.vendor || null,
        };
      } catch (err) {
        await fsp.rm(part, { recursive: true, force: true });
        errors[a.letter] = err instanceof WorkspaceError ? err.message : `could not prepare the folder (${err.code || err.message})`;
      }
    }
    return { ok: true, workspaces, errors };
  } catch (err) {
    // Nothing of this run is kept when the source itself failed.
    await fsp.rm(runDir, { recursive: true, force: true });
    staging = null;
    throw err;
  } finally {
    if (staging) await fsp.rm(staging, { recursive: true, force: true });
  }
}

module.exports = { prepareWorkspaces, gitAddress, copyTree, WorkspaceError, RUN_ID_RE };

'use strict';
// The crash vault: a copy of each Claude Code conversation the sessions
// scan sees (its transcript, up to MAX_KEEP_BYTES), kept under
// ~/.quenk/vault/claude, so a conversation whose file Claude's own store
// lost (a crash, a cleanup) can still be listed and put back to resume.
//
// Per conversation: <id>.jsonl (the transcript) and <id>.json (where it
// was: Claude's project folder name, the working folder, the title), both
// 0600 in a 0700 folder, each replaced whole (temporary file, flushed,
// renamed). A copy is refreshed when the transcript changed; the oldest
// go past MAX_KEPT.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { TaskError } = require('./store');
const { writeFileAtomic } = require('../atomic-file');

const MAX_KEEP_BYTES = 16 * 1024 * 1024;
const MAX_KEPT = 1000;
const CLAUDE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
// Claude's project folder: one path segment.
const FOLDER = /^(?!\.{1,2}$)[^/\\\u0000]{1,255}$/;

async function syncAndClose(fh) {
  try { await fh.sync(); } finally { await fh.close(); }
}

// Copies `from` to a new temporary file beside `to`, flushed; -> its path.
async function copyToTemp(from, to) {
  const tmp = path.join(path.dirname(to), `.${path.basename(to)}.${crypto.randomBytes(4).toString('hex')}.tmp`);
  await fs.promises.copyFile(from, tmp, fs.constants.COPYFILE_EXCL);
  try {
    await fs.promises.chmod(tmp, 0o600);
    await syncAndClose(await fs.promises.open(tmp, 'r+'));
  } catch (err) {
    await fs.promises.unlink(tmp).catch(() => {});
    throw err;
  }
  return tmp;
}

// dir: the vault's folder (~/.quenk/vault); home: where Claude keeps its
// projects (~/.claude/projects).
function createVault({ dir, home }) {
  const root = path.join(dir, 'claude');
  const claudeProjects = path.join(home, '.claude', 'projects');
  let kept = null; // id -> meta

  async function load() {
    if (kept) return kept;
    kept = new Map();
    let names = [];
    try { names = await fs.promises.readdir(root); } catch { return kept; }
    for (const n of names) {
      if (!n.endsWith('.json')) continue;
      try {
        const m = JSON.parse(await fs.promises.readFile(path.join(root, n), 'utf8'));
        if (m && CLAUDE_ID.test(m.id) && FOLDER.test(m.folder) && `${m.id}.json` === n) kept.set(m.id, m);
      } catch { /* a broken record is skipped */ }
    }
    return kept;
  }

  async function ensureRoot() {
    await fs.promises.mkdir(root, { recursive: true, mode: 0o700 });
    await fs.promises.chmod(dir, 0o700).catch(() => {});
    await fs.promises.chmod(root, 0o700);
  }

  async function drop(id) {
    kept.delete(id);
    for (const ext of ['.json', '.jsonl']) await fs.promises.unlink(path.join(root, `${id}${ext}`)).catch(() => {});
  }

  // Keeps (or refreshes) the copy of a transcript file read by the scan.
  // entry: { id, cwd, title, headless }; st: the file's stat.
  async function keep(file, entry, st) {
    await load();
    const id = entry.id;
    const folder = path.basename(path.dirname(file));
    if (!CLAUDE_ID.test(id) || !FOLDER.test(folder) || st.size > MAX_KEEP_BYTES) return false;
    const had = kept.get(id);
    if (had && had.size === st.size && had.mtimeMs === st.mtimeMs && had.folder === folder) return false;
    await ensureRoot();
    const target = path.join(root, `${id}.jsonl`);
    const tmp = await copyToTemp(file, target);
    await fs.promises.rename(tmp, target);
    const meta = { id, folder, cwd: entry.cwd, title: entry.title, headless: entry.headless === true, mtimeMs: st.mtimeMs, size: st.size };
    writeFileAtomic(path.join(root, `${id}.json`), JSON.stringify(meta), { mode: 0o600 });
    kept.set(id, meta);
    if (kept.size > MAX_KEPT) {
      const oldest = [...kept.values()].sort((a, b) => a.mtimeMs - b.mtimeMs).slice(0, kept.size - MAX_KEPT);
      for (const m of oldest) await drop(m.id);
    }
    return true;
  }

  // The kept conversations whose transcript is no longer where Claude
  // looks for it, as session entries.
  async function archived() {
    await load();
    const out = [];
    for (const m of kept.values()) {
      const original = path.join(claudeProjects, m.folder, `${m.id}.jsonl`);
      if (await fs.promises.access(original).then(() => true, () => false)) continue;
      out.push({ id: m.id, agent: 'claude', cwd: m.cwd, title: m.title || '', headless: m.headless === true, mtimeMs: m.mtimeMs, archived: true });
    }
    return out;
  }

  // Puts a kept transcript back where Claude looks for it. Never replaces
  // a file that is there: the new file is linked into place, which fails
  // when the name is taken.
  async function restore(id) {
    if (typeof id !== 'string' || !CLAUDE_ID.test(id)) throw new TaskError('not a Claude session id');
    await load();
    const m = kept.get(id);
    const source = path.join(root, `${id}.jsonl`);
    if (!m || !(await fs.promises.access(source).then(() => true, () => false))) throw new TaskError('no kept copy of that session', 'not-found');
    const folder = path.join(claudeProjects, m.folder);
    const target = path.join(folder, `${id}.jsonl`);
    await fs.promises.mkdir(folder, { recursive: true, mode: 0o700 });
    const tmp = await copyToTemp(source, target);
    try {
      await fs.promises.link(tmp, target);
    } catch (err) {
      if (err.code === 'EEXIST') throw new TaskError('that session\'s transcript is already there', 'exists');
      throw err;
    } finally {
      await fs.promises.unlink(tmp).catch(() => {});
    }
    try {
      const dfd = await fs.promises.open(folder, 'r');
      await syncAndClose(dfd);
    } catch { /* the link stands; the folder sync is best effort */ }
    return { restored: true, cwd: m.cwd };
  }

  return { keep, archived, restore };
}

module.exports = { createVault, MAX_KEEP_BYTES, MAX_KEPT, CLAUDE_ID };

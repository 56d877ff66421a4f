'use strict';
// What the contestants of an arena run hand in: one artifact per letter (a
// later one replaces it), its bytes stored under a name we make in
// <dir>/<run id>/, and the run's index (index.json) beside them. Agents hand
// in through the tool server (push); a contestant that wrote its work to
// its folder without calling the tool is harvested from there.
//
//   const a = new ArenaArtifacts({ dir, workRoot, onArtifact })
//   await a.push({ arenaId, slot, name, content (Buffer|string), mime, folderPath }) -> artifact record
//   await a.harvest(arenaId, { slot, cwd }) -> { ok, harvested, artifact? }
//   a.state(arenaId) -> { ok, artifacts: { L: record } }
//   a.file(arenaId, file) -> { path, name, mime } | null
//
// Records: { arenaId, slot, name, url, mime, size, folderPath?, tree?: { entries: [{ name, dir }] }, at }.
// A deliverable may be up to 24 MB: its bytes are read and written a chunk
// at a time, never in one turn of the loop.
// The shown name is never a path; a folder the record names must lie
// inside the arena's working folders (workRoot), so an agent cannot make
// the page list another folder.

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const crypto = require('node:crypto');
const { writeFileAtomic } = require('../atomic-file');

const RUN_ID_RE = /^arena-[a-z0-9]{1,24}$/;
const SLOT_RE = /^[A-F]$/;
const FILE_RE = /^[A-F]-[a-z0-9]+-[0-9a-f]{12}(\.[a-z0-9]{1,10})?$/;
const MAX_BYTES = 24 * 1024 * 1024;
const MAX_NAME = 200;
const MAX_TREE = 200;
const CHUNK_BYTES = 1024 * 1024;

const TYPES = {
  '.html': 'text/html', '.htm': 'text/html', '.svg': 'image/svg+xml', '.md': 'text/markdown', '.markdown': 'text/markdown',
  '.txt': 'text/plain', '.json': 'application/json', '.csv': 'text/csv', '.png': 'image/png', '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg', '.gif': 'image/gif', '.webp': 'image/webp', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.ts': 'text/plain', '.py': 'text/plain', '.css': 'text/css', '.pdf': 'application/pdf',
};

// What a folder is harvested for, best first; then any solution.* file,
// then the newest .html file of the folder's top level.
const HARVEST_NAMES = ['solution.html', 'index.html', 'solution.svg', 'solution.md', 'summary.md'];

class ArtifactError extends Error {
  constructor(message, code = 'bad-request') { super(message); this.code = code; }
}

const typeOfName = (name) => TYPES[path.extname(String(name)).toLowerCase()] || 'application/octet-stream';

function cleanName(name) {
  const base = String(name ?? '').replace(/[\0-\x1f\x7f]/g, '').split(/[\\/]/).pop().trim().slice(0, MAX_NAME);
  return base === '.' || base === '..' ? '' : base;
}

function cleanMime(mime, name) {
  const m = typeof mime === 'string' ? mime.trim().toLowerCase() : '';
  return /^[a-z0-9.+-]+\/[a-z0-9.+-]+$/.test(m) ? m : typeOfName(name);
}

const inside = (root, p) => p === root || p.startsWith(root + path.sep);

function realDir(p) {
  try {
    const real = fs.realpathSync(p);
    return fs.statSync(real).isDirectory() ? real : null;
  } catch {
    return null;
  }
}

function treeOf(dir) {
  let entries = [];
  try { entries = fs.readdirSync(dir, { withFileTypes: true }); } catch { return { entries: [] }; }
  return {
    entries: entries.filter((e) => !e.name.startsWith('.')).slice(0, MAX_TREE)
      .map((e) => ({ name: e.name, dir: e.isDirectory() }))
      .sort((a, b) => Number(b.dir) - Number(a.dir) || a.name.localeCompare(b.name)),
  };
}

// A file's bytes as they were when opened, read a chunk at a time straight
// into one buffer of its size (no joining of chunks on the loop); null when
// it is over `max` bytes or cannot be read.
async function readBounded(file, max) {
  let fh;
  try { fh = await fsp.open(file, 'r'); } catch { return null; }
  try {
    const { size } = await fh.stat();
    if (size > max) return null;
    const buf = Buffer.allocUnsafe(size);
    let got = 0;
    while (got < size) {
      const { bytesRead } = await fh.read(buf, got, Math.min(CHUNK_BYTES, size - got), got);
      if (!bytesRead) break;
      got += bytesRead;
    }
    return got === size ? buf : buf.subarray(0, got);
  } catch {
    return null;
  } finally {
    await fh.close().catch(() => {});
  }
}

// A new file (never over another one) written a chunk at a time; a write
// that fails leaves no part of it behind.
async function writeNew(file, bytes) {
  const fh = await fsp.open(file, 'wx', 0o600);
  try {
    for (let at = 0; at < bytes.length; at += CHUNK_BYTES) {
      const end = Math.min(bytes.length, at + CHUNK_BYTES);
      let done = at;
      while (done < end) done += (await fh.write(bytes, done, end - done, done)).bytesWritten;
    }
    await fh.close();
  } catch (err) {
    await fh.close().catch(() => {});
    await fsp.rm(file, { force: true }).catch(() => {});
    throw err;
  }
}

class ArenaArtifacts {
  // dir: where artifacts are kept; workRoot: the contestants' folders' root.
  constructor({ dir, workRoot, onArtifact = () => {}, clock = Date.now }) {
    this.dir = dir;
    this.workRoot = workRoot;
    this.onArtifact = onArtifact;
    this.clock = clock;
    this.indexes = new Map();
    // Harvests under way: "<run>/<letter>" -> its promise.
    this.harvests = new Map();
  }

  runDir(arenaId) {
    if (!RUN_ID_RE.test(String(arenaId))) throw new ArtifactError('bad arena id');
    return path.join(this.dir, arenaId);
  }

  index(arenaId) {
    if (!this.indexes.has(arenaId)) {
      let saved = {};
      try { saved = JSON.parse(fs.readFileSync(path.join(this.runDir(arenaId), 'index.json'), 'utf8')); } catch { saved = {}; }
      this.indexes.set(arenaId, saved && typeof saved === 'object' ? saved : {});
    }
    return this.indexes.get(arenaId);
  }

  // The contestant folder a record may name: inside the work root, or none.
  folderOf(folderPath) {
    if (typeof folderPath !== 'string' || !path.isAbsolute(folderPath) || folderPath.includes('\0')) return null;
    const real = realDir(folderPath);
    const root = this.workRoot ? realDir(this.workRoot) : null;
    return real && root && inside(root, real) && real !== root ? real : null;
  }

  async push({ arenaId, slot, name, content, mime, folderPath }) {
    const stored = await this.store({ arenaId, slot, name, content, mime });
    return this.commit(stored, folderPath);
  }

  // The bytes kept under a name we make; the record is not yet the letter's.
  async store({ arenaId, slot, name, content, mime }) {
    const dir = this.runDir(arenaId);
    if (!SLOT_RE.test(String(slot))) throw new ArtifactError('slot must be a letter A to F');
    const shown = cleanName(name);
    if (!shown) throw new ArtifactError('an artifact needs a file name');
    const bytes = Buffer.isBuffer(content) ? content : Buffer.from(typeof content === 'string' ? content : '', 'utf8');
    if (bytes.length > MAX_BYTES) throw new ArtifactError('the artifact is too large', 'too-large');
    const ext = path.extname(shown).toLowerCase().replace(/[^a-z0-9.]/g, '').slice(0, 11);
    const file = `${slot}-${this.clock().toString(36)}-${crypto.randomBytes(6).toString('hex')}${/^\.[a-z0-9]{1,10}$/.test(ext) ? ext : ''}`;
    await fsp.mkdir(dir, { recursive: true, mode: 0o700 });
    await writeNew(path.join(dir, file), bytes);
    return {
      file, record: { arenaId, slot, name: shown, url: `/api/arena/${arenaId}/artifacts/${file}`, mime: cleanMime(mime, shown), size: bytes.length },
    };
  }

  // The stored bytes become the letter's artifact; every page is told.
  commit({ file, record: stored }, folderPath) {
    const record = { ...stored, at: this.clock() };
    const folder = this.folderOf(folderPath);
    if (folder) { record.folderPath = folder; record.tree = treeOf(folder); }
    const index = this.index(record.arenaId);
    index[record.slot] = { ...record, file };
    writeFileAtomic(path.join(this.runDir(record.arenaId), 'index.json'), JSON.stringify(index));
    this.onArtifact(record);
    return record;
  }

  state(arenaId) {
    const index = this.index(arenaId);
    const artifacts = {};
    for (const [slot, r] of Object.entries(index)) {
      const { file, ...record } = r;
      if (SLOT_RE.test(slot) && FILE_RE.test(String(file))) artifacts[slot] = record;
    }
    return { ok: true, artifacts };
  }

  file(arenaId, file) {
    if (!FILE_RE.test(String(file))) return null;
    const r = Object.values(this.index(arenaId)).find((x) => x && x.file === file);
    const p = path.join(this.runDir(arenaId), file);
    if (r) return { path: p, name: r.name, mime: r.mime };
    // A replaced artifact stays readable (a diff or an open preview may show it).
    return fs.existsSync(p) ? { path: p, name: file, mime: typeOfName(file) } : null;
  }

  // The deliverable a contestant left in its folder, handed in as if pushed.
  // Only a folder inside the run's working folders is read, and only when
  // the letter has no artifact yet (nor gets one from the tool while the
  // file is read); a harvest of a letter already under way is joined.
  harvest(arenaId, { slot, cwd } = {}) {
    this.runDir(arenaId);
    if (!SLOT_RE.test(String(slot))) throw new ArtifactError('slot must be a letter A to F');
    const key = `${arenaId}/${slot}`;
    if (!this.harvests.has(key)) {
      const job = this.harvestNow(arenaId, slot, cwd).finally(() => { this.harvests.delete(key); });
      this.harvests.set(key, job);
    }
    return this.harvests.get(key);
  }

  async harvestNow(arenaId, slot, cwd) {
    if (this.index(arenaId)[slot]) return { ok: true, harvested: false };
    const folder = this.folderOf(cwd);
    const runRoot = this.workRoot ? realDir(path.join(this.workRoot, arenaId)) : null;
    if (!folder || !runRoot || !inside(runRoot, folder)) throw new ArtifactError('not a folder of this run');
    const pick = await this.pickDeliverable(folder);
    const content = pick ? await readBounded(path.join(folder, pick), MAX_BYTES) : null;
    if (!content || !content.length) return { ok: true, harvested: false };
    const stored = await this.store({ arenaId, slot, name: pick, content, mime: typeOfName(pick) });
    if (this.index(arenaId)[slot]) {
      // The agent handed in through the tool meanwhile: its artifact stands.
      await fsp.rm(path.join(this.runDir(arenaId), stored.file), { force: true });
      return { ok: true, harvested: false };
    }
    return { ok: true, harvested: true, artifact: this.commit(stored, folder) };
  }

  async pickDeliverable(folder) {
    let files = [];
    try {
      files = (await fsp.readdir(folder, { withFileTypes: true })).filter((e) => e.isFile()).map((e) => e.name);
    } catch { return null; }
    const sizes = new Map();
    const sized = async (n) => {
      if (!sizes.has(n)) {
        let st = null;
        try { st = await fsp.stat(path.join(folder, n)); } catch { st = null; }
        sizes.set(n, st && st.size > 0 && st.size <= MAX_BYTES ? st : null);
      }
      return sizes.get(n);
    };
    for (const n of HARVEST_NAMES) if (files.includes(n) && await sized(n)) return n;
    for (const n of files.filter((x) => /^solution\.[a-z0-9]+$/i.test(x)).sort()) if (await sized(n)) return n;
    let newest = null;
    for (const n of files.filter((x) => /\.html?$/i.test(x))) {
      const st = await sized(n);
      if (st && (!newest || st.mtimeMs > newest.st.mtimeMs)) newest = { n, st };
    }
    return newest ? newest.n : null;
  }
}

module.exports = { ArenaArtifacts, ArtifactError, typeOfName, cleanName, HARVEST_NAMES };

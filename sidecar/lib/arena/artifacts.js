'use strict';
// What the contestants of an arena run hand in: one artifact per letter (a
// later one replaces it), its bytes stored under a name we make in
// <dir>/<run id>/, and the run's index (index.json) beside them. Agents hand
// in through the tool server (push); a contestant that wrote its work to
// its folder without calling the tool is harvested from there.
//
//   const a = new ArenaArtifacts({ dir, workRoot, onArtifact })
//   a.push({ arenaId, slot, name, content (Buffer|string), mime, folderPath }) -> artifact record
//   a.harvest(arenaId, { slot, cwd }) -> { ok, harvested, artifact? }
//   a.state(arenaId) -> { ok, artifacts: { L: record } }
//   a.file(arenaId, file) -> { path, name, mime } | null
//
// Records: { arenaId, slot, name, url, mime, size, folderPath?, tree?: { entries: [{ name, dir }] }, at }.
// The shown name is never a path; a folder the record names must lie
// inside the arena's working folders (workRoot), so an agent cannot make
// the page list another folder.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { writeFileAtomic } = require('../atomic-file');

const RUN_ID_RE = /^arena-[a-z0-9]{1,24}$/;
const SLOT_RE = /^[A-F]$/;
const FILE_RE = /^[A-F]-[a-z0-9]+-[0-9a-f]{12}(\.[a-z0-9]{1,10})?$/;
const MAX_BYTES = 24 * 1024 * 1024;
const MAX_NAME = 200;
const MAX_TREE = 200;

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

class ArenaArtifacts {
  // dir: where artifacts are kept; workRoot: the contestants' folders' root.
  constructor({ dir, workRoot, onArtifact = () => {}, clock = Date.now }) {
    this.dir = dir;
    this.workRoot = workRoot;
    this.onArtifact = onArtifact;
    this.clock = clock;
    this.indexes = new Map();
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

  push({ arenaId, slot, name, content, mime, folderPath }) {
    const dir = this.runDir(arenaId);
    if (!SLOT_RE.test(String(slot))) throw new ArtifactError('slot must be a letter A to F');
    const shown = cleanName(name);
    if (!shown) throw new ArtifactError('an artifact needs a file name');
    const bytes = Buffer.isBuffer(content) ? content : Buffer.from(typeof content === 'string' ? content : '', 'utf8');
    if (bytes.length > MAX_BYTES) throw new ArtifactError('the artifact is too large', 'too-large');
    const ext = path.extname(shown).toLowerCase().replace(/[^a-z0-9.]/g, '').slice(0, 11);
    const file = `${slot}-${this.clock().toString(36)}-${crypto.randomBytes(6).toString('hex')}${/^\.[a-z0-9]{1,10}$/.test(ext) ? ext : ''}`;
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(dir, file), bytes, { flag: 'wx', mode: 0o600 });
    const record = {
      arenaId, slot, name: shown, url: `/api/arena/${arenaId}/artifacts/${file}`, mime: cleanMime(mime, shown), size: bytes.length, at: this.clock(),
    };
    const folder = this.folderOf(folderPath);
    if (folder) { record.folderPath = folder; record.tree = treeOf(folder); }
    const index = this.index(arenaId);
    index[slot] = { ...record, file };
    writeFileAtomic(path.join(dir, 'index.json'), JSON.stringify(index));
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
  // the letter has no artifact yet.
  harvest(arenaId, { slot, cwd } = {}) {
    this.runDir(arenaId);
    if (!SLOT_RE.test(String(slot))) throw new ArtifactError('slot must be a letter A to F');
    if (this.index(arenaId)[slot]) return { ok: true, harvested: false };
    const folder = this.folderOf(cwd);
    const runRoot = this.workRoot ? realDir(path.join(this.workRoot, arenaId)) : null;
    if (!folder || !runRoot || !inside(runRoot, folder)) throw new ArtifactError('not a folder of this run');
    const pick = this.pickDeliverable(folder);
    if (!pick) return { ok: true, harvested: false };
    const content = fs.readFileSync(path.join(folder, pick));
    const artifact = this.push({ arenaId, slot, name: pick, content, mime: typeOfName(pick), folderPath: folder });
    return { ok: true, harvested: true, artifact };
  }

  pickDeliverable(folder) {
    let files = [];
    try {
      files = fs.readdirSync(folder, { withFileTypes: true }).filter((e) => e.isFile()).map((e) => e.name);
    } catch { return null; }
    const sized = (n) => {
      try { const st = fs.statSync(path.join(folder, n)); return st.size > 0 && st.size <= MAX_BYTES ? st : null; } catch { return null; }
    };
    const named = HARVEST_NAMES.find((n) => files.includes(n) && sized(n));
    if (named) return named;
    const solution = files.filter((n) => /^solution\.[a-z0-9]+$/i.test(n) && sized(n)).sort()[0];
    if (solution) return solution;
    const html = files.filter((n) => /\.html?$/i.test(n) && sized(n)).sort((a, b) => sized(b).mtimeMs - sized(a).mtimeMs)[0];
    return html || null;
  }
}

module.exports = { ArenaArtifacts, ArtifactError, typeOfName, cleanName, HARVEST_NAMES };

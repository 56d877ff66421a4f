'use strict';
// The workspace profiles: one folder per profile under the profiles folder
// (~/.quenk/profiles/<id>, 0700) holding profile.json (0600) and one 0700
// folder per isolated tool. A profile is only ever reached through its
// validated id (ids.js); deleting one removes that folder and nothing else.
//
// Emits 'changed' (profile | null, id) after a save or a delete.

const { EventEmitter } = require('node:events');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { writeFileAtomic } = require('../atomic-file');
const { validId, profileFolder } = require('./ids');
const { TOOL_DIRS, TOOL_KEYS, IMPORT_SOURCES, IMPORT_KEYS, isolationEnv } = require('./tools');
const { copyFolderInto, TargetNotEmpty } = require('./copy-tree');

const DEFAULT_COLOR = '#3b82f6';
const ICON_KINDS = new Set(['brand', 'emoji', 'none']);
const AUTH_MODES = new Set(['device-code', 'browser']);
const NAME_MAX = 120;
const ICON_MAX = 64;
const AUTORUN_MAX = 2000;
// What a tab shows of its profile.
const SNAPSHOT_FIELDS = ['id', 'name', 'color', 'emoji', 'icon', 'iconKind', 'iconValue', 'prodGuard'];

class ProfileError extends Error {}

const text = (v, max) => (typeof v === 'string' && v.trim() !== '' ? v.trim().slice(0, max) : null);

// A colour the tab strip can use as it is: #rgb, #rgba, #rrggbb or #rrggbbaa.
function cleanColor(v) {
  return typeof v === 'string' && /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(v.trim()) ? v.trim() : DEFAULT_COLOR;
}

// One command line: control characters (line breaks included) are dropped,
// so the command is typed once and nothing after it runs unseen.
function cleanCommand(v) {
  const s = text(v, AUTORUN_MAX);
  if (!s) return null;
  const one = s.replace(/[\x00-\x08\x0a-\x1f\x7f]/g, ' ').trim();
  return one || null;
}

// The stored form of a record the page sent; throws ProfileError when it
// cannot be stored. Empty fields are left out.
function normalize(input) {
  if (!input || typeof input !== 'object' || Array.isArray(input)) throw new ProfileError('profile must be an object');
  const id = typeof input.id === 'string' ? input.id.trim() : '';
  if (!validId(id)) throw new ProfileError('invalid profile id');
  const name = text(input.name, NAME_MAX);
  if (!name) throw new ProfileError('name is required');
  const iconKind = ICON_KINDS.has(input.iconKind) ? input.iconKind : 'none';
  const isolate = Array.isArray(input.isolate) ? TOOL_KEYS.filter((k) => input.isolate.includes(k)) : [];
  const rec = {
    id,
    name,
    // The page sends it only for the emoji icon; a stored one is kept
    // whatever the icon (the manager then opens on the emoji tab).
    emoji: text(input.emoji, ICON_MAX),
    iconKind,
    iconValue: iconKind === 'none' ? null : text(input.iconValue, ICON_MAX),
    color: cleanColor(input.color),
    isolate,
    prodGuard: input.prodGuard === true,
    authMode: AUTH_MODES.has(input.authMode) ? input.authMode : 'browser',
    autoRun: cleanCommand(input.autoRun),
  };
  if (rec.iconKind === 'emoji' && !rec.emoji && rec.iconValue) rec.emoji = rec.iconValue;
  for (const k of Object.keys(rec)) if (rec[k] === null) delete rec[k];
  return rec;
}

function snapshot(p) {
  const snap = {};
  for (const k of SNAPSHOT_FIELDS) snap[k] = p[k] === undefined ? null : p[k];
  snap.prodGuard = p.prodGuard === true;
  return snap;
}

function summary(p) {
  return { ...snapshot(p), isolate: [...(p.isolate || [])] };
}

class ProfileStore extends EventEmitter {
  // root: the profiles folder; home: () => the home folder (import sources).
  constructor({ root, home }) {
    super();
    this.root = path.resolve(root);
    this.home = home;
  }

  folder(id) {
    const dir = profileFolder(this.root, id);
    if (!dir) throw new ProfileError('invalid profile id');
    return dir;
  }

  // The stored profile, or null.
  get(id) {
    const dir = profileFolder(this.root, id);
    if (!dir) return null;
    try {
      const rec = JSON.parse(fs.readFileSync(path.join(dir, 'profile.json'), 'utf8'));
      return rec && rec.id === id ? normalize(rec) : null;
    } catch {
      return null;
    }
  }

  // Every stored profile (whole records with `full`, else what tabs show
  // plus the isolated tools), by name.
  list({ full = false } = {}) {
    let names = [];
    try { names = fs.readdirSync(this.root); } catch { return []; }
    const out = [];
    for (const id of names) {
      const p = validId(id) ? this.get(id) : null;
      if (p) out.push(full ? p : summary(p));
    }
    return out.sort((a, b) => a.name.localeCompare(b.name) || a.id.localeCompare(b.id));
  }

  save(input) {
    const rec = normalize(input);
    const dir = this.folder(rec.id);
    fs.mkdirSync(this.root, { recursive: true, mode: 0o700 });
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    for (const key of rec.isolate) fs.mkdirSync(path.join(dir, TOOL_DIRS[key]), { recursive: true, mode: 0o700 });
    writeFileAtomic(path.join(dir, 'profile.json'), `${JSON.stringify(rec, null, 2)}\n`, { mode: 0o600 });
    this.emit('changed', rec, rec.id);
    return rec;
  }

  // Removes the profile's own folder; false when there was none.
  async remove(id) {
    const dir = this.folder(id);
    if (!this.get(id)) return false;
    await fsp.rm(dir, { recursive: true, force: true });
    this.emit('changed', null, id);
    return true;
  }

  // What a new shell in profile `id` gets: its variables, the tab's view of
  // the profile and the command to type once the shell is up. Throws when
  // there is no such profile (a tab is never opened without its isolation).
  launch(id) {
    const p = this.get(id);
    if (!p) throw new ProfileError(`no profile "${String(id).slice(0, 64)}"`);
    const dir = this.folder(id);
    for (const key of p.isolate) fs.mkdirSync(path.join(dir, TOOL_DIRS[key]), { recursive: true, mode: 0o700 });
    const env = {
      ...isolationEnv(dir, p.isolate),
      QUENK_PROFILE: p.id,
      QUENK_PROFILE_DIR: dir,
      QUENK_AUTH_MODE: p.authMode,
    };
    return { env, profile: snapshot(p), autoRun: p.autoRun || null };
  }

  // Copies the host folders of `sources` into the profile (whose tabs then
  // use them); the host folders are left as they were. -> { moved, missingOnHost, tried, copied: true }
  // (`moved`: the sources now in the profile). Throws ProfileError, having
  // copied nothing, when a source's folder in the profile already holds files.
  async importFrom(id, sources) {
    const p = this.get(id);
    if (!p) throw new ProfileError(`no profile "${String(id).slice(0, 64)}"`);
    const dir = this.folder(id);
    const tried = IMPORT_KEYS.filter((k) => Array.isArray(sources) && sources.includes(k));
    const home = this.home();
    if (!home) throw new ProfileError('no home folder');
    const found = [];
    const missingOnHost = [];
    for (const key of tried) {
      const src = path.join(home, IMPORT_SOURCES[key]);
      let isDir = false;
      try { isDir = (await fsp.stat(src)).isDirectory(); } catch { isDir = false; }
      (isDir ? found : missingOnHost).push({ key, src, target: path.join(dir, TOOL_DIRS[key]) });
    }
    const taken = [];
    for (const f of found) {
      let entries = [];
      try { entries = await fsp.readdir(f.target); } catch { entries = []; }
      if (entries.length) taken.push(f.key);
    }
    if (taken.length) throw new ProfileError(`already holds ${taken.join(', ')} config; nothing was imported`);
    const moved = [];
    for (const f of found) {
      try {
        await copyFolderInto(f.src, f.target);
      } catch (err) {
        if (err instanceof TargetNotEmpty) throw new ProfileError(`already holds ${f.key} config`);
        throw err;
      }
      moved.push(f.key);
    }
    // An imported login is what the profile's tabs then use.
    const added = moved.filter((k) => !p.isolate.includes(k));
    if (added.length) this.save({ ...p, isolate: [...p.isolate, ...added] });
    return { moved, missingOnHost: missingOnHost.map((m) => m.key), tried, copied: true };
  }
}

module.exports = { ProfileStore, ProfileError, normalize, snapshot, DEFAULT_COLOR };

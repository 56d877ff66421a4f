'use strict';
// Which printed paths exist. The page sends the keys of the path-like words
// on a terminal line (a file name, a path relative to the tab's folder, or a
// full path), the folder, folder hints from the lines above and the folders
// of all tabs; the answer maps each key that names an existing file or
// folder to { path, dir }.
//
// Order of the places tried: absolute and "~" keys as they are; relative
// paths in the folder, then the other tabs' folders, then the hints; bare
// names in the folder, then the hints, then the other tabs' folders. The
// first existing one wins.

const fs = require('node:fs');
const { normaliseLocalPath } = require('./local-path');

const LIMITS = { candidates: 300, hints: 24, roots: 32 };

function textList(value, max) {
  if (!Array.isArray(value)) return [];
  const out = [];
  for (const v of value) {
    if (typeof v !== 'string' || !v || v.length > 4096 || /[\0\r\n]/.test(v)) continue;
    if (!out.includes(v)) out.push(v);
    if (out.length >= max) break;
  }
  return out;
}

async function statOrNull(p) {
  try { return await fs.promises.stat(p); } catch { return null; }
}

async function resolvePaths(body, { home }) {
  const req = body && typeof body === 'object' ? body : {};
  const cwd = normaliseLocalPath(typeof req.cwd === 'string' && req.cwd ? req.cwd : '~', { home }) || home;
  const hints = textList(req.hints, LIMITS.hints)
    .map((h) => normaliseLocalPath(h, { home, base: cwd }))
    .filter(Boolean);
  const roots = textList(req.roots, LIMITS.roots)
    .map((r) => normaliseLocalPath(r, { home }))
    .filter((r) => r && r !== cwd);
  const keys = textList(req.candidates, LIMITS.candidates);

  const found = {};
  await Promise.all(keys.map(async (key) => {
    let places;
    if (key.startsWith('/') || key === '~' || key.startsWith('~/') || /^file:\/\//i.test(key)) {
      places = [normaliseLocalPath(key, { home })];
    } else if (/[/\\]/.test(key)) {
      const rel = key.replace(/\\/g, '/');
      places = [cwd, ...roots, ...hints].map((b) => normaliseLocalPath(rel, { home, base: b }));
    } else {
      places = [cwd, ...hints, ...roots].map((b) => normaliseLocalPath(key, { home, base: b }));
    }
    const seen = new Set();
    for (const p of places) {
      if (!p || seen.has(p)) continue;
      seen.add(p);
      const st = await statOrNull(p);
      if (st && (st.isFile() || st.isDirectory())) {
        found[key] = { path: p, dir: st.isDirectory() };
        return;
      }
    }
  }));
  return found;
}

module.exports = { resolvePaths, LIMITS };

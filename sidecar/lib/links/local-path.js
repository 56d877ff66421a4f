'use strict';
// Checking and normalising local paths that come from the page (which got
// them from terminal output): text only, no control characters, "~" expanded,
// absolute after expansion, "." and ".." folded. Nothing touches the file
// system before a path passed here.

const os = require('node:os');
const path = require('node:path');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');

const MAX_PATH = 4096;

function homeDir(ctx) {
  return (ctx && ctx.homeDir) || os.homedir();
}

// The absolute, normalised form of `raw`, or null when it is not a usable
// local path. `base` resolves relative paths (none: relative paths fail).
function normaliseLocalPath(raw, { home, base } = {}) {
  if (typeof raw !== 'string') return null;
  let p = raw.trim();
  if (!p || p.length > MAX_PATH || /[\0\r\n]/.test(p)) return null;
  if (/^file:\/\//i.test(p)) {
    let u;
    try { u = new URL(p); } catch { return null; }
    if (u.hostname && u.hostname.toLowerCase() !== 'localhost') return null;
    try { p = decodeURIComponent(u.pathname); } catch { return null; }
    if (!p || p.includes('\0')) return null;
  } else if (/^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(p)) {
    return null;
  }
  if (p === '~') p = home;
  else if (p.startsWith('~/')) p = path.join(home, p.slice(2));
  if (!path.isAbsolute(p)) {
    if (!base) return null;
    p = path.join(base, p);
  }
  return path.resolve(p);
}

// As above, for a request: a 400 error instead of null.
function requireLocalPath(raw, ctx) {
  const p = normaliseLocalPath(raw, { home: homeDir(ctx) });
  if (!p) throw new HttpError(400, 'path must be an absolute local path', HTTP_ERROR_CODES.BAD_PATH);
  return p;
}

module.exports = { normaliseLocalPath, requireLocalPath, homeDir, MAX_PATH };

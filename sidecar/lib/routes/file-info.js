'use strict';
// GET /api/file-info?path=<absolute path or ~/...>: whether the path exists,
// its kind, size and modification time (mtimeMs). Nothing of a file's contents is ever read or answered.
const fs = require('node:fs');
const path = require('node:path');
const { homeDir } = require('../paths');

function kindOf(st) {
  if (st.isFile()) return 'file';
  if (st.isDirectory()) return 'dir';
  return 'other';
}

// The absolute path asked for, or null (relative paths have no base here).
function resolveAsked(raw, home) {
  const p = String(raw || '').trim();
  if (!p || p.includes('\0')) return null;
  if (p === '~' || p.startsWith('~/')) return home ? path.join(home, p.slice(1)) : null;
  return path.isAbsolute(p) ? path.normalize(p) : null;
}

function register(router, ctx) {
  router.get('/api/file-info', async (req, res, { query }) => {
    const target = resolveAsked(query.get('path'), homeDir(ctx));
    if (!target) return { ok: false, error: 'an absolute path is needed' };
    try {
      const st = await fs.promises.stat(target);
      return { ok: true, kind: kindOf(st), size: st.isFile() ? st.size : 0, mtimeMs: Math.round(st.mtimeMs) };
    } catch {
      return { ok: false, error: 'not found' };
    }
  });
}

module.exports = { register, resolveAsked };

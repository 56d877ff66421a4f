'use strict';
// Where the sidecar keeps its own files: ~/.quenkdesk, or ctx.dataDir when
// the caller chose another folder (tests, a second profile). Feature modules
// take their folders from here instead of building the path themselves.

const os = require('node:os');
const path = require('node:path');

function dataDir(ctx) {
  return ctx && ctx.dataDir ? path.resolve(ctx.dataDir) : path.join(os.homedir(), '.quenkdesk');
}

// `name` inside the data folder, unless `override` names a folder of its own.
function dataSubdir(ctx, name, override) {
  return override ? path.resolve(override) : path.join(dataDir(ctx), name);
}

// Pictures pasted or dropped into the page (ctx.imagesDir overrides).
function imagesDir(ctx) {
  return dataSubdir(ctx, 'images', ctx.imagesDir);
}

// Pictures and videos programs show inline in a terminal (ctx.mediaDir overrides).
function mediaDir(ctx) {
  return dataSubdir(ctx, 'media', ctx.mediaDir);
}

// The home folder: HOME when set and not empty, else the user database's
// entry; null when neither gives one. ctx.homeDir overrides (tests).
function homeDir(ctx) {
  if (ctx && ctx.homeDir) return path.resolve(ctx.homeDir);
  const home = process.env.HOME;
  if (home) return home;
  try {
    const entry = os.userInfo().homedir;
    return entry || null;
  } catch {
    return null;
  }
}

// A run-time file shared with the desktop program: ~/.quenk/<name>; null
// without a home folder.
function runtimeFile(ctx, name) {
  const home = homeDir(ctx);
  return home ? path.join(home, '.quenk', name) : null;
}

// Files attached to agent prompts: ~/.quenk/uploads (ctx.uploadsDir
// overrides; without a home folder, a folder under the temporary folder).
function uploadsDir(ctx) {
  if (ctx && ctx.uploadsDir) return path.resolve(ctx.uploadsDir);
  return runtimeFile(ctx, 'uploads') || path.join(os.tmpdir(), 'quenk-uploads');
}

module.exports = { dataDir, dataSubdir, imagesDir, mediaDir, homeDir, runtimeFile, uploadsDir };

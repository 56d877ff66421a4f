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

// Files attached to agent prompts: ~/.quenk/uploads (ctx.uploadsDir overrides).
function uploadsDir(ctx) {
  return ctx && ctx.uploadsDir ? path.resolve(ctx.uploadsDir) : path.join(os.homedir(), '.quenk', 'uploads');
}

module.exports = { dataDir, imagesDir, mediaDir, uploadsDir };

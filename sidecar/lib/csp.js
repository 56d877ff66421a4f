'use strict';
// The Content-Security-Policy of the page and of every file of the page tree
// served as a document. The launch secret's cookie goes with any request to
// 127.0.0.1, whatever the port (cookies are not kept apart by port), so the
// page may load and send only to its own origin: nothing it shows (terminal
// output, agent text, file names) can make it load a picture, a beacon or a
// request from another local service with the cookie attached.
//
// What the page needs besides its own origin:
//   - its WebSocket on its own host and port (ws: is named, as not every
//     engine lets 'self' cover it);
//   - data: and blob: pictures and media (pasted images, attachments,
//     decoded inline media), and reading them back (the log viewer reads a
//     recording it was handed as a blob);
//   - blob: workers and frames (the page builds some from blobs);
//   - in the desktop app, the app's own file scheme (quenkfile:, served by
//     the application itself, no network and no cookie): screenshots and
//     saved logs are shown and read through it;
//   - inline style (style attributes and <style> elements it builds);
//   - WebAssembly compilation ('wasm-unsafe-eval'; no eval of script text);
//   - its inline start-up scripts, by the hash of each (computed from the
//     document served, so a rebuilt page needs nothing here);
//   - the release feed's origin, which the page asks for the latest version;
//   - frames of the box service's own origin (its take-control and manage
//     pages; never on the cookie's host, lib/desktop/endpoints.js).
// Plugins, <base>, other outside frames, forms and framing are off.

const crypto = require('node:crypto');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const CONFIG = path.join(__dirname, '..', '..', 'web', 'src', 'core', 'config.js');

// The desktop app's scheme for local files (src/shell/origin.hpp).
const APP_FILES = 'quenkfile:';

let feedOriginPromise = null;

// The origin of the page's release feed (web/src/core/config.js), or null.
function releaseFeedOrigin() {
  if (!feedOriginPromise) {
    feedOriginPromise = import(pathToFileURL(CONFIG).href)
      .then((m) => {
        const url = new URL(m.RELEASE_FEED_URL);
        return url.protocol === 'https:' ? url.origin : null;
      })
      .catch(() => null);
  }
  return feedOriginPromise;
}

const INLINE_SCRIPT_RE = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;

// 'sha256-…' sources for the inline scripts of an HTML text.
function inlineScriptHashes(html) {
  const out = new Set();
  for (const m of html.matchAll(INLINE_SCRIPT_RE)) {
    if (/\bsrc\s*=/i.test(m[1])) continue;
    out.add(`'sha256-${crypto.createHash('sha256').update(m[2], 'utf8').digest('base64')}'`);
  }
  return [...out];
}

// The policy text. `host` is the request's own Host (already checked to be
// ours), `scriptHashes` the inline script sources of the document.
function pagePolicy({ host, scriptHashes = [], feedOrigin = null, frameOrigins = [] }) {
  const connect = ["'self'", `ws://${host}`, 'blob:', 'data:', APP_FILES];
  if (feedOrigin) connect.push(feedOrigin);
  return [
    "default-src 'self'",
    `script-src 'self' 'wasm-unsafe-eval'${scriptHashes.map((h) => ` ${h}`).join('')}`,
    "style-src 'self' 'unsafe-inline'",
    `img-src 'self' data: blob: ${APP_FILES}`,
    `media-src 'self' data: blob: ${APP_FILES}`,
    "font-src 'self' data:",
    `connect-src ${connect.join(' ')}`,
    "worker-src 'self' blob:",
    `frame-src 'self' blob: ${APP_FILES}${frameOrigins.map((o) => ` ${o}`).join('')}`,
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'self'",
    "frame-ancestors 'self'",
  ].join('; ');
}

module.exports = { pagePolicy, inlineScriptHashes, releaseFeedOrigin };

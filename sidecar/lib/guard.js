'use strict';
// Request guard: the sidecar answers only its own loopback origin.
// - Host must be 127.0.0.1:PORT or localhost:PORT.
// - WebSocket upgrades and every non-GET/HEAD request whose Origin is present
//   must come from the sidecar's own origin (or the app's asset scheme).
// - Cross-site fetch metadata is refused for API calls.
// - Every request but the hello and the one-time login must carry the
//   per-launch secret (lib/auth.js), the WebSocket upgrade included.
// - Except the web pane's import (checkImport) and the agents' tool server
//   (checkMcp) and the presenter's run route (checkPresentRun), each with a
//   token of its own.

const { HTTP_ERROR_CODES } = require('./protocol');

const APP_ORIGINS = new Set(['quenkapp://localhost']);

function ownHosts(ctx) {
  return new Set([`127.0.0.1:${ctx.port}`, `localhost:${ctx.port}`]);
}

function isOwnOrigin(origin, ctx) {
  if (APP_ORIGINS.has(origin)) return true;
  return origin === `http://127.0.0.1:${ctx.port}` || origin === `http://localhost:${ctx.port}`;
}

function pathnameOf(url) {
  const raw = String(url || '/');
  const q = raw.search(/[?#]/);
  return q < 0 ? raw : raw.slice(0, q);
}

// The web pane's import (routes/browser-import.js) is the one route that
// outside pages reach: any origin, but only with the import token (the
// preflight carries none), or the secret.
const IMPORT_PATH = '/api/browser/import';

function checkImport(req, ctx) {
  if (req.method === 'OPTIONS' || ctx.auth.allowsImport(req) || ctx.auth.allows(req, ctx.port)) return { ok: true };
  return { ok: false, status: 401, code: HTTP_ERROR_CODES.NOT_SIGNED_IN, error: 'not signed in' };
}

// The agents' tool server takes only its own token, and no browser: a
// request that carries an Origin other than ours is refused.
const MCP_PATH = '/mcp';

function checkMcp(req, ctx) {
  const origin = req.headers.origin;
  if (origin !== undefined && !isOwnOrigin(String(origin), ctx)) {
    return { ok: false, status: 403, code: HTTP_ERROR_CODES.FORBIDDEN_ORIGIN, error: 'forbidden origin' };
  }
  if (ctx.auth.allowsMcp(req)) return { ok: true };
  return { ok: false, status: 401, code: HTTP_ERROR_CODES.NOT_SIGNED_IN, error: 'not signed in' };
}

// The presenter's run route: its own token (or the secret), no browser.
const PRESENT_RUN_PATH = '/api/present/run';

function checkPresentRun(req, ctx) {
  const origin = req.headers.origin;
  if (origin !== undefined && !isOwnOrigin(String(origin), ctx)) {
    return { ok: false, status: 403, code: HTTP_ERROR_CODES.FORBIDDEN_ORIGIN, error: 'forbidden origin' };
  }
  if (ctx.auth.allowsPresent(req) || ctx.auth.allows(req, ctx.port)) return { ok: true };
  return { ok: false, status: 401, code: HTTP_ERROR_CODES.NOT_SIGNED_IN, error: 'not signed in' };
}

function checkRequest(req, ctx, { upgrade = false } = {}) {
  const host = String(req.headers.host || '').toLowerCase();
  if (!ownHosts(ctx).has(host)) return { ok: false, status: 403, code: HTTP_ERROR_CODES.FORBIDDEN_HOST, error: 'forbidden host' };
  if (!upgrade && pathnameOf(req.url) === IMPORT_PATH) return checkImport(req, ctx);
  if (!upgrade && pathnameOf(req.url) === MCP_PATH) return checkMcp(req, ctx);
  if (!upgrade && pathnameOf(req.url) === PRESENT_RUN_PATH) return checkPresentRun(req, ctx);
  const origin = req.headers.origin;
  const safeMethod = req.method === 'GET' || req.method === 'HEAD' || req.method === 'OPTIONS';
  if (origin !== undefined && (upgrade || !safeMethod) && !isOwnOrigin(String(origin), ctx)) {
    return { ok: false, status: 403, code: HTTP_ERROR_CODES.FORBIDDEN_ORIGIN, error: 'forbidden origin' };
  }
  const site = req.headers['sec-fetch-site'];
  if ((site === 'cross-site' || site === 'same-site') && String(req.url || '').startsWith('/api/')) {
    if (!(origin && isOwnOrigin(String(origin), ctx))) return { ok: false, status: 403, code: HTTP_ERROR_CODES.FORBIDDEN_SITE, error: 'forbidden site' };
  }
  const open = !upgrade && ctx.auth.isOpenPath(pathnameOf(req.url));
  if (!open && !ctx.auth.allows(req, ctx.port)) return { ok: false, status: 401, code: HTTP_ERROR_CODES.NOT_SIGNED_IN, error: 'not signed in' };
  return { ok: true };
}

module.exports = { checkRequest, isOwnOrigin };

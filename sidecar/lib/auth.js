'use strict';
// Who may talk to the sidecar: the holder of the per-launch secret.
//
// The application makes a fresh secret for every launch and hands it over on
// an inherited pipe (the descriptor named by QUENK_SECRET_FD), never in an
// argument or in anything a shell inherits. Every request but the hello and
// the one-time login carries it, either
//   - in the cookie cookieName(port), HttpOnly and SameSite=Strict: the
//     application puts it into its web view before the first load, and a
//     plain browser gets it from a one-time login link; or
//   - as "Authorization: Bearer <secret>" (our own programs: tests, benchmarks).
// Comparisons are made on digests with a constant-time compare.
//
// The hello answers a launcher's nonce with proof = HMAC-SHA256(secret,
// "quenk-hello:" + nonce), so the application knows the server it reaches
// is the one it started.

const crypto = require('node:crypto');
const fs = require('node:fs');

const OPEN_PATHS = new Set(['/api/sidecar/hello', '/api/sidecar/login']);
const LOGIN_PATH = '/api/sidecar/login';
const LOGIN_TTL_MS = 2 * 60 * 1000;
const MIN_SECRET_CHARS = 32; // 128 bits as hex
const NONCE_RE = /^[0-9a-f]{16,128}$/;

const digest = (text) => crypto.createHash('sha256').update(String(text)).digest();
const sameText = (a, b) => crypto.timingSafeEqual(digest(a), digest(b));

function cookieName(port) {
  return `quenk_sidecar_${port}`;
}

// Reads the secret from the inherited descriptor named by env.QUENK_SECRET_FD
// and closes it; the variable is removed so nothing started later sees it.
// Returns null when no descriptor was handed over.
function takeSecretFromEnv(env = process.env) {
  const raw = env.QUENK_SECRET_FD;
  delete env.QUENK_SECRET_FD;
  if (raw === undefined || raw === '') return null;
  const fd = Number(raw);
  if (!Number.isInteger(fd) || fd < 3) throw new Error('QUENK_SECRET_FD must name an inherited descriptor');
  let text;
  try {
    text = fs.readFileSync(fd, 'utf8').trim();
  } finally {
    try { fs.closeSync(fd); } catch { /* already closed */ }
  }
  if (text.length < MIN_SECRET_CHARS) throw new Error('the launch secret is too short');
  return text;
}

function newSecret() {
  return crypto.randomBytes(32).toString('hex');
}

function cookieValue(header, name) {
  if (typeof header !== 'string') return null;
  for (const part of header.split(';')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim();
  }
  return null;
}

function createAuth(secret = newSecret()) {
  if (typeof secret !== 'string' || secret.length < MIN_SECRET_CHARS) throw new Error('the launch secret is too short');
  const pending = new Map(); // digest hex of a one-time token -> expiry
  const importToken = crypto.createHmac('sha256', secret).update('quenk-browser-import').digest('hex');
  const mcpToken = crypto.createHmac('sha256', secret).update('quenk-mcp-tools').digest('hex');
  const presentToken = crypto.createHmac('sha256', secret).update('quenk-present').digest('hex');

  const auth = {
    cookieName,
    // True when the request carries the secret (cookie or bearer header).
    allows(req, port) {
      const headers = req.headers || {};
      const authz = headers.authorization;
      if (typeof authz === 'string' && authz.startsWith('Bearer ') && sameText(authz.slice(7).trim(), secret)) return true;
      const fromCookie = cookieValue(headers.cookie, cookieName(port));
      return fromCookie !== null && sameText(fromCookie, secret);
    },
    isOpenPath(pathname) { return OPEN_PATHS.has(pathname); },
    // The web pane's right to the import route and nothing else:
    // HMAC-SHA256(secret, "quenk-browser-import"), which the desktop app
    // computes the same way and gives the pane's helper script.
    allowsImport(req) {
      const token = (req.headers || {})['x-quenk-import-token'];
      return typeof token === 'string' && sameText(token, importToken);
    },
    // The agents' right to the tool server (/mcp) and nothing else:
    // HMAC-SHA256(secret, "quenk-mcp-tools"), handed to the shells of our
    // tabs; the launch secret itself never reaches them.
    mcpToken() { return mcpToken; },
    allowsMcp(req) {
      const authz = (req.headers || {}).authorization;
      return typeof authz === 'string' && authz.startsWith('Bearer ') && sameText(authz.slice(7).trim(), mcpToken);
    },
    // The presenter's run route (/api/present/run) and nothing else:
    // HMAC-SHA256(secret, "quenk-present"), for our own tools.
    presentToken() { return presentToken; },
    allowsPresent(req) {
      const authz = (req.headers || {}).authorization;
      return typeof authz === 'string' && authz.startsWith('Bearer ') && sameText(authz.slice(7).trim(), presentToken);
    },
    proof(nonce) {
      if (typeof nonce !== 'string' || !NONCE_RE.test(nonce)) return null;
      return crypto.createHmac('sha256', secret).update(`quenk-hello:${nonce}`).digest('hex');
    },
    // A one-time login path for a plain browser; the token works once,
    // within `ttlMs`.
    loginPath(ttlMs = LOGIN_TTL_MS) {
      const token = crypto.randomBytes(24).toString('hex');
      const now = Date.now();
      for (const [k, until] of pending) if (until < now) pending.delete(k);
      pending.set(digest(token).toString('hex'), now + ttlMs);
      return `${LOGIN_PATH}?token=${token}`;
    },
    // Takes a one-time token; true once for a valid, unexpired token.
    redeem(token) {
      if (typeof token !== 'string' || token === '') return false;
      const key = digest(token).toString('hex');
      const until = pending.get(key);
      if (until === undefined) return false;
      pending.delete(key);
      return until >= Date.now();
    },
    // The Set-Cookie value that lets a browser in.
    cookieHeader(port) {
      return `${cookieName(port)}=${secret}; Path=/; HttpOnly; SameSite=Strict`;
    },
  };
  return auth;
}

module.exports = { createAuth, takeSecretFromEnv, newSecret, cookieName, cookieValue, LOGIN_PATH };

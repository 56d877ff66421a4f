'use strict';
// The sidecar's own routes:
//   GET  /api/sidecar/hello[?nonce=<hex>]  readiness; with a nonce also the
//                                          proof that this is the sidecar the
//                                          application started (lib/auth.js)
//   GET  /api/sidecar/login?token=<t>      one-time link for a plain browser:
//                                          sets the session cookie, back to /
//   POST /api/sidecar/login-link {}        a fresh one-time link (signed-in callers)
//   GET  /api/sidecar/about                what the page shows folders against:
//                                          { ok, home } (signed-in callers)

const os = require('node:os');
const { HttpError } = require('../router');

function register(router, ctx) {
  // Compact JSON: the launcher looks for "ok":true and "pid" in the raw text.
  router.get('/api/sidecar/hello', (req, res, { query }) => {
    const out = { ok: true, pid: process.pid, version: ctx.version };
    const nonce = query.get('nonce');
    if (nonce !== null) {
      const proof = ctx.auth.proof(nonce);
      if (!proof) throw new HttpError(400, 'bad nonce');
      out.proof = proof;
    }
    return out;
  });

  router.get('/api/sidecar/login', (req, res, { query }) => {
    const common = { 'Cache-Control': 'no-store', 'Referrer-Policy': 'no-referrer' };
    if (!ctx.auth.redeem(query.get('token'))) {
      res.writeHead(403, { ...common, 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('This sign-in link is not valid (it works once, for two minutes). Ask Quenkdesk for a new one.\n');
      return;
    }
    res.writeHead(302, { ...common, 'Set-Cookie': ctx.auth.cookieHeader(ctx.port), Location: '/' });
    res.end();
  });

  router.get('/api/sidecar/about', () => ({ ok: true, home: os.homedir() }));

  router.post('/api/sidecar/login-link', () => ({ ok: true, path: ctx.auth.loginPath() }));
}

module.exports = { register };

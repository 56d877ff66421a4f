'use strict';
// Builds one sidecar instance: HTTP server, request guard, route table,
// static page tree and the WebSocket endpoint. Feature modules register
// themselves in lib/routes/index.js (HTTP) and lib/ws/index.js (messages).

const http = require('node:http');
const path = require('node:path');
const { WebSocketServer } = require('ws');
const { checkRequest } = require('./guard');
const { Router } = require('./router');
const { serveStatic } = require('./static');
const { registerRoutes } = require('./routes');
const { createWsHub } = require('./ws');
const { watchParent } = require('./parent');
const { createAuth } = require('./auth');

const VERSION = require('../package.json').version;

function createSidecar(opts = {}) {
  const ctx = {
    version: VERSION,
    host: '127.0.0.1',
    port: opts.port ?? 3030,
    publicDir: path.resolve(opts.publicDir || path.join(__dirname, '..', '..', 'public')),
    dataDir: opts.dataDir || null, // feature modules pick their folders from lib/paths.js
    startedAt: Date.now(),
    closers: [],
    // opts.secret: the per-launch secret; a fresh one when none is given.
    auth: createAuth(opts.secret),
  };
  const router = new Router();
  registerRoutes(router, ctx);

  const server = http.createServer(async (req, res) => {
    const verdict = checkRequest(req, ctx);
    if (!verdict.ok) {
      res.writeHead(verdict.status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ ok: false, error: verdict.error }));
      return;
    }
    try {
      const handled = await router.handle(req, res, ctx);
      if (handled) return;
      if (req.method === 'GET' || req.method === 'HEAD') {
        if (await serveStatic(req, res, ctx)) return;
      }
      if (!res.headersSent) {
        res.writeHead(404, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ ok: false, error: 'not found' }));
      }
    } catch (err) {
      console.error(`request ${req.method} ${req.url} failed: ${err && err.stack ? err.stack : err}`);
      if (!res.headersSent) {
        res.writeHead(500, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ ok: false, error: 'internal error' }));
      } else {
        res.destroy();
      }
    }
  });

  const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 * 1024 });
  const hub = createWsHub(wss, ctx);
  ctx.hub = hub;

  server.on('upgrade', (req, socket, head) => {
    const verdict = checkRequest(req, ctx, { upgrade: true });
    if (!verdict.ok) {
      const reason = verdict.status === 401 ? 'Unauthorized' : 'Forbidden';
      socket.write(`HTTP/1.1 ${verdict.status} ${reason}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => wss.emit('connection', ws, req));
  });

  let stopParentWatch = () => {};
  // Shells never outlive the sidecar, even when it exits without close().
  const killShellsAtExit = () => { if (ctx.sessions) ctx.sessions.killAllNow(); };
  process.on('exit', killShellsAtExit);
  const sidecar = {
    ctx,
    server,
    hub,
    listen() {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(ctx.port, ctx.host, () => {
          ctx.port = server.address().port;
          if (opts.parentPid) {
            stopParentWatch = watchParent(opts.parentPid, () => {
              sidecar.close().finally(() => process.exit(0));
            });
          }
          resolve(server.address());
        });
      });
    },
    async close() {
      stopParentWatch();
      process.removeListener('exit', killShellsAtExit);
      for (const fn of ctx.closers.splice(0)) {
        try { await fn(); } catch (err) { console.error(`close step failed: ${err}`); }
      }
      hub.close();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };
  return sidecar;
}

module.exports = { createSidecar, VERSION };

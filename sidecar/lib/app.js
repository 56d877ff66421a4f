'use strict';
// The sidecar's composition root: builds one instance (HTTP server, request
// guard, route table, static page tree, WebSocket endpoint) and the shared
// services it hands to the feature modules. Feature modules register
// themselves in lib/routes/index.js (HTTP) and lib/ws/index.js (messages),
// each with register(target, ctx, services); the messages they take are
// rows of the protocol table (lib/protocol.js).
//
// ctx: the configuration (version, host, port, publicDir, dataDir, ...).
// services: the session manager (`sessions`), the last-session store
// (`lastSession`), the agent service (`agents`), the WebSocket hub (`hub`),
// the swarm rooms (`rooms`), the tasks (`tasks`), the ceremonies (`scrum`),
// the provider key store (`secrets`), the engine registry (`engines`),
// `atClose(fn)` for close steps,
// and what the message modules return (`screenshots`, `broadcastLite`).

const http = require('node:http');
const path = require('node:path');
const { WebSocketServer } = require('ws');
const { checkRequest } = require('./guard');
const { Router } = require('./router');
const { serveStatic } = require('./static');
const { registerRoutes } = require('./routes');
const { createWsHub, registerWsModules } = require('./ws');
const { watchParent } = require('./parent');
const { createAuth } = require('./auth');
const { SessionManager } = require('./sessions/manager');
const { createLastSession } = require('./last-session');
const { AgentService } = require('./agents/service');
const { homeDir } = require('./paths');
const { loginShellPathOnce, userShell } = require('./cli-status/login-path');
const { HTTP_ERROR_CODES } = require('./protocol');
const { createRooms } = require('./rooms');
const { createTasks } = require('./tasks');
const { createScrum } = require('./tasks/scrum');
const { mcpEnv, keepCodexAddress } = require('./mcp');
const { createProfiles } = require('./profiles');
const { createArena } = require('./arena');
const { createRouterFailures } = require('./agent-router/failures');
const { createOpenCodeModels } = require('./openrouter/opencode-list');
const { secretStoreFor } = require('./secrets');
const { createEngineRegistry } = require('./memory/engines');
const { createVoice } = require('./voice');
const { createVoiceLive, VOICE_LIVE_PATH } = require('./voice/live');

const VERSION = require('../package.json').version;

function createSidecar(opts = {}) {
  const ctx = {
    version: VERSION,
    host: '127.0.0.1',
    port: opts.port ?? 3030,
    publicDir: path.resolve(opts.publicDir || path.join(__dirname, '..', '..', 'public')),
    dataDir: opts.dataDir || null, // feature modules pick their folders from lib/paths.js
    homeDir: opts.homeDir || null, // null: the user's home folder (lib/paths.js)
    cliSearchFolders: opts.cliSearchFolders, // undefined: the usual fixed folders (lib/cli-status)
    modelListLimitMs: opts.modelListLimitMs,
    // The user's login-shell PATH, looked up once when first asked for;
    // opts.loginShell replaces the user's shell (tests).
    loginShellPath: loginShellPathOnce(() => ({ shell: opts.loginShell || userShell(), home: homeDir(ctx) })),
    // Tests only: a fake usage server and its CA (lib/usage/endpoints.js).
    usageEndpoints: opts.usageEndpoints,
    // Tests only: { lookup, allowAddresses } for the web pane's media
    // fetch, whose stand-in sites run on the loopback (lib/outside-fetch.js).
    mediaFetch: opts.mediaFetch,
    startedAt: Date.now(),
    // Tests only: the swarm rooms' folder (default ~/.quenk/swarm).
    swarmDir: opts.swarmDir,
    // Tests only: the tasks' folder (default ~/.quenk/tasks).
    tasksDir: opts.tasksDir,
    // Tests only: the 3D engine's program (false: the stand-in engine).
    blenderCommand: opts.blenderCommand,
    // Tests only: the clock of the engines' idle policy (the memory
    // service and the 3D engine).
    idleClock: opts.idleClock,
    // Tests only: a stand-in box service (lib/desktop/endpoints.js).
    desktopEndpoints: opts.desktopEndpoints,
    // Tests only: the model catalogue's stand-in (lib/arena/endpoints.js),
    // the arena's folders and limits.
    arenaEndpoints: opts.arenaEndpoints,
    arenaDir: opts.arenaDir,
    arenaLimits: opts.arenaLimits,
    // Tests only: a stand-in catalogue and version source
    // (lib/forge/endpoints.js), Forge's folder, and npm's program.
    forgeEndpoints: opts.forgeEndpoints,
    forgeDir: opts.forgeDir,
    npmCommand: opts.npmCommand,
    // Tests only: { limitMs, selfUpdaters } of the CLI updates (lib/cli-updates).
    cliUpdates: opts.cliUpdates,
    // Tests only: the arena's summary and reveal limits, and an ffmpeg to run.
    arenaSummaryLimits: opts.arenaSummaryLimits,
    revealLimits: opts.revealLimits,
    ffmpegPath: opts.ffmpegPath,
    // Folders of built-in plug-ins (lib/plugins/host.js); none by default.
    builtinPluginsDirs: opts.builtinPluginsDirs || [],
    // Tests only: a keyring in place of the session bus's Secret Service.
    keyring: opts.keyring,
    // Tests only: a stand-in for the video analysis service (lib/video/endpoints.js).
    videoEndpoints: opts.videoEndpoints,
    // Tests only: a stand-in model catalogue and its CA (lib/openrouter/endpoints.js).
    openrouterEndpoints: opts.openrouterEndpoints,
    // Tests only: stand-in image services and their CA (lib/image-arena/endpoints.js).
    imageArenaEndpoints: opts.imageArenaEndpoints,
    // Tests only: the drift benchmark's model calls (lib/drift/engine.js).
    driftEngine: opts.driftEngine,
    // Tests only: the AI drawer's stand-in services (lib/ai/endpoints.js),
    // the Codex CLI's path and extra environment, a graphics card reader.
    aiEndpoints: opts.aiEndpoints,
    codexCommand: opts.codexCommand,
    codexEnv: opts.codexEnv,
    gpuInfo: opts.gpuInfo,
    // The shipped sidecar looks for newly listed models now and then.
    watchNewModels: opts.watchNewModels === true,
    // Tests only: stand-in speech services (lib/voice/endpoints.js).
    voiceEndpoints: opts.voiceEndpoints,
    // opts.secret: the per-launch secret; a fresh one when none is given.
    auth: createAuth(opts.secret),
  };
  const closers = [];
  // Every shell can reach the agents' tool server (lib/mcp).
  // A tab opened in a workspace profile gets the profile's tool folders.
  const profiles = createProfiles(ctx);
  const sessions = new SessionManager({ extraEnv: () => mcpEnv(ctx), profiles });
  // Agent states and conversations follow the sessions from the start, so
  // the tab list carries conversation titles and shared conversations.
  const agents = new AgentService(sessions, { home: () => homeDir(ctx) || '/' });
  const lastSession = createLastSession(ctx, sessions);
  // The last write of the tab list still sees the running shells.
  closers.push(() => agents.close(), () => lastSession.stop(), () => sessions.closeAll());

  const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 * 1024 });
  const hub = createWsHub(wss);
  const rooms = createRooms(ctx, hub);
  closers.push(() => rooms.close());
  const tasks = createTasks(ctx, sessions);
  closers.push(() => tasks.close());
  const scrum = createScrum({ ctx, sessions, hub, tasks });
  const secrets = secretStoreFor(ctx, ctx.keyring);
  const opencodeModels = createOpenCodeModels({
    home: () => homeDir(ctx),
    search: { pathVar: process.env.PATH, loginPath: () => ctx.loginShellPath(), fixedFolders: ctx.cliSearchFolders },
  });
  const arena = createArena(ctx, { opencodeModels, broadcast: (m) => hub.broadcast(m) });
  closers.push(() => arena.close());
  // opts.voiceClock: the usage ledger's clock (tests).
  const voice = createVoice(ctx, { secrets, now: opts.voiceClock });
  const voiceLive = createVoiceLive(voice);
  closers.push(() => voiceLive.close());
  const services = registerWsModules(hub, ctx, {
    sessions, lastSession, agents, hub, rooms, tasks, scrum, profiles, arena, secrets, opencodeModels, voice, atClose: (fn) => { closers.push(fn); },
    // The agents' reported failures (a vendor limited lately is not routed to).
    routerFailures: createRouterFailures(),
    // Long-lived helpers (the 3D engine) the memory service watches.
    engines: createEngineRegistry(),
  });
  const router = new Router();
  registerRoutes(router, ctx, services);

  const server = http.createServer(async (req, res) => {
    const verdict = checkRequest(req, ctx);
    if (!verdict.ok) {
      res.writeHead(verdict.status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ ok: false, code: verdict.code, error: verdict.error }));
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
        res.end(JSON.stringify({ ok: false, code: HTTP_ERROR_CODES.NOT_FOUND, error: 'not found' }));
      }
    } catch (err) {
      console.error(`request ${req.method} ${req.url} failed: ${err && err.stack ? err.stack : err}`);
      if (!res.headersSent) {
        res.writeHead(500, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ ok: false, code: HTTP_ERROR_CODES.INTERNAL, error: 'internal error' }));
      } else {
        res.destroy();
      }
    }
  });

  server.on('upgrade', (req, socket, head) => {
    const verdict = checkRequest(req, ctx, { upgrade: true });
    if (!verdict.ok) {
      const reason = verdict.status === 401 ? 'Unauthorized' : 'Forbidden';
      socket.write(`HTTP/1.1 ${verdict.status} ${reason}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
      socket.destroy();
      return;
    }
    if (new URL(req.url, 'http://127.0.0.1').pathname === VOICE_LIVE_PATH) {
      voiceLive.handleUpgrade(req, socket, head);
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => wss.emit('connection', ws, req));
  });

  let stopParentWatch = () => {};
  // Shells never outlive the sidecar, even when it exits without close().
  const killShellsAtExit = () => sessions.killAllNow();
  process.on('exit', killShellsAtExit);
  const sidecar = {
    ctx,
    server,
    hub,
    services,
    listen() {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(ctx.port, ctx.host, () => {
          ctx.port = server.address().port;
          keepCodexAddress(ctx);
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
      for (const fn of closers.splice(0)) {
        try { await fn(); } catch (err) { console.error(`close step failed: ${err}`); }
      }
      hub.close();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };
  return sidecar;
}

module.exports = { createSidecar, VERSION };

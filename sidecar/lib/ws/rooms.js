'use strict';
// Swarm room messages from the page: "room-post" stores a message and
// broadcasts it to every connection, the sender included (the page draws
// its own post from that echo); "room-history" answers the asker only with
// the room's last messages, oldest first.

const { ERROR_CODES } = require('../protocol');
const { createWorkerStarter } = require('../swarm-tools/workers');
const { whichInAugmentedPath } = require('../cli-status');
const { homeDir } = require('../paths');

function register(hub, ctx, services) {
  const { rooms } = services;
  const fail = (conn, err, requestId) => {
    hub.sendError(conn, err && err.code ? ERROR_CODES.ROOM_REFUSED : ERROR_CODES.FAILED, err.message, requestId);
  };
  hub.on('room-post', (conn, msg) => {
    try {
      rooms.post(msg.roomId, { author: msg.author, vendor: msg.vendor, to: msg.to, text: msg.text, kind: msg.kind, media: msg.media });
    } catch (err) {
      fail(conn, err, msg.requestId);
    }
  });
  hub.on('room-history', (conn, msg) => {
    try {
      const { topic, messages } = rooms.history(msg.roomId, msg.limit ?? 500);
      hub.send(conn, { type: 'room-history', roomId: msg.roomId, topic, messages });
    } catch (err) {
      fail(conn, err, msg.requestId);
    }
  });
  // The window that starts a lead's workers: the last one that asked. Its
  // Live mode goes into the prompts of workers started with no window open.
  const swarmWorkers = createWorkerStarter({
    sessions: services.sessions, agents: services.agents, hub, rooms,
    findProgram: async (name) => whichInAugmentedPath(name, {
      pathVar: process.env.PATH, loginPath: ctx.loginShellPath ? await ctx.loginShellPath() : '', home: homeDir(ctx), fixedFolders: ctx.cliSearchFolders,
    }),
  });
  hub.on('swarm-spawner', (conn, msg) => {
    for (const c of hub.conns) c.teamSpawner = false;
    conn.teamSpawner = true;
    swarmWorkers.setLive({ liveMode: msg.liveMode, turnLimit: msg.turnLimit });
  });
  return { swarmWorkers };
}

module.exports = { register };

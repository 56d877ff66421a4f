'use strict';
// The rooms service: the store (opened on first use), the shared memory, and
// the broadcasts every change makes, the same for the page's posts and for
// the agents' posts through the tool server.
//   post(roomId, message)      -> the stored message; broadcast "room-message"
//   updateBoard(roomId, patch) -> the board; broadcast "swarm-state"
//   deleteRoom(roomId) / deleteAll(); broadcast "room-cleared" per room

const path = require('node:path');
const { RoomStore, RoomError, checkRoomId } = require('./store');
const { createSwarmMemory } = require('./memory');
const { runtimeFile } = require('../paths');

function swarmDir(ctx) {
  if (ctx.swarmDir) return path.resolve(ctx.swarmDir);
  const dir = runtimeFile(ctx, 'swarm');
  if (!dir) throw new RoomError('no home folder to keep the rooms in', 'no-home');
  return dir;
}

function createRooms(ctx, hub) {
  let store = null;
  let memory = null;
  const open = () => {
    if (!store) store = new RoomStore(swarmDir(ctx));
    return store;
  };
  const rooms = {
    store: open,
    memory() {
      if (!memory) memory = createSwarmMemory(path.join(swarmDir(ctx), 'MEMORY.md'));
      return memory;
    },
    post(roomId, message) {
      const m = open().post(roomId, message);
      hub.broadcast({ type: 'room-message', roomId: m.roomId, message: m });
      return m;
    },
    history(roomId, limit) { return open().history(roomId, limit); },
    board(roomId) { return open().board(roomId); },
    updateBoard(roomId, patch) {
      const board = open().updateBoard(roomId, patch);
      hub.broadcast({ type: 'swarm-state', room: roomId, board });
      return board;
    },
    deleteRoom(roomId) {
      const existed = open().deleteRoom(roomId);
      hub.broadcast({ type: 'room-cleared', roomId });
      return existed;
    },
    deleteAll() {
      const ids = open().rooms().map((r) => r.id);
      for (const id of ids) rooms.deleteRoom(id);
      return ids.length;
    },
    close() { if (store) { store.close(); store = null; } },
  };
  return rooms;
}

module.exports = { createRooms, RoomError, checkRoomId };

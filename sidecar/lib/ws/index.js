'use strict';
// The WebSocket hub: one JSON text frame per message. Every incoming message
// is checked against the protocol table (lib/protocol.js) and then
// dispatched by `type` to the handler one of the modules below registered
// with hub.on(type, fn(conn, msg)). Errors go back as
// { type: 'error', code, message } (plus the failed message's requestId).
//
// Each module exports register(hub, ctx, services): `ctx` is the sidecar's
// configuration, `services` what the composition root (lib/app.js) made
// (sessions, lastSession, ...). What register returns is added to the
// services for the modules after it and for the HTTP routes.

const {
  TO_SIDECAR, ERROR_CODES, checkToSidecar, errorMessage, notBuilt,
} = require('../protocol');

const modules = [
  require('./sessions'),
  require('./images'),
  require('./screenshots'),
  require('./lite'),
  require('./rooms'),
  require('../profiles'),
  require('./plugins'),
];

function createWsHub(wss) {
  const handlers = new Map();
  const conns = new Set();
  let nextId = 1;
  const connectHooks = [];
  const closeHooks = [];

  const hub = {
    conns,
    on(type, fn) {
      if (!Object.prototype.hasOwnProperty.call(TO_SIDECAR, type)) {
        throw new Error(`message type ${type} has no row in the protocol table`);
      }
      if (handlers.has(type)) throw new Error(`message type ${type} already has a handler`);
      handlers.set(type, fn);
    },
    // The message types that have a handler.
    types() { return [...handlers.keys()]; },
    onConnect(fn) { connectHooks.push(fn); },
    onClose(fn) { closeHooks.push(fn); },
    send(conn, msg) {
      if (conn.ws.readyState === 1) conn.ws.send(JSON.stringify(msg));
    },
    // { type: 'error', code, message }, with `requestId` when given.
    sendError(conn, code, message, requestId) {
      hub.send(conn, errorMessage(code, message, requestId));
    },
    broadcast(msg, filter) {
      const text = JSON.stringify(msg);
      for (const c of conns) if (c.ws.readyState === 1 && (!filter || filter(c))) c.ws.send(text);
    },
    close() {
      for (const c of conns) c.ws.terminate();
      wss.close();
    },
  };

  function dispatch(conn, data, isBinary) {
    if (isBinary) {
      hub.sendError(conn, ERROR_CODES.BAD_FRAME, 'binary frames are not supported');
      return;
    }
    let msg;
    try {
      msg = JSON.parse(data.toString('utf8'));
    } catch {
      hub.sendError(conn, ERROR_CODES.BAD_JSON, 'invalid JSON message');
      return;
    }
    const requestId = msg && typeof msg === 'object' ? msg.requestId : undefined;
    const wrong = checkToSidecar(msg);
    if (wrong) {
      hub.sendError(conn, wrong.code, wrong.message, requestId);
      return;
    }
    const fn = handlers.get(msg.type);
    if (!fn) {
      hub.sendError(conn, ERROR_CODES.NOT_BUILT, notBuilt(msg.type), requestId);
      return;
    }
    const failed = (err) => hub.sendError(conn, ERROR_CODES.FAILED, String(err && err.message || err), requestId);
    try {
      const r = fn(conn, msg);
      if (r && typeof r.catch === 'function') r.catch(failed);
    } catch (err) {
      failed(err);
    }
  }

  wss.on('connection', (ws) => {
    const conn = { id: nextId++, ws, state: {} };
    conns.add(conn);
    for (const fn of connectHooks) fn(conn);
    ws.on('message', (data, isBinary) => dispatch(conn, data, isBinary));
    ws.on('close', () => {
      conns.delete(conn);
      for (const fn of closeHooks) fn(conn);
    });
    ws.on('error', () => {});
  });

  return hub;
}

// Registers every message module in order; returns the services grown by
// what each module gave back.
function registerWsModules(hub, ctx, services) {
  const all = { ...services };
  for (const m of modules) Object.assign(all, m.register(hub, ctx, all) || {});
  return all;
}

module.exports = { createWsHub, registerWsModules };

'use strict';
// The WebSocket hub: one JSON text frame per message, dispatched by `type`
// to the handler modules listed below. Each module exports
// register(hub, ctx) and adds handlers with hub.on(type, fn(conn, msg)).

const modules = [
  require('./sessions'),
];

function createWsHub(wss, ctx) {
  const handlers = new Map();
  const conns = new Set();
  let nextId = 1;
  const connectHooks = [];
  const closeHooks = [];

  const hub = {
    conns,
    on(type, fn) { handlers.set(type, fn); },
    onConnect(fn) { connectHooks.push(fn); },
    onClose(fn) { closeHooks.push(fn); },
    send(conn, msg) {
      if (conn.ws.readyState === 1) conn.ws.send(JSON.stringify(msg));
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

  for (const m of modules) m.register(hub, ctx);

  wss.on('connection', (ws) => {
    const conn = { id: nextId++, ws, state: {} };
    conns.add(conn);
    for (const fn of connectHooks) fn(conn);
    ws.on('message', (data, isBinary) => {
      if (isBinary) {
        hub.send(conn, { type: 'error', message: 'binary frames are not supported' });
        return;
      }
      let msg;
      try {
        msg = JSON.parse(data.toString('utf8'));
      } catch {
        hub.send(conn, { type: 'error', message: 'invalid JSON message' });
        return;
      }
      if (!msg || typeof msg !== 'object' || typeof msg.type !== 'string') {
        hub.send(conn, { type: 'error', message: 'message without a type' });
        return;
      }
      const fn = handlers.get(msg.type);
      if (!fn) {
        hub.send(conn, { type: 'error', message: `unknown message type: ${msg.type}` });
        return;
      }
      try {
        const r = fn(conn, msg);
        if (r && typeof r.catch === 'function') {
          r.catch((err) => hub.send(conn, { type: 'error', message: String(err && err.message || err) }));
        }
      } catch (err) {
        hub.send(conn, { type: 'error', message: String(err && err.message || err) });
      }
    });
    ws.on('close', () => {
      conns.delete(conn);
      for (const fn of closeHooks) fn(conn);
    });
    ws.on('error', () => {});
  });

  return hub;
}

module.exports = { createWsHub };

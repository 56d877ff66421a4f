'use strict';
// The terminal-session messages: list, create, attach, input, resize, close,
// rename, vendor, visibility and the output subscriptions. The per-connection
// state is in connection.js, the attach flow in attach.js and the manager's
// events in session-events.js. Fields are checked against the protocol table
// before these handlers run; what is left here is what the table cannot say
// (a session that does not exist).

const { ERROR_CODES } = require('../protocol');
const { sessionState, ackOutput } = require('./connection');
const { createAttach } = require('./attach');
const { forwardSessionEvents, tabList } = require('./session-events');
const { sendGridScreen } = require('./grid-screens');

// The grid's seed: the last GRID_SEED_CHARS of a session's output, cut at a
// line break so no escape sequence or surrogate pair is split.
const GRID_SEED_CHARS = 32768;
function recentOutput(text) {
  if (text.length <= GRID_SEED_CHARS) return text;
  const from = text.length - GRID_SEED_CHARS;
  const nl = text.indexOf('\n', from);
  if (nl >= 0 && nl + 1 < text.length) return text.slice(nl + 1);
  let at = from;
  const c = text.charCodeAt(at);
  if (c >= 0xdc00 && c <= 0xdfff) at += 1;
  const esc = text.lastIndexOf('\x1b', at);
  if (esc >= 0 && at - esc < 64) {
    const m = /^\x1b(?:\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(?:\x07|\x1b\\)|[@-_])/.exec(text.slice(esc, esc + 256));
    if (m && esc + m[0].length > at) at = esc + m[0].length;
  }
  return text.slice(at);
}

// services: { sessions } (the session manager the composition root made)
function register(hub, ctx, { sessions }) {
  const send = (conn, msg) => hub.send(conn, msg);
  const gone = (conn, sessionId) => send(conn, { type: 'session-gone', sessionId });
  const attach = createAttach(hub, sessions);
  forwardSessionEvents(hub, sessions);

  const sessionFor = (conn, msg) => sessions.get(msg.sessionId ?? sessionState(conn).attached);

  hub.on('list-tabs', (conn) => send(conn, tabList(sessions, { fresh: true })));

  // Makes one terminal for a "create-tab"; false when it was refused.
  const createTab = (conn, msg) => {
    let s;
    try {
      s = sessions.create({
        title: msg.title ?? 'Shell',
        cols: msg.cols,
        rows: msg.rows,
        cwd: msg.cwd ?? undefined,
        vendor: msg.vendor,
        model: msg.model,
        agentTitle: msg.agentTitle,
        profileId: msg.profileId,
      });
    } catch (err) {
      hub.sendError(conn, ERROR_CODES.SESSION_FAILED, `Failed to create session: ${err && err.message || err}`);
      return false;
    }
    const created = { type: 'tab-created', sessionId: s.id, ...s.record(), hidden: s.probe };
    delete created.id;
    if (typeof msg.focus === 'boolean') created.focus = msg.focus;
    if (msg.gridFill === true) created.gridFill = true;
    send(conn, created);
    // A probe runs hidden: it is never attached, so this connection's
    // session-less input keeps going to the tab the user sees.
    if (!s.probe) attach(conn, s);
    return true;
  };

  // Starting a terminal forks the sidecar, which takes tens of milliseconds
  // on a busy machine: at most one is started per turn of the event loop,
  // so a burst of "create-tab" messages (a grid filled at once, a page gone
  // wrong) waits in line while everything else is still answered. A lone
  // one is started at once.
  const waiting = [];
  let turnTaken = false;
  const nextTurn = () => {
    turnTaken = false;
    while (waiting.length && !turnTaken) {
      const { conn, msg } = waiting.shift();
      turnTaken = createTab(conn, msg);
    }
    if (turnTaken) setImmediate(nextTurn);
  };
  hub.on('create-tab', (conn, msg) => {
    if (turnTaken || waiting.length) {
      waiting.push({ conn, msg });
      return;
    }
    turnTaken = createTab(conn, msg);
    if (turnTaken) setImmediate(nextTurn);
  });

  hub.on('attach', (conn, msg) => {
    const s = sessions.get(msg.sessionId);
    if (!s) { gone(conn, msg.sessionId); return; }
    attach(conn, s, msg.cols ?? undefined, msg.rows ?? undefined);
  });

  hub.on('input', (conn, msg) => {
    const s = sessionFor(conn, msg);
    if (!s) {
      if (msg.sessionId != null) gone(conn, msg.sessionId);
      return;
    }
    if (msg.binary === true) {
      // One byte per character; anything above 0xFF is not such a text.
      if (/[^\x00-\xff]/.test(msg.data)) {
        hub.sendError(conn, ERROR_CODES.BAD_MESSAGE, 'binary input holds only characters 0-255');
        return;
      }
      s.write(Buffer.from(msg.data, 'latin1'));
      return;
    }
    s.write(msg.data);
  });

  hub.on('input-when-ready', (conn, msg) => {
    const s = sessions.get(msg.sessionId);
    if (!s) { gone(conn, msg.sessionId); return; }
    s.whenReady(() => { if (sessions.get(s.id) === s) s.write(msg.data); });
  });

  hub.on('resize', (conn, msg) => {
    const s = sessionFor(conn, msg);
    if (!s) return;
    sessions.resize(s, msg.cols, msg.rows);
  });

  hub.on('close-tab', (conn, msg) => {
    const s = sessions.get(msg.sessionId);
    if (!s) {
      // Already gone: the page still drops its tab.
      if (msg.sessionId != null) send(conn, { type: 'tab-closed', sessionId: msg.sessionId });
      return;
    }
    sessions.close(s);
  });

  hub.on('rename-tab', (conn, msg) => {
    const s = sessions.get(msg.sessionId);
    if (!s) { hub.sendError(conn, ERROR_CODES.NO_SESSION, 'rename-tab needs a known sessionId and a title'); return; }
    sessions.rename(s, msg.title);
  });

  hub.on('set-tab-vendor', (conn, msg) => {
    const s = sessions.get(msg.sessionId);
    if (!s) return;
    sessions.setVendor(s, msg.vendor);
  });

  hub.on('output-ack', (conn, msg) => ackOutput(conn, msg.bytes));

  // From here on the connection gets output as binary frames (lib/frames.js),
  // or again as JSON "output" messages with `enabled` false.
  hub.on('binary-output', (conn, msg) => {
    sessionState(conn).binary = msg.enabled !== false;
  });

  hub.on('client-visibility', (conn, msg) => {
    sessionState(conn).visible = msg.visible !== false;
  });

  // With `grid`, each session's screen follows as "scrollback" { grid: true }
  // (grid-screens.js), so the grid's tiles start on the session's current
  // screen; its recent output when no screen can be made.
  hub.on('subscribe-all', (conn, msg) => {
    sessionState(conn).subscribed += 1;
    if (msg.grid !== true) return;
    for (const s of sessions.sessions.values()) {
      if (s.probe) continue;
      sendGridScreen(hub, sessions, conn, s, () => {
        const data = recentOutput(s.ring.text());
        return data ? { type: 'scrollback', sessionId: s.id, data, grid: true } : null;
      });
    }
  });
  // The screen of one session again (the grid resized its tile).
  hub.on('grid-screen', (conn, msg) => {
    const s = sessions.get(msg.sessionId);
    if (!s || s.probe || sessionState(conn).subscribed <= 0) return;
    sendGridScreen(hub, sessions, conn, s);
  });
  hub.on('unsubscribe-all', (conn) => {
    const cs = sessionState(conn);
    if (cs.subscribed > 0) cs.subscribed -= 1;
  });

}

module.exports = { register, recentOutput };

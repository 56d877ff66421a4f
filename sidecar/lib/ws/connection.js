'use strict';
// What the session protocol keeps per WebSocket connection, and the output
// sender with flow control.
//
// Each connection has its own attached session (its "input"/"resize" without
// a sessionId go there, and it gets that session's "output"), a count of
// "subscribe-all" requests (it gets every session's output while the count is
// above zero, so one feature's "unsubscribe-all" never switches off
// another's), and the page's visibility.

// Per-connection output that may wait in the socket before the sessions it
// follows are paused (and resumed under the low mark).
const SEND_HIGH = 8 * 1024 * 1024;
const SEND_LOW = 1024 * 1024;

function sessionState(conn) {
  if (!conn.state.sessions) {
    conn.state.sessions = {
      attached: null, subscribed: 0, visible: true, pendingAttach: null, queued: 0, pausing: new Set(), attachSeq: 0,
    };
  }
  return conn.state.sessions;
}

// Sends one serialized "output" with flow control: a connection that cannot
// keep up pauses the session whose output it is falling behind on.
function sendOutput(conn, s, text) {
  const cs = sessionState(conn);
  const ws = conn.ws;
  if (ws.readyState !== 1) return;
  const n = text.length;
  cs.queued += n;
  ws.send(text, () => {
    cs.queued -= n;
    if (cs.queued <= SEND_LOW && cs.pausing.size) {
      for (const sess of cs.pausing) sess.resume(`conn:${conn.id}`);
      cs.pausing.clear();
    }
  });
  if (cs.queued > SEND_HIGH && !cs.pausing.has(s)) {
    cs.pausing.add(s);
    s.pause(`conn:${conn.id}`);
  }
}

const outputText = (sessionId, data) => JSON.stringify({ type: 'output', sessionId, data });

// Lets go of everything the connection held of session `s` (or of every
// session when `s` is null: the connection went away).
function releaseConnection(conn, s = null) {
  const cs = sessionState(conn);
  if (s === null) {
    for (const sess of cs.pausing) sess.resume(`conn:${conn.id}`);
    cs.pausing.clear();
    cs.pendingAttach = null;
    return;
  }
  if (cs.attached === s.id) cs.attached = null;
  if (cs.pendingAttach && cs.pendingAttach.id === s.id) cs.pendingAttach = null;
  if (cs.pausing.delete(s)) s.resume(`conn:${conn.id}`);
}

module.exports = { sessionState, sendOutput, outputText, releaseConnection, SEND_HIGH, SEND_LOW };

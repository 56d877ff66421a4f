'use strict';
// The grid's screens: a session's screen as the headless copy holds it now
// (serialized at the terminal's current size, with a little scrollback),
// sent as "scrollback" {grid: true} so the page's tile shows exactly the
// session's screen instead of replaying raw output drawn at another size.
// Output of that session that arrives while the screen is made is held back
// for this connection and sent right after it, so nothing is lost or shown
// twice; past HOLD_MAX the screen is given up and the held output goes out.

const { sessionState, sendOutput, OutputEncoder, HOLD_MAX } = require('./connection');

// Lines above the screen a tile gets (a live tile keeps 200).
const GRID_SCROLLBACK = 200;

// true when the connection holds this output back (it was kept).
function holdGridOutput(conn, s, data) {
  const cs = sessionState(conn);
  const hold = cs.gridHolds.get(s.id);
  if (!hold) return false;
  hold.held.push(data);
  hold.bytes += data.length;
  if (hold.bytes > HOLD_MAX) {
    cs.gridHolds.delete(s.id);
    for (const d of hold.held) sendOutput(conn, s, new OutputEncoder(s, d));
    hold.held = [];
  }
  return true;
}

// fallback(): the message to send when no screen can be made, or null.
function sendGridScreen(hub, sessions, conn, s, fallback = () => null) {
  const cs = sessionState(conn);
  const busy = cs.gridHolds.get(s.id);
  if (busy) { busy.again = true; return; }
  const hold = { held: [], bytes: 0, again: false };
  cs.gridHolds.set(s.id, hold);
  const backup = fallback();
  const finish = (msg) => {
    if (cs.gridHolds.get(s.id) !== hold) return; // given up, or the session or connection went
    cs.gridHolds.delete(s.id);
    if (conn.ws.readyState === 1) {
      if (msg) hub.send(conn, msg);
      for (const d of hold.held) sendOutput(conn, s, new OutputEncoder(s, d));
    }
    // Asked again meanwhile (another resize): the screen as it is now.
    if (hold.again && sessions.get(s.id) === s) sendGridScreen(hub, sessions, conn, s);
  };
  sessions.gridScreen(s, GRID_SCROLLBACK).then(
    (data) => finish({ type: 'scrollback', sessionId: s.id, data, grid: true }),
    () => finish(backup),
  );
}

module.exports = { sendGridScreen, holdGridOutput, GRID_SCROLLBACK };

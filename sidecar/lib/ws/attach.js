'use strict';
// Attach: "attached", then one "snapshot" (the serialized screen with its
// scrollback) or, when no snapshot can be made, one "scrollback" (the raw
// output ring). Output of that session that arrives while the snapshot is
// being made is held back and sent right after it, so nothing is lost or
// shown twice (past a bound the session is paused meanwhile: the snapshot
// waits for the screen parser, which may be seconds behind a flood).

const {
  sessionState, sendOutput, OutputEncoder, endPendingAttach,
} = require('./connection');

function createAttach(hub, sessions) {
  return function attach(conn, s, cols, rows) {
    const cs = sessionState(conn);
    cs.attached = s.id;
    if (cols !== undefined || rows !== undefined) sessions.resize(s, cols, rows);
    hub.send(conn, { type: 'attached', sessionId: s.id, title: s.title, alive: s.alive });
    const pending = {
      id: s.id, held: [], heldBytes: 0, paused: null, seq: ++cs.attachSeq,
    };
    endPendingAttach(conn);
    cs.pendingAttach = pending;
    // Taken now: it holds exactly what came before the held output.
    const ringAtAttach = s.ring.bytes();
    const finish = (msg) => {
      if (cs.pendingAttach !== pending) return; // a newer attach or the session went away
      if (conn.ws.readyState === 1) {
        hub.send(conn, msg);
        for (const data of pending.held) sendOutput(conn, s, new OutputEncoder(s, data));
      }
      endPendingAttach(conn);
    };
    sessions.snapshot(s).then(
      (data) => finish({ type: 'snapshot', sessionId: s.id, data }),
      () => finish({ type: 'scrollback', sessionId: s.id, data: ringAtAttach.toString('utf8') }),
    );
  };
}

module.exports = { createAttach };

'use strict';
// The session manager's events, sent to the connected pages: "tab-list"
// after changes (one list per TAB_LIST_DELAY_MS at most: building it looks
// at every session's folder, so a burst of 300 closes must not build 300),
// "tab-identity" when a tab's cloud login changes, "output" to the
// connections that follow the session (held back while an attach is making
// its snapshot or the grid's screen is made), "exit", and "tab-closed" when
// a session is removed.

const {
  sessionState, sendOutput, OutputEncoder, releaseConnection, holdOutput,
} = require('./connection');
const { holdGridOutput } = require('./grid-screens');

const tabList = (sessions, opts) => ({ type: 'tab-list', tabs: sessions.list(opts) });

const TAB_LIST_DELAY_MS = 40;

function forwardSessionEvents(hub, sessions) {
  let listTimer = null;
  const broadcastTabList = () => {
    if (listTimer) return;
    listTimer = setTimeout(() => { listTimer = null; hub.broadcast(tabList(sessions)); }, TAB_LIST_DELAY_MS);
  };

  sessions.on('changed', broadcastTabList);
  sessions.on('identity', (s) => {
    if (!s.probe) hub.broadcast({ type: 'tab-identity', sessionId: s.id, identity: s.cloudIdentity });
  });

  sessions.on('output', (s, data) => {
    let encoder = null;
    for (const conn of hub.conns) {
      const cs = sessionState(conn);
      if (cs.attached !== s.id && cs.subscribed <= 0) continue;
      if (cs.pendingAttach && cs.pendingAttach.id === s.id) {
        holdOutput(conn, s, data);
        continue;
      }
      if (holdGridOutput(conn, s, data)) continue;
      if (encoder === null) encoder = new OutputEncoder(s, data);
      sendOutput(conn, s, encoder);
    }
  });

  sessions.on('exit', (s) => {
    hub.broadcast({ type: 'exit', sessionId: s.id, exitCode: s.exitCode });
    if (!s.probe) broadcastTabList();
  });

  sessions.on('closed', (s) => {
    for (const conn of hub.conns) releaseConnection(conn, s);
    hub.broadcast({ type: 'tab-closed', sessionId: s.id });
    broadcastTabList();
  });

  hub.onClose((conn) => releaseConnection(conn));
}

module.exports = { forwardSessionEvents, tabList, TAB_LIST_DELAY_MS };

'use strict';
// The session protocol over the WebSocket. Each connection has its own
// attached session (its "input"/"resize" without a sessionId go there, and
// it gets that session's "output"), a count of "subscribe-all" requests (it
// gets every session's output while the count is above zero, so one
// feature's "unsubscribe-all" never switches off another's), and the page's
// visibility.
//
// Attach: "attached", then one "snapshot" (the serialized screen with its
// scrollback) or, when no snapshot can be made, one "scrollback" (the raw
// output ring). Output of that session that arrives while the snapshot is
// being made is held back and sent right after it, so nothing is lost or
// shown twice.

const { SessionManager, isProbeTitle } = require('../sessions/manager');
const { saveImage, ImageError } = require('../sessions/images');
const { imagesDir } = require('../paths');

// Per-connection output that may wait in the socket before the sessions it
// follows are paused (and resumed under the low mark).
const SEND_HIGH = 8 * 1024 * 1024;
const SEND_LOW = 1024 * 1024;
const SCREENSHOT_TIMEOUT_MS = 15000;

const isStr = (v) => typeof v === 'string';

function register(hub, ctx) {
  const sessions = ctx.sessions || new SessionManager();
  ctx.sessions = sessions;
  // Agent states and conversations follow the sessions from the start, so
  // the tab list carries conversation titles and shared conversations.
  require('../routes/agents').agentsOf(ctx);
  require('../last-session').attachLastSession(ctx, sessions);
  ctx.closers.push(() => sessions.closeAll());

  const st = (conn) => {
    if (!conn.state.sessions) {
      conn.state.sessions = { attached: null, subscribed: 0, visible: true, pendingAttach: null, queued: 0, pausing: new Set(), attachSeq: 0 };
    }
    return conn.state.sessions;
  };
  const send = (conn, msg) => hub.send(conn, msg);
  const error = (conn, message, extra) => send(conn, { type: 'error', message, ...extra });

  // Sends with flow control: a connection that cannot keep up pauses the
  // session whose output it is falling behind on.
  function sendOutput(conn, s, text) {
    const cs = st(conn);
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

  const tabList = () => ({ type: 'tab-list', tabs: sessions.list() });
  const broadcastTabList = () => hub.broadcast(tabList());

  let listTimer = null;
  sessions.on('changed', () => {
    // Coalesces bursts of changes into one list.
    if (listTimer) return;
    listTimer = setImmediate(() => { listTimer = null; broadcastTabList(); });
  });

  sessions.on('output', (s, data) => {
    let text = null;
    for (const conn of hub.conns) {
      const cs = st(conn);
      if (cs.attached !== s.id && cs.subscribed <= 0) continue;
      if (cs.pendingAttach && cs.pendingAttach.id === s.id) {
        cs.pendingAttach.held.push(data);
        continue;
      }
      if (text === null) text = JSON.stringify({ type: 'output', sessionId: s.id, data });
      sendOutput(conn, s, text);
    }
  });

  sessions.on('exit', (s) => {
    hub.broadcast({ type: 'exit', sessionId: s.id, exitCode: s.exitCode });
    if (!s.probe) broadcastTabList();
  });

  sessions.on('closed', (s) => {
    for (const conn of hub.conns) {
      const cs = st(conn);
      if (cs.attached === s.id) cs.attached = null;
      if (cs.pendingAttach && cs.pendingAttach.id === s.id) cs.pendingAttach = null;
      if (cs.pausing.delete(s)) s.resume(`conn:${conn.id}`);
    }
    hub.broadcast({ type: 'tab-closed', sessionId: s.id });
    broadcastTabList();
  });

  hub.onClose((conn) => {
    const cs = st(conn);
    for (const s of cs.pausing) s.resume(`conn:${conn.id}`);
    cs.pausing.clear();
    cs.pendingAttach = null;
    for (const [id, p] of pendingShots) {
      if (p.conn === conn) { pendingShots.delete(id); p.reject(new Error('page went away')); }
    }
  });

  function attach(conn, s, cols, rows) {
    const cs = st(conn);
    cs.attached = s.id;
    if (cols !== undefined || rows !== undefined) sessions.resize(s, cols, rows);
    send(conn, { type: 'attached', sessionId: s.id, title: s.title, alive: s.alive });
    const pending = { id: s.id, held: [], seq: ++cs.attachSeq };
    cs.pendingAttach = pending;
    // Taken now: it holds exactly what came before the held output.
    const ringAtAttach = s.ring.text();
    const finish = (msg) => {
      if (cs.pendingAttach !== pending) return; // a newer attach or the session went away
      cs.pendingAttach = null;
      if (conn.ws.readyState !== 1) return;
      send(conn, msg);
      for (const data of pending.held) sendOutput(conn, s, JSON.stringify({ type: 'output', sessionId: s.id, data }));
    };
    sessions.snapshot(s).then(
      (data) => finish({ type: 'snapshot', sessionId: s.id, data }),
      () => finish({ type: 'scrollback', sessionId: s.id, data: ringAtAttach }),
    );
  }

  const sessionFor = (conn, msg) => sessions.get(isStr(msg.sessionId) ? msg.sessionId : st(conn).attached);

  hub.on('list-tabs', (conn) => send(conn, tabList()));

  hub.on('create-tab', (conn, msg) => {
    let s;
    try {
      s = sessions.create({
        title: isStr(msg.title) ? msg.title : 'Shell',
        cols: msg.cols,
        rows: msg.rows,
        cwd: isStr(msg.cwd) ? msg.cwd : undefined,
        vendor: msg.vendor,
        model: msg.model,
        agentTitle: msg.agentTitle,
        profileId: msg.profileId,
      });
    } catch (err) {
      error(conn, `Failed to create session: ${err && err.message || err}`);
      return;
    }
    const created = { type: 'tab-created', sessionId: s.id, ...s.record(), hidden: s.probe };
    delete created.id;
    if (typeof msg.focus === 'boolean') created.focus = msg.focus;
    if (msg.gridFill === true) created.gridFill = true;
    send(conn, created);
    // A probe runs hidden: it is never attached, so this connection's
    // session-less input keeps going to the tab the user sees.
    if (!s.probe) attach(conn, s);
  });

  hub.on('attach', (conn, msg) => {
    if (!isStr(msg.sessionId)) { error(conn, 'attach needs a sessionId'); return; }
    const s = sessions.get(msg.sessionId);
    if (!s) { send(conn, { type: 'session-gone', sessionId: msg.sessionId }); return; }
    attach(conn, s, msg.cols, msg.rows);
  });

  hub.on('input', (conn, msg) => {
    if (!isStr(msg.data)) { error(conn, 'input needs data'); return; }
    const s = sessionFor(conn, msg);
    if (!s) {
      if (isStr(msg.sessionId)) send(conn, { type: 'session-gone', sessionId: msg.sessionId });
      return;
    }
    s.write(msg.data);
  });

  hub.on('input-when-ready', (conn, msg) => {
    if (!isStr(msg.data) || !isStr(msg.sessionId)) { error(conn, 'input-when-ready needs sessionId and data'); return; }
    const s = sessions.get(msg.sessionId);
    if (!s) { send(conn, { type: 'session-gone', sessionId: msg.sessionId }); return; }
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
      if (isStr(msg.sessionId)) send(conn, { type: 'tab-closed', sessionId: msg.sessionId });
      return;
    }
    sessions.close(s);
  });

  hub.on('rename-tab', (conn, msg) => {
    const s = sessions.get(msg.sessionId);
    if (!s || !isStr(msg.title)) { error(conn, 'rename-tab needs a known sessionId and a title'); return; }
    sessions.rename(s, msg.title);
  });

  hub.on('set-tab-vendor', (conn, msg) => {
    const s = sessions.get(msg.sessionId);
    if (!s) return;
    sessions.setVendor(s, msg.vendor);
  });

  hub.on('client-visibility', (conn, msg) => {
    st(conn).visible = msg.visible !== false;
  });

  hub.on('subscribe-all', (conn) => { st(conn).subscribed += 1; });
  hub.on('unsubscribe-all', (conn) => {
    const cs = st(conn);
    if (cs.subscribed > 0) cs.subscribed -= 1;
  });

  hub.on('save-image', async (conn, msg) => {
    const requestId = msg.requestId;
    try {
      const rec = await saveImage(imagesDir(ctx), msg.data, msg.mimeType);
      send(conn, { type: 'image-saved', ...(requestId !== undefined ? { requestId } : {}), ...rec });
    } catch (err) {
      const text = err instanceof ImageError ? err.message : 'could not store the image';
      if (!(err instanceof ImageError)) console.error(`save-image failed: ${err && err.message || err}`);
      error(conn, `Image not saved: ${text}`, requestId !== undefined ? { requestId } : undefined);
    }
  });

  // Screenshots of the page's terminal, asked by sidecar features (agent
  // tools): request(sessionId) -> Promise<dataUrl>.
  const pendingShots = new Map();
  let shotSeq = 0;
  ctx.screenshots = {
    request(sessionId) {
      const conns = [...hub.conns].filter((c) => c.ws.readyState === 1);
      const pick = conns.find((c) => st(c).visible && st(c).attached === sessionId)
        || conns.find((c) => st(c).visible) || conns[0];
      if (!pick) return Promise.reject(new Error('no page is connected'));
      const requestId = `shot-${Date.now()}-${++shotSeq}`;
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          if (pendingShots.delete(requestId)) reject(new Error('the page did not answer'));
        }, SCREENSHOT_TIMEOUT_MS);
        timer.unref();
        pendingShots.set(requestId, {
          conn: pick,
          resolve: (v) => { clearTimeout(timer); resolve(v); },
          reject: (e) => { clearTimeout(timer); reject(e); },
        });
        send(pick, { type: 'request_screenshot', requestId, ...(isStr(sessionId) ? { sessionId } : {}) });
      });
    },
  };

  hub.on('screenshot_reply', (conn, msg) => {
    const p = pendingShots.get(msg.requestId);
    if (!p || p.conn !== conn) return;
    pendingShots.delete(msg.requestId);
    if (isStr(msg.dataUrl) && msg.dataUrl.startsWith('data:image/png;base64,')) p.resolve(msg.dataUrl);
    else p.reject(new Error(isStr(msg.error) ? msg.error : 'no picture'));
  });

  // Lite mode is the sidecar's to decide; pages get the current status on
  // request through GET /api/lite and pushed changes as "lite".
  ctx.broadcastLite = (lite, reason) => hub.broadcast({ type: 'lite', lite: !!lite, reason: reason || '' });

  return { sessions, isProbeTitle };
}

module.exports = { register };

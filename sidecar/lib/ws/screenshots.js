'use strict';
// Screenshots of the page's terminal, asked by sidecar features (agent
// tools): screenshots.request(sessionId) -> Promise<PNG data URL>. The
// request goes as "request_screenshot" to a visible page attached to that
// session (else any visible page, else any page); its "screenshot_reply"
// settles it.

const { sessionState } = require('./connection');

const SCREENSHOT_TIMEOUT_MS = 15000;

function register(hub) {
  const pending = new Map();
  let seq = 0;

  const screenshots = {
    request(sessionId) {
      const conns = [...hub.conns].filter((c) => c.ws.readyState === 1);
      const pick = conns.find((c) => sessionState(c).visible && sessionState(c).attached === sessionId)
        || conns.find((c) => sessionState(c).visible) || conns[0];
      if (!pick) return Promise.reject(new Error('no page is connected'));
      const requestId = `shot-${Date.now()}-${++seq}`;
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          if (pending.delete(requestId)) reject(new Error('the page did not answer'));
        }, SCREENSHOT_TIMEOUT_MS);
        timer.unref();
        pending.set(requestId, {
          conn: pick,
          resolve: (v) => { clearTimeout(timer); resolve(v); },
          reject: (e) => { clearTimeout(timer); reject(e); },
        });
        hub.send(pick, { type: 'request_screenshot', requestId, ...(typeof sessionId === 'string' ? { sessionId } : {}) });
      });
    },
  };

  hub.on('screenshot_reply', (conn, msg) => {
    const p = pending.get(msg.requestId);
    if (!p || p.conn !== conn) return;
    pending.delete(msg.requestId);
    if (typeof msg.dataUrl === 'string' && msg.dataUrl.startsWith('data:image/png;base64,')) p.resolve(msg.dataUrl);
    else p.reject(new Error(typeof msg.error === 'string' ? msg.error : 'no picture'));
  });

  hub.onClose((conn) => {
    for (const [id, p] of pending) {
      if (p.conn === conn) { pending.delete(id); p.reject(new Error('page went away')); }
    }
  });

  return { screenshots };
}

module.exports = { register };

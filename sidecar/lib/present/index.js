'use strict';
// The presenter's channel: the sidecar asks one page to act on its own
// interface ("present" {id, action, args}) and waits for the page to post
// the result to /api/present/result. Only one page acts: the most recently
// connected page that is visible (else the most recently connected one),
// so a second window or a browser tab never repeats an action. Each
// request has its own id and time limit; a result is taken once, for a
// pending id (ids are random, so a result cannot be guessed in).

const crypto = require('node:crypto');
const { sessionState } = require('../ws/connection');

const ACTIONS = new Set(['list', 'state', 'open', 'close', 'resize', 'pointer', 'type']);
const BASE_TIMEOUT_MS = 5000;
const MAX_TIMEOUT_MS = 120000;

class PresentError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

// How long an action may take in the page: a base plus its own waits.
function timeLimit(action, args = {}) {
  let ms = BASE_TIMEOUT_MS + 1500;
  if (action === 'pointer') ms += Math.min(Math.max(Number(args.durationMs) || 700, 0), 5000) + 1200;
  if (action === 'type') {
    const cps = Math.min(Math.max(Number(args.cps) || 25, 5), 200);
    ms += Math.ceil((String(args.text || '').length * 1000) / cps);
  }
  return Math.min(ms, MAX_TIMEOUT_MS);
}

function createPresenter(hub, { limitFor = timeLimit } = {}) {
  const pending = new Map(); // id -> { conn, resolve, timer }
  let order = 0;
  hub.onConnect((conn) => { conn.presentOrder = ++order; });
  hub.onClose((conn) => {
    for (const [id, p] of pending) if (p.conn === conn) p.finish({ ok: false, error: 'the page went away' }, id);
  });

  const pickPage = () => {
    const open = [...hub.conns].filter((c) => c.ws.readyState === 1).sort((a, b) => (b.presentOrder || 0) - (a.presentOrder || 0));
    return open.find((c) => sessionState(c).visible) || open[0] || null;
  };

  return {
    // Resolves with the page's result ({ ok, ... }); rejects when no page
    // is connected or none answers in time.
    run(action, args = {}) {
      if (!ACTIONS.has(action)) return Promise.resolve({ ok: false, error: 'unknown action' });
      const conn = pickPage();
      if (!conn) return Promise.reject(new PresentError('no page is connected', 'no-page'));
      const id = `present-${crypto.randomBytes(8).toString('hex')}`;
      return new Promise((resolve, reject) => {
        const finish = (result, key = id, err = null) => {
          const p = pending.get(key);
          if (!p) return;
          pending.delete(key);
          clearTimeout(p.timer);
          if (err) reject(err);
          else resolve(result);
        };
        const timer = setTimeout(() => finish(null, id, new PresentError('the page did not answer in time', 'timeout')), limitFor(action, args));
        pending.set(id, { conn, finish, timer });
        hub.send(conn, { type: 'present', id, action, args });
      });
    },
    // A result posted by a page; true when it settled a pending request.
    settle(id, result) {
      const p = pending.get(id);
      if (!p || !result || typeof result !== 'object' || Array.isArray(result)) return false;
      p.finish(result, id);
      return true;
    },
    pendingCount: () => pending.size,
    close() { for (const [id, p] of pending) p.finish(null, id, new PresentError('the sidecar is closing', 'closing')); },
  };
}

module.exports = { createPresenter, timeLimit, PresentError, ACTIONS };

// The chat view's shared parts: its state, the sidecar calls, the notice
// line and the repeating jobs. The view's parts meet on one context object
// (ctx): each part adds its functions to it and calls the others' through
// lateBound, so the order they are made in does not matter.
import { translateOr as tr } from '../core/i18n.js';
import { powerInterval } from '../core/power.js';
import { SKIN_JOBS } from './logic.js';

// Functions of ctx looked up when called: `const { kick } = lateBound(ctx)`.
export const lateBound = (ctx) => new Proxy({}, { get: (_, name) => (...args) => ctx[name](...args) });

export function newSkinState() {
  return {
    tab: null,
    version: null,
    total: 0,
    vendor: null,
    live: null,
    conversation: null,
    pending: [],
    // The reply being written: { text, at (when the screen last showed it) }.
    streaming: null,
    attachments: [],
    uploads: 0,
    traySig: null,
    hintsSig: null,
    menu: null,
    ask: null,
    sharedSig: '',
    drafts: new Map(),
    open: false,
    logEmpty: true,
    lastDigest: null,
    // The last replies as they came (unmasked), drawn again when the masking changes.
    rawReply: null,
    rawFull: null,
    // Whether the log keeps to its newest message.
    following: true,
  };
}

// What belongs to the tab shown: cleared when the view moves to another tab.
export function resetTabState(st, tab) {
  st.tab = tab;
  st.version = null;
  st.total = 0;
  st.vendor = null;
  st.live = null;
  st.conversation = null;
  st.pending = [];
  st.attachments = [];
  st.traySig = null;
  st.hintsSig = null;
  st.menu = null;
  st.sharedSig = '';
  st.lastDigest = null;
  st.rawReply = null;
  st.rawFull = null;
  st.streaming = null;
  st.logEmpty = true;
  st.following = true;
}

export function createCalls(ctx) {
  const { st, win, opts } = ctx;
  const { kick } = lateBound(ctx);
  async function post(path, bodyObj) {
    try {
      const r = await opts.apiFetch(path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(bodyObj || {}) });
      if (!r) return null;
      try { return await r.json(); } catch { return null; }
    } catch { return null; }
  }
  const tabPath = (tab, what) => `/api/skin/${encodeURIComponent(tab)}/${what}`;
  const later = (ms) => win.setTimeout(() => kick(), ms);
  async function act(name, bodyObj, delay) {
    if (!st.tab) return null;
    const r = await post(tabPath(st.tab, name), bodyObj);
    later(delay);
    return r;
  }
  async function pressKeys(dir, count) {
    const tab = st.tab;
    for (let i = 0; i < count && tab === st.tab; i += 1) {
      await post(tabPath(tab, 'key'), { key: dir });
    }
    kick();
  }
  return { post, tabPath, later, act, pressKeys };
}

export function createNotice(ctx) {
  const { noticeText, noticeBtn, notice } = ctx.dom;
  let noticeAction = null;
  let noticeKind = '';
  function showNotice(kind, text, label, action) {
    noticeKind = kind;
    noticeText.textContent = text;
    noticeBtn.textContent = label || tr('agentskin.dismiss', 'Dismiss');
    noticeAction = action || null;
    notice.hidden = false;
  }
  function hideNotice(kind) {
    if (kind && noticeKind !== kind) return;
    notice.hidden = true;
    noticeKind = '';
    noticeAction = null;
  }
  noticeBtn.addEventListener('click', () => { const a = noticeAction; hideNotice(); if (a) a(); });
  return { showNotice, hideNotice };
}

export function createJobs(ctx) {
  const { kick, refocus } = lateBound(ctx);
  let jobs = null;
  const job = (fn, { ms, ...rest }) => powerInterval(fn, ms, rest);
  function startJobs() {
    if (jobs) { jobs.refresh.stop(); jobs.refresh = job(kick, SKIN_JOBS.refresh); return; }
    jobs = {
      refresh: job(kick, SKIN_JOBS.refresh),
      focus: job(refocus, SKIN_JOBS.focus),
      side: job(() => ctx.sidebar.refresh(), SKIN_JOBS.side),
    };
  }
  function stopJobs() {
    if (!jobs) return;
    for (const j of Object.values(jobs)) j.stop();
    jobs = null;
  }
  return { startJobs, stopJobs };
}

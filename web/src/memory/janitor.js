// The memory janitor: releases what the page leaks in its idle time. It
// records every object URL, every canvas that got a WebGL context and every
// fetch, and a sweep revokes old object URLs nothing shows any more, loses
// the contexts of canvases that left the page, drops store entries whose
// element is gone, pauses and parks hidden videos, aborts requests that
// hang for half an hour, and runs the tasks features registered. Things are
// released only when seen unused on two sweeps in a row.
//
// Built as a factory over its environment (`win`, `doc`, a clock, the idle
// callback) so the sweeps can be tested without a browser.

import { wrapWindowFunction } from '../core/globals.js';

export const URL_MAX_AGE_MS = 600000;
export const URL_MAX_AGE_AGGRESSIVE_MS = 300000;
export const FETCH_MAX_AGE_MS = 1800000;
export const IDLE_SWEEP_MS = 180000;
export const AWAY_SWEEP_MS = 300000;
export const IDLE_TIMEOUT_MS = 5000;
export const NO_IDLE_DELAY_MS = 200;
// Requests that are meant to stay open (event streams, watches, long polls).
export const STREAMING_URL = /events|stream|sse|watch|wait|longpoll/i;
const REF_ATTRS = ['src', 'href', 'poster', 'data-src', 'data-parked-src'];

function emptyReleased() {
  return { urls: 0, contexts: 0, storeEntries: 0, mediaPaused: 0, mediaParked: 0, fetches: 0, tasks: 0 };
}

function isElement(x) {
  return !!x && typeof x === 'object' && x.nodeType === 1;
}

// The default element of a store entry: the value when it is an element,
// else its `el` or `element`, else the key when that is an element.
export function defaultElementOf(key, value) {
  if (isElement(value)) return value;
  if (value && typeof value === 'object') {
    if (isElement(value.el)) return value.el;
    if (isElement(value.element)) return value.element;
  }
  return isElement(key) ? key : null;
}

function cssQuote(text) {
  return String(text).replace(/["\\]/g, (c) => `\\${c}`);
}

// Whether the document still uses `url` (a failing check counts as used).
export function documentReferences(doc, url) {
  try {
    const q = cssQuote(url);
    if (doc.querySelector(REF_ATTRS.map((a) => `[${a}="${q}"]`).join(','))) return true;
    for (const m of doc.querySelectorAll('video, audio, img')) if (m.currentSrc === url) return true;
    return !!doc.querySelector(`[style*="${q}"]`);
  } catch {
    return true;
  }
}

function urlFromInput(input) {
  if (typeof input === 'string') return input;
  if (input && typeof input.url === 'string') return input.url;
  return String(input || '');
}

function safely(fn) {
  try { fn(); } catch { /* this step is skipped */ }
}

// Hidden videos: paused, and after two hidden sweeps (one when aggressive)
// parked: their source moves to data-parked-src until they scroll into
// view again (or restore() is called).
function createVideoParking(win, doc) {
  let parkObserver = null;
  function restoreVideo(v) {
    const src = v.getAttribute('data-parked-src');
    if (!src) return;
    v.removeAttribute('data-parked-src');
    v.setAttribute('src', src);
    v.preload = 'metadata';
    try { v.load(); } catch { /* best effort */ }
    if (parkObserver) parkObserver.unobserve(v);
  }
  function observer() {
    if (parkObserver || typeof win.IntersectionObserver !== 'function') return parkObserver;
    parkObserver = new win.IntersectionObserver((entries) => {
      for (const e of entries) if (e.isIntersecting) restoreVideo(e.target);
    });
    return parkObserver;
  }
  function sweep(report, aggressive) {
    for (const v of doc.querySelectorAll('video')) {
      if (v.srcObject || v.hasAttribute('data-mem-keep')) continue;
      if (v.getClientRects().length) { v.removeAttribute('data-mem-hidden'); continue; }
      if (!v.paused) { v.pause(); report.mediaPaused += 1; }
      const count = (Number(v.getAttribute('data-mem-hidden')) || 0) + 1;
      v.setAttribute('data-mem-hidden', String(count));
      const src = v.getAttribute('src');
      if (src && (count >= 2 || aggressive) && !v.hasAttribute('data-parked-src')) {
        v.setAttribute('data-parked-src', src);
        v.removeAttribute('src');
        try { v.load(); } catch { /* best effort */ }
        const obs = observer();
        if (obs) obs.observe(v);
        report.mediaParked += 1;
      }
    }
  }
  function restore(root) {
    for (const v of root.querySelectorAll('video[data-parked-src]')) restoreVideo(v);
  }
  return { sweep, restore };
}

// Entries of a registered store whose element left the page, deleted when
// seen so on two sweeps in a row.
function sweepStore(entry, report, watchFinal) {
  const seenNow = new Set();
  const isMap = typeof entry.store.entries === 'function' && typeof entry.store.get === 'function';
  const pairs = isMap ? [...entry.store.entries()] : [...entry.store].map((v) => [v, v]);
  for (const [key, value] of pairs) {
    let el = null;
    try { el = entry.el(key, value); } catch { el = null; }
    if (!isElement(el) || el.isConnected) continue;
    if (entry.seen.has(key)) {
      entry.store.delete(key);
      watchFinal(el);
      report.storeEntries += 1;
    } else {
      seenNow.add(key);
    }
  }
  entry.seen = seenNow;
}

export function createJanitor(env = {}) {
  const win = env.win || globalThis;
  const doc = env.doc || win.document;
  const now = env.now || (() => Date.now());
  const references = env.references || ((url) => documentReferences(doc, url));
  const heap = env.heap || (() => (win.performance && win.performance.memory ? win.performance.memory.usedJSHeapSize : null));
  const setT = env.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearT = env.clearTimeout || ((id) => clearTimeout(id));
  const WeakRefC = win.WeakRef || null;
  const Finalization = win.FinalizationRegistry || null;

  const urls = new Map();
  const kept = new Set();
  const canvases = new Set();
  const contextOf = new WeakMap();
  const detachedOnce = new WeakSet();
  const fetches = new Map();
  let fetchSeq = 0;
  const videos = createVideoParking(win, doc);
  const stores = [];
  const tasks = new Map();
  const stats = {
    runs: 0, lastRunAt: null, lastMs: 0, lastReason: null, released: emptyReleased(),
    freedBytes: 0, lastFreedBytes: 0, finalized: 0, last: null,
  };
  const registry = Finalization ? new Finalization(() => { stats.finalized += 1; }) : null;
  const watchFinal = (obj) => { try { if (registry) registry.register(obj, 0); } catch { /* not an object */ } };

  // Tables the patches fill.
  function recordUrl(url, blob) {
    urls.set(url, { at: now(), size: (blob && Number(blob.size)) || 0, unref: 0 });
  }
  function forgetUrl(url) {
    urls.delete(url);
    kept.delete(url);
  }
  function recordContext(canvas, type, ctx) {
    if (!ctx || !/webgl/i.test(String(type)) || contextOf.has(canvas)) return;
    contextOf.set(canvas, ctx);
    canvases.add(WeakRefC ? new WeakRef(canvas) : { deref: () => canvas });
    watchFinal(canvas);
  }
  // The fetch init to use for a request, tracking it unless it brings its
  // own signal or is a stream; `done` takes it off the table.
  function trackFetch(input, init) {
    const url = urlFromInput(input);
    // A request object always carries a signal, possibly the caller's own.
    const ownSignal = !!(init && init.signal) || !!(input && typeof input === 'object' && input.signal);
    if (ownSignal || STREAMING_URL.test(url) || typeof win.AbortController !== 'function') return { init, done: () => {} };
    fetchSeq += 1;
    const id = fetchSeq;
    const ctrl = new win.AbortController();
    fetches.set(id, { at: now(), url, ctrl });
    return { init: { ...(init || {}), signal: ctrl.signal }, done: () => { fetches.delete(id); } };
  }

  function sweepUrls(report, aggressive, t) {
    const maxAge = aggressive ? URL_MAX_AGE_AGGRESSIVE_MS : URL_MAX_AGE_MS;
    for (const [url, rec] of urls) {
      if (kept.has(url) || t - rec.at < maxAge) continue;
      if (references(url)) { rec.unref = 0; continue; }
      rec.unref += 1;
      if (rec.unref < 2) continue;
      try { original.revoke.call(win.URL, url); } catch { /* already gone */ }
      urls.delete(url);
      report.urls += 1;
      report.bytes += rec.size;
    }
  }

  function sweepCanvases(report) {
    for (const ref of [...canvases]) {
      const canvas = ref.deref();
      if (!canvas) { canvases.delete(ref); continue; }
      if (canvas.isConnected) { detachedOnce.delete(canvas); continue; }
      if (!detachedOnce.has(canvas)) { detachedOnce.add(canvas); continue; }
      const ctx = contextOf.get(canvas);
      try {
        const lost = typeof ctx.isContextLost === 'function' && ctx.isContextLost();
        const ext = !lost && ctx.getExtension('WEBGL_lose_context');
        if (ext) ext.loseContext();
      } catch { /* the context is gone anyway */ }
      report.contexts += 1;
      report.bytes += (Number(canvas.width) || 0) * (Number(canvas.height) || 0) * 4 * 2;
      canvases.delete(ref);
      contextOf.delete(canvas);
      detachedOnce.delete(canvas);
    }
  }

  function sweepFetches(report, t) {
    for (const [id, f] of fetches) {
      if (t - f.at < FETCH_MAX_AGE_MS) continue;
      try { f.ctrl.abort(); } catch { /* settled */ }
      fetches.delete(id);
      report.fetches += 1;
    }
  }

  function runTasks(report, aggressive, t) {
    for (const [name, fn] of tasks) {
      try {
        const r = fn({ aggressive, now: t });
        if (r && (r.count || r.bytes)) {
          report.tasks[name] = Number(r.count) || 0;
          report.bytes += Number(r.bytes) || 0;
        }
      } catch { /* this task is skipped */ }
    }
  }

  function run({ reason = 'idle', aggressive = false } = {}) {
    const t0 = now();
    const heapBefore = safeHeap();
    const report = { reason, aggressive, ...emptyReleased(), tasks: {}, bytes: 0, ms: 0 };
    safely(() => sweepUrls(report, aggressive, t0));
    safely(() => sweepCanvases(report));
    for (const entry of stores) safely(() => sweepStore(entry, report, watchFinal));
    safely(() => videos.sweep(report, aggressive));
    safely(() => sweepFetches(report, t0));
    runTasks(report, aggressive, t0);
    const heapAfter = safeHeap();
    if (heapBefore !== null && heapAfter !== null && heapAfter < heapBefore) {
      report.bytes = Math.max(report.bytes, heapBefore - heapAfter);
    }
    report.ms = Math.round(now() - t0);
    stats.runs += 1;
    stats.lastRunAt = now();
    stats.lastMs = report.ms;
    stats.lastReason = reason;
    for (const k of ['urls', 'contexts', 'storeEntries', 'mediaPaused', 'mediaParked', 'fetches']) stats.released[k] += report[k];
    stats.released.tasks += Object.values(report.tasks).reduce((a, n) => a + n, 0);
    stats.freedBytes += report.bytes;
    stats.lastFreedBytes = report.bytes;
    stats.last = report;
    safely(() => win.dispatchEvent(new win.CustomEvent('quenk:memory-janitor', { detail: report })));
    return report;
  }

  function safeHeap() {
    try { const h = heap(); return Number.isFinite(h) ? h : null; } catch { return null; }
  }

  // Scheduling: every trigger runs the sweep in an idle callback.
  function inIdle(fn) {
    if (typeof win.requestIdleCallback === 'function') win.requestIdleCallback(() => fn(), { timeout: IDLE_TIMEOUT_MS });
    else setT(fn, NO_IDLE_DELAY_MS);
  }
  let soonTimer = null;
  function runSoon(reason = 'close', delayMs = 2500) {
    if (soonTimer !== null) clearT(soonTimer);
    soonTimer = setT(() => { soonTimer = null; inIdle(() => run({ reason })); }, delayMs);
  }

  function liveCanvasCount() {
    let n = 0;
    for (const ref of canvases) if (ref.deref()) n += 1;
    return n;
  }

  const api = {
    run,
    stats: () => ({
      ...stats,
      released: { ...stats.released },
      tracked: { objectUrls: urls.size, webglCanvases: liveCanvasCount(), pendingFetches: fetches.size, stores: stores.length, tasks: tasks.size },
    }),
    runSoon,
    registerStore(name, store, elementOf) {
      if (!store || typeof store.delete !== 'function') return;
      stores.push({ name: String(name), store, el: typeof elementOf === 'function' ? elementOf : defaultElementOf, seen: new Set() });
    },
    registerTask(name, fn) { if (typeof fn === 'function') tasks.set(String(name), fn); },
    keepObjectURL(url) { kept.add(String(url)); },
    restoreParkedMedia(root = doc) { videos.restore(root); },
  };

  // The patches of the page's object-URL, canvas and fetch functions.
  const original = { create: null, revoke: null, getContext: null, fetch: null };
  function install() {
    const U = win.URL;
    if (U && typeof U.createObjectURL === 'function') {
      original.create = U.createObjectURL;
      original.revoke = U.revokeObjectURL;
      U.createObjectURL = function createObjectURL(obj) {
        const url = original.create.call(U, obj);
        safely(() => recordUrl(url, obj));
        return url;
      };
      U.revokeObjectURL = function revokeObjectURL(url) {
        safely(() => forgetUrl(url));
        return original.revoke.call(U, url);
      };
    }
    const proto = win.HTMLCanvasElement && win.HTMLCanvasElement.prototype;
    if (proto && typeof proto.getContext === 'function') {
      original.getContext = proto.getContext;
      proto.getContext = function getContext(type, ...rest) {
        const ctx = original.getContext.call(this, type, ...rest);
        safely(() => recordContext(this, type, ctx));
        return ctx;
      };
    }
    wrapWindowFunction('fetch', (orig) => {
      original.fetch = orig;
      return function fetch(input, init) {
        const tracked = trackFetch(input, init);
        const p = orig.call(win, input, tracked.init);
        p.then(tracked.done, tracked.done);
        return p;
      };
    }, win);
    return api;
  }

  return { api, install, inIdle, setT, clearT, win };
}

// The triggers: the plain idle timer, 5 minutes away from the window
// (cancelled when it comes back), and panels closing.
export function startJanitorTriggers({ api, inIdle, setT, clearT, win }) {
  const every = () => { inIdle(() => api.run({ reason: 'idle' })); setT(every, IDLE_SWEEP_MS); };
  setT(every, IDLE_SWEEP_MS);
  let away = null;
  win.addEventListener('blur', () => {
    if (away !== null) clearT(away);
    away = setT(() => { away = null; inIdle(() => api.run({ reason: 'away' })); }, AWAY_SWEEP_MS);
  });
  win.addEventListener('focus', () => { if (away !== null) { clearT(away); away = null; } });
  win.addEventListener('quenk:panel-closed', () => api.runSoon('panel-closed', 2500));
}

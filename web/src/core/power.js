// Power scheduler: every periodic job of the page runs here, at a period that
// follows the power state (active / idle / hidden) and lite mode.
//
//   const job = __quenkPower.interval(fn, 2000, { name: 'agents-busy', lite: 6000 });
//   job.kick(); job.stop();
//
// Periods (`ms`, `lite`, `idle`, `hidden`) are numbers or functions evaluated
// at every scheduling. Defaults: lite = ms, idle = 3 x lite, hidden = paused.
// Built as a factory over clock, timers, window, document and storage so it
// runs under Node with fakes.
import { publishGlobals } from './globals.js';

export const IDLE_AFTER_MS = 60000;
export const IDLE_CHECK_MS = 60050;
export const RESUME_STAGGER_MS = 40;
export const LITE_KEY = 'quenk-lite';

const INPUT_EVENTS = ['pointerdown', 'keydown', 'wheel'];

function evalPeriod(v) {
  const x = typeof v === 'function' ? v() : v;
  return x;
}

function num(v) {
  const x = Number(v);
  return Number.isFinite(x) ? x : 0;
}

export function createPower(env = {}) {
  const now = env.now || (() => Date.now());
  const setT = env.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearT = env.clearTimeout || ((id) => clearTimeout(id));
  const win = env.window || null;
  const doc = env.document || null;
  const storage = env.storage || null;
  const root = env.root || (doc && doc.documentElement) || null;
  const log = env.log || ((...a) => console.error(...a));

  const jobs = [];
  const listeners = new Set();
  let lastInput = now();
  let focused = doc && typeof doc.hasFocus === 'function' ? !!doc.hasFocus() : true;
  let lite = false;
  let state = 'active';
  let lastKey = null;
  let idleTimer = null;

  try { lite = !!storage && storage.getItem(LITE_KEY) === '1'; } catch { lite = false; }
  if (root && root.classList) root.classList.toggle('quenk-lite', lite);

  function isHiddenDoc() {
    return !!doc && doc.visibilityState === 'hidden';
  }

  function computeState() {
    if (isHiddenDoc()) return 'hidden';
    if (!focused && now() - lastInput >= IDLE_AFTER_MS) return 'idle';
    return 'active';
  }

  function basePeriod(job) {
    return num(evalPeriod(lite ? job.lite : job.ms));
  }

  // The period in force for a job in the given state; null = paused.
  function periodFor(job, st) {
    if (st === 'hidden') {
      const h = evalPeriod(job.hidden);
      if (!h) return null;
      return num(h);
    }
    const base = basePeriod(job);
    if (st === 'idle') return Math.max(base, num(evalPeriod(job.idle)));
    return base;
  }

  function schedule(job, minWait = 0) {
    if (job.timer !== null) { clearT(job.timer); job.timer = null; }
    if (job.stopped) return;
    const period = periodFor(job, state);
    job.delay = period;
    if (period === null) return;
    const from = job.lastRun !== null ? job.lastRun : job.created;
    const wait = Math.max(minWait, from + period - now(), 0);
    job.timer = setT(() => run(job), wait);
  }

  function run(job) {
    job.timer = null;
    if (job.stopped) return;
    job.lastRun = now();
    job.runs += 1;
    try {
      const r = job.fn();
      if (r && typeof r.then === 'function') r.then(undefined, () => {});
    } catch (err) {
      log(`[power] ${job.name}:`, err);
    }
    schedule(job);
  }

  function evaluate() {
    const st = computeState();
    const key = `${st}|${lite}`;
    if (key === lastKey) return;
    const wasHidden = lastKey !== null && lastKey.startsWith('hidden|');
    lastKey = key;
    state = st;
    const stagger = wasHidden && st !== 'hidden';
    let n = 0;
    for (const job of jobs.slice()) {
      if (job.stopped) continue;
      schedule(job, stagger ? RESUME_STAGGER_MS * n : 0);
      n += 1;
    }
    for (const cb of Array.from(listeners)) {
      try { cb(st, lite); } catch { /* a listener's fault is its own */ }
    }
    if (root && root.dataset) root.dataset.power = st;
  }

  // While the window has no focus, the switch to idle must be noticed even
  // without further events: re-check just after the idle threshold, counted
  // from the last input (input in an unfocused window re-arms it).
  function armIdleCheck() {
    if (idleTimer !== null) clearT(idleTimer);
    idleTimer = null;
    if (focused) return;
    const wait = Math.max(0, lastInput + IDLE_CHECK_MS - now());
    idleTimer = setT(() => { idleTimer = null; evaluate(); }, wait);
  }

  function onInput() {
    lastInput = now();
    if (state === 'idle') evaluate();
    if (!focused) armIdleCheck();
  }

  function onFocus() {
    focused = true;
    lastInput = now();
    if (idleTimer !== null) { clearT(idleTimer); idleTimer = null; }
    evaluate();
  }

  function onBlur() {
    focused = false;
    evaluate();
    if (idleTimer !== null) clearT(idleTimer);
    idleTimer = setT(() => { idleTimer = null; evaluate(); }, IDLE_CHECK_MS);
  }

  if (win && win.addEventListener) {
    for (const ev of INPUT_EVENTS) win.addEventListener(ev, onInput, { capture: true, passive: true });
    win.addEventListener('focus', onFocus);
    win.addEventListener('blur', onBlur);
  }
  if (doc && doc.addEventListener) doc.addEventListener('visibilitychange', evaluate);

  const mq = env.reducedMotion || null;
  if (mq && root && root.classList) {
    const apply = () => root.classList.toggle('quenk-reduced-motion', !!mq.matches);
    apply();
    if (mq.addEventListener) mq.addEventListener('change', apply);
  }

  function interval(fn, ms, options = {}) {
    const opts = options || {};
    const job = {
      fn,
      ms,
      name: opts.name || (fn && fn.name) || 'job',
      lite: opts.lite !== undefined ? opts.lite : ms,
      idle: null,
      hidden: opts.hidden !== undefined ? opts.hidden : null,
      created: now(),
      lastRun: null,
      runs: 0,
      timer: null,
      delay: null,
      stopped: false,
    };
    job.idle = opts.idle !== undefined ? opts.idle : () => 3 * num(evalPeriod(job.lite));
    if (opts.immediate) job.created = now() - basePeriod(job);
    jobs.push(job);
    schedule(job);
    return {
      stop() {
        if (job.stopped) return;
        job.stopped = true;
        if (job.timer !== null) { clearT(job.timer); job.timer = null; }
        job.delay = null;
        const i = jobs.indexOf(job);
        if (i >= 0) jobs.splice(i, 1);
      },
      kick() {
        if (job.stopped) return;
        if (job.timer !== null) { clearT(job.timer); job.timer = null; }
        run(job);
      },
    };
  }

  function setLite(on) {
    const v = !!on;
    if (v === lite) return;
    lite = v;
    if (root && root.classList) root.classList.toggle('quenk-lite', v);
    try { if (storage) storage.setItem(LITE_KEY, v ? '1' : '0'); } catch { /* storage may be unavailable */ }
    evaluate();
  }

  function onChange(cb) {
    listeners.add(cb);
    return () => listeners.delete(cb);
  }

  function info() {
    return {
      state,
      lite,
      idleAfterMs: IDLE_AFTER_MS,
      jobs: jobs.map((j) => {
        const h = evalPeriod(j.hidden);
        return {
          name: j.name,
          ms: num(evalPeriod(j.ms)),
          lite: num(evalPeriod(j.lite)),
          idle: num(evalPeriod(j.idle)),
          hidden: h ? num(h) : null,
          delay: j.delay,
          runs: j.runs,
          paused: j.delay === null,
        };
      }),
    };
  }

  evaluate();

  return {
    interval,
    state: () => state,
    isLite: () => lite,
    setLite,
    onChange,
    info,
  };
}

function safeStorage() {
  try { return window.localStorage; } catch { return null; }
}

let pagePower = null;

// Installs the page's scheduler once and publishes it as __quenkPower.
export function installPagePower() {
  if (pagePower) return pagePower;
  let reducedMotion = null;
  try { reducedMotion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null; } catch { reducedMotion = null; }
  const power = createPower({
    window,
    document,
    storage: safeStorage(),
    root: document.documentElement,
    reducedMotion,
  });
  pagePower = power;
  publishGlobals({ __quenkPower: power });
  return power;
}

// The scheduler, or null before it is installed.
export function getPower() {
  return pagePower;
}

// Registers a job with the scheduler; without one (never in the shipped
// page) falls back to a plain interval at the active period.
export function powerInterval(fn, ms, options = {}) {
  const p = getPower();
  if (p) return p.interval(fn, ms, options);
  const period = () => num(evalPeriod(ms)) || 1000;
  const id = setInterval(() => { try { fn(); } catch (e) { console.error(`[power] ${options.name || 'job'}:`, e); } }, period());
  return { stop: () => clearInterval(id), kick: () => { try { fn(); } catch { /* logged by the job */ } } };
}

'use strict';
// Engines: long-lived helper processes the sidecar starts on first use
// (the 3D engine) and may stop again, since they start anew when needed.
// Features add theirs to the registry the composition root makes; the
// memory service measures them, tells who watches them (the pages report
// their open panels), stops them on the user's request and stops the ones
// nobody uses nor watches under the idle policy.
//
// An engine: { key (short id), label, panel (the page's panel name that
// shows it, or null), running(), pids() (its own processes; what they
// start is counted with them), busy(), lastActivityAt() (ms or null),
// stop(), stopIfIdle(ms)? (stops it when it was not used for ms; true when
// it did, letting the engine look at its own state once more) }.

const proc = require('./proc');

const IDLE_REASON = 'idle · no viewer';
const USER_REASON = 'stopped by user';
// Panel names remembered (the pages name a few).
const MAX_PANELS = 64;

function createEngineRegistry() {
  const engines = new Map();
  return {
    // Adds an engine; gives the function that takes it out again.
    add(engine) {
      const key = String(engine && engine.key || '');
      if (!/^[a-z0-9][a-z0-9-]{0,31}$/.test(key)) throw new Error(`bad engine key: ${key}`);
      if (engines.has(key)) throw new Error(`engine ${key} is there already`);
      for (const fn of ['running', 'pids', 'busy', 'lastActivityAt', 'stop']) {
        if (typeof engine[fn] !== 'function') throw new Error(`engine ${key} has no ${fn}()`);
      }
      engines.set(key, engine);
      return () => { if (engines.get(key) === engine) engines.delete(key); };
    },
    get: (key) => engines.get(key) || null,
    all: () => [...engines.values()],
  };
}

const itemKey = (engine) => `engine:${engine.key}`;

function safe(fn, fallback) {
  try { return fn(); } catch { return fallback; }
}

// The engines' side of the memory service. `clients()` gives the pages
// that reported lately ({ panels }), `record(label, reason)` notes a stop.
function createEngineTracker({ registry, clock, clients, record, log = () => {} }) {
  // Panel name -> the last time a page reported it open: watching counts
  // as use, so an engine watched for hours is not stopped the moment its
  // panel closes.
  const panelSeenAt = new Map();
  let checking = null;

  const running = () => (registry ? registry.all().filter((e) => safe(() => e.running(), false)) : []);

  function viewersOf(engine) {
    if (!engine.panel) return 0;
    let n = 0;
    for (const c of clients()) if (c.panels.includes(engine.panel)) n += 1;
    return n;
  }

  function notePanels(panels) {
    const now = clock();
    for (const p of panels) if (panelSeenAt.has(p) || panelSeenAt.size < MAX_PANELS) panelSeenAt.set(p, now);
  }

  // Items of the running engines, measured; their processes join `taken`.
  async function measureItems(table, kids, taken, measure) {
    const items = [];
    for (const e of running()) {
      const pids = new Set();
      for (const root of safe(() => e.pids(), [])) {
        if (!table.has(root)) continue;
        for (const p of proc.descendants(kids, root, taken)) pids.add(p);
      }
      for (const p of pids) taken.add(p);
      const m = await measure([...pids]);
      items.push({ key: itemKey(e), kind: 'engine', id: e.key, label: String(e.label || e.key), ...m });
    }
    return items;
  }

  // What changes between samples: busy, viewers, last use; engines
  // stopped since the sample leave the list.
  function live(item) {
    const e = registry && registry.get(item.id);
    if (!e || !safe(() => e.running(), false)) return null;
    return { ...item, busy: Boolean(safe(() => e.busy(), false)), viewers: viewersOf(e), lastUsedAt: safe(() => e.lastActivityAt(), null) || null };
  }

  function list() {
    return running().map((e) => ({
      key: itemKey(e), busy: Boolean(safe(() => e.busy(), false)), viewers: viewersOf(e), lastActivityAt: safe(() => e.lastActivityAt(), null) || null,
    }));
  }

  async function stop(key) {
    const e = registry && registry.get(key);
    if (!e || !safe(() => e.running(), false)) return { ok: false, status: 404, error: 'no such item' };
    if (safe(() => e.busy(), false)) return { ok: false, status: 409, error: 'the engine is working; try again when it is done' };
    await e.stop();
    record(String(e.label || e.key), USER_REASON);
    return { ok: true };
  }

  // Stops every running engine that is not busy, has no viewer and was
  // neither used nor watched for the set minutes. One pass at a time.
  async function stopIdle(settings) {
    if (!settings.idleEngines) return [];
    if (checking) return checking;
    checking = (async () => {
      const limit = settings.idleEngineMin * 60000;
      const stopped = [];
      for (const e of running()) {
        if (safe(() => e.busy(), true) || viewersOf(e) > 0) continue;
        const since = Math.max(Number(safe(() => e.lastActivityAt(), 0)) || 0, (e.panel && panelSeenAt.get(e.panel)) || 0);
        if (clock() - since < limit) continue;
        let done = false;
        try {
          done = typeof e.stopIfIdle === 'function' ? await e.stopIfIdle(limit) : (await e.stop(), true);
        } catch (err) {
          log(`could not stop the idle ${e.label}: ${err.message}`);
        }
        if (done) { record(String(e.label || e.key), IDLE_REASON); stopped.push(e.key); }
      }
      return stopped;
    })().finally(() => { checking = null; });
    return checking;
  }

  return { measureItems, live, list, stop, stopIdle, notePanels, viewersOf };
}

module.exports = { createEngineRegistry, createEngineTracker, IDLE_REASON, USER_REASON };

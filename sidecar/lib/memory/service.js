'use strict';
// What the whole product uses: the window (the desktop process that started
// the sidecar and its web processes), the sidecar itself and every tab's
// processes and the engines (./engines.js), measured from /proc at most
// once per sample interval. Keeps a two-hour history, the pages' own
// reports, the thresholds and idle policy (a file under ~/.quenk), stops
// tabs and engines on the user's request, and on its sampling timer stops
// the engines the idle policy lets go.

const fs = require('node:fs');
const v8 = require('node:v8');
const vm = require('node:vm');
const proc = require('./proc');
const { createEngineTracker } = require('./engines');
const { writeFileAtomic } = require('../atomic-file');

const SAMPLE_MS = 30000;
// A "fresh" request reuses a sample this young.
const FRESH_MIN_MS = 1000;
const HISTORY_MS = 2 * 3600 * 1000;
const CLIENT_TTL_MS = 10 * 60 * 1000;
const STOP_GRACE_MS = 3000;
const MIB = 1024 * 1024;
const MAX_STOPS = 20;

const DEFAULT_SETTINGS = Object.freeze({
  warnMB: 4096, critMB: 8192, idleEngines: true, idleEngineMin: 30, hiddenTabReleaseMin: 30, toasts: true,
});

// The six settings from a stored or posted object, each kept in its range;
// a missing or wrong field keeps `base`'s value.
function cleanSettings(input, base = DEFAULT_SETTINGS) {
  const src = input && typeof input === 'object' ? input : {};
  const num = (v, lo, hi, fallback) => {
    const n = Number(v);
    return v !== null && v !== '' && Number.isFinite(n) ? Math.min(hi, Math.max(lo, Math.round(n))) : fallback;
  };
  const out = {
    warnMB: num(src.warnMB, 512, 256 * 1024, base.warnMB),
    critMB: num(src.critMB, 1024, 512 * 1024, base.critMB),
    idleEngines: typeof src.idleEngines === 'boolean' ? src.idleEngines : base.idleEngines,
    idleEngineMin: num(src.idleEngineMin, 1, 1440, base.idleEngineMin),
    hiddenTabReleaseMin: num(src.hiddenTabReleaseMin, 0, 1440, base.hiddenTabReleaseMin),
    toasts: typeof src.toasts === 'boolean' ? src.toasts : base.toasts,
  };
  if (out.critMB < out.warnMB) out.critMB = out.warnMB;
  return out;
}

function levelOf(total, settings) {
  const mb = total / MIB;
  if (mb >= settings.critMB) return 'critical';
  if (mb >= settings.warnMB) return 'warn';
  return 'ok';
}

// The trend of the history points ({ t, total }).
function trendOf(points) {
  if (!points.length) return { spanMin: 0, change30mMB: 0, minMB: 0, maxMB: 0 };
  const last = points[points.length - 1];
  const cut = last.t - 30 * 60 * 1000;
  const base = points.find((p) => p.t >= cut) || points[0];
  const mbs = points.map((p) => p.total / MIB);
  return {
    spanMin: Math.round((last.t - points[0].t) / 60000),
    change30mMB: Math.round((last.total - base.total) / MIB),
    minMB: Math.round(Math.min(...mbs)),
    maxMB: Math.round(Math.max(...mbs)),
  };
}

// Sums the memory of `pids` into { bytes, estimated, cmds, procs }.
async function measure(pids, cache) {
  let bytes = 0;
  let estimated = false;
  const cmds = [];
  await proc.eachLimited(pids, proc.IN_FLIGHT, async (pid) => {
    const m = await proc.processMemory(pid);
    if (!m) return;
    bytes += m.bytes;
    estimated = estimated || m.estimated;
    const cmd = cache.get(pid) || await proc.commandLine(pid);
    if (cmd) { cache.set(pid, cmd); cmds.push(cmd); }
  });
  return { bytes, estimated, cmds: cmds.slice(0, 8), procs: pids.length };
}

// Node keeps its collector to itself unless started with --expose-gc: it is
// taken once through V8's flags (null where even that fails).
let collector;
function garbageCollector() {
  if (collector !== undefined) return collector;
  collector = typeof global.gc === 'function' ? global.gc : null;
  if (!collector) {
    try {
      v8.setFlagsFromString('--expose-gc');
      collector = vm.runInNewContext('gc');
    } catch { collector = null; }
  }
  return collector;
}

// A full collection, run by V8 in steps between the loop's tasks rather
// than in one pause.
async function collectGarbage() {
  const gc = garbageCollector();
  if (typeof gc !== 'function') return false;
  try { await Promise.resolve(gc({ type: 'major', execution: 'async' })); } catch { gc(); }
  return true;
}

const heapBytes = () => {
  const m = process.memoryUsage();
  return m.heapUsed + m.external;
};

function readSettingsFile(file) {
  try { return cleanSettings(JSON.parse(fs.readFileSync(file, 'utf8'))); } catch { return { ...DEFAULT_SETTINGS }; }
}

// engines: the engine registry (./engines.js), or null.
function createMemoryService({
  sessions, engines = null, serverPid = process.pid, parentPid = 0, settingsFile = null, clock = Date.now, log = () => {},
} = {}) {
  let settings = settingsFile ? readSettingsFile(settingsFile) : { ...DEFAULT_SETTINGS };
  let last = null;
  let inFlight = null;
  let timer = null;
  const history = [];
  const clients = new Map();
  const stops = [];
  const cmdCache = new Map();
  let freedTotal = 0;
  let freedAt = 0;

  function recordStop(label, reason) {
    stops.unshift({ label, t: clock(), reason });
    stops.length = Math.min(stops.length, MAX_STOPS);
    last = null;
  }
  // The pages that reported within the last minutes.
  function liveClients() {
    for (const [id, c] of clients) if (clock() - c.at > CLIENT_TTL_MS) clients.delete(id);
    return [...clients.values()];
  }
  const engineSide = createEngineTracker({ registry: engines, clock, clients: liveClients, record: recordStop, log });

  async function tabItems(table, kids) {
    const items = [];
    const taken = new Set();
    for (const s of sessions ? sessions.sessions.values() : []) {
      if (s.probe || !s.pid) continue;
      const pids = proc.sessionTree(table, kids, s.pid);
      for (const p of pids) taken.add(p);
      const m = await measure(pids, cmdCache);
      const agent = s.agent && s.alive ? s.agent.id : null;
      items.push({
        key: `tab:${s.id}`, kind: 'tab', id: s.id, label: s.title || s.id, ...m,
        alive: !!s.alive, active: false, agent, lastOutputAt: s.lastOutputAt || null,
      });
    }
    return { items, taken };
  }

  async function sample() {
    const started = clock();
    const t0 = process.hrtime.bigint();
    const table = await proc.readProcTable();
    const kids = proc.childrenIndex(table);
    const tabs = await tabItems(table, kids);
    const engineItems = await engineSide.measureItems(table, kids, tabs.taken, (pids) => measure(pids, cmdCache));
    const serverPids = proc.descendants(kids, serverPid, tabs.taken);
    const server = await measure(serverPids, cmdCache);
    const categories = [];
    if (parentPid && table.has(parentPid)) {
      const windowPids = proc.descendants(kids, parentPid, new Set([serverPid, ...tabs.taken]));
      const win = await measure(windowPids, cmdCache);
      categories.push({ key: 'window', label: 'Window', bytes: win.bytes, items: [{ key: 'window', kind: 'window', id: String(parentPid), label: 'Window', ...win }] });
    }
    categories.push({ key: 'server', label: 'Sidecar', bytes: server.bytes, items: [{ key: 'server', kind: 'server', id: String(serverPid), label: 'Sidecar', ...server }] });
    const tabBytes = tabs.items.reduce((a, i) => a + i.bytes, 0);
    tabs.items.sort((a, b) => b.bytes - a.bytes);
    categories.push({ key: 'tabs', label: 'Tabs', bytes: tabBytes, items: tabs.items });
    if (engineItems.length) {
      engineItems.sort((a, b) => b.bytes - a.bytes);
      categories.push({ key: 'engines', label: 'Engines', bytes: engineItems.reduce((a, i) => a + i.bytes, 0), items: engineItems });
    }
    const total = categories.reduce((a, c) => a + c.bytes, 0);
    const all = categories.flatMap((c) => c.items).sort((a, b) => b.bytes - a.bytes);
    const point = { t: started, total };
    history.push(point);
    while (history.length && history[0].t < started - HISTORY_MS) history.shift();
    const mem = process.memoryUsage();
    last = {
      ok: true,
      at: started,
      total,
      categories,
      top: all.slice(0, 5).map((i) => ({ label: i.label, bytes: i.bytes })),
      server: { heapUsed: mem.heapUsed, activeHandles: activeHandleCount() },
      cost: { ms: Math.round(Number(process.hrtime.bigint() - t0) / 1e6) },
    };
    return last;
  }

  // The newest sample, taking a new one when the last is older than the
  // interval (or than a second for `fresh`); callers meanwhile share it.
  function current(fresh = false) {
    const age = last ? clock() - last.at : Infinity;
    if (age < (fresh ? FRESH_MIN_MS : SAMPLE_MS)) return Promise.resolve(last);
    if (!inFlight) inFlight = sample().finally(() => { inFlight = null; });
    return inFlight;
  }

  async function snapshot(fresh = false) {
    const s = await current(fresh);
    const pages = liveClients();
    let pageFreed = 0;
    for (const c of pages) pageFreed += Number(c.janitor && c.janitor.freedBytes) || 0;
    // A tab is active when a page that reported lately shows it.
    const activeIds = new Set();
    for (const c of pages) if (c.activeTab) activeIds.add(c.activeTab);
    const categories = [];
    for (const c of s.categories) {
      if (c.key !== 'engines') {
        categories.push({ ...c, items: c.items.map((i) => (i.kind === 'tab' ? { ...i, active: activeIds.has(i.id) } : i)) });
        continue;
      }
      // Engines stopped since the sample are gone.
      const items = c.items.map(engineSide.live).filter(Boolean);
      if (items.length) categories.push({ ...c, items, bytes: items.reduce((a, i) => a + i.bytes, 0) });
    }
    const total = categories.reduce((a, c) => a + c.bytes, 0);
    return {
      ...s,
      total,
      categories,
      engines: engineSide.list(),
      level: levelOf(total, settings),
      settings: { ...settings },
      janitor: { totalFreedBytes: freedTotal + pageFreed, lastRunAt: freedAt || null },
      trend: trendOf(history),
      stops: stops.slice(),
    };
  }

  function noteClient(body) {
    const id = typeof body.clientId === 'string' ? body.clientId.slice(0, 40) : '';
    if (!id) return false;
    if (!clients.has(id) && clients.size >= 64) clients.delete(clients.keys().next().value);
    const panels = Array.isArray(body.panels) ? body.panels.filter((p) => typeof p === 'string').map((p) => p.slice(0, 40)).slice(0, 32) : [];
    engineSide.notePanels(panels);
    clients.set(id, {
      at: clock(),
      panels,
      heap: Number(body.heap) || 0,
      janitor: body.janitor && typeof body.janitor === 'object' ? { freedBytes: Number(body.janitor.freedBytes) || 0 } : null,
      activeTab: typeof body.activeTab === 'string' ? body.activeTab : null,
    });
    return true;
  }

  // Frees what the sidecar can: a full collection of its heap and the
  // cached command lines. The totals before and after are real samples
  // (one is taken first when none is recent), so the page can show them.
  async function free() {
    const before = await current(false);
    const heapBefore = heapBytes();
    const collected = await collectGarbage();
    cmdCache.clear();
    const freed = Math.max(0, heapBefore - heapBytes());
    freedTotal += freed;
    freedAt = clock();
    last = null;
    const after = await current(false);
    return {
      ok: true,
      collected,
      janitor: { freedMB: Math.round(freed / MIB), freedBytes: freed },
      beforeMB: Math.round(before.total / MIB),
      afterMB: Math.round(after.total / MIB),
    };
  }

  // Stops an engine of the registry, or a tab of ours: every process of
  // its session tree as found now gets SIGTERM, the session closes (its own
  // hang-up), and what is still there after the grace period (the same
  // process: same start time) gets SIGKILL. Only ids of our own sessions
  // and engines are accepted.
  async function stop(kind, id) {
    if (kind === 'engine') return engineSide.stop(id);
    if (kind !== 'tab' || !sessions) return { ok: false, status: 404, error: 'no such item' };
    const s = sessions.get(id);
    if (!s || s.probe) return { ok: false, status: 404, error: 'no such item' };
    const table = await proc.readProcTable();
    const pids = s.pid ? proc.sessionTree(table, proc.childrenIndex(table), s.pid) : [];
    const starts = new Map(pids.map((p) => [p, table.get(p).start]));
    for (const p of pids) { try { process.kill(p, 'SIGTERM'); } catch { /* gone */ } }
    sessions.close(s);
    const t = setTimeout(() => { killSurvivors(starts).catch(() => {}); }, STOP_GRACE_MS);
    t.unref();
    recordStop(s.title || s.id, 'stopped by user');
    return { ok: true, pids: pids.length };
  }

  function getSettings() { return { ...settings }; }
  function setSettings(body) {
    settings = cleanSettings(body, settings);
    if (settingsFile) writeFileAtomic(settingsFile, `${JSON.stringify(settings, null, 2)}\n`);
    return { ...settings };
  }

  // The sampling timer's work: a sample when the last is due, then the
  // idle policy (nothing to do while no engine runs).
  async function tick() {
    await current(false).catch(() => {});
    return engineSide.stopIdle(settings);
  }

  function start() {
    if (timer) return;
    timer = setInterval(() => { tick().catch(() => {}); }, SAMPLE_MS);
    timer.unref();
  }
  function close() { clearInterval(timer); timer = null; }

  return {
    snapshot, sample, noteClient, free, stop, getSettings, setSettings, start, close, tick,
    history: () => history.slice(),
  };
}

// Processes whose start time is still the one seen at the stop get SIGKILL.
async function killSurvivors(starts) {
  const table = await proc.readProcTable();
  for (const [pid, start] of starts) {
    const p = table.get(pid);
    if (p && p.start === start) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
  }
}

function activeHandleCount() {
  try { return process.getActiveResourcesInfo().length; } catch { return 0; }
}

module.exports = { createMemoryService, killSurvivors, cleanSettings, levelOf, trendOf, DEFAULT_SETTINGS, SAMPLE_MS, STOP_GRACE_MS };

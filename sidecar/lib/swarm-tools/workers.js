'use strict';
// Workers a team's lead asks for while no window is open to start them:
// the sidecar opens the tab itself, with the title, command line and prompt
// a window would give it (the page's own pure modules make them), types the
// command once the shell is ready, and hands the agent its prompt once with
// the page's own delivery code, reading the session here instead of over a
// socket. A window that connects later lists the tab like any other.

const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { VENDORS } = require('../vendors');

const WEB_SRC = path.join(__dirname, '..', '..', '..', 'web', 'src');
const pageModule = (rel) => import(pathToFileURL(path.join(WEB_SRC, rel)).href);

let loading = null;
function pageModules() {
  if (!loading) {
    loading = Promise.all([
      pageModule('core/launch-rules.js'), pageModule('launch/delivery.js'), pageModule('core/term-text.js'),
      pageModule('team/logic.js'), pageModule('team/prompts.js'), pageModule('rooms/logic.js'),
    ]).then(([rules, delivery, text, team, prompts, rooms]) => ({
      launchCommand: rules.launchCommand,
      agentRunning: rules.agentRunning,
      createDelivery: delivery.createDelivery,
      appendRaw: text.appendRaw,
      teamFrom: team.teamFrom,
      memberTitle: team.memberTitle,
      buildWorkerPrompt: prompts.buildWorkerPrompt,
      DEFAULT_MEMORY_TEXT: rooms.DEFAULT_MEMORY_TEXT,
    }));
  }
  return loading;
}

const ROOM_ID = /^[A-Za-z0-9._-]{1,64}$/;
// The page's tab size for a launched agent.
const COLS = 120;
const ROWS = 32;

// The terminal as the delivery code reads it, for the sessions this
// starter opened: recent raw output kept as the page keeps it, whether
// bracketed paste is on, and the output as it comes.
function sessionIo({ sessions, agents, appendRaw }) {
  const tracked = new Map();
  sessions.on('output', (s, data) => {
    const t = tracked.get(s.id);
    if (!t) return;
    const text = Buffer.isBuffer(data) ? data.toString('utf8') : String(data);
    t.raw = appendRaw(t.raw, text);
    if (text.includes('\x1b[?2004')) {
      const on = text.lastIndexOf('\x1b[?2004h');
      const off = text.lastIndexOf('\x1b[?2004l');
      if (on !== off) t.bracketed = on > off;
    }
    for (const fn of [...t.watchers]) { try { fn(text, false); } catch { /* a watcher's failure is its own */ } }
  });
  sessions.on('closed', (s) => tracked.delete(s.id));
  const live = (id) => {
    const s = sessions.get(id);
    return s && s.alive ? s : null;
  };
  return {
    track: (id) => tracked.set(id, { raw: '', bracketed: false, watchers: new Set() }),
    send: (id, data) => { const s = live(id); if (s) s.write(data); },
    raw: (id) => (tracked.get(id) || { raw: '' }).raw,
    alive: (id) => !!live(id),
    bracketed: (id) => !!(tracked.get(id) || {}).bracketed,
    watch: (id, fn) => {
      const t = tracked.get(id);
      if (!t) return () => {};
      t.watchers.add(fn);
      return () => t.watchers.delete(fn);
    },
    askReady: async (id, vendor, waitMs) => {
      const s = sessions.get(id);
      if (!s) return { ok: true, ready: false, state: 'exited', reason: 'no such session' };
      return agents.waitReady(s, { wait: waitMs });
    },
    notice: (kind, { vendor, reason }) => console.error(`swarm worker (${vendor}): ${kind}${reason ? ` (${reason})` : ''}`),
  };
}

// The program a vendor's command line starts ("ollama run" starts ollama).
function programOf(vendor) {
  const v = VENDORS.find((x) => x.key === vendor);
  const program = v && v.command && typeof v.command.program === 'string' ? v.command.program : '';
  return program.split(' ')[0] || null;
}

// deps: { sessions, agents, hub, rooms, findProgram(name) -> Promise<path | null> }
function createWorkerStarter(deps) {
  const { sessions, hub, rooms } = deps;
  // Live mode and its turn budget as the last window to claim the job had
  // them (the page keeps them); the page's defaults until one does.
  let live = { liveMode: true, turnLimit: 3 };
  let ready = null;
  // Session id -> the promise of its delivery's outcome, while the tab lives.
  const deliveries = new Map();
  const setup = () => {
    if (!ready) {
      ready = pageModules().then((m) => {
        const io = sessionIo({ sessions, agents: deps.agents, appendRaw: m.appendRaw });
        // No window watches these tabs: a CLI that never came up (not
        // installed, failed) leaves its shell, and the prompt is not typed there.
        io.agentUp = (id, vendor) => {
          const s = sessions.get(id);
          return !!(s && s.agent) || m.agentRunning(io.raw(id), vendor);
        };
        sessions.on('closed', (s) => deliveries.delete(s.id));
        return { m, io, delivery: m.createDelivery(io) };
      });
    }
    return ready;
  };

  const memoryText = () => {
    try {
      const r = rooms && rooms.memory().read();
      return r && r.text ? r.text : null;
    } catch {
      return null;
    }
  };

  // a: { vendor, model, effort, role, task, room }. Resolves once the tab
  // exists with { sessionId, title, delivered } (`delivered`: a promise of
  // the delivery's outcome); throws when the worker cannot be started.
  async function start(a) {
    const { m, io, delivery } = await setup();
    const w = m.teamFrom({ goal: a.task, lead: null, workers: [{ vendor: a.vendor, model: a.model, effort: a.effort, role: a.role }] });
    if (w.error || !w.workers.length || !ROOM_ID.test(String(a.room || ''))) throw new Error('not a worker that can be started');
    const [worker] = w.workers;
    const command = m.launchCommand({ vendor: worker.vendor, model: worker.model, effort: worker.effort });
    if (!command) throw new Error(`no command for ${worker.vendor}`);
    // No one would see a tab whose CLI is missing: the lead hears it at once.
    const program = programOf(worker.vendor);
    if (program && deps.findProgram && !(await deps.findProgram(program))) throw new Error(`${program} is not installed here`);
    const prompt = m.buildWorkerPrompt({
      ...worker, room: a.room, goal: w.goal, live, memory: memoryText() || m.DEFAULT_MEMORY_TEXT,
    });
    const title = m.memberTitle(worker.vendor, worker.model);
    const s = sessions.create({
      title, cols: COLS, rows: ROWS, vendor: worker.vendor, model: worker.model || null, agentTitle: title,
    });
    io.track(s.id);
    const created = { type: 'tab-created', sessionId: s.id, ...s.record(), external: true, focus: false, gridFill: true };
    delete created.id;
    hub.broadcast(created);
    const delivered = new Promise((resolve) => {
      s.whenReady(() => { if (sessions.get(s.id) === s) s.write(`${command}\r`); resolve(); });
    }).then(() => delivery.deliverPrompt(s.id, prompt, worker.vendor)).catch((err) => {
      console.error(`swarm worker (${worker.vendor}): the prompt was not delivered: ${err && err.message ? err.message : err}`);
      return { delivered: false, state: 'failed' };
    });
    deliveries.set(s.id, delivered);
    return { sessionId: s.id, title, delivered };
  }

  return {
    start,
    // The outcome of the prompt's delivery to a worker started here
    // ({ delivered, taken, state }), or null for another tab.
    delivery: (sessionId) => deliveries.get(sessionId) || null,
    setLive(value) {
      if (!value || typeof value !== 'object') return;
      const next = { ...live };
      if (typeof value.liveMode === 'boolean') next.liveMode = value.liveMode;
      if (Number.isInteger(value.turnLimit)) next.turnLimit = Math.min(8, Math.max(1, value.turnLimit));
      live = next;
    },
    live: () => ({ ...live }),
  };
}

module.exports = { createWorkerStarter };

'use strict';
// The 3D engine manager: starts an engine on first use (Blender when it is
// installed, else the stand-in), shares one start between callers, runs
// the tools, follows the scene's revision and who changed it last, and
// stops the engine once nobody used it for `idleMs` (status reads do not
// count as use; `idleMs` may be a function, giving null while idle
// engines are to be kept). `clock` and `checkIdle()` let tests drive the
// idle rule; whoever runs the idle policy calls `checkIdle()`.
const { checkTool, CHANGES } = require('./tools');

const IDLE_MS = 15 * 60_000;

function createEngineManager({ makeEngine, clock = Date.now, idleMs = IDLE_MS, log = () => {} }) {
  let engine = null;
  let starting = null;
  let lastUse = 0;
  let busy = 0;
  let lastActor = null;
  let lastRev = null;
  let revision = 0;
  let lastError = null;
  let lastImage = null; // { name, stamp } of the latest picture

  const running = () => Boolean(engine && engine.isRunning());

  // The scene revision the page sees: it moves whenever the engine's does
  // and when an engine starts (a fresh scene).
  function noteRev(rev, actor) {
    if (rev === undefined || rev === lastRev) return;
    lastRev = rev;
    revision += 1;
    if (actor) lastActor = actor;
  }

  function ensure() {
    lastUse = clock();
    if (running()) return Promise.resolve({ ok: true, already: true, engine: engine.kind });
    if (starting) return starting;
    starting = (async () => {
      const next = makeEngine();
      try {
        await next.start();
      } catch (err) {
        lastError = err.message;
        log(`3D engine did not start: ${err.message}`);
        return { ok: false, error: err.message };
      }
      engine = next;
      lastError = null;
      lastRev = null;
      noteRev(1, 'engine');
      next.onExit(() => { if (engine === next) engine = null; });
      return { ok: true, already: false, engine: next.kind };
    })().finally(() => { starting = null; });
    return starting;
  }

  async function status() {
    const base = { addonAvailable: false, busy: busy > 0, modelRev: revision, lastActor, lastError, image: lastImage };
    if (!running()) return { ...base, running: false, starting: Boolean(starting) };
    let s;
    try {
      s = await engine.status();
    } catch (err) {
      return { ...base, running: false, lastError: err.message };
    }
    if (s && s.ok) noteRev(s.modelRev, null);
    return {
      ...base, running: true, backend: engine.kind, mode: 'headless', modelRev: revision,
      file: s.file || null, objects: s.objects || 0, names: s.names || [],
    };
  }

  // `actor`: "panel" for the user's own buttons, else "agent".
  async function tool(name, rawArgs, actor = 'agent') {
    const checked = checkTool(name, rawArgs);
    if (checked.error) return { ok: false, error: checked.error };
    const started = await ensure();
    if (!started.ok) return started;
    busy += 1;
    lastUse = clock();
    try {
      const out = await engine.tool(checked.name, checked.args);
      if (out && out.ok && CHANGES.has(checked.name)) noteRev(out.modelRev, actor);
      if (out && out.ok && out.image) lastImage = { name: out.image, stamp: clock() };
      return out && typeof out === 'object' ? out : { ok: false, error: 'no answer' };
    } catch (err) {
      return { ok: false, error: err.message };
    } finally {
      busy -= 1;
      lastUse = clock();
    }
  }

  // The engine's own processes (none for one that runs in the sidecar).
  function pids() {
    const pid = running() ? engine.pid : null;
    return Number.isInteger(pid) && pid > 0 ? [pid] : [];
  }

  async function stop() {
    const e = engine;
    engine = null;
    if (e) await e.stop();
  }

  // Stops an engine nobody used for `ms` (by default idleMs); true when
  // it did.
  async function checkIdle(ms = typeof idleMs === 'function' ? idleMs() : idleMs) {
    if (!running() || busy > 0 || starting) return false;
    if (!Number.isFinite(ms) || clock() - lastUse < ms) return false;
    log('3D engine idle: stopping it');
    await stop();
    return true;
  }

  return {
    ensure, status, tool, stop, checkIdle, pids, running,
    busy: () => busy > 0,
    lastActivityAt: () => lastUse || null,
    imageFile: (name) => (engine ? engine.imageFile(name) : null),
    get engine() { return engine; },
  };
}

module.exports = { createEngineManager, IDLE_MS };

// The chat view's refresh: one GET of the digest at a time, carrying the
// last version and the tail, aborted after 10 s; a reply for a tab the view
// no longer shows is dropped. Built over its environment (fetch, timers) so
// it runs under Node with a fake clock.
import { REFRESH_TIMEOUT_MS } from './logic.js';

//   env.apiFetch(path, init) -> Response | null
//   env.state() -> { tab, version, tail }   read at the start of each run
//   env.apply(tab, body)                    a reply for the tab still shown
//   env.setTimeout / env.clearTimeout / env.AbortController
export function createRefresher(env) {
  const setT = env.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearT = env.clearTimeout || ((id) => clearTimeout(id));
  const Abort = env.AbortController || (typeof AbortController !== 'undefined' ? AbortController : null);
  let running = false;

  async function run() {
    if (running) return false;
    const { tab, version, tail } = env.state();
    if (!tab) return false;
    running = true;
    const ctrl = Abort ? new Abort() : null;
    const timer = setT(() => { try { if (ctrl) ctrl.abort(); } catch { /* already done */ } }, REFRESH_TIMEOUT_MS);
    let body = null;
    try {
      const q = `v=${encodeURIComponent(version == null ? '' : version)}&tail=${encodeURIComponent(tail)}`;
      const r = await env.apiFetch(`/api/skin/${encodeURIComponent(tab)}?${q}`, ctrl ? { signal: ctrl.signal } : {});
      body = r && typeof r.json === 'function' ? await r.json() : null;
    } catch {
      body = null;
    } finally {
      clearT(timer);
      running = false;
    }
    if (!body || typeof body !== 'object') return false;
    if (env.state().tab !== tab) return false;
    try { env.apply(tab, body); } catch { /* a bad reply ends this refresh quietly */ }
    return true;
  }

  return { run, get running() { return running; } };
}

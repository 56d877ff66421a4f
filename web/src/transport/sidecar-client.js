// The page's client of the sidecar's HTTP side: the sidecar's port (learnt
// from the native command `quenk_sidecar_port` in desktop mode), readiness
// waiters, and the fetch helpers every page feature uses.
//
// Outside desktop mode the page is served by the sidecar itself, so requests
// are plain relative ones. In desktop mode requests go to
// http://127.0.0.1:<port>; while the port is unknown (or a request fails)
// they give null instead of failing. A page served over http from loopback
// whose native port call is refused (a detached window gets no commands)
// takes the sidecar's address from its own origin.
import { isLocalLocation, locationPort } from './location.js';

const SCHEME_RE = /^[A-Za-z][A-Za-z0-9+.-]*:/;

export function createSidecarClient({
  desktop = false,
  invoke = null,
  location = globalThis.location,
  fetchImpl = (...a) => globalThis.fetch(...a),
  timers = globalThis,
} = {}) {
  let port = 0;
  let base = '';
  const waiters = [];

  function setPort(p, origin) {
    const wasZero = port === 0;
    port = p;
    base = origin || `http://127.0.0.1:${p}`;
    if (wasZero && port > 0) {
      for (const fn of waiters.splice(0)) {
        try { fn(port); } catch { /* a failing waiter never stops the others */ }
      }
    }
  }

  async function refreshSidecarPort() {
    if (!desktop) {
      port = 0;
      base = '';
      return 0;
    }
    try {
      const r = invoke ? await invoke('quenk_sidecar_port', {}) : undefined;
      const n = Number(r);
      if (Number.isFinite(n) && n > 0) setPort(Math.floor(n));
    } catch {
      // Refused (a window without commands): a page the sidecar serves knows
      // the address from its own origin.
      if (port === 0 && isLocalLocation(location)) setPort(locationPort(location), location.origin);
    }
    return port;
  }

  const sidecarBaseUrl = () => (desktop && port > 0 ? base : '');
  const isSidecarReady = () => !desktop || port > 0;

  function apiResourceUrl(path) {
    const p = path == null ? '' : String(path);
    if (p === '' || SCHEME_RE.test(p) || !desktop) return p;
    if (port === 0) return p;
    return sidecarBaseUrl() + (p.startsWith('/') ? p : `/${p}`);
  }

  function whenSidecarReady(cb) {
    if (isSidecarReady()) cb(desktop ? port : 0);
    else waiters.push(cb);
  }

  function waitForSidecarPort(ms = 8000) {
    if (isSidecarReady()) return Promise.resolve(true);
    return new Promise((resolve) => {
      let done = false;
      const timer = timers.setTimeout(() => { if (!done) { done = true; resolve(false); } }, ms);
      waiters.push(() => {
        if (done) return;
        done = true;
        timers.clearTimeout(timer);
        resolve(true);
      });
    });
  }

  async function sidecarFetch(path, opts) {
    if (!desktop) return fetchImpl(path, opts);
    if (port === 0) return null;
    try {
      return await fetchImpl(apiResourceUrl(path), opts);
    } catch {
      return null;
    }
  }

  // The discovery loop: refresh, then wait 500 ms while the port is unknown
  // and 10 s once it is known, for the page's life. Returns a stop function.
  function startPortDiscovery() {
    if (!desktop) return () => {};
    let stopped = false;
    let timer = null;
    const tick = async () => {
      if (stopped) return;
      await refreshSidecarPort();
      if (!stopped) timer = timers.setTimeout(tick, port > 0 ? 10000 : 500);
    };
    tick();
    return () => { stopped = true; if (timer !== null) timers.clearTimeout(timer); };
  }

  return {
    get port() { return port; },
    desktop,
    refreshSidecarPort,
    sidecarBaseUrl,
    apiResourceUrl,
    isSidecarReady,
    whenSidecarReady,
    waitForSidecarPort,
    sidecarFetch,
    apiFetch: sidecarFetch,
    startPortDiscovery,
  };
}

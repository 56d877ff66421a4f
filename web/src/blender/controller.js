// The 3D panel's behaviour, apart from its DOM: opening and closing (with
// the frame made, reloaded and removed), the shared engine start, the
// tools, the status poll and opening by itself when an agent changed the
// scene. `view` draws (setOpen, setDot, getLabel, setLabel, makeFrame,
// reloadFrame, removeFrame, hasFrame, postVisibility, resized,
// panelClosed); `timers` and `interval` are the clock (tests hand in their
// own).
import {
  USER_CLOSED_KEY, REMOVE_FRAME_AFTER_MS, LABEL_BACK_AFTER_MS, ENSURE_LIMIT_MS, STATUS_LIMIT_MS,
  dotState, sceneLabel, pollPeriod, shouldAutoOpen,
} from './logic.js';

export function createBlenderController({ view, fetch, storage, timers, interval, lite = () => false, t }) {
  const st = { open: false, seq: 0, ensuring: null, polling: false, dot: 'down', prevRev: undefined, removeTimer: null, labelTimer: null, base: view.getLabel() };

  // A JSON request with a time limit; a failure reads as { ok: false, error }.
  async function request(path, { method = 'GET', body, limitMs }) {
    let timer = null;
    const ctrl = typeof AbortController === 'function' ? new AbortController() : null;
    const limit = new Promise((resolve) => {
      timer = timers.setTimeout(() => { if (ctrl) ctrl.abort(); resolve({ ok: false, error: 'timed out' }); }, limitMs);
    });
    const ask = (async () => {
      try {
        const opts = { method, signal: ctrl ? ctrl.signal : undefined };
        if (method !== 'GET') { opts.headers = { 'Content-Type': 'application/json' }; opts.body = JSON.stringify(body || {}); }
        const res = await fetch(path, opts);
        if (!res) return { ok: false, error: 'the sidecar is not reachable' };
        const json = await res.json().catch(() => null);
        return json && typeof json === 'object' ? json : { ok: false, error: `HTTP ${res.status}` };
      } catch (err) {
        return { ok: false, error: (err && err.message) || String(err) };
      }
    })();
    try {
      return await Promise.race([ask, limit]);
    } finally {
      timers.clearTimeout(timer);
    }
  }

  function setDot(state) {
    st.dot = state;
    view.setDot(state);
  }

  // A label that goes back to the scene's own after 5 s, unless replaced.
  function flashLabel(text) {
    view.setLabel(text);
    if (st.labelTimer !== null) timers.clearTimeout(st.labelTimer);
    st.labelTimer = timers.setTimeout(() => {
      st.labelTimer = null;
      if (view.getLabel() === text) view.setLabel(st.base);
    }, LABEL_BACK_AFTER_MS);
  }

  function ensure() {
    if (st.ensuring) return st.ensuring;
    setDot('starting');
    st.ensuring = request('/api/blender/ensure', { method: 'POST', limitMs: ENSURE_LIMIT_MS })
      .then((r) => { setDot(r && r.ok ? 'up' : 'down'); return r; })
      .finally(() => { st.ensuring = null; });
    return st.ensuring;
  }

  // open: true, false or undefined (flip); user: a user's own action.
  async function toggle(open, { user = false } = {}) {
    const want = open === undefined ? !st.open : Boolean(open);
    const seq = ++st.seq;
    if (user) storage.setItem(USER_CLOSED_KEY, want ? '0' : '1');
    st.open = want;
    view.setOpen(want);
    view.postVisibility(want);
    view.resized();
    if (!want) {
      if (st.removeTimer !== null) timers.clearTimeout(st.removeTimer);
      st.removeTimer = timers.setTimeout(() => {
        st.removeTimer = null;
        if (st.open) return;
        view.removeFrame();
        view.panelClosed();
      }, REMOVE_FRAME_AFTER_MS);
      return;
    }
    if (st.removeTimer !== null) { timers.clearTimeout(st.removeTimer); st.removeTimer = null; }
    if (!view.hasFrame()) view.makeFrame();
    const r = await ensure();
    if (seq === st.seq && st.open && r && r.ok && !r.already) view.reloadFrame();
  }

  async function tool(name, args, label) {
    flashLabel(`${label}…`);
    if (!st.open) toggle(true);
    const started = await ensure();
    let r = started;
    if (started && started.ok) {
      r = await request(`/api/blender/api/tool/${encodeURIComponent(name)}`, { method: 'POST', body: { ...(args || {}), __agent: 'panel' }, limitMs: 300_000 });
    }
    if (!r || !r.ok) flashLabel(t('blender.tool_failed', '{name} failed: {error}', { name, error: (r && (r.error || r.message)) || '' }));
    poll();
    return r;
  }

  async function poll() {
    if (st.polling) return;
    st.polling = true;
    try {
      const s = await request('/api/blender/status', { limitMs: STATUS_LIMIT_MS });
      const status = s && s.running !== undefined ? s : null;
      setDot(dotState(status));
      st.base = sceneLabel(status, '', t);
      if (sceneLabel(status, view.getLabel(), t) !== null) view.setLabel(st.base);
      if (status && shouldAutoOpen({ prevRev: st.prevRev, status, open: st.open, storage })) toggle(true);
      if (status && status.modelRev !== undefined) st.prevRev = status.modelRev;
    } finally {
      st.polling = false;
    }
  }

  const job = interval(() => { poll(); }, () => pollPeriod({ open: st.open, dot: st.dot, lite: false }), {
    name: 'blender-status', lite: () => pollPeriod({ open: st.open, dot: st.dot, lite: true }),
  });
  poll();

  return {
    toggle, ensure, tool, poll,
    isOpen: () => st.open,
    period: () => pollPeriod({ open: st.open, dot: st.dot, lite: lite() }),
    stop: () => job.stop(),
    get dot() { return st.dot; },
  };
}

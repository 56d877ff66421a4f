// The presenter lock: keeps the window above the others while recording a
// phone simulator beside it, on request ("Keep on top") or automatically
// while the live preview is open. The main window may not call the command
// that does it, so in the shipped app turning it on ends with a toast.
import { translateOr as tr } from '../core/i18n.js';

export const PRESENTER_LOCK_TITLE = 'Presenter Lock {state} — keep Quenkdesk above Simulator/Android while recording';

// `invoke` (the native invoker, or null), `toast(text)`, `log` (console).
// `button` may be null (no toolbar).
export function createPresenterLock({ button = null, invoke = null, toast = () => {}, log = console } = {}) {
  const state = { manual: false, effective: false, supported: true, busy: false };
  const preview = { open: false, source: 'web' };
  const wanted = () => state.manual || !!preview.open;

  function draw() {
    if (!button) return;
    const on = wanted();
    button.classList.toggle('active', on);
    button.classList.toggle('auto', on && !state.manual);
    button.setAttribute('aria-pressed', on ? 'true' : 'false');
    let text = tr('toolbar.presenter_state_off', 'OFF');
    if (state.manual) text = tr('toolbar.presenter_state_on', 'ON');
    else if (on) text = tr('toolbar.presenter_state_auto', 'ON while Live Preview is open');
    button.title = tr('toolbar.presenter_title', PRESENTER_LOCK_TITLE, { state: text });
  }

  async function apply(reason) {
    draw();
    const want = wanted();
    if (state.effective === want || state.busy) return;
    state.busy = true;
    try {
      if (!invoke) {
        state.supported = false;
        state.effective = want;
        return;
      }
      try {
        await invoke('set_main_window_always_on_top', { on: want });
        state.supported = true;
        state.effective = want;
        log.info(`[presenter-lock] ${want ? 'on' : 'off'}${reason ? ` · ${reason}` : ''}`);
      } catch (err) {
        state.supported = false;
        log.warn('[presenter-lock] keeping the window on top is not available:', err);
        if (want) toast(tr('toolbar.presenter_unavailable', 'Presenter Lock unavailable in this window'));
      }
    } finally {
      state.busy = false;
      draw();
    }
  }

  async function click() {
    state.manual = !state.manual;
    const done = apply('manual');
    if (state.manual) toast(tr('toolbar.presenter_on', 'Presenter Lock on'));
    else if (preview.open) toast(tr('toolbar.presenter_auto', 'Presenter Lock auto while preview is open'));
    else toast(tr('toolbar.presenter_off', 'Presenter Lock off'));
    await done;
  }

  function onPreviewState(detail) {
    if (detail && typeof detail === 'object') Object.assign(preview, detail);
    return apply(`live-preview-${preview.open ? 'open' : 'close'}`);
  }

  // Before the page goes away the window stops being kept on top.
  function release() {
    if (!invoke) return;
    try {
      const r = invoke('set_main_window_always_on_top', { on: false });
      if (r && typeof r.catch === 'function') r.catch(() => {});
    } catch { /* ignored */ }
  }

  draw();
  return { state, preview, apply, click, onPreviewState, release, draw };
}

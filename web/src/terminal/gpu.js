// The GPU (WebGL) renderer and its fallback to the DOM renderer.
// A lost context drops the add-on; with two or more losses within 90 s the
// terminal stays on the DOM renderer for good, otherwise a new GPU renderer
// is built 500 ms later. Clock, timers and the add-on factory are injected so
// the policy is testable without a GPU.

export const GPU_LOSS_WINDOW_MS = 90_000;
export const GPU_REBUILD_DELAY_MS = 500;
// Software GL (no GPU: Xvfb, many VMs and remote desktops) draws WebGL on
// the CPU: there the DOM renderer is faster and lighter, so the WebGL
// renderer is only used on a hardware GL context. The renderer string comes
// from WEBGL_debug_renderer_info (WebKitGTK and Chromium both give it).
const SOFTWARE_GL_RE = /llvmpipe|softpipe|swiftshader|software rasterizer|swrast|lavapipe|microsoft basic render/i;

export function isSoftwareGl(renderer) {
  return typeof renderer !== 'string' || renderer === '' || SOFTWARE_GL_RE.test(renderer);
}

// The GL renderer string of this machine, or '' when there is no WebGL.
export function glRendererString(doc = globalThis.document) {
  try {
    const canvas = doc.createElement('canvas');
    const gl = canvas.getContext('webgl2') || canvas.getContext('webgl');
    if (!gl) return '';
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) || '');
    const lose = gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    return name;
  } catch {
    return '';
  }
}

export const GPU_PRESSURE_TOAST = '🖥 GPU under pressure — switched to stable text renderer';

// deps: term, createAddon() -> add-on (onContextLoss, clearTextureAtlas,
// dispose), now(), setTimer(fn, ms), clearTimer(h), toast(text),
// refresh() (redraw all rows), bottomIfFollowing(), log(...)
export function createGpuRenderer(deps) {
  const log = deps.log || ((...a) => console.warn(...a));
  let addon = null;
  let losses = [];
  let disabled = false;
  let rebuildTimer = null;
  let releasedWhileHidden = false;
  let builds = 0;

  function drop() {
    const a = addon;
    addon = null;
    if (a) {
      try { a.dispose(); } catch (err) { log('[gpu] dispose failed', err); }
    }
  }

  function onLoss() {
    drop();
    const t = deps.now();
    losses = losses.filter((x) => t - x < GPU_LOSS_WINDOW_MS);
    losses.push(t);
    if (losses.length >= 2) {
      if (!disabled) {
        disabled = true;
        if (rebuildTimer !== null) { deps.clearTimer(rebuildTimer); rebuildTimer = null; }
        try { deps.refresh(); } catch { /* keep going */ }
        deps.toast(GPU_PRESSURE_TOAST);
      }
      return;
    }
    if (rebuildTimer !== null) deps.clearTimer(rebuildTimer);
    rebuildTimer = deps.setTimer(() => {
      rebuildTimer = null;
      if (disabled) return;
      if (build()) {
        try { addon.clearTextureAtlas(); } catch { /* optional */ }
        try { deps.refresh(); } catch { /* keep going */ }
        deps.bottomIfFollowing();
      }
    }, GPU_REBUILD_DELAY_MS);
  }

  // Loads a new GPU renderer; false (and the DOM renderer) on failure.
  function build() {
    if (disabled) return false;
    drop();
    let a;
    try {
      a = deps.createAddon();
      deps.term.loadAddon(a);
    } catch (err) {
      log('[gpu] WebGL renderer unavailable, using the DOM renderer', err);
      try { if (a) a.dispose(); } catch { /* ignore */ }
      return false;
    }
    addon = a;
    builds += 1;
    try {
      a.onContextLoss(() => { if (addon === a) onLoss(); });
    } catch (err) { log('[gpu] no context-loss hook', err); }
    return true;
  }

  return {
    build,
    // Drops and rebuilds, then redraws (window.__reattachTerminalWebgl).
    reattach() {
      drop();
      if (build()) {
        try { addon.clearTextureAtlas(); } catch { /* optional */ }
      }
      try { deps.refresh(); } catch { /* keep going */ }
    },
    clearAtlas() {
      if (!addon) return;
      try { addon.clearTextureAtlas(); } catch (err) { log('[gpu] atlas clear failed', err); }
    },
    // Lite mode, long hidden: release the renderer; restore() rebuilds it.
    releaseHidden() {
      if (!addon) return;
      drop();
      releasedWhileHidden = true;
    },
    restoreHidden() {
      if (!releasedWhileHidden) return;
      releasedWhileHidden = false;
      if (build()) {
        try { deps.refresh(); } catch { /* keep going */ }
      }
    },
    active() { return addon !== null; },
    disabled() { return disabled; },
    builds() { return builds; },
    addon() { return addon; },
    // For tests: simulate a lost context on the current add-on.
    _loss() { if (addon) onLoss(); },
  };
}

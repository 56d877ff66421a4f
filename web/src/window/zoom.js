// Maximising and restoring the window from the page, which draws its own
// title area. Every step has a fallback; none throws.
import { bridgeOf, nativeInvoker } from '../transport/desktop.js';

function currentWindow(bridge) {
  try {
    const w = bridge && bridge.window && typeof bridge.window.getCurrent === 'function' ? bridge.window.getCurrent() : null;
    return w || null;
  } catch {
    return null;
  }
}

// toggle_window_zoom; else the current window's toggle-maximise; else the
// shell's window commands toggle-maximise, then maximise. Resolves with
// true once one step worked.
export async function toggleWindowZoom({ win = globalThis, log = console } = {}) {
  const invoke = nativeInvoker(win);
  const current = currentWindow(bridgeOf(win));
  if (invoke) {
    try { await invoke('toggle_window_zoom', {}); return true; } catch (err) { log.error('[window] toggle_window_zoom failed:', err); }
  }
  if (current && typeof current.toggleMaximize === 'function') {
    try { await current.toggleMaximize(); return true; } catch (err) { log.error('[window] toggleMaximize failed:', err); }
  }
  if (!invoke) {
    if (!current) log.warn('[window] no invoke available to zoom the window');
    return false;
  }
  for (const cmd of ['window.toggle_maximize', 'window.maximize']) {
    try { await invoke(cmd, {}); return true; } catch (err) { log.error(`[window] ${cmd} failed:`, err); }
  }
  return false;
}

// Views that open in windows of their own keep the size they were given.
export const NO_MAXIMISE_KEYS = ['detach', 'solo', 'window'];

export function wantsMaximiseAtStart(search) {
  const q = new URLSearchParams(search || '');
  return !NO_MAXIMISE_KEYS.some((k) => q.has(k));
}

// The current window's maximise, else the shell's command. Failures are
// ignored. Resolves with what was tried ('window', 'command' or null).
export async function maximiseAtStart({ win = globalThis, search = win.location ? win.location.search : '' } = {}) {
  if (!wantsMaximiseAtStart(search)) return null;
  const current = currentWindow(bridgeOf(win));
  if (current && typeof current.maximize === 'function') {
    try { await current.maximize(); return 'window'; } catch { /* the command next */ }
  }
  const invoke = nativeInvoker(win);
  if (!invoke) return null;
  try { await invoke('window.maximize', {}); } catch { /* ignored */ }
  return 'command';
}

// Starts moving the window with the mouse: the current window's
// start-dragging, else the shell's command. Failures are logged.
export async function startWindowDrag({ win = globalThis, log = console } = {}) {
  const current = currentWindow(bridgeOf(win));
  if (current && typeof current.startDragging === 'function') {
    try { await current.startDragging(); return true; } catch (err) { log.error('[window] startDragging failed:', err); }
  }
  const invoke = nativeInvoker(win);
  if (!invoke) return false;
  try { await invoke('window.start_dragging', {}); return true; } catch (err) { log.error('[window] start_dragging failed:', err); }
  return false;
}

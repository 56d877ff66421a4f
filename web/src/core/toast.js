// The shared toast (#toast). A new toast does not cancel the timers of
// earlier ones: whichever pending timer fires first hides the toast,
// whatever it shows by then. Short bursts of toasts therefore end together.
export const TOAST_DEFAULT_MS = 2500;

export function showToast(text, durationMs) {
  const node = document.getElementById('toast');
  if (!node) return;
  node.textContent = text === null || text === undefined ? '' : String(text);
  node.classList.add('show');
  const ms = Number.isFinite(durationMs) && durationMs >= 0 ? durationMs : TOAST_DEFAULT_MS;
  setTimeout(() => node.classList.remove('show'), ms);
}

// A best-effort toast: the form feature modules use, so they stay usable
// under Node (no document: nothing is shown).
export function toast(text, ms) {
  try {
    if (typeof document !== 'undefined') showToast(text, ms);
  } catch { /* toasts are best effort */ }
}

// The cursor blink of the DOM renderer, driven by a timer. The renderer's
// own blink is an endless CSS animation: the page then draws every frame
// for as long as it is open, and the browser holds incoming messages (and
// so echoes and output) until each of those frames is drawn. Here the
// cursor is switched on and off twice a second (two small repaints), and
// after BLINK_IDLE_MS without typing or output it stays on and the timer
// stops. The style sheet turns the renderer's animation off and hides the
// cursor while the container has the class "quenk-cursor-off".
export const BLINK_HALF_MS = 530;
export const BLINK_IDLE_MS = 15_000;
export const CURSOR_OFF_CLASS = 'quenk-cursor-off';

// deps: { element() (the container), now(), setTimer(fn, ms), clearTimer(h) }
export function createCursorBlink(deps) {
  let enabled = false;
  let timer = null;
  let lastActivity = 0;
  let off = false;

  function show(on) {
    off = !on;
    const el = deps.element();
    if (el && el.classList) el.classList.toggle(CURSOR_OFF_CLASS, off);
  }

  function stop() {
    if (timer !== null) { deps.clearTimer(timer); timer = null; }
    show(true);
  }

  function tick() {
    timer = null;
    if (!enabled || deps.now() - lastActivity >= BLINK_IDLE_MS) { show(true); return; }
    show(off);
    timer = deps.setTimer(tick, BLINK_HALF_MS);
  }

  return {
    // Blinking wanted (power state active, not lite, DOM renderer).
    setEnabled(on) {
      enabled = Boolean(on);
      if (!enabled) stop();
      else this.activity();
    },
    // Typing or output: blink (again) from a visible cursor.
    activity() {
      lastActivity = deps.now();
      if (!enabled) return;
      if (timer !== null) deps.clearTimer(timer);
      show(true);
      timer = deps.setTimer(tick, BLINK_HALF_MS);
    },
    running() { return timer !== null; },
    cursorHidden() { return off; },
  };
}

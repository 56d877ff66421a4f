// The wheel over the scrollback moves the view by lines from the line it
// shows now. The emulator's own wheel handling moves its viewport element's
// scroll offset instead and reads the line back from that offset when the
// scroll event comes; under running output the offset is synced to the
// buffer only once a frame, so it lags a few lines behind the newest one,
// and one small step up (two or three lines) then lands on the bottom line
// again: the view went on following the output. Counting lines from the
// buffer's own view position does not depend on that offset at all; the
// emulator syncs its scroll bar to the new position on its next refresh.
//
// Wheels over a full-screen program (no scrollback: the emulator turns them
// into arrow keys) and over a program that reads the mouse stay the
// emulator's.

// Lines for one wheel event: pixel deltas are divided by the row height and
// the part of a line left over is kept for the next event (touchpads send
// many small deltas), as the emulator itself counts them.
// state: { partial } carried between events; opts: the terminal's
// scrollSensitivity, fastScrollSensitivity and fastScrollModifier.
export function wheelLines(ev, { rowHeight, rows, state, opts = {} }) {
  if (!ev || !ev.deltaY) return 0;
  const mod = opts.fastScrollModifier;
  const fast = (mod === 'alt' && ev.altKey) || (mod === 'ctrl' && ev.ctrlKey);
  let amount = ev.deltaY * (opts.scrollSensitivity ?? 1) * (fast ? (opts.fastScrollSensitivity ?? 5) : 1);
  if (ev.deltaMode === 1) return Math.trunc(amount);
  if (ev.deltaMode === 2) return Math.trunc(amount * rows);
  if (!(rowHeight > 0)) return 0;
  amount = amount / rowHeight + state.partial;
  const lines = Math.trunc(amount) || 0;
  state.partial = amount - lines;
  return lines;
}

// Installs the wheel handling on `term` (an opened xterm.js Terminal).
// deps: { rowHeight() } the height of one row in CSS pixels, 0 when unknown.
export function installWheelScroll(term, deps) {
  const state = { partial: 0 };
  term.attachCustomWheelEventHandler((ev) => {
    if (ev.shiftKey) return true;
    const b = term.buffer.active;
    if (b.type !== 'normal' || b.baseY === 0) return true;
    if (term.modes && term.modes.mouseTrackingMode !== 'none') return true;
    const rowHeight = deps.rowHeight();
    if (ev.deltaMode === 0 && !(rowHeight > 0)) return true;
    const lines = wheelLines(ev, { rowHeight, rows: term.rows, state, opts: term.options });
    if (ev.cancelable) ev.preventDefault();
    if (lines !== 0) term.scrollLines(lines);
    return false;
  });
  return state;
}

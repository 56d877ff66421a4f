// The emulator's viewport element mirrors the buffer's view position in its
// scroll offset, and on each scroll event of that element it reads the
// offset back as a count of lines to scroll the buffer by (the offset over
// its row height, less the view position). Two kinds of counts are wrong:
//
// - From a reset (a tab's screen being replaced) until the viewport's next
//   refresh a frame or two later its row height is 0, and a scroll event in
//   that gap (such as the browser clamping the offset after the scroll area
//   shrank) asks to scroll by NaN lines (0 / 0): the view position would
//   become NaN for good and the screen show no rows at all. A count that is
//   not a finite number is dropped.
// - The offset is synced to the buffer only once a frame, and the browser
//   moves it on its own when the scroll area or the terminal's size changes
//   (a resize during a flood: the offset still stands where the old rows
//   put it). Read back then, it names a line above the newest one, and the
//   buffer scrolled up as if the user had: the view stayed there while the
//   output ran on, and the prompt did not show until a key was pressed.
//   The offset is the user's only while they move it themselves (dragging
//   the scroll bar, or a touch; the wheel counts lines itself, see
//   wheel.js), so a read-back at any other time is dropped and the
//   viewport puts its offset right at once.
//
// This reaches into the emulator (its buffer service and viewport); where
// they aren't there, nothing is changed.
// opts.userScrolling() -> bool: the user is moving the offset now.
export function guardScrollAmounts(term, opts = {}) {
  const core = term && term._core;
  const service = core && core._bufferService;
  if (!service || typeof service.scrollLines !== 'function' || service.scrollLines.quenkGuarded) return false;
  const userScrolling = typeof opts.userScrolling === 'function' ? opts.userScrolling : () => false;
  const scrollLines = service.scrollLines.bind(service);
  const guarded = (amount, suppressScrollEvent, ...rest) => {
    if (!Number.isFinite(amount)) return;
    // Only a scroll event's read-back passes suppressScrollEvent (its own
    // scroll event has already happened).
    if (suppressScrollEvent === true && amount !== 0 && !userScrolling()) {
      const viewport = core.viewport;
      if (viewport && typeof viewport.syncScrollArea === 'function') viewport.syncScrollArea(true);
      return;
    }
    scrollLines(amount, suppressScrollEvent, ...rest);
  };
  guarded.quenkGuarded = true;
  service.scrollLines = guarded;
  return true;
}

// Whether the user is moving the viewport element's offset: a press on its
// scroll bar until the press ends, or a touch on the terminal until it
// ends. The scroll bar is where the viewport element itself is pressed right
// of the rows (overlay scroll bars take no width of their own; a press left
// of the rows' right edge is on the padding, where a selection may start).
// deps: { element: the terminal's element, viewport: its viewport element,
//   screen: its rows' element, win, onBarPress() }
export function watchUserScrolling({ element, viewport, screen, win, onBarPress }) {
  let pressing = false;
  let touching = 0;
  const onBar = (ev) => ev.target === viewport && (!screen || ev.clientX >= screen.getBoundingClientRect().right);
  if (viewport) {
    viewport.addEventListener('pointerdown', (ev) => {
      if (!onBar(ev)) return;
      pressing = true;
      if (onBarPress) onBarPress();
    }, true);
  }
  const release = () => { pressing = false; };
  win.addEventListener('pointerup', release, true);
  win.addEventListener('pointercancel', release, true);
  if (element) {
    element.addEventListener('touchstart', (ev) => { touching = ev.touches ? ev.touches.length : 1; }, { passive: true, capture: true });
    const untouch = (ev) => { touching = ev.touches ? ev.touches.length : 0; };
    element.addEventListener('touchend', untouch, { passive: true, capture: true });
    element.addEventListener('touchcancel', untouch, { passive: true, capture: true });
  }
  return () => pressing || touching > 0;
}

// The emulator's viewport turns a scroll event into a count of lines by
// dividing the scroll offset by its row height, and that height is 0 from a
// reset (a tab's screen being replaced) until the viewport's next refresh a
// frame or two later. A scroll event in that gap, such as the browser
// clamping the offset after the scroll area shrank, asks to scroll by NaN
// lines (0 / 0), and the buffer's view position becomes NaN for good: every
// later scroll adds to it, and the screen shows no rows at all. A count that
// is not a finite number is dropped here; the viewport puts its offset right
// again on its next refresh.
//
// This reaches one step into the emulator (its buffer service); where that
// isn't there, nothing is changed.
export function guardScrollAmounts(term) {
  const service = term && term._core && term._core._bufferService;
  if (!service || typeof service.scrollLines !== 'function' || service.scrollLines.quenkGuarded) return false;
  const scrollLines = service.scrollLines.bind(service);
  const guarded = (amount, ...rest) => {
    if (!Number.isFinite(amount)) return;
    scrollLines(amount, ...rest);
  };
  guarded.quenkGuarded = true;
  service.scrollLines = guarded;
  return true;
}

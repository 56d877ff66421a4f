// Keys in the order they were typed. The web view hands key presses and
// mouse presses to the page through separate queues, so under load a click
// can overtake keys typed before it, and keys can overtake a click made
// before them: a key then lands where the focus happens to be when it is
// dispatched (often nowhere: the page body), and is lost or goes to the
// wrong place. Each event still carries the time it really happened
// (`timeStamp`), and that puts them back in order:
//  - a key typed before a click that has already been handled belongs to
//    what had the focus before that click;
//  - a key that lands on nothing focusable waits a moment for a click made
//    before it that has not arrived yet, and then goes where that click put
//    the focus (else to the terminal, the page's default key target).
// All page effects come in through `deps`, so this runs under Node too.
//
// deps:
//   isTerminal(el)         the main terminal's key target (its textarea)
//   isStray(el)            a key landing here reaches nothing (body, html...)
//   terminalTakesKeys()    the terminal is shown and no dialog holds the keys
//   sendToTerminal(data)   type data into the terminal (as the emulator would)
//   deliverTo(el, ev)      give a key to another element (an input)
//   canDeliverTo(el)       deliverTo can give it keys (a text field)
//   focusTerminal()
//   activeElement()
//   setTimer(fn, ms), clearTimer(h)
export const STRAY_WAIT_MS = 250;
const CLICK_MEMORY = 8;

// The text a key sends to a terminal, for the keys worth saving: printable
// characters, Enter, Backspace, Tab, Escape, the arrows and the editing
// keys. Keys with Ctrl, Alt or Meta are shortcuts: null.
export function keyData(ev, appCursor = false) {
  if (!ev || ev.ctrlKey || ev.altKey || ev.metaKey) return null;
  const k = ev.key;
  if (typeof k !== 'string') return null;
  if ([...k].length === 1) return k;
  const arrow = { ArrowUp: 'A', ArrowDown: 'B', ArrowRight: 'C', ArrowLeft: 'D' }[k];
  if (arrow) return (appCursor ? '\x1bO' : '\x1b[') + arrow;
  switch (k) {
    case 'Enter': return '\r';
    case 'Backspace': return '\x7f';
    case 'Tab': return ev.shiftKey ? '\x1b[Z' : '\t';
    case 'Escape': return '\x1b';
    case 'Delete': return '\x1b[3~';
    case 'Home': return '\x1b[H';
    case 'End': return '\x1b[F';
    default: return null;
  }
}

export function createKeyOrder(deps) {
  // Clicks handled so far (newest last): { t, before } where `before` had
  // the focus when the click arrived.
  const clicks = [];
  // Keys that landed on nothing, waiting for a late click: { t, ev, data }.
  let stray = [];
  let strayTimer = null;

  // What had the focus when a key typed at time t was typed, as far as the
  // clicks handled since tell: the focus before the first click after t.
  function focusAt(t) {
    for (const c of clicks) if (c.t > t) return c.before;
    return undefined;
  }

  const canDeliver = (el) => Boolean(el) && !deps.isStray(el) && (!deps.canDeliverTo || deps.canDeliverTo(el));

  function toTerminal(data) {
    if (data) deps.sendToTerminal(data);
  }

  function flushStray(target) {
    if (strayTimer !== null) { deps.clearTimer(strayTimer); strayTimer = null; }
    const keys = stray;
    stray = [];
    for (const k of keys) {
      if (target && !deps.isTerminal(target)) { if (canDeliver(target)) deps.deliverTo(target, k.ev); }
      else if (deps.terminalTakesKeys()) toTerminal(k.data);
    }
    if (keys.length && (!target || deps.isTerminal(target)) && deps.terminalTakesKeys()) deps.focusTerminal();
    return keys.length;
  }

  // Capture-phase key press on the window. Returns true when the key was
  // taken here (the caller stops it).
  function onKey(ev) {
    if (ev.type !== 'keydown' || ev.isComposing) return false;
    const target = deps.activeElement();
    const data = keyData(ev, deps.appCursor ? deps.appCursor() : false);
    const owner = focusAt(ev.timeStamp);
    // Typed before a click that moved the focus away from the terminal.
    if (owner !== undefined && owner !== target && deps.isTerminal(owner)) {
      if (data === null) return false;
      flushStray(null);
      toTerminal(data);
      return true;
    }
    // Typed into a field before a click that moved the focus to the terminal.
    if (owner && owner !== target && deps.isTerminal(target) && canDeliver(owner) && data !== null) {
      deps.deliverTo(owner, ev);
      return true;
    }
    // A dialog or menu that listens on the document keeps its keys, and so
    // does Escape (it closes things wherever the focus is).
    if (deps.isStray(target)) {
      if (data === null || ev.key === 'Escape' || !deps.terminalTakesKeys()) return false;
      stray.push({ t: ev.timeStamp, ev, data });
      if (strayTimer === null) strayTimer = deps.setTimer(() => { strayTimer = null; flushStray(null); }, STRAY_WAIT_MS);
      return true;
    }
    // A key with a real target: what waited goes first, to the terminal.
    if (stray.length) flushStray(deps.isTerminal(target) ? target : null);
    return false;
  }

  // Capture-phase mouse press on the window (before it moves the focus).
  function onPointer(ev) {
    clicks.push({ t: ev.timeStamp, before: deps.activeElement() });
    while (clicks.length > CLICK_MEMORY) clicks.shift();
    if (!stray.length) return;
    // Keys typed after this click but dispatched before it go where the
    // click puts the focus: the terminal at once (its own press handler
    // focuses it), anything else once the focus has moved.
    const late = stray.filter((k) => k.t > ev.timeStamp);
    if (!late.length) { flushStray(null); return; }
    const early = stray.filter((k) => k.t <= ev.timeStamp);
    stray = early;
    flushStray(null);
    stray = late;
    if (deps.clickGoesToTerminal && deps.clickGoesToTerminal(ev)) { flushStray(null); return; }
    if (strayTimer !== null) deps.clearTimer(strayTimer);
    strayTimer = deps.setTimer(() => {
      strayTimer = null;
      const now = deps.activeElement();
      flushStray(deps.isStray(now) ? null : now);
    }, 0);
  }

  return { onKey, onPointer, pending: () => stray.length };
}

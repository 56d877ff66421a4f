// Programs may ask for the terminal's foreground, background and cursor
// colours (OSC 10/11/12 with "?") but may not change them.

export function isColorQuery(data) {
  const parts = String(data).split(';');
  return parts.length > 0 && parts.every((p) => p === '?');
}

// Installs the lock on any terminal; returns the handler disposables.
export function lockTerminalColors(term) {
  const subs = [];
  for (const ident of [10, 11, 12]) {
    // false = not handled here: the emulator's own handler answers the query.
    subs.push(term.parser.registerOscHandler(ident, (data) => !isColorQuery(data)));
  }
  return subs;
}

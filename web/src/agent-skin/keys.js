// The chat view's own keys, and the shortcuts its menu names (Mac signs; the
// menu shows them the platform's way). Mod is Ctrl or Meta.
//   Mod+Shift+J  shows or hides the view (from anywhere)
//   Mod+T        a new tab, Mod+W closes the tab, Mod+F finds (while it is open)
// The terminal's own keys do the same only while it has the focus, which
// it does not while the view covers it; a key that lands in the terminal
// all the same stays the terminal's (Ctrl+T and Ctrl+W are a full-screen
// program's there).
export const MENU_SHORTCUTS = { showTerminal: '⇧⌘J', newTab: '⌘T', closeTab: '⌘W' };

// The action of a keydown: 'toggle', 'new-tab', 'close-tab', 'find' or null.
// ctx: { open: the view is open, inTerminal: the key landed in the terminal }
export function agentViewKey(e, { open = false, inTerminal = false } = {}) {
  if (!e || !(e.metaKey || e.ctrlKey) || e.altKey) return null;
  const k = String(e.key || '').toLowerCase();
  const is = (letter) => k === letter || e.code === `Key${letter.toUpperCase()}`;
  if (e.shiftKey) return is('j') ? 'toggle' : null;
  if (!open) return null;
  if (is('f')) return 'find';
  if (inTerminal) return null;
  if (is('t')) return 'new-tab';
  if (is('w')) return 'close-tab';
  return null;
}

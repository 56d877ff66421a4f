// The chat view's own keys, and the shortcuts its menu names (Mac signs; the
// menu shows them the platform's way). Mod is Ctrl or Meta.
//   Mod+Shift+J  shows or hides the view (from anywhere)
//   Mod+T        a new tab, Mod+W closes the tab, Mod+F finds (while it is open)
// The terminal's own keys do the same only while it has the focus, which
// it does not while the view covers it.
export const MENU_SHORTCUTS = { showTerminal: '⇧⌘J', newTab: '⌘T', closeTab: '⌘W' };

// The action of a keydown: 'toggle', 'new-tab', 'close-tab', 'find' or null.
export function agentViewKey(e, open) {
  if (!e || !(e.metaKey || e.ctrlKey) || e.altKey) return null;
  const k = String(e.key || '').toLowerCase();
  const is = (letter) => k === letter || e.code === `Key${letter.toUpperCase()}`;
  if (e.shiftKey) return is('j') ? 'toggle' : null;
  if (!open) return null;
  if (is('t')) return 'new-tab';
  if (is('w')) return 'close-tab';
  if (is('f')) return 'find';
  return null;
}

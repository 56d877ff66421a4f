// The main terminal's own shortcuts. Mod+K in the terminal opens or closes
// the AI drawer (the jump palette keeps its button and the document-level
// key outside the terminal); a shortcut whose feature is not on the page
// leaves the key to the program, so readline's Ctrl+K, Ctrl+W, Ctrl+T still
// work there. classifyTerminalKey decides, for one
// key event, whether the terminal takes it for itself (and which action) or
// lets it through to the program. Mod is Meta or Ctrl on every platform.
//
// A full-screen program (vim, less, mc, htop, tmux: the alternate screen)
// gets Ctrl+T, W, F, K, V, 1-9 and / as control keys, as in other Linux
// terminals; the shortcuts move to Ctrl+Shift there (Ctrl+Shift+F finds,
// Ctrl+Shift+V pastes). Meta (the Mac's Command key) keeps them everywhere.

export function platformClass(platform) {
  const p = String(platform ?? '');
  if (/Mac|iPhone|iPad|iPod/.test(p)) return 'platform-mac';
  if (p.includes('Win')) return 'platform-win';
  return 'platform-linux';
}

function digitOf(ev) {
  if (/^[1-9]$/.test(ev.key || '')) return Number(ev.key);
  const m = /^Digit([1-9])$/.exec(ev.code || '');
  return m ? Number(m[1]) : 0;
}

// The letter by the layout's key when it is a Latin letter, else by the
// physical key (non-Latin layouts).
function keyIs(ev, letter) {
  const k = String(ev.key || '').toLowerCase();
  if (/^[a-z]$/.test(k)) return k === letter;
  return ev.code === `Key${letter.toUpperCase()}`;
}

// Returns null when the key goes to the emulator as usual, or
//   { action: 'paste' }  the browser pastes; the emulator ignores the key
//   { action: 'copy' }   copy the selection
//   { action, index? }   a terminal shortcut that never reaches the program
// `ctx`: { mac: boolean, hasSelection: boolean, altScreen: boolean }.
export function classifyTerminalKey(ev, ctx = {}) {
  if (!ev || ev.type !== 'keydown') return null;
  const mod = ev.metaKey || ev.ctrlKey;
  if (!mod) return null;
  if (ctx.altScreen && ev.ctrlKey && !ev.metaKey) return classifyFullScreenKey(ev, ctx);
  const { altKey: alt, shiftKey: shift } = ev;
  const pasteMod = ctx.mac ? ev.metaKey : ev.ctrlKey;
  if (pasteMod && keyIs(ev, 'v') && !alt && !shift) return { action: 'paste' };
  if (keyIs(ev, 'c') && !alt) return ctx.hasSelection ? { action: 'copy' } : null;
  if (alt) return null;
  if (!shift) return classifyModKey(ev);
  if (keyIs(ev, 'f')) return { action: 'multi-search' };
  if (keyIs(ev, 'd')) return { action: 'duplicate-tab' };
  if (keyIs(ev, 't')) return { action: 'tasks' };
  if (keyIs(ev, 'y')) return { action: 'agent-sessions' };
  if (ev.key === '[' || ev.key === '{' || ev.code === 'BracketLeft') return { action: 'prev-tab' };
  if (ev.key === ']' || ev.key === '}' || ev.code === 'BracketRight') return { action: 'next-tab' };
  return null;
}

// Mod+key without Shift or Alt (past copy and paste).
function classifyModKey(ev) {
  if (keyIs(ev, 't')) return { action: 'new-tab' };
  if (keyIs(ev, 'w')) return { action: 'close-tab' };
  if (keyIs(ev, 'f')) return { action: 'find' };
  if (keyIs(ev, 'k')) return { action: 'ai-drawer' };
  const n = digitOf(ev);
  if (n) return { action: 'tab-index', index: n - 1 };
  return null;
}

// Ctrl keys while a full-screen program runs: the program's, except on
// Ctrl+Shift.
function classifyFullScreenKey(ev, ctx) {
  if (keyIs(ev, 'c') && !ev.altKey) return ctx.hasSelection ? { action: 'copy' } : null;
  if (ev.altKey || !ev.shiftKey) return null;
  if (keyIs(ev, 'v')) return { action: 'paste' };
  if (keyIs(ev, 'f')) return { action: 'find' };
  if (keyIs(ev, 't')) return { action: 'new-tab' };
  if (keyIs(ev, 'w')) return { action: 'close-tab' };
  if (keyIs(ev, 'k')) return { action: 'ai-drawer' };
  if (keyIs(ev, 'd')) return { action: 'duplicate-tab' };
  if (ev.key === '[' || ev.key === '{' || ev.code === 'BracketLeft') return { action: 'prev-tab' };
  if (ev.key === ']' || ev.key === '}' || ev.code === 'BracketRight') return { action: 'next-tab' };
  const n = digitOf(ev);
  return n ? { action: 'tab-index', index: n - 1 } : null;
}

// Document-level find keys: Mod+F (find bar) and Mod+Shift+F (all tabs),
// without Alt.
// `ctx.fromFullScreen`: the key comes from the terminal while a
// full-screen program runs, where Ctrl+F is the program's.
export function classifyDocumentKey(ev, ctx = {}) {
  if (!ev || ev.type !== 'keydown' || !(ev.metaKey || ev.ctrlKey) || ev.altKey) return null;
  if (ctx.fromFullScreen && ev.ctrlKey && !ev.metaKey) return null;
  if (!keyIs(ev, 'f')) return null;
  return { action: ev.shiftKey ? 'multi-search' : 'find' };
}

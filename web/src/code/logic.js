// The code editor's rules that need no DOM: the editor's look and options,
// tree paths, which file a closed tab hands over to, and the sidecar's
// replies read as { ok, error, ... } whatever went wrong.

export const THEME_NAME = 'quenkdesk-dark';

export const THEME = Object.freeze({
  base: 'vs-dark',
  inherit: true,
  rules: [],
  colors: {
    'editor.background': '#0e0e0e',
    'editor.foreground': '#c8c8da',
    'editorLineNumber.foreground': '#4a4a5e',
    'editorLineNumber.activeForeground': '#8888a8',
    'editorCursor.foreground': '#22d3a4',
    'editor.selectionBackground': '#22d3a433',
    'editor.lineHighlightBackground': '#1a1a1a',
    'editorGutter.background': '#0e0e0e',
    'editorWidget.background': '#1a1a1a',
    'editorWidget.border': '#ffffff17',
    'scrollbarSlider.background': '#8888a833',
  },
});

export const EDITOR_OPTIONS = Object.freeze({
  theme: THEME_NAME,
  fontSize: 13,
  fontFamily: "'SF Mono', Menlo, monospace",
  minimap: { enabled: true },
  scrollBeyondLastLine: false,
  readOnly: false,
  automaticLayout: false,
});

// Browser-storage keys.
export const FOLDER_KEY = 'code-panel-folder';
export const OPEN_KEY = 'code-panel-open';

// How long the editor outlives a closed panel.
export const DISPOSE_AFTER_MS = 60_000;

// The path of a tree entry: the folder without its trailing "/", "/", name.
export function entryPath(folder, name) {
  return `${String(folder).replace(/\/+$/, '')}/${name}`;
}

export function baseName(p) {
  const s = String(p).replace(/\/+$/, '');
  return s.slice(s.lastIndexOf('/') + 1) || s;
}

export function parentOf(p) {
  const s = String(p).replace(/\/+$/, '');
  const i = s.lastIndexOf('/');
  return i <= 0 ? '/' : s.slice(0, i);
}

// True when `p` is `folder` or below it (plain text: the sidecar resolves links).
export function isUnder(folder, p) {
  if (!folder) return false;
  const f = String(folder).replace(/\/+$/, '');
  return p === f || String(p).startsWith(`${f}/`);
}

// The path that becomes current after closing `closing`: the current one
// when another tab closed, else the first remaining path, else null.
export function afterClose(paths, closing, current) {
  const rest = paths.filter((p) => p !== closing);
  if (closing !== current) return rest.includes(current) ? current : (rest[0] ?? null);
  return rest[0] ?? null;
}

// The line and column the cursor goes to: whole numbers, at least 1.
export function cursorAt(line, column) {
  const fix = (v) => Math.max(1, Math.floor(Number(v)) || 1);
  return { lineNumber: fix(line), column: fix(column) };
}

// A sidecar reply as JSON; a failed request or a reply that is not JSON
// counts as { ok: false, error }.
export async function replyJson(fetchImpl, path, opts) {
  try {
    const res = await fetchImpl(path, opts);
    if (!res) return { ok: false, error: 'the sidecar is not reachable' };
    const body = await res.json().catch(() => null);
    if (!body || typeof body !== 'object') return { ok: false, error: `HTTP ${res.status}` };
    return body;
  } catch (err) {
    return { ok: false, error: (err && err.message) || String(err) };
  }
}

// The key's action: 'toggle' (Ctrl+Shift+C, unless a terminal has the
// focus: there it is the terminal's copy), 'save' (Ctrl/Cmd+S while the
// panel is open) or null.
const inTerminal = (node) => Boolean(node && node.closest && node.closest('.xterm, .terminal-container'));

export function codeKeyAction(e, { panelOpen, activeElement }) {
  const mod = e.ctrlKey || e.metaKey;
  const key = String(e.key || '').toLowerCase();
  if (e.ctrlKey && e.shiftKey && !e.altKey && key === 'c' && !inTerminal(activeElement)) return 'toggle';
  if (mod && !e.shiftKey && !e.altKey && key === 's' && panelOpen) return 'save';
  return null;
}


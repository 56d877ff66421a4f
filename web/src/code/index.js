// The code editor feature: the panel on #code-panel, its keys and the page
// operation `openFileInEditor(path, line, column)`.
//
// Keys: Ctrl+Shift+C toggles the panel, except while a terminal has the
// focus (there it stays the terminal's copy; the toolbar button and the key
// from anywhere else reach the panel). Ctrl/Cmd+S saves while the panel is
// open.
import { installStyleSheet } from '../core/dom.js';
import { publishGlobals } from '../core/globals.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';
import { sidecarFetch } from '../transport/index.js';
import { fitMainTerminal } from '../terminal/index.js';
import { requireServices } from '../core/services.js';
import codeCss from './code.css';
import { createCodePanel } from './panel.js';
import { createMonacoLoader } from './monaco-loader.js';
import { OPEN_KEY, codeKeyAction } from './logic.js';

let panel = null;

function safeStorage(win) {
  try { if (win.localStorage) return win.localStorage; } catch { /* storage blocked */ }
  return { getItem: () => null, setItem() {}, removeItem() {} };
}

// deps: swarm (required; the grid's calls: resizeTiles() after the panel
// changes the room left to the terminal), win and fetch (the window and the
// sidecar's fetch by default).
export function startCodeEditor(deps) {
  const { win = window, fetch = sidecarFetch, swarm } = requireServices('code editor', deps, ['swarm']);
  if (panel) return panel;
  const doc = win.document;
  if (!doc.getElementById('code-panel')) {
    publishGlobals({ openFileInEditor: () => Promise.reject(new Error(translateOr('links.no_editor', 'Code editor is not ready'))) }, win);
    return null;
  }
  installStyleSheet('quenk-code-css', codeCss);
  const storage = safeStorage(win);
  panel = createCodePanel({
    doc, win, storage, fetch, t: translateOr, toast,
    loadMonaco: createMonacoLoader({ doc, win }),
    relayout: () => {
      try { fitMainTerminal(); } catch { /* no terminal yet */ }
      try { swarm.resizeTiles(); } catch { /* no grid */ }
      win.requestAnimationFrame(() => win.requestAnimationFrame(() => win.dispatchEvent(new win.Event('resize'))));
    },
  });
  doc.addEventListener('keydown', (e) => {
    const action = codeKeyAction(e, { panelOpen: panel.isOpen(), activeElement: doc.activeElement });
    if (!action) return;
    e.preventDefault();
    e.stopPropagation();
    if (action === 'toggle') panel.toggle();
    else panel.save();
  }, true);
  const item = doc.getElementById('tb-item-code');
  if (item) item.addEventListener('click', () => { panel.toggle(); });
  publishGlobals({ openFileInEditor: (path, line = 1, column = 1) => panel.openFileInEditor(path, line, column) }, win);
  if (storage.getItem(OPEN_KEY) === '1') panel.setOpen(true);
  return panel;
}

// The code editor panel (#code-panel): a folder tree, a tab per open file
// and one Monaco editor showing the current file. The open files (their
// models, dirty marks and view states) outlive the editor, which is
// disposed a minute after the panel closed and made again on opening.
import { el } from '../core/dom.js';
import {
  THEME, THEME_NAME, EDITOR_OPTIONS, FOLDER_KEY, OPEN_KEY, DISPOSE_AFTER_MS,
  entryPath, baseName, parentOf, isUnder, afterClose, cursorAt, replyJson,
} from './logic.js';

function buildParts(doc, panel, t) {
  const btn = (id, icon, title, extra = {}) => el('button', { id, type: 'button', class: 'icon-btn', title, attrs: { 'aria-label': title }, ...extra }, [el('i', { class: icon, attrs: { 'aria-hidden': 'true' } })]);
  const parts = {
    open: btn('code-open-folder', 'icon-folder-open', t('code.open_folder', 'Open folder')),
    folder: el('span', { id: 'code-folder-path', class: 'code-folder-path', text: t('code.no_folder', 'No folder open') }),
    dot: el('span', { id: 'code-save-dot', class: 'code-save-dot', title: t('code.unsaved', 'Unsaved changes'), hidden: true }),
    save: btn('code-save', 'icon-save', t('code.save_title', 'Save (Ctrl/Cmd+S)')),
    tree: el('div', { id: 'code-tree', class: 'code-tree' }),
    tabs: el('div', { id: 'code-tabs', class: 'code-tabs', attrs: { role: 'tablist' } }),
    host: el('div', { id: 'code-editor-host', class: 'code-editor-host' }),
  };
  panel.replaceChildren(
    el('div', { class: 'panel-head code-head' }, [parts.open, parts.folder, parts.dot, parts.save]),
    el('div', { class: 'code-body' }, [parts.tree, el('div', { class: 'code-main' }, [parts.tabs, parts.host])]),
  );
  return parts;
}

// Lists `dir` into the tree level `container`. `root`: the open folder
// (null: `dir` is opened as the folder). Folders expand and collapse on a
// click, files call onFile(path); after() runs once a level is drawn.
async function listInto(container, dir, { fetch, t, root, onFile, after }) {
  const q = `?path=${encodeURIComponent(dir)}${root ? `&root=${encodeURIComponent(root)}` : ''}`;
  const r = await replyJson(fetch, `/api/code/list${q}`);
  if (!r.ok) return r;
  const items = (r.entries || []).map((e) => {
    const p = entryPath(r.path, e.name);
    const label = el('span', { class: ['code-tree-item', e.isDir ? 'code-tree-dir' : 'code-tree-file'], text: e.name, title: p, dataset: { path: p } });
    const li = el('li', {}, [label]);
    label.addEventListener('click', () => {
      if (!e.isDir) { onFile(p); return; }
      const sub = li.querySelector(':scope > ul');
      if (sub) { sub.remove(); label.classList.remove('is-expanded'); return; }
      const ul = el('ul', { class: 'code-tree-level' });
      li.appendChild(ul);
      label.classList.add('is-expanded');
      listInto(ul, p, { fetch, t, root: root || r.path, onFile, after }).then((res) => {
        if (!res.ok) ul.replaceChildren(el('li', { class: 'code-tree-error', text: t('code.error', 'error: {error}', { error: res.error }) }));
        after();
      });
    });
    return li;
  });
  container.replaceChildren(...items);
  return r;
}

// deps: { doc, win, storage, fetch, t, toast, loadMonaco() -> Promise<monaco>,
//   pickFolder (null: the prompt), timers: { setTimeout, clearTimeout },
//   relayout() (the terminal, tiles and window after the width changed) }
export function createCodePanel(deps) {
  const { doc, win, storage, fetch, t, toast, loadMonaco, pickFolder = null, relayout = () => {} } = deps;
  const timers = deps.timers || { setTimeout: (f, ms) => win.setTimeout(f, ms), clearTimeout: (id) => win.clearTimeout(id) };
  const panel = doc.getElementById('code-panel');
  const button = doc.getElementById('btn-code');
  if (!panel) return null;
  const parts = buildParts(doc, panel, t);
  const state = {
    monaco: null, editor: null, files: new Map(), current: null,
    folder: storage.getItem(FOLDER_KEY) || null, disposeTimer: null, themed: false,
  };

  const isOpen = () => panel.classList.contains('open');
  const current = () => (state.current ? state.files.get(state.current) : null);

  async function ensureMonaco() {
    if (!state.monaco) {
      const monaco = await loadMonaco();
      if (!state.themed) { monaco.editor.defineTheme(THEME_NAME, THEME); state.themed = true; }
      state.monaco = monaco;
    }
    return state.monaco;
  }

  async function ensureEditor() {
    const monaco = await ensureMonaco();
    if (!state.editor) {
      state.editor = monaco.editor.create(parts.host, { ...EDITOR_OPTIONS, model: null });
      const f = current();
      if (f) showModel(f);
    }
    return state.editor;
  }

  function showModel(f) {
    state.editor.setModel(f.model);
    if (f.viewState) state.editor.restoreViewState(f.viewState);
  }

  function layout() {
    if (state.editor) state.editor.layout();
  }

  function drawDot() {
    const f = current();
    parts.dot.hidden = !(f && f.dirty);
  }

  function drawTabs() {
    const tabs = [...state.files.keys()].map((p) => {
      const f = state.files.get(p);
      const close = el('button', { type: 'button', class: 'code-tab-close', text: '×', title: t('code.close_tab', 'Close'), attrs: { 'aria-label': t('code.close_tab', 'Close') } });
      close.addEventListener('click', (e) => { e.stopPropagation(); closeFile(p); });
      const tab = el('div', {
        class: ['code-tab', p === state.current && 'is-active', f.dirty && 'is-dirty'], title: p,
        dataset: { path: p }, attrs: { role: 'tab', 'aria-selected': p === state.current ? 'true' : 'false' },
      }, [el('span', { class: 'code-tab-name', text: baseName(p) }), close]);
      tab.addEventListener('click', () => { openFile(p); });
      return tab;
    });
    parts.tabs.replaceChildren(...tabs);
    drawDot();
  }

  function markTree() {
    for (const node of parts.tree.querySelectorAll('.code-tree-file')) {
      node.classList.toggle('is-active', node.dataset.path === state.current);
    }
  }

  function setFolderLabel(text, title = '') {
    parts.folder.textContent = text;
    parts.folder.title = title;
  }

  // Lists `dir` as the open folder: on success it is stored and the tree redrawn.
  async function openFolder(dir) {
    const ul = el('ul', { class: 'code-tree-level code-tree-root' });
    const r = await listInto(ul, dir, { fetch, t, root: null, onFile: (p) => { openFile(p); }, after: markTree });
    if (!r.ok) {
      setFolderLabel(t('code.error', 'error: {error}', { error: r.error || 'failed' }), '');
      parts.tree.replaceChildren();
      return r;
    }
    state.folder = r.path;
    storage.setItem(FOLDER_KEY, r.path);
    setFolderLabel(r.path, r.path);
    parts.tree.replaceChildren(ul);
    markTree();
    return r;
  }

  async function chooseFolder() {
    let dir = null;
    if (pickFolder) dir = await pickFolder();
    else dir = win.prompt(t('code.folder_prompt', 'Folder path to open:'), state.folder || '~');
    if (dir && String(dir).trim()) await openFolder(String(dir).trim());
  }

  // The folder a file's reads and saves are held to: the open folder when
  // the file is in it, else the file's own folder.
  const rootFor = (p) => (isUnder(state.folder, p) ? state.folder : parentOf(p));

  async function openFile(p) {
    let f = state.files.get(p);
    if (!f) {
      const root = rootFor(p);
      const r = await replyJson(fetch, `/api/code/read?path=${encodeURIComponent(p)}&root=${encodeURIComponent(root)}`);
      if (!r.ok) { toast(r.error || t('code.open_failed', 'failed to open file')); return false; }
      if (state.files.has(p)) {
        f = state.files.get(p);
      } else {
        const monaco = await ensureMonaco();
        const uri = monaco.Uri.file(p);
        const old = monaco.editor.getModel(uri);
        if (old) old.dispose();
        const model = monaco.editor.createModel(r.content, undefined, uri);
        f = { model, dirty: false, viewState: null, root, version: r.version };
        model.onDidChangeContent(() => { if (!f.dirty) { f.dirty = true; drawTabs(); } });
        state.files.set(p, f);
      }
    }
    const prev = current();
    if (prev && state.editor && state.current !== p) prev.viewState = state.editor.saveViewState();
    state.current = p;
    if (state.editor) showModel(f);
    drawTabs();
    markTree();
    return true;
  }

  function closeFile(p) {
    const f = state.files.get(p);
    if (!f) return;
    const next = afterClose([...state.files.keys()], p, state.current);
    const wasCurrent = p === state.current;
    if (wasCurrent && state.editor) state.editor.setModel(null);
    state.files.delete(p);
    f.model.dispose();
    if (wasCurrent) state.current = null;
    if (next && next !== state.current) openFile(next);
    else { drawTabs(); markTree(); }
  }

  async function save() {
    const f = current();
    if (!f) return false;
    const path = state.current;
    const content = f.model.getValue();
    const r = await replyJson(fetch, '/api/code/write', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ path, root: f.root, content, base: f.version }),
    });
    if (!r.ok) { toast(r.error || t('code.save_failed', 'save failed')); return false; }
    f.version = r.version;
    if (f.model.getValue() === content) f.dirty = false;
    drawTabs();
    toast(`${t('code.saved', 'saved')} ${baseName(path)}`);
    return true;
  }

  function disposeEditor() {
    state.disposeTimer = null;
    if (isOpen() || !state.editor) return;
    const f = current();
    if (f) f.viewState = state.editor.saveViewState();
    state.editor.setModel(null);
    state.editor.dispose();
    state.editor = null;
    parts.host.replaceChildren();
    win.dispatchEvent(new win.CustomEvent('quenk:panel-closed', { detail: { panel: 'code' } }));
  }

  async function setOpen(open) {
    panel.classList.toggle('open', open);
    if (button) { button.classList.toggle('active', open); button.setAttribute('aria-pressed', open ? 'true' : 'false'); }
    storage.setItem(OPEN_KEY, open ? '1' : '0');
    if (state.disposeTimer !== null) { timers.clearTimeout(state.disposeTimer); state.disposeTimer = null; }
    if (!open) {
      state.disposeTimer = timers.setTimeout(disposeEditor, DISPOSE_AFTER_MS);
      return;
    }
    try {
      await ensureEditor();
    } catch (err) {
      toast(`${t('code.load_failed', 'Could not load the code editor')}: ${err && err.message ? err.message : err}`);
      return;
    }
    if (state.folder && !parts.tree.firstChild) await openFolder(state.folder);
    layout();
  }

  const toggle = () => setOpen(!isOpen());

  // Opens the panel and the file, then puts the cursor at line:column.
  async function openFileInEditor(path, line = 1, column = 1) {
    if (!isOpen()) await setOpen(true);
    await ensureEditor();
    const ok = await openFile(String(path));
    if (!ok || state.current !== String(path)) return false;
    const pos = cursorAt(line, column);
    state.editor.setPosition(pos);
    state.editor.revealLineInCenter(pos.lineNumber);
    state.editor.focus();
    return true;
  }

  if (button) button.addEventListener('click', () => { toggle(); });
  parts.open.addEventListener('click', () => { chooseFolder(); });
  parts.save.addEventListener('click', () => { save(); });
  panel.addEventListener('transitionend', (e) => {
    if (e.target !== panel || (e.propertyName && !/width|flex|transform/.test(e.propertyName))) return;
    layout();
    relayout();
  });

  if (state.folder) setFolderLabel(state.folder, state.folder);
  return {
    panel, isOpen, toggle, setOpen, save, openFile, closeFile, openFolder, openFileInEditor, layout,
    get state() { return state; },
  };
}

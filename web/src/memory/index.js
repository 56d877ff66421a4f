// The memory feature: the janitor (installed first, once per page), its
// tasks over the tabs' records, and the memory chip, panel and settings.
import { createJanitor, startJanitorTriggers } from './janitor.js';
import { createMemoryUI } from './ui.js';
import { installMemorySettings } from './settings.js';
import { closedTabStoresTask, hiddenTabSnapshotsTask, detachedGridTilesTask, glyphAtlasTask } from './tasks.js';
import { hiddenTabReleaseMinutes } from './format.js';
import { publishGlobals } from '../core/globals.js';
import { installStyleSheet } from '../core/dom.js';
import memoryCss from '../../styles/memory.css';

let janitorApi = null;
let ui = null;

// The janitor's API once installed, else null.
export const memoryJanitor = () => janitorApi;

// Installs the janitor's patches and triggers; `onTabClosed(fn)` subscribes
// to the sidecar's "tab-closed".
export function installMemoryJanitor({ win = window, onTabClosed } = {}) {
  if (janitorApi) return janitorApi;
  if (win.__quenkMemJanitor) { janitorApi = win.__quenkMemJanitor; return janitorApi; }
  const j = createJanitor({ win, doc: win.document });
  j.install();
  startJanitorTriggers(j);
  janitorApi = j.api;
  if (onTabClosed) onTabClosed(() => janitorApi.runSoon('tab-closed', 65000));
  publishGlobals({ __quenkMemJanitor: janitorApi, __quenkKeepObjectURL: janitorApi.keepObjectURL }, win);
  return janitorApi;
}

// deps: win, fetch (sidecarFetch), t, interval (powerInterval), power
// (getPower), openSettings, tabs (the tabs API), snapshotCache (getter),
// gridTiles (getter of the grid's live tiles), glyphAtlas ({ changes,
// rebuild }: the main terminal's GPU renderer),
// options ({ closeTab, liveBrowserOpen }).
export function installMemoryUI(deps) {
  if (ui) return ui;
  const win = deps.win || window;
  const doc = win.document;
  const janitor = installMemoryJanitor({ win });
  let released = 0;
  const isLite = () => { const p = deps.power(); return !!(p && p.isLite()); };
  const minutes = () => hiddenTabReleaseMinutes(ui ? ui.data() : null, isLite());
  let storage = null;
  try { storage = win.localStorage; } catch { storage = null; }
  ui = createMemoryUI({
    doc, win, janitor, t: deps.t, now: () => Date.now(), fetch: deps.fetch,
    storage: storage || { getItem: () => null, setItem() {} },
    confirm: (text) => win.confirm(text),
    openSettings: deps.openSettings,
    options: { hiddenReleasedCount: () => released, ...(deps.options || {}) },
  });
  const tabs = deps.tabs;
  janitor.registerTask('closed-tab-stores', closedTabStoresTask({
    stores: () => [tabs.tabActivity, cache],
    tabIds: () => tabs.getTabs().map((x) => x.id),
  }));
  const cache = {
    keys: () => { const c = deps.snapshotCache(); return c ? c.keys() : []; },
    storedAt: (id) => deps.snapshotCache().storedAt(id),
    get: (id) => deps.snapshotCache().get(id),
    delete: (id) => deps.snapshotCache().delete(id),
  };
  janitor.registerTask('hidden-tab-snapshots', hiddenTabSnapshotsTask({
    cache, activeId: () => tabs.getActiveTabId(), minutes, onReleased: (n) => { released += n; },
  }));
  if (deps.glyphAtlas) {
    janitor.registerTask('terminal-glyph-atlas', glyphAtlasTask({
      ...deps.glyphAtlas, inUse: () => doc.visibilityState === 'visible' && doc.hasFocus(),
    }));
  }
  if (deps.gridTiles) janitor.registerTask('detached-grid-tiles', detachedGridTilesTask({ tiles: deps.gridTiles }));
  installStyleSheet('mem-ui-style', memoryCss);
  const getJson = async (path, init) => {
    try { const r = await deps.fetch(path, init); return r && r.ok ? await r.json() : null; } catch { return null; }
  };
  const postJson = (path, body) => getJson(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  const ready = () => {
    ui.makeChip();
    installMemorySettings({
      doc, win, t: deps.t, getJson, postJson, refresh: () => ui.refresh(true),
      setLite: (on) => { const p = deps.power(); if (p) p.setLite(on); },
    });
    ui.refresh(false).then(() => ui.report());
    deps.interval(() => { ui.refresh(false); ui.report(); }, 30000, { name: 'memory-chip', lite: 120000, idle: 360000, hidden: null });
    win.addEventListener('quenk:panel-closed', () => { ui.report(); });
  };
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', ready, { once: true });
  else ready();
  const api = {
    refresh: (fresh) => ui.refresh(fresh), openPop: () => ui.openPop(), closePop: () => ui.closePop(),
    freeNow: () => ui.freeNow(), openPanels: () => ui.openPanels(), report: () => ui.report(), data: () => ui.data(),
    hiddenTabReleaseMinutes: minutes,
  };
  publishGlobals({ __quenkMemory: api }, win);
  return api;
}

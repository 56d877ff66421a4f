// The model arena: the setup dialog, the model lists and picker, a run's
// overlay, judging, results and the leaderboard. Started once by the boot
// step "panels" (startArena); its services come in through `deps`.
//
//   arenaHydrateModels({ refresh }), arenaWireModelPicker(el), openArenaSetup(),
//   startArenaBattle(), exitArena({ killPtys }), submitArenaScores(),
//   renderArenaScoreboard(), loadArenaLeaderboard(), arenaModelEntries(),
//   exportArtifactScreenshot(letter), drawSocialFrame(ctx, ms), exportSocialImage(),
//   exportSocialVideo(), openViralReveal(format)
import { installStyleSheet } from '../core/dom.js';
import arenaCss from '../../styles/arena.css';
import { createModelStore } from './models.js';
import { createPickerWirer } from './picker.js';
import { createSetup } from './setup.js';
import { createRun } from './run.js';
import { createExports } from './exports.js';

export { ARENA_VENDORS, ARENA_MODES, ARENA_PRESETS, matchQuickCompare } from './logic.js';

const FIRST_LOAD_MS = 2000;
let arena = null;

// deps: { win, fetch (the sidecar's fetch), send, onMessage, t, toast,
//   launchAgent, getTabs, renderTabs, wantAllOutput, publish (page globals),
//   openPreview(artifact), renderMarkdown(text) -> escaped HTML,
//   attachTerminal(tile, contestant, { label, send }) -> { write, fit, dispose },
//   font() (the terminal font), openUrl(url) (outside the page), resourceUrl(path) (a sidecar address),
//   shareSettings() (the sharing addresses of the settings) }
export function startArena(deps) {
  if (arena) return arena;
  const { win, t, toast } = deps;
  const doc = win.document;
  if (!doc.getElementById('arena-modal') || !doc.getElementById('arena-overlay')) return null;
  installStyleSheet('quenk-arena-css', arenaCss);
  const fetchJson = async (path, opts) => {
    const res = await deps.fetch(path, opts);
    if (!res) throw new Error(t('arena.fetch_failed', 'fetch failed'));
    let body = null;
    try { body = await res.json(); } catch { body = null; }
    if (!res.ok && !(body && body.error)) throw new Error(`HTTP ${res.status}`);
    return body;
  };
  const fetchText = async (path) => {
    const res = await deps.fetch(path);
    if (!res) throw new Error(t('arena.fetch_failed', 'fetch failed'));
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    return res.text();
  };
  const postJson = (path, body) => fetchJson(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  const models = createModelStore({ fetchJson, toast, t, onLoaded: () => { if (setup) setup.refreshRows(); } });
  const wirePicker = createPickerWirer({ doc, models, t, fetchJson });
  let run = null;
  const setup = createSetup({
    doc, t, toast, models, wirePicker, fetchJson, cliStatus: () => win.__quenkCliStatus, onStart: () => run.startArenaBattle(),
  });

  async function openArenaSetup() {
    const pending = win.__pendingArenaModel || null;
    if (pending) deps.publish({ __pendingArenaModel: null });
    await setup.open(pending && pending.vendor && pending.model ? pending : null);
  }

  run = createRun({
    doc, win, t, toast, fetchJson, postJson, setup,
    send: deps.send, onMessage: deps.onMessage, launchAgent: deps.launchAgent, getTabs: deps.getTabs, renderTabs: deps.renderTabs,
    wantAllOutput: deps.wantAllOutput, forgetPasted: deps.forgetPasted || (() => {}),
    attachTerminal: deps.attachTerminal, fetchText, modelCost: (c) => { const e = models.entry(c.vendor, c.model); return e && e.cost ? e.cost : null; }, openPreview: deps.openPreview, renderMarkdown: deps.renderMarkdown,
    publishId: (id) => deps.publish({ __quenkArenaId: id }),
    home: () => (typeof win.__quenkHome === 'string' ? win.__quenkHome : ''),
    openSetup: openArenaSetup,
    onResults: (board) => { if (exportsApi) exportsApi.decorate(board); },
  });
  const exportsApi = createExports({
    doc, win, t, toast, apiFetch: deps.fetch, arenaState: run.arenaState, font: deps.font, openUrl: deps.openUrl, resourceUrl: deps.resourceUrl,
    shareSettings: deps.shareSettings,
  });

  // The desktop window saves what the page downloads (the exports among
  // them) into the Downloads folder and says under which name.
  win.addEventListener('quenk:download-saved', (e) => {
    const d = (e && e.detail) || {};
    const name = String(d.name || '');
    toast(d.ok ? t('downloads.saved', 'Saved {name} to Downloads', { name }) : t('downloads.failed', 'Download failed: {name}', { name }));
  });

  const button = doc.getElementById('btn-quenk-arena');
  if (button) button.addEventListener('click', () => { openArenaSetup(); });
  // Seen before any terminal (which swallows Escape): a full-screen tile
  // takes it to leave full screen.
  win.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    const full = doc.querySelector('.arena-tile.fullscreen');
    if (!full) return;
    full.classList.remove('fullscreen');
    e.preventDefault();
    e.stopPropagation();
  }, true);
  const hydrate = (opts) => models.hydrate(opts);
  deps.publish({ arenaRefreshModels: () => hydrate({ refresh: true }) });
  setTimeout(() => { hydrate(); }, FIRST_LOAD_MS);

  arena = {
    arenaHydrateModels: hydrate,
    arenaWireModelPicker: wirePicker,
    arenaModelEntries: () => models.entries,
    arenaModelLists: () => models.lists,
    openArenaSetup,
    startArenaBattle: run.startArenaBattle,
    exitArena: run.exitArena,
    submitArenaScores: run.submitArenaScores,
    renderArenaScoreboard: run.renderArenaScoreboard,
    loadArenaLeaderboard: setup.loadLeaderboard,
    arenaState: run.arenaState,
    arenaEngine: run.engine,
    exportArtifactScreenshot: exportsApi.exportArtifactScreenshot,
    drawSocialFrame: exportsApi.drawSocialFrame,
    exportSocialImage: exportsApi.exportSocialImage,
    exportSocialVideo: exportsApi.exportSocialVideo,
    openViralReveal: exportsApi.openViralReveal,
  };
  return arena;
}

export const arenaApi = () => arena;
export const arenaHydrateModels = (opts) => (arena ? arena.arenaHydrateModels(opts) : Promise.resolve(null));
export const arenaWireModelPicker = (picker) => (arena ? arena.arenaWireModelPicker(picker) : undefined);
export const openArenaSetup = () => (arena ? arena.openArenaSetup() : undefined);
export const exitArena = (opts) => (arena ? arena.exitArena(opts) : undefined);

// The 3D tool: the panel on #blender-panel driving the sidecar's engine,
// Ctrl/Cmd+Shift+E to open or close it, and `openBlenderPanel()`.
import { installStyleSheet } from '../core/dom.js';
import { publishGlobals } from '../core/globals.js';
import { translateOr } from '../core/i18n.js';
import { powerInterval, getPower } from '../core/power.js';
import { sidecarFetch } from '../transport/index.js';
import blenderCss from './blender.css';
import { buildBlenderView } from './panel.js';
import { createBlenderController } from './controller.js';
import { wirePanelResize } from '../core/ui/panel-resize.js';

let controller = null;

function safeStorage(win) {
  try { if (win.localStorage) return win.localStorage; } catch { /* storage blocked */ }
  return { getItem: () => null, setItem() {}, removeItem() {} };
}

export function startBlenderPanel({ win = window, fetch = sidecarFetch } = {}) {
  if (controller) return controller;
  const doc = win.document;
  const panel = doc.getElementById('blender-panel');
  const button = doc.getElementById('btn-toggle-blender');
  if (!panel || !button) return null;
  installStyleSheet('quenk-blender-css', blenderCss);
  const { parts, view } = buildBlenderView({ doc, win, panel, button, t: translateOr });
  controller = createBlenderController({
    view, fetch, storage: safeStorage(win), t: translateOr,
    timers: { setTimeout: (f, ms) => win.setTimeout(f, ms), clearTimeout: (id) => win.clearTimeout(id) },
    interval: powerInterval,
    lite: () => { const p = getPower(); return Boolean(p && p.isLite && p.isLite()); },
  });
  button.setAttribute('aria-expanded', 'false');
  button.addEventListener('click', () => { controller.toggle(undefined, { user: true }); });
  parts.close.addEventListener('click', () => { controller.toggle(false, { user: true }); });
  parts.snapshot.addEventListener('click', () => { controller.tool('snapshot', {}, translateOr('blender.label_snapshot', 'snapshot')); });
  parts.render.addEventListener('click', () => { controller.tool('render', { engine: 'eevee' }, translateOr('blender.label_render', 'rendering')); });
  parts.gui.addEventListener('click', () => { controller.tool('open_in_blender', {}, translateOr('blender.label_gui', 'opening Blender')); });
  const item = doc.getElementById('tb-item-blender');
  if (item) item.addEventListener('click', () => { controller.toggle(undefined, { user: true }); });
  wirePanelResize({ win, handle: parts.resize, panel, variable: '--blender-panel-width' });
  doc.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || !e.shiftKey || e.altKey || String(e.key).toLowerCase() !== 'e') return;
    e.preventDefault();
    e.stopPropagation();
    controller.toggle(undefined, { user: true });
  }, true);
  publishGlobals({ openBlenderPanel: () => controller.toggle(true, { user: true }) }, win);
  return controller;
}

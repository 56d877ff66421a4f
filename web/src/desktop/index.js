// The remote desktop panel on #desktop-panel (the box service's boxes,
// through the sidecar), with its resize handle.
import { installStyleSheet } from '../core/dom.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';
import { sidecarFetch, apiResourceUrl } from '../transport/index.js';
import { wirePanelResize } from '../core/ui/panel-resize.js';
import desktopCss from './desktop.css';
import { createDesktopPanel } from './panel.js';

let panel = null;

export function startDesktopPanel({ win = window, fetch = sidecarFetch } = {}) {
  if (panel) return panel;
  const doc = win.document;
  panel = createDesktopPanel({ doc, win, fetch, t: translateOr, toast, resourceUrl: apiResourceUrl });
  if (!panel) return null;
  installStyleSheet('quenk-desktop-css', desktopCss);
  const item = doc.getElementById('tb-item-desktop');
  if (item) item.addEventListener('click', () => { panel.toggle(); });
  wirePanelResize({ win, handle: panel.parts.resize, panel: panel.panel, variable: '--desktop-panel-width' });
  return panel;
}

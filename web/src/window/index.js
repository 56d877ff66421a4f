// The page and its window: moving and zooming it from the page's own title
// area, maximising it at start, the presenter lock, and the AI CLI status
// the other features read. Everything degrades to a plain browser page.
import { nativeInvoker } from '../transport/desktop.js';
import { apiFetch } from '../transport/index.js';
import { powerInterval } from '../core/power.js';
import { coreApi, publishGlobals } from '../core/globals.js';
import { toast } from '../core/toast.js';
import { toggleWindowZoom, maximiseAtStart, startWindowDrag } from './zoom.js';
import { installWindowDrag } from './drag.js';
import { createPresenterLock } from './presenter-lock.js';
import { installPageErrorReporter } from './error-report.js';
import { createCliStatus, CLI_STATUS_EVENT, CLI_STATUS_MS, CLI_STATUS_LITE_MS } from './cli-status.js';

export { toggleWindowZoom };

const win = globalThis;
export const MAXIMISE_DELAY_MS = 300;

let reporting = false;
export function startPageErrorReporter() {
  if (reporting) return;
  reporting = true;
  installPageErrorReporter(win);
}

function whenDomReady(fn) {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', fn, { once: true });
  else fn();
}

let cliStatus = null;
export function quenkRefreshCliStatus() {
  return cliStatus ? cliStatus.refresh() : Promise.resolve(null);
}

function startCliStatus() {
  publishGlobals({
    __quenkCliStatus: {},
    quenkRefreshCliStatus,
    __refreshQuenkCliStatus: quenkRefreshCliStatus,
  });
  cliStatus = createCliStatus({
    win,
    apiFetch: (path) => apiFetch(path),
    store: (map) => publishGlobals({ __quenkCliStatus: map }),
    dispatch: (map) => win.dispatchEvent(new CustomEvent(CLI_STATUS_EVENT, { detail: map })),
  });
  quenkRefreshCliStatus();
  powerInterval(() => quenkRefreshCliStatus(), CLI_STATUS_MS, { name: 'cli-status', lite: CLI_STATUS_LITE_MS });
}

function startPresenterLock() {
  const lock = createPresenterLock({
    button: document.getElementById('btn-presenter-lock'),
    invoke: nativeInvoker(win),
    toast,
  });
  const core = coreApi();
  core.presenterLock = { apply: (reason) => lock.apply(reason) };
  if (lock && document.getElementById('btn-presenter-lock')) {
    document.getElementById('btn-presenter-lock').addEventListener('click', () => { lock.click(); });
  }
  win.addEventListener('quenk:live-preview-state', (e) => { lock.onPreviewState(e && e.detail); });
  win.addEventListener('beforeunload', () => lock.release());
}

let started = false;
export function initWindowIntegration() {
  if (started) return;
  started = true;
  setTimeout(() => { maximiseAtStart({ win }); }, MAXIMISE_DELAY_MS);
  startCliStatus();
  whenDomReady(() => {
    installWindowDrag(document, { startDrag: () => startWindowDrag({ win }), toggleZoom: () => toggleWindowZoom({ win }) });
    startPresenterLock();
  });
}

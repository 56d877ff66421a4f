// Step "analytics" (once the document has loaded): the relay between agent
// CLIs and the other usage-analytics features.
import { startAnalytics } from '../analytics/index.js';
import { onServerMessage, sidecarFetch, transportSend } from '../transport/index.js';
import { translateOr } from '../core/i18n.js';
import { showToast } from '../core/toast.js';
import { getTabs } from '../tabs/index.js';
import { inputEvents, terminalEvents } from './app.js';

function pageStorage() {
  try { return window.localStorage || null; } catch { return null; }
}

export function startAnalyticsStep() {
  startAnalytics({
    win: window,
    doc: document,
    storage: pageStorage() || { getItem: () => null, setItem() {}, removeItem() {} },
    fetch: sidecarFetch,
    send: transportSend,
    onServerMessage,
    getTabs,
    toast: showToast,
    t: translateOr,
    inputEvents,
    terminalEvents,
  });
}

// Step "plugins": the plug-in host (__quenkPlugins) and the presenter,
// which runs the sidecar's "present" messages on this page.
import { startPlugins } from '../plugins/index.js';
import { createPresenterAutomation } from '../presenter/index.js';
import { sidecarFetch, apiResourceUrl, waitForSidecarPort, onServerMessage, apiFetch } from '../transport/index.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';

export function startPluginHost() {
  const host = startPlugins({
    win: window, fetch: sidecarFetch, resourceUrl: apiResourceUrl, waitForSidecarPort, toast, t: translateOr,
  });
  const presenterAutomation = createPresenterAutomation({
    win: window,
    apiFetch,
    resizePreview: (width) => host.executeCommand('live-preview.setWidth', width),
    recordClick: ({ x, y }) => window.dispatchEvent(new CustomEvent('quenk:record-event', { detail: { type: 'click', x, y, by: 'presenter' } })),
  });
  onServerMessage('present', (msg) => { presenterAutomation(msg); });
}

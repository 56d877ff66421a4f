// Step "onboarding" (once the document has loaded and the settings dialog
// exists): the user-profile chooser and icon tour, and the provider-key
// rows of the settings dialog over the sidecar's key store.
import { startOnboarding } from '../onboarding/index.js';
import { installProviderKeys } from '../settings/provider-keys.js';
import { sidecarFetch } from '../transport/index.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';
import { openExternal } from '../links/ui.js';
import { coreApi } from '../core/globals.js';

async function getJson(path, init) {
  try {
    const r = await sidecarFetch(path, init);
    return r && r.ok ? await r.json() : null;
  } catch {
    return null;
  }
}
const postJson = (path, body) => getJson(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

export function startOnboardingAndKeys() {
  installProviderKeys({
    doc: document, win: window, t: translateOr, getJson, postJson, toast, openUrl: (url) => openExternal(url),
    // The dictation (a later step) switches provider and owns the Groq dialog.
    setVoiceProvider: (id) => { const d = coreApi(window).dictation; if (d) d.setProvider(id); },
    openGroqDialog: () => { const d = coreApi(window).dictation; return d ? d.openGroqDialog() : Promise.resolve(); },
  });
  startOnboarding({ win: window, t: translateOr });
}

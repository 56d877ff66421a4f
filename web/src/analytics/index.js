// Usage analytics on the page: the relay between agent CLIs at a usage
// limit, the model radar, the new-models banner and the usage-spike
// detector and the model drift dialog. Started from the boot
// step "analytics" with the page's services handed in.
import { createRelay } from './relay.js';
import { createRadar } from './radar.js';
import { createNewModelsBanner } from './new-models.js';
import { createSpikeDetector } from './spike.js';
import { createSpikeBanners } from './spike-banner.js';
import { createDriftDialog } from './drift.js';
import { publishGlobals } from '../core/globals.js';
import { installStyleSheet } from '../core/dom.js';
import analyticsCss from '../../styles/analytics.css';

let started = null;

// deps: win, doc, storage, fetch (the sidecar's), send, onServerMessage,
// getTabs, toast, t, inputEvents (the input path's emitter: "turn-start"
// (tabId) on Enter in a tab starts an agent turn for the spike detector),
// terminalEvents (the terminal's emitter: "tab-output" (tabId, masked, text)
// feeds the relay and the spike detector).
export function startAnalytics(deps) {
  if (started) return started;
  const { win, doc } = deps;
  installStyleSheet('quenk-analytics-css', analyticsCss);
  const env = {
    ...deps,
    now: () => Date.now(),
    setTimeout: (fn, ms) => win.setTimeout(fn, ms),
    clearTimeout: (id) => win.clearTimeout(id),
    warn: (...a) => console.warn(...a),
  };
  const relay = createRelay(env);
  publishGlobals({ __quenkRelay: relay, __quenkRelayOnPtyOutput: relay.onPtyOutput }, win);

  const radar = createRadar(env);
  const radarButton = doc.getElementById('btn-model-radar');
  if (radarButton) radarButton.addEventListener('click', () => radar.toggle());

  const banner = createNewModelsBanner(env);
  deps.onServerMessage('new-models', (msg) => {
    if (!banner.show(msg && msg.models, msg && msg.totalNew)) return;
    // The radar's marker until the radar is opened.
    const pulse = doc.querySelector('.radar-pulse');
    if (pulse && !radar.isOpen()) pulse.hidden = false;
  });

  // The spike detector is on only when the page's storage says so at load.
  let spikeOn = false;
  try { spikeOn = deps.storage.getItem('zq-usage-spike-oauth') === '1'; } catch { spikeOn = false; }
  const spikeBanners = createSpikeBanners(env);
  const spike = createSpikeDetector({ ...env, enabled: spikeOn, showBanner: spikeBanners.show });
  deps.inputEvents.on('turn-start', (tabId) => spike.turnStart(tabId));
  deps.terminalEvents.on('tab-output', (tabId, _masked, text) => {
    spike.onOutput(tabId);
    relay.onPtyOutput(tabId, text);
  });
  publishGlobals({
    spikeTurnStart: spike.turnStart,
    spikeOnOutput: spike.onOutput,
    showSpikeBanner: spikeBanners.show,
    dismissAllSpikeBanners: spikeBanners.dismissAll,
  }, win);

  // The drift dialog opens from any btn-model-drift of the document.
  const drift = createDriftDialog(env);
  doc.addEventListener('click', (e) => {
    const target = e.target && typeof e.target.closest === 'function' ? e.target.closest('#btn-model-drift') : null;
    if (target) drift.open();
  });

  started = { relay, radar, banner, spike, spikeBanners, drift };
  return started;
}

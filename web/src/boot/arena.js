// The model arena, started from the step "panels" with the services it uses.
import { startArena } from '../arena/index.js';
import { coreApi, publishGlobals } from '../core/globals.js';
import { sidecarFetch, transportSend, onServerMessage, apiResourceUrl } from '../transport/index.js';
import { translateOr, t } from '../core/i18n.js';
import { openArtifactPreview } from '../rooms/cards.js';
import { renderRoomMarkdown } from '../core/room-markdown.js';
import { openExternal } from '../links/ui.js';
import { attachTileTerminal } from '../arena/tile-term.js';
import { detectedFont } from '../terminal/index.js';
import { sharingSettings, terminalThemeForSession } from '../settings/index.js';
import { toast } from '../core/toast.js';
import { launchAgent } from '../launch/index.js';
import { pasted } from '../launch/deliver.js';
import { getTabs, renderTabs, wantAllOutput } from '../tabs/index.js';

export function startArenaFeature() {
  const api = startArena({
    win: window, fetch: sidecarFetch, send: transportSend, onMessage: onServerMessage, t: translateOr, toast,
    launchAgent, getTabs, renderTabs, wantAllOutput, publish: (record) => publishGlobals(record),
    forgetPasted: (ids) => { for (const id of ids) pasted.delete(id); },
    openPreview: (a) => openArtifactPreview(a, { t, apiFetch: sidecarFetch, openUrl: (url) => openExternal(url) }),
    renderMarkdown: renderRoomMarkdown,
    attachTerminal: (tile, c, opts) => attachTileTerminal(tile, c, { ...opts, themeOf: (sid) => terminalThemeForSession(sid) }),
    font: () => detectedFont || 'monospace', openUrl: (url) => openExternal(url), resourceUrl: (p) => apiResourceUrl(p),
    shareSettings: () => sharingSettings(),
  });
  if (api) coreApi().arena = api;
}

// The AI drawer, started from the step "panels" with the services it uses.
import { startAiDrawer } from '../ai/index.js';
import { publishGlobals } from '../core/globals.js';
import { sidecarFetch, apiResourceUrl } from '../transport/index.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';
import { powerInterval } from '../core/power.js';
import { setInputActions } from '../core/ui/actions.js';
import { getTabs, getActiveTabId } from '../tabs/index.js';
import { terminal, sendSessionInput, activeTabId, requestFit } from '../terminal/index.js';
import { screenText } from '../scripting/surfaces.js';
import { rawUrlOf } from '../media/paths.js';
import { mediaService } from '../media/index.js';

export function startAiFeature() {
  startAiDrawer({
    win: window, fetch: sidecarFetch, t: translateOr, toast,
    screenRows: () => screenText(terminal).split('\n'),
    // A run card's command goes to the tab the user sees.
    typeIntoActive: (text) => { const id = activeTabId(); if (id) sendSessionInput(id, text); },
    tabs: { getTabs, getActiveTabId },
    focusTerminal: () => { if (terminal) terminal.focus(); },
    refit: requestFit,
    setInputActions,
    publish: (record) => publishGlobals(record),
    addMedia: (path) => {
      mediaService.addMedia({ type: 'image', src: rawUrlOf(path, apiResourceUrl), title: path.split('/').pop(), filepath: path });
    },
    interval: powerInterval,
  });
}

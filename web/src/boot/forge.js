// Step "forge": the Forge catalogue, modules and CLI updates.
import { startForge } from '../forge/index.js';
import { apiFetch, whenSidecarReady } from '../transport/index.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';
import { powerInterval } from '../core/power.js';
import { publishGlobals, coreApi } from '../core/globals.js';
import { sendDesktopNotification } from '../usage/index.js';
import * as tabsApi from '../tabs/index.js';
import { onboardingApi, profiles as USER_PROFILES } from '../onboarding/index.js';
import { runPluginCommand } from '../links/ui.js';
import { profileManager } from '../profiles/index.js';

export function startForgeFeature() {
  startForge({
    win: window, apiFetch, whenReady: whenSidecarReady, t: translateOr, toast, tabs: tabsApi,
    notify: (title, body) => sendDesktopNotification(title, body),
    core: coreApi(),
    publish: (record) => publishGlobals(record),
    profiles: {
      ids: () => USER_PROFILES.map((p) => p.id),
      current: () => { const api = onboardingApi(); return api ? api.getUserProfile() : ''; },
    },
    runCommand: (id, ...args) => runPluginCommand(id, 'unavailable', ...args),
    profileManager,
    interval: (name, fn) => powerInterval(fn, 3600000, { name, lite: 21600000, idle: 64800000 }),
  });
}

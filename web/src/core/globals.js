// The page's window globals, published in this one place. Page modules
// import what they use (the transport, apiFetch, getPower, the tabs API...);
// a global exists only for code that cannot import: the inline scripts of
// index.html, plug-ins, automation, the window shell, and the end-to-end
// tests and tools that drive the page from outside. ESLint refuses an
// assignment to window anywhere else (eslint.config.js).
//
// Every name is listed below with its owner; publishing a name that is not
// listed throws, so a new global is a visible change of this file.
export const PAGE_GLOBALS = Object.freeze({
  // Shared helpers (boot step "globals").
  showToast: 'core/toast.js',
  t: 'core/i18n.js',
  setLocale: 'core/i18n.js',
  getLocale: 'core/i18n.js',
  applyI18nToDom: 'core/i18n.js',
  // The session transport and sidecar client.
  transport: 'transport',
  transportSend: 'transport',
  _transportSend: 'transport',
  apiFetch: 'transport',
  handleServerMessage: 'transport',
  __quenkLiteInfo: 'transport: the last lite-mode status',
  __quenkHome: 'transport: the home folder, shown as "~"',
  // The power scheduler.
  __quenkPower: 'core/power.js',
  // The start-up record: steps done and failed.
  __quenkBoot: 'boot',
  // Features' shared API (tabs, links, opening outside).
  __quenkCore: 'core/globals.js (coreApi)',
  // The plug-in host.
  __quenkPlugins: 'plugins',
  // Scripting surfaces: automation and the plug-ins' terminal API.
  quenkdesk: 'scripting',
  __quenkStudio: 'scripting',
  // The memory janitor and the memory chip.
  __quenkMemJanitor: 'memory',
  __quenkKeepObjectURL: 'memory: keep an object URL from the janitor',
  __quenkMemory: 'memory',
  // Onboarding: the icon tour and the user-profile chooser, and their resets.
  __quenkTour: 'onboarding',
  __quenkTourReset: 'onboarding',
  __quenkProfileOnboarding: 'onboarding',
  __quenkProfileReset: 'onboarding',
  // Tabs.
  createTab: 'tabs',
  switchTab: 'tabs',
  __quenkTabs: 'tabs',
  __quenkSoloId: 'tabs: the session of a detached view',
  __quenkTabResumeChecked: 'tabs: the first tab list arrived',
  // The main terminal.
  fitMainTerminal: 'terminal',
  __reattachTerminalWebgl: 'terminal',
  __forceTerminalThemeRefresh: 'terminal',
  __quenkTerm: 'terminal (tools and tests)',
  __quenkLastSnapshotSession: 'terminal: the session of the screen restore running',
  QUENK_EMBED: 'terminal: the page runs embedded',
  // Terminal input, search and capture.
  showTermCtxMenu: 'input',
  __termSearchOpen: 'input',
  __termSearchClose: 'input',
  __multiSearchOpen: 'input',
  __pendingMultiSearch: 'input: the all-tabs search waiting for its tab',
  __quenkInput: 'input (tools and tests)',
  // Terminal links.
  __quenkLinks: 'links (tools and tests)',
  // The media panel, its viewers and the terminal's media.
  addImageCard: 'media',
  addMediaCard: 'media',
  // The AI drawer's chosen unified provider and model.
  __quenkPiAi: 'ai',
  openLightbox: 'media',
  openMediaViewer: 'media',
  toggleMediaPanel: 'media',
  setMediaDisplayMode: 'media',
  mediaDisplayOn: 'media',
  resetMediaTray: 'media',
  noteMediaDetected: 'media',
  copyImageToClipboard: 'media',
  scanScreenForMedia: 'media',
  detectImagePath: 'media',
  toggleOverlays: 'media',
  openInEditor: 'media',
  // Privacy mode and the redactor.
  maskTerminalText: 'privacy',
  setPrivacyMode: 'privacy',
  setDemoMode: 'privacy',
  setPrivacyStyle: 'privacy',
  getPrivacyStyle: 'privacy',
  learnPrivacyRedaction: 'privacy',
  learnPrivacyRedactionFromSelection: 'privacy',
  PRIVACY_STYLES: 'privacy',
  __quenkPrivacy: 'privacy (tools and tests)',
  // Usage tracking.
  __usageTrackers: 'usage: the trackers by provider id',
  __quenkSyncUsageLive: 'usage: re-read the live-quota setting',
  __usageIngestPtyOutput: 'usage: terminal output for the usage scanners',
  __quenkUsageBuffers: 'usage: the scanners\' output buffers by provider id',
  // The page and its window: the AI CLI status and its refresh.
  __quenkCliStatus: 'window: CLI key -> install and sign-in status',
  quenkRefreshCliStatus: 'window',
  __refreshQuenkCliStatus: 'window',
  // The swarm grid.
  swarmResizeAllTiles: 'grid',
  // Projects: the "Recent projects" overview (days).
  showProjectActivity: 'projects',
  // Projects: the ceremony stage (mode, agent, session id).
  showScrumStage: 'projects',
  // The model arena: a refresh of its model lists, a model to open the
  // setup with ({ vendor, model, solo? }), the running arena's id.
  arenaRefreshModels: 'arena',
  __pendingArenaModel: 'arena: read and cleared by the setup (and by the team composer, into its first worker row)',
  __quenkArenaId: 'arena',
  // Usage analytics: the relay between agent CLIs at a usage limit.
  __quenkRelay: 'analytics',
  __quenkRelayOnPtyOutput: 'analytics: terminal output for the relay',
  // Usage analytics: the usage-spike detector's hooks and banners.
  spikeTurnStart: 'analytics: Enter in a tab starts an agent turn',
  spikeOnOutput: 'analytics: terminal output for the spike detector',
  showSpikeBanner: 'analytics',
  dismissAllSpikeBanners: 'analytics',
  __lastTryInArena: 'analytics: the radar\'s last "Try in Arena"',
  // Settings and themes: the page theme (shorts mode sets it for a while).
  __applyTheme: 'settings',
  __currentTheme: 'settings',
  // Workspace profiles: the manager dialog.
  openCloudContainerManager: 'profiles',
  // The code editor: open a file at a line and column (terminal file links).
  openFileInEditor: 'code',
  // The 3D tool: open its panel as the user would.
  openBlenderPanel: 'blender',
  // Forge: open the modal, reload its catalogue.
  forgeOpen: 'forge',
  forgeRefreshCatalog: 'forge',
});

// Publishes each member of `record` as a window global.
export function publishGlobals(record, win = globalThis) {
  for (const [name, value] of Object.entries(record)) {
    if (!Object.prototype.hasOwnProperty.call(PAGE_GLOBALS, name)) {
      throw new Error(`${name} is not a page global (see core/globals.js)`);
    }
    win[name] = value;
  }
}

// The shared core API object (`__quenkCore`), created and published on
// first use; features add their members to it.
export function coreApi(win = globalThis) {
  const core = win.__quenkCore;
  if (core && typeof core === 'object') return core;
  const fresh = {};
  publishGlobals({ __quenkCore: fresh }, win);
  return fresh;
}

// Browser functions of window that page code may wrap (the memory janitor
// tracks the page's requests); `make(original)` returns the wrapper.
const WRAPPABLE = new Set(['fetch']);
export function wrapWindowFunction(name, make, win = globalThis) {
  if (!WRAPPABLE.has(name)) throw new Error(`${name} is not a wrappable window function`);
  if (typeof win[name] !== 'function') return false;
  win[name] = make(win[name]);
  return true;
}

// The page's link to the sidecar and the native side: transport choice, the
// session message routing, the connection lifecycle and the HTTP helpers.
//
// Other page modules use:
//   transportSend(msg)                  send one session message (dropped while disconnected)
//   onServerMessage(type, fn)           handle one incoming type ("tab-list", "output", ...)
//                                        beside the other handlers of it; returns unsubscribe
//   subscribeServerMessages(fn)         see every incoming message; returns unsubscribe
//   onConnectionOpen(fn)                run after each open of the connection; returns unsubscribe
//   installSessionHost(host)            the tab list and the terminal, once (see host.js)
//   getSessionHost()                    the host in use (the built-in one until then)
//   apiFetch / sidecarFetch / apiResourceUrl / waitForSidecarPort / whenSidecarReady
//   getTransport(), isTransportConnected()   the transport (also window.transport) and its
//                                        public message slot
//   pendingImageRequests                requests of "save-image" awaiting "image-saved"
//
// initTransport(deps) starts it (boot step "transport"); deps (each required):
// media, addImage(record), where a picture the sidecar saved is shown;
// plugins, current() -> the plug-in host that sees the messages first.
import { detectDesktopMode, isDesktopShell, nativeInvoker, invokeNative, listenNative } from './desktop.js';
import { isLocalLocation } from './location.js';
import { createSidecarClient } from './sidecar-client.js';
import { SocketTransport } from './socket.js';
import { NativeTransport, isProbeTitle, PROBE_PREFIX } from './native.js';
import { catchOneMessage } from './slots.js';
import { createMessageRouter } from './messages.js';
import { createConnectionLifecycle } from './lifecycle.js';
import { createDefaultSessionHost } from './host.js';
import { createImageSavedHandler, pendingImageRequests } from './images.js';
import { captureTerminal } from './screenshot.js';
import { profileSavedToast, profileMigratedToast, profileErrorToast } from './profiles.js';
import { reconnectDelay } from './schedule.js';
import { ERROR_CODES } from './protocol.js';
import { toast } from '../core/toast.js';
import { getPower } from '../core/power.js';
import { publishGlobals } from '../core/globals.js';
import { requireServices } from '../core/services.js';

export {
  SocketTransport, NativeTransport, isProbeTitle, PROBE_PREFIX, catchOneMessage, pendingImageRequests,
  reconnectDelay, isDesktopShell, nativeInvoker, invokeNative, listenNative, isLocalLocation,
};

const win = globalThis;
export const desktopMode = detectDesktopMode(win);

// Transport choice: native commands only in desktop mode on a page that is
// not served from loopback over http(s) (the executable's own asset store);
// the sidecar's WebSocket everywhere else, the shipped main window included.
export function selectTransport({ desktop = desktopMode, location = win.location, bridgeWin = win } = {}) {
  if (desktop && !isLocalLocation(location)) {
    const invoke = nativeInvoker(bridgeWin);
    return new NativeTransport({
      invoke: (cmd, args) => (invoke ? invoke(cmd, args) : Promise.reject(new Error('no desktop bridge'))),
      listen: (name, fn) => listenNative(name, fn, bridgeWin),
    });
  }
  return new SocketTransport({ location });
}

const client = createSidecarClient({
  desktop: desktopMode,
  invoke: desktopMode ? (cmd, args) => { const f = nativeInvoker(win); return f ? f(cmd, args) : Promise.reject(new Error('no bridge')); } : null,
  location: win.location,
});

export const refreshSidecarPort = client.refreshSidecarPort;
export const sidecarBaseUrl = client.sidecarBaseUrl;
export const apiResourceUrl = client.apiResourceUrl;
export const isSidecarReady = client.isSidecarReady;
export const whenSidecarReady = client.whenSidecarReady;
export const waitForSidecarPort = client.waitForSidecarPort;
export const sidecarFetch = client.sidecarFetch;
export const apiFetch = client.apiFetch;

export let transport = null;
export const getTransport = () => transport;
export const isTransportConnected = () => Boolean(transport && transport.isConnected);

export function transportSend(msg) {
  if (!transport || !transport.isConnected) return false;
  const r = transport.send(msg);
  return r !== false;
}

let sessionHost = null;
let builtInHost = null;
let builtInUnsub = null;
let hostInstalled = false;

// Installs the page's session host (composeSessionHost in host.js) in place
// of the built-in one, which stops following the tab messages. Once: a
// second host is an error.
export function installSessionHost(host) {
  if (!host || typeof host !== 'object') throw new Error('session host: no host given');
  if (hostInstalled) throw new Error('session host: already installed');
  hostInstalled = true;
  if (builtInUnsub) {
    builtInUnsub();
    builtInUnsub = null;
  }
  sessionHost = host;
}
export const getSessionHost = () => sessionHost;


function setLiteFrom(msg) {
  try {
    const p = getPower();
    if (p && typeof p.setLite === 'function') p.setLite(!!msg.lite);
  } catch { /* the scheduler shows its own errors */ }
  publishGlobals({ __quenkLiteInfo: msg });
}

// The home folder, which the page shows as "~" (window.__quenkHome).
async function fetchAbout() {
  const res = await apiFetch('/api/sidecar/about');
  if (!res || !res.ok) return;
  let body;
  try { body = await res.json(); } catch { return; }
  if (body && typeof body.home === 'string' && body.home.startsWith('/')) publishGlobals({ __quenkHome: body.home });
}

async function fetchLite() {
  const res = await apiFetch('/api/lite');
  if (!res || !res.ok) return;
  let body;
  try { body = await res.json(); } catch { return; }
  if (body && body.ok) setLiteFrom(body);
}

// The media views and the plug-in host initTransport was started with.
let media = null;
let plugins = null;

const images = createImageSavedHandler({
  win,
  toast,
  send: (m) => transportSend(m),
  isConnected: isTransportConnected,
  activeTabId: () => (sessionHost && sessionHost.getActiveTabId ? sessionHost.getActiveTabId() : null),
  toAiDrawer: (rec) => { if (typeof win.__quenkAiDrawerAddImage === 'function') win.__quenkAiDrawerAddImage(rec); },
  toMediaPanel: (rec) => { if (media) media.addImage(rec); },
});

const router = createMessageRouter({
  pluginHost: () => (plugins ? plugins.current() : null),
  ownHandlers: {
    lite(msg) {
      setLiteFrom(msg);
      win.dispatchEvent(new win.CustomEvent('quenk-lite', { detail: msg }));
    },
    error(msg) {
      // A feature this sidecar does not have yet: the asking feature shows
      // its own empty state.
      if (msg.code === ERROR_CODES.NOT_BUILT) return;
      toast(msg.message || 'Error');
    },
    'request_screenshot': (msg) => captureTerminal(msg, {
      doc: win.document,
      host: sessionHost || {},
      send: (m) => transportSend(m),
      sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    }),
    'image-saved': (msg) => images.handleImageSaved(msg),
    'profile-saved': (msg) => {
      toast(...profileSavedToast(msg));
    },
    'profile-migrated': (msg) => toast(...profileMigratedToast(msg)),
    'profile-error': (msg) => toast(...profileErrorToast(msg)),
  },
});

export const { subscribeServerMessages, onServerMessage } = router;

const openListeners = new Set();
export function onConnectionOpen(fn) {
  if (typeof fn !== 'function') return () => {};
  const entry = () => fn();
  openListeners.add(entry);
  return () => openListeners.delete(entry);
}
function connectionOpened() {
  lifecycle.onOpen();
  for (const fn of [...openListeners]) {
    try { fn(); } catch (err) { console.error('[transport] open listener:', err); }
  }
}
// Installed in the transport's message slot; may be wrapped by other modules.
export function handleServerMessage(msg) {
  router.handleServerMessage(msg);
}

export let lifecycle = null;
let started = false;

// Starts the transport once: globals, handlers, port discovery, connect.
export function initTransport(deps) {
  if (started) return transport;
  ({ media, plugins } = requireServices('transport', deps, ['media', 'plugins']));
  started = true;
  const termSize = () => {
    const s = sessionHost && sessionHost.terminalSize ? sessionHost.terminalSize() : null;
    return { cols: (s && s.cols) || 80, rows: (s && s.rows) || 24 };
  };
  builtInHost = createDefaultSessionHost(win.localStorage, {
    onNoTabsLeft: () => transportSend({ type: 'create-tab', ...termSize(), title: 'Shell' }),
  });
  builtInHost.attachTab = (id) => {
    if (transport) transport.setActiveSession(id);
    transportSend({ type: 'attach', sessionId: id, ...termSize() });
  };
  if (!sessionHost) {
    sessionHost = builtInHost;
    builtInUnsub = subscribeServerMessages((m) => builtInHost.onServerMessage(m));
  }
  transport = selectTransport();
  lifecycle = createConnectionLifecycle({
    transport,
    desktop: desktopMode,
    host: () => sessionHost,
    doc: win.document,
    win,
    timers: win,
    fetchLite: () => fetchLite().catch(() => {}),
    powerState: () => {
      const p = getPower();
      return p && typeof p.state === 'function' ? p.state() : null;
    },
  });
  publishGlobals({
    transport,
    transportSend,
    _transportSend: transportSend,
    apiFetch,
    handleServerMessage,
  });
  transport.onMessage(handleServerMessage);
  transport.onOpen(connectionOpened);
  transport.onClose(() => lifecycle.onClose());

  const p = getPower();
  if (p && typeof p.onChange === 'function') p.onChange(() => lifecycle.sendVisibility(false));
  else win.document.addEventListener('visibilitychange', () => lifecycle.sendVisibility(false));

  client.startPortDiscovery();
  client.whenSidecarReady(() => { fetchAbout().catch(() => {}); });
  if (desktopMode) client.whenSidecarReady(() => { fetchLite().catch(() => {}); });
  transport.connect();
  return transport;
}

// Starts a connection attempt now (used by "create a tab while disconnected").
export function reconnectNow() {
  if (transport) transport.connect();
}

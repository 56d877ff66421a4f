// Usage tracking: one tracker per provider (Claude, Codex), the live-quota
// setting, the tray feed and the "AI Usage · Community" settings rows.
// Started once the document has loaded; detached single-tab windows start
// none (their main window already tracks, notifies and feeds the tray).
import { UsageTracker } from './tracker.js';
import { PROVIDERS } from './providers.js';
import { pushTray, wireTrayFeed } from './tray.js';
import { injectSettingsSection } from './settings-section.js';
import { invoke, isDesktopShell, liveQuotaEnabled, setLiveQuotaLocal, apiFetch } from './util.js';
import { listenNative } from '../transport/desktop.js';
import { getTransport, transportSend, onConnectionOpen, isTransportConnected } from '../transport/index.js';
import { createChipView } from './chip.js';
import { createPassiveIngest } from './ingest.js';
import { activeProbe } from './probe.js';
import { publishGlobals, coreApi } from '../core/globals.js';
import { installStyleSheet } from '../core/dom.js';
import usageCss from './usage.css';
import { requireServices } from '../core/services.js';

// The services bootUsageTracking was started with.
let services = null;

const win = globalThis;

function storage() {
  try { return win.localStorage; } catch { return null; }
}

// Desktop: the window shell's notification service; a browser: the web
// notification API.
export async function sendDesktopNotification(title, body, { desktop = isDesktopShell(), call = invoke, Web = win.Notification } = {}) {
  if (desktop) {
    const granted = await call('notification.is_permission_granted', {});
    if (granted !== true) {
      const answer = await call('notification.request_permission', {});
      if (answer !== 'granted') return false;
    }
    await call('notification.notify', { options: { title, body } });
    return true;
  }
  if (typeof Web !== 'function') return false;
  if (Web.permission !== 'granted') {
    const answer = await Web.requestPermission();
    if (answer !== 'granted') return false;
  }
  new Web(title, { body });
  return true;
}

async function requestNotifyPermission() {
  if (isDesktopShell()) {
    const granted = await invoke('notification.is_permission_granted', {});
    if (granted !== true) await invoke('notification.request_permission', {});
    return;
  }
  const Web = win.Notification;
  if (typeof Web === 'function' && Web.permission !== 'granted') await Web.requestPermission();
}

// Start-up diagnostics go to the console.
function devLog(msg) {
  console.info(msg);
}

export function browserUsageEnv(view = null) {
  return {
    now: () => Date.now(),
    setTimeout: (fn, ms) => win.setTimeout(fn, ms),
    clearTimeout: (id) => win.clearTimeout(id),
    storage: storage(),
    isDesktop: () => isDesktopShell(),
    invoke: (cmd, args) => invoke(cmd, args),
    apiFetch: (path, opts) => apiFetch(path, opts),
    cliStatus: () => win.__quenkCliStatus || null,
    notify: (title, body) => sendDesktopNotification(title, body),
    liveQuota: () => liveQuotaEnabled(storage()),
    setLiveQuotaLocal: (on) => setLiveQuotaLocal(on, storage()),
    requestNotifyPermission,
    view,
  };
}

// Re-reads the live-quota setting from the sidecar; when it changed, every
// tracker redraws and the enabled ones fetch.
export async function syncLiveQuota(trackers, env) {
  let body = null;
  try {
    const res = await env.apiFetch('/api/usage/settings');
    if (res && res.ok) body = await res.json();
  } catch { body = null; }
  if (!body || !body.ok) return false;
  const before = env.liveQuota();
  const now = body.liveQuota === true;
  env.setLiveQuotaLocal(now);
  if (now !== before) {
    for (const tr of Object.values(trackers)) {
      tr.redraw();
      if (tr.enabled) tr.fetchNow(false);
    }
  }
  return true;
}

export function isDetachedView(location = win.location) {
  try {
    return new URLSearchParams(location.search).has('solo');
  } catch {
    return false;
  }
}

// The probe's reach: the transport, the sidecar's screen of a session.
function probeEnv(env) {
  return {
    transport: () => getTransport(),
    send: (msg) => transportSend(msg),
    screen: async (id) => {
      const res = await env.apiFetch(`/api/sessions/${encodeURIComponent(id)}/screen`);
      if (!res || !res.ok) return '';
      const body = await res.json();
      return body && body.ok && typeof body.text === 'string' ? body.text : '';
    },
    sleep: (ms) => new Promise((r) => win.setTimeout(r, ms)),
    now: () => Date.now(),
    liveQuota: env.liveQuota,
  };
}

async function installCli(tr, env) {
  const res = await env.apiFetch(`/api/cli-update-all?only=${encodeURIComponent(tr.p.id)}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ method: 'npm' }),
  });
  let body = null;
  if (res) { try { body = await res.json(); } catch { body = null; } }
  if (!res || !body || !body.ok) {
    const first = body && Array.isArray(body.results) ? body.results[0] || {} : {};
    throw new Error(first.warning || first.stderr || first.error || (body && body.error) || 'install failed');
  }
}

// A visible tab that runs the sign-in command (typed into that tab only).
function openLogin(cmd) {
  const ok = services.tabs.createTab(cmd.split(' ')[0], { command: cmd });
  if (ok === false) throw new Error('not connected');
}

function refreshCliStatus() {
  if (typeof win.quenkRefreshCliStatus === 'function') {
    try { win.quenkRefreshCliStatus(); } catch { /* its own failure */ }
  }
}

// The agent CLI the sidecar found in front of a tab's shell, or null.
function agentOfTab(sessionId) {
  const tabs = coreApi().tabs;
  const tab = tabs && typeof tabs.findTab === 'function' ? tabs.findTab(sessionId) : null;
  return tab && tab.liveAgent ? String(tab.liveAgent) : null;
}

// The scanners' feed as the terminal reaches it, handed to it by boot:
// feed() -> fn(text, { replay, sessionId }) with fn.keptFrom(text) (from
// where on a chunk is kept), or null until the trackers have started.
let usageFeed = null;
export const usageFeedService = Object.freeze({ feed: () => usageFeed });

// Terminal output reaches the scanners: the sidecar's output of every
// session (asked once per connection) and the native sessions' events.
function installPassiveIngest(trackers, env) {
  const passive = createPassiveIngest(trackers, { ...env, agentOf: env.agentOf || agentOfTab });
  // The feed tells its callers which end of a chunk it can keep, so they
  // prepare (mask) only that.
  const feed = (text, opts) => passive.ingest(text, opts);
  feed.keptFrom = passive.keptFrom;
  usageFeed = feed;
  publishGlobals({
    __usageIngestPtyOutput: feed,
    __quenkUsageBuffers: passive.buffers,
  });
  if (isDesktopShell()) {
    listenNative('pty-output', (e) => {
      const data = e && e.payload ? e.payload.data : null;
      const sessionId = e && e.payload ? e.payload.sessionId : null;
      if (typeof data === 'string') passive.ingest(data, { replay: false, sessionId });
    }).catch(() => {});
  }
  const subscribe = () => transportSend({ type: 'subscribe-all' });
  onConnectionOpen(subscribe);
  if (isTransportConnected()) subscribe();
  return passive;
}

let booted = null;

// deps: tabs (required), createTab(title, opts); env and doc optional. The
// CLI status map and its refresh are the page globals __quenkCliStatus and
// quenkRefreshCliStatus that the window feature publishes, read as they are
// at each use.
export function bootUsageTracking(deps) {
  if (booted) return booted;
  services = requireServices('usage', deps, ['tabs']);
  const { env: given = null, doc = win.document } = deps;
  if (isDetachedView()) return null;
  const env = given || browserUsageEnv();
  const pEnv = probeEnv(env);
  const view = createChipView({
    doc,
    win,
    probe: async (tr) => {
      const before = tr.passiveAt;
      await activeProbe(tr, pEnv, { force: true });
      return tr.passiveAt > before ? 'updated' : 'none';
    },
    installCli: (tr) => installCli(tr, env),
    openLogin: async (tr, cmd) => openLogin(cmd),
    refreshCliStatus,
  });
  if (!env.view) env.view = view;
  devLog(`[usage] boot starting; desktop=${isDesktopShell()} status=${!!doc.querySelector('.toolbar .status')} ready=${doc.readyState}`);
  installStyleSheet('cu-styles', usageCss);
  const trackers = {};
  for (const p of PROVIDERS) trackers[p.id] = new UsageTracker(p, env);
  booted = trackers;
  publishGlobals({
    __usageTrackers: trackers,
    __quenkSyncUsageLive: () => syncLiveQuota(trackers, env),
  });
  const push = () => pushTray(trackers, env.invoke, env.now());
  wireTrayFeed(trackers, push);
  syncLiveQuota(trackers, env).catch(() => {});
  for (const tr of Object.values(trackers)) {
    if (tr.p.css) installStyleSheet(`cu-styles-${tr.p.id}`, tr.p.css);
    tr.mount();
  }
  view.wireEvents(Object.values(trackers));
  win.addEventListener('blur', () => { for (const tr of Object.values(trackers)) tr.pause(); });
  win.addEventListener('focus', () => { for (const tr of Object.values(trackers)) if (tr.enabled) tr.resume(); });
  win.setTimeout(() => {
    const chips = Array.from(doc.querySelectorAll('.cu-chip'));
    const info = chips.map((c) => {
      const r = c.getBoundingClientRect();
      return `${c.id}@${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`;
    });
    devLog(`[usage] chips=${chips.length} ${info.join(' ')}`.trim());
  }, 500);
  push();
  if (isDesktopShell()) {
    listenNative('cu-tray-refresh', () => {
      for (const tr of Object.values(trackers)) if (tr.enabled) tr.fetchNow(true);
    }).catch(() => {});
    listenNative('cu-tray-open-settings', () => {
      const btn = doc.getElementById('btn-settings');
      if (btn) btn.click();
      else { const m = doc.getElementById('settings-modal'); if (m) m.classList.add('open'); }
    }).catch(() => {});
  }
  installPassiveIngest(trackers, env);
  win.addEventListener('quenk-cli-status', (e) => {
    const map = (e && e.detail) || win.__quenkCliStatus || null;
    for (const tr of Object.values(trackers)) tr.onCliStatus(map);
  });
  injectSettingsSection(trackers, env, doc);
  doc.addEventListener('quenk:settings-open', () => {
    win.setTimeout(() => injectSettingsSection(trackers, env, doc), 0);
  });
  return trackers;
}

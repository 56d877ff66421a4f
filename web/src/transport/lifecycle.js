// The connection's life on the page: status texts, the reconnect schedule,
// the "unreachable" notice, the page's visibility and the choice of the
// session to attach each time the transport opens.
import { isProbeTitle } from './native.js';
import {
  reconnectDelay, UNREACHABLE_AFTER_CLOSES, STATUS_CONNECTING, STATUS_CONNECTED, STATUS_DISCONNECTED,
  STATUS_UNREACHABLE, UNREACHABLE_NOTICE,
} from './schedule.js';
import { translateOr, LOCALE_EVENT } from '../core/i18n.js';

// The translation key of each status text.
const STATUS_KEYS = new Map([
  [STATUS_CONNECTING, 'toolbar.status_connecting'],
  [STATUS_CONNECTED, 'toolbar.status_connected'],
  [STATUS_DISCONNECTED, 'toolbar.status_disconnected'],
  [STATUS_UNREACHABLE, 'toolbar.status_unreachable'],
]);
const statusText = (text) => (STATUS_KEYS.has(text) ? translateOr(STATUS_KEYS.get(text), text) : text);

// deps: { transport, desktop, host(), doc, win, timers, fetchLite(), powerState() }
export function createConnectionLifecycle(deps) {
  const { transport, desktop, doc, timers } = deps;
  const host = () => deps.host() || {};
  const state = { closes: 0, opens: 0, unreachableShown: false, lastVisible: null, outage: false, status: null };

  // The status text is live (the translation of the markup leaves it
  // alone): it is written in the page language, again when that changes.
  function setStatus(connected, text) {
    state.status = text;
    const dot = doc && doc.getElementById('status-dot');
    const label = doc && doc.getElementById('status-text');
    if (dot) dot.className = `dot ${connected ? 'connected' : 'disconnected'}`;
    if (label) label.textContent = statusText(text);
  }
  if (doc && typeof doc.addEventListener === 'function') {
    doc.addEventListener(LOCALE_EVENT, () => {
      const label = doc.getElementById('status-text');
      if (label && state.status !== null) label.textContent = statusText(state.status);
    });
  }

  function visibleNow() {
    const s = deps.powerState ? deps.powerState() : null;
    if (s) return s !== 'hidden';
    return !(doc && doc.visibilityState === 'hidden');
  }

  function sendVisibility(force) {
    const visible = visibleNow();
    if (!force && visible === state.lastVisible) return;
    if (!transport.isConnected) return;
    state.lastVisible = visible;
    transport.send({ type: 'client-visibility', visible });
  }

  const call = (name, ...args) => {
    const fn = host()[name];
    if (typeof fn !== 'function') return undefined;
    try { return fn(...args); } catch (err) { console.error(`[transport] ${name}:`, err); return undefined; }
  };

  function size() {
    const s = call('terminalSize') || {};
    return { cols: s.cols || 80, rows: s.rows || 24 };
  }

  function attachTab(id, withList) {
    call('resetTerminal');
    call('followOutput', 2600);
    transport.send({ type: 'attach', sessionId: id, ...size() });
    if (withList) transport.send({ type: 'list-tabs' });
  }

  const usable = (tabs, id) => !!id && tabs.some((t) => t && t.id === id && !isProbeTitle(t.title));
  const firstUsable = (tabs) => tabs.find((t) => t && !isProbeTitle(t.title)) || null;

  async function chooseAndAttach() {
    if (desktop) {
      let list = null;
      try { list = await transport.getTabs(); } catch { list = null; }
      if (Array.isArray(list)) {
        call('setTabs', list);
        const saved = call('getActiveTabId');
        const pick = usable(list, saved) ? saved : (firstUsable(list) || {}).id;
        if (pick) {
          call('setActiveTabId', pick);
          transport.setActiveSession(pick);
          call('saveTabState');
          call('renderTabs');
          attachTab(pick, false);
          return;
        }
        call('setActiveTabId', null);
        call('saveTabState');
        call('renderTabs');
      }
    }
    const tabs = call('getTabs') || [];
    const saved = call('getActiveTabId');
    if (usable(tabs, saved)) {
      transport.setActiveSession(saved);
      attachTab(saved, true);
      return;
    }
    const first = firstUsable(tabs);
    if (first) {
      call('setActiveTabId', first.id);
      transport.setActiveSession(first.id);
      call('saveTabState');
      call('renderTabs');
      attachTab(first.id, true);
      return;
    }
    call('setActiveTabId', null);
    call('saveTabState');
    call('renderTabs');
    transport.send({ type: 'create-tab', ...size(), title: 'Shell' });
  }

  function onOpen() {
    state.opens += 1;
    state.outage = false;
    setStatus(true, STATUS_CONNECTED);
    sendVisibility(true);
    try { deps.fetchLite(); } catch { /* lite stays as it was */ }
    call('loadTabState');
    call('followOutput', 2200);
    call('fitTerminal');
    return chooseAndAttach().catch((err) => console.error('[transport] attach on open:', err));
  }

  function onClose() {
    state.closes += 1;
    state.lastVisible = null;
    // Once the unreachable notice is up it stays the status text for the
    // rest of that outage (until the next open).
    setStatus(false, state.outage ? STATUS_UNREACHABLE : STATUS_DISCONNECTED);
    if (state.closes === UNREACHABLE_AFTER_CLOSES) {
      state.outage = true;
      state.unreachableShown = true;
      setStatus(false, STATUS_UNREACHABLE);
      call('writeToTerminal', UNREACHABLE_NOTICE);
    }
    const ms = reconnectDelay(state.closes, desktop);
    if (typeof transport.reconnectAfter === 'function') transport.reconnectAfter(ms);
    else timers.setTimeout(() => transport.connect(), ms);
    return ms;
  }

  return { state, onOpen, onClose, sendVisibility, setStatus, chooseAndAttach };
}

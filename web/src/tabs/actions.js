// Renaming, duplicating, detaching and closing tabs.
import { transportSend, invokeNative, desktopMode } from '../transport/index.js';
import { toast } from '../core/toast.js';
import { pushRecentlyClosed } from './records.js';
import { state, visibleTabs, findTab } from './state.js';
import { ui, isConnected, focusTerminal, commit } from './runtime.js';
import { openCloseConfirm, confirmAction } from './confirm.js';
import { createTab, switchTab } from './navigation.js';

const win = window;

export function commitRename(id, text, oldTitle) {
  const tab = findTab(id);
  const title = String(text || '').trim();
  if (!tab || !title || title === oldTitle) return false;
  if (isConnected()) transportSend({ type: 'rename-tab', sessionId: id, title });
  tab.title = title;
  tab.titleSource = 'user';
  tab.userTitle = true;
  commit();
  return true;
}

export function renameTab(id = state.activeTabId) { if (ui.strip && id) ui.strip.startRename(id); }

export function duplicateTab(id = state.activeTabId) {
  const tab = findTab(id);
  if (!tab) return false;
  return createTab(tab.title || 'Shell', tab.cwd ? { cwd: tab.cwd } : {});
}

export function soloUrl(id, href = win.location.href) {
  const u = new URL(href);
  u.searchParams.set('solo', id);
  return u.toString();
}

export async function detachTab(id = state.activeTabId) {
  const tab = findTab(id);
  if (!tab) return false;
  // The shell's own window when the bridge grants the command (it rejects
  // commands a window may not call); else a popup of this page.
  if (desktopMode) {
    try {
      const pending = invokeNative('detach_tab', { sessionId: id, title: `Quenkdesk — ${tab.title || 'Shell'}` });
      if (!pending || typeof pending.then !== 'function') throw new Error('the desktop bridge has no detach_tab');
      await pending;
      return true;
    } catch (err) {
      console.warn('[tabs] detach_tab failed, opening a popup instead:', err);
    }
  }
  win.open(soloUrl(id), `quenk-solo-${id}`, 'popup,width=1100,height=720');
  return true;
}

export function closeTab(id = state.activeTabId) {
  const tab = findTab(id);
  if (!tab) return false;
  // Its shell has ended: nothing is left running to warn about.
  if (tab.alive === false) return closeTabNow(id);
  return openCloseConfirm(tab, { onConfirm: () => closeTabNow(id), onCancel: focusTerminal });
}

export function closeTabNow(id) {
  const tab = findTab(id);
  const entry = { title: (tab && tab.title) || 'Shell', cwd: (tab && tab.cwd) || null, closedAt: Date.now() };
  state.recentlyClosed = pushRecentlyClosed(state.recentlyClosed, entry);
  const others = visibleTabs().filter((t) => t.id !== id);
  if (!others.length) {
    createTab('Shell');
    setTimeout(() => { if (isConnected()) transportSend({ type: 'close-tab', sessionId: id }); }, 100);
    return true;
  }
  if (isConnected()) transportSend({ type: 'close-tab', sessionId: id });
  if (state.activeTabId === id) {
    const list = visibleTabs();
    const i = list.findIndex((t) => t.id === id);
    const next = list[i + 1] || list[i - 1];
    if (next) switchTab(next.id);
  }
  state.tabs = state.tabs.filter((t) => t.id !== id);
  commit();
  return true;
}

export async function closeOtherTabs() {
  const others = visibleTabs().filter((t) => t.id !== state.activeTabId);
  if (!others.length) { toast('only one tab open'); return false; }
  const ok = await confirmAction(`Close ${others.length} other tab(s)? The current tab stays open.`, 'Close tabs');
  if (!ok) return false;
  for (const t of others) transportSend({ type: 'close-tab', sessionId: t.id });
  return true;
}

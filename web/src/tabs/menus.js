// The tab menu (right-click on a tab) and the new-tab controls with their
// profile picker. Names of tabs, profiles and plugin items are set as text.
import { el, consumeEvent } from '../core/dom.js';
import { transportSend } from '../transport/index.js';
import { showTermCtxMenu } from '../core/ui/context-menu.js';
import { state } from './state.js';
import { peers } from './runtime.js';
import { tr } from './ui.js';
import { vendorsInOrder } from '../core/vendors.js';

// The icons a tab can be given by hand, in the registry's tab-menu order.
const VENDORS = vendorsInOrder('tabMenu').map((v) => v.key);

let menu = null;

export function closeTabMenu() {
  if (!menu) return;
  menu.cleanup();
  menu.node.remove();
  menu = null;
}

function item(label, action, cls) {
  const node = el('div', { class: ['tab-menu-item', cls], role: 'menuitem', tabIndex: -1 }, [label]);
  node.addEventListener('click', (e) => {
    e.stopPropagation();
    closeTabMenu();
    try {
      const r = action();
      if (r && typeof r.catch === 'function') r.catch((err) => console.error('[tabs] menu action failed:', err));
    } catch (err) {
      console.error('[tabs] menu action failed:', err);
    }
  });
  return node;
}

function vendorRow(api, tab) {
  const current = peers.tabVendor(tab) || tab.vendor || tab.liveAgent || 'shell';
  const row = el('div', { class: 'tab-menu-vendors', title: tr('tabs.menu_vendor_title', 'Tab icon — manual pick overrides auto-detection') });
  for (const v of VENDORS) {
    const url = peers.vendorIcon(v);
    const b = el('button', { type: 'button', class: ['tab-menu-vendor', v === current ? 'active' : ''], title: v, dataset: { vendor: v } });
    if (url) {
      const img = el('img', { src: url, alt: v });
      img.addEventListener('error', () => { img.remove(); b.textContent = v[0].toUpperCase(); }, { once: true });
      b.appendChild(img);
    } else {
      b.textContent = v === 'shell' ? '›' : v[0].toUpperCase();
    }
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      closeTabMenu();
      tab.vendor = v;
      peers.dropVendorDetection(tab.id);
      transportSend({ type: 'set-tab-vendor', sessionId: tab.id, vendor: v });
      api.saveTabState();
      api.renderTabs();
    });
    row.appendChild(b);
  }
  return row;
}

export function openTabMenu(ev, id, api) {
  closeTabMenu();
  const tab = api.findTab(id);
  if (!tab) return;
  const nodes = [vendorRow(api, tab)];
  const p = tab.profile;
  if (p && p.id) {
    const name = p.name || p.id;
    nodes.push(item(tr('tabs.menu_edit_profile', 'Edit profile “{name}”…', { name }), () => peers.openProfileManager(p.id)));
    nodes.push(item(tr('tabs.menu_new_in_profile', 'New tab in this profile'), () => api.createTab(name, { profileId: p.id, focus: true })));
  }
  nodes.push(el('div', { class: 'tab-menu-sep', role: 'separator' }));
  nodes.push(item(tab.vendor ? tr('tabs.menu_icon_auto_clear', 'Icon: auto-detect (clear manual pick)') : tr('tabs.menu_icon_auto', 'Icon: auto-detect'), () => {
    delete tab.vendor;
    tab.vendor = null;
    peers.dropVendorDetection(tab.id);
    transportSend({ type: 'set-tab-vendor', sessionId: tab.id, vendor: null });
    api.saveTabState();
    api.renderTabs();
  }));
  const chatOpen = peers.agentViewOpen() && state.activeTabId === id;
  nodes.push(item(chatOpen ? tr('tabs.menu_show_terminal', 'Show the terminal') : tr('tabs.menu_desktop_view', 'Switch to desktop view (experimental)'), () => {
    if (state.activeTabId !== id) {
      api.switchTab(id);
      setTimeout(() => peers.toggleAgentView(), 250);
    } else {
      peers.toggleAgentView();
    }
  }));
  nodes.push(el('div', { class: 'tab-menu-sep', role: 'separator' }));
  nodes.push(item(tr('tabs.menu_rename', 'Rename…'), () => api.renameTab(id)));
  nodes.push(item(tab.cwd ? tr('tabs.menu_duplicate_cwd', 'Duplicate tab (same cwd)') : tr('tabs.menu_duplicate', 'Duplicate tab'), () => api.duplicateTab(id)));
  nodes.push(item(tr('tabs.menu_detach', 'Detach into new window'), () => api.detachTab(id)));
  nodes.push(el('div', { class: 'tab-menu-sep', role: 'separator' }));
  nodes.push(item(tr('tabs.close_title', 'Close tab'), () => api.closeTab(id), 'danger'));

  const node = el('div', { class: 'tab-context-menu', role: 'menu' }, nodes);
  document.body.appendChild(node);
  const x = Math.min(ev.clientX, window.innerWidth - 220);
  const h = node.offsetHeight;
  node.style.left = `${Math.max(4, x)}px`;
  node.style.top = `${Math.max(4, Math.min(ev.clientY, window.innerHeight - h - 4))}px`;
  const onDown = (e) => { if (!node.contains(e.target)) closeTabMenu(); };
  const onKey = (e) => { if (e.key === 'Escape') { consumeEvent(e); closeTabMenu(); } };
  setTimeout(() => document.addEventListener('mousedown', onDown, true), 0);
  document.addEventListener('keydown', onKey, true);
  menu = {
    node,
    cleanup: () => { document.removeEventListener('mousedown', onDown, true); document.removeEventListener('keydown', onKey, true); },
  };
}

// ---------- new-tab controls and the profile picker ----------

function profileMark(p) {
  if (p.iconKind === 'brand') return '☁︎';
  if (p.emoji) return String(p.emoji);
  if (p.iconKind === 'emoji' && p.iconValue) return String(p.iconValue);
  return '·';
}

export function profilePickerItems(api, profiles, agents) {
  const items = [{ label: tr('tabs.picker_default', 'Default tab (no profile)'), action: () => api.createTab() }];
  for (const a of agents || []) {
    if (!a || !a.title) continue;
    items.push({ label: `▸  ${a.title}`, action: () => api.createTab(a.title, { focus: true, vendor: a.vendor, command: a.command }) });
  }
  items.push('sep');
  for (const p of profiles || []) {
    const name = p.name || p.id;
    items.push({
      label: `${profileMark(p)}  ${name}${p.prodGuard ? '  ⚠ prod' : ''}`,
      action: () => api.createTab(name, { profileId: p.id }),
    });
  }
  if (profiles && profiles.length) items.push('sep');
  items.push({
    label: profiles && profiles.length ? tr('tabs.picker_manage', 'Manage profiles…') : tr('tabs.picker_first', '✨ Create your first profile…'),
    action: () => peers.openProfileManager(),
  });
  return items;
}

function openPicker(api, at) {
  if (!state.profiles.length) transportSend({ type: 'list-profiles' });
  showTermCtxMenu(at, profilePickerItems(api, state.profiles));
}

export function installNewTabControls(api) {
  const btn = document.getElementById('btn-new-tab');
  const arrow = document.getElementById('btn-new-tab-menu');
  const askThenPick = (at, delay) => {
    transportSend({ type: 'list-profiles' });
    setTimeout(() => openPicker(api, at), delay);
  };
  if (btn) {
    let hold = null;
    // The click that ends a long press would close the picker the press just
    // opened (and make a tab): it is taken before anything sees it.
    const swallowRelease = (e) => {
      window.removeEventListener('click', swallowRelease, true);
      if (btn.contains(e.target)) consumeEvent(e);
    };
    btn.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      window.removeEventListener('click', swallowRelease, true);
      clearTimeout(hold);
      const at = { clientX: e.clientX, clientY: e.clientY };
      hold = setTimeout(() => {
        hold = null;
        window.addEventListener('click', swallowRelease, true);
        askThenPick(at, 0);
      }, 380);
    });
    const cancelHold = () => { clearTimeout(hold); hold = null; };
    btn.addEventListener('pointerup', cancelHold);
    btn.addEventListener('pointerleave', cancelHold);
    btn.addEventListener('click', () => api.createTab());
    btn.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      askThenPick({ clientX: e.clientX, clientY: e.clientY }, 60);
    });
  }
  if (arrow) {
    arrow.addEventListener('click', () => {
      const r = arrow.getBoundingClientRect();
      askThenPick({ clientX: r.left, clientY: r.bottom + 4 }, 60);
    });
  }
}

// The chat view's threads sidebar: every tab, agents first, with a search
// field. Redrawn only when what it shows changes.
import { el } from '../core/dom.js';
import { translateOr as tr } from '../core/i18n.js';
import { VENDOR_MARKS } from '../core/chat-marks.js';
import { KEYS, flagOn, setFlag, vendorLook, threadEntry, threadMatches } from './logic.js';

export function createSidebar(o) {
  const { side, button, storage } = o;
  const titles = new Map();
  let sig = '';
  const has = typeof o.getThreads === 'function';
  if (!has) { side.hidden = true; button.hidden = true; }

  const search = el('input', {
    type: 'search', class: 'as-side-search', placeholder: tr('agentskin.side_search', 'Search chats and tabs'),
    attrs: { 'aria-label': tr('agentskin.side_search', 'Search chats and tabs') },
  });
  const newChat = el('button', { type: 'button', class: 'as-btn as-new-chat', text: tr('agentskin.new_chat', 'New chat'), on: { click: () => o.onNewChat() } });
  const list = el('div', { class: 'as-side-list', attrs: { role: 'list' } });
  search.setAttribute('data-i18n-placeholder', 'agentskin.side_search');
  newChat.setAttribute('data-i18n', 'agentskin.new_chat');
  side.append(el('div', { class: 'as-side-top' }, [search, newChat]), list);

  const shown = () => has && flagOn(storage, KEYS.side);
  const entries = () => {
    let raw = [];
    try { raw = o.getThreads() || []; } catch { raw = []; }
    // Conversation titles are kept as they came and masked as shown.
    const shownTitle = (id) => {
      const title = titles.get(id);
      return title && typeof o.maskText === 'function' ? o.maskText(title) : title;
    };
    return raw.map((t) => threadEntry(t, shownTitle(t.id)));
  };
  const matching = () => {
    const q = search.value.trim().toLowerCase();
    return entries().filter((e) => threadMatches(e, q));
  };

  function row(e) {
    const look = e.vendor ? vendorLook(e.vendor) : null;
    const markNode = el('span', { class: 'as-side-mark', attrs: { 'aria-hidden': 'true' } });
    if (look && look.known) { markNode.innerHTML = VENDOR_MARKS[look.id]; markNode.style.color = look.color; } else markNode.textContent = look ? '' : '›_';
    const second = [e.conversation || (look ? look.name : tr('agentskin.terminal', 'Terminal')), e.where].filter(Boolean).join(' · ');
    return el('button', {
      type: 'button', class: ['as-thread', e.active ? 'active' : ''], attrs: { role: 'listitem' }, dataset: { id: e.id },
      on: { click: () => { if (!e.active) o.onSwitchThread(e.id); } },
    }, [
      markNode,
      el('span', { class: 'as-thread-main' }, [
        el('span', { class: 'as-thread-title', text: e.title || tr('agentskin.untitled', 'Untitled') }),
        el('span', { class: 'as-thread-sub', text: second }),
      ]),
      e.shared ? el('span', { class: 'as-thread-warn', text: '⚠', title: tr('agentskin.shared_short', 'Another tab shows the same conversation') }) : null,
      e.status ? el('span', {
        class: ['as-sdot', e.status === 'busy' ? 'as-sdot-busy' : 'as-sdot-ok'],
        title: e.status === 'busy' ? tr('agentskin.state_busy', 'Working') : tr('agentskin.state_ready', 'Ready'),
      }) : null,
    ]);
  }

  function refresh(force) {
    if (!shown()) { side.hidden = true; return; }
    side.hidden = false;
    const q = search.value.trim();
    const list2 = matching();
    const next = JSON.stringify([q, list2]);
    if (!force && next === sig) return;
    sig = next;
    list.textContent = '';
    const agents = list2.filter((e) => e.vendor);
    const terms = list2.filter((e) => !e.vendor);
    if (agents.length) list.append(el('div', { class: 'as-side-head', text: tr('agentskin.agents', 'Agents') }), ...agents.map(row));
    if (terms.length) list.append(el('div', { class: 'as-side-head', text: tr('agentskin.terminals', 'Terminals') }), ...terms.map(row));
    if (!list2.length && q) list.append(el('div', { class: 'as-side-none', text: tr('agentskin.side_none', 'No chat or tab matches “{text}”', { text: q }) }));
  }

  search.addEventListener('input', () => refresh());
  search.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      const first = matching()[0];
      search.value = '';
      refresh(true);
      if (first && !first.active) o.onSwitchThread(first.id);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      search.value = '';
      refresh(true);
      o.focusComposer();
    }
  });
  button.addEventListener('click', () => {
    setFlag(storage, KEYS.side, !flagOn(storage, KEYS.side));
    refresh(true);
    o.onChange();
  });

  return {
    refresh,
    shown,
    noteTitle: (id, title) => { if (title) titles.set(id, title); },
  };
}

// The plug-ins' toolbar buttons: created, placed by their location and
// anchor, and removed when their plug-in no longer wants them.
import { el } from '../core/dom.js';
import { menuLabel, wantedButtons } from './logic.js';

// deps: win, t, executeCommand(id, ...args) -> Promise, say(text).
export function createToolbar({ win, t, executeCommand, say }) {
  const doc = win.document;
  const buttons = new Map(); // element id -> plugin id
  function anchorFor(item) {
    if (item.before) {
      const b = doc.getElementById(item.before);
      if (b) return b;
    }
    const anchors = { capture: 'btn-record-session', agents: 'tb-agents-end' };
    return doc.getElementById(anchors[item.location] || 'btn-toggle-tasks');
  }

  function buttonFor(p, item) {
    const title = item.i18nTitle ? t(item.i18nTitle, item.title || '') : String(item.title || '');
    const inMenu = item.location === 'labs-menu';
    const cls = ['icon-btn', inMenu ? 'tb-item' : '', item.location === 'capture' ? 'tb-capture' : ''];
    const storageKey = typeof item.badgeUntilUsed === 'string' ? item.badgeUntilUsed : '';
    let seen = true;
    if (storageKey) { try { seen = win.localStorage.getItem(storageKey) === '1'; } catch { seen = true; } }
    if (!seen) cls.push('plugin-unseen');
    const node = el('button', {
      type: 'button', id: item.id, class: cls, title, 'aria-label': title, 'data-plugin': p.id, 'data-testid': item.id,
      ...(inMenu ? { role: 'menuitem' } : {}),
      ...(item.i18nTitle ? { 'data-i18n-attr': `title:${item.i18nTitle}` } : {}),
    }, [el('i', { class: `icon-${String(item.icon || 'puzzle').replace(/[^a-z0-9-]/gi, '')}`, 'aria-hidden': 'true' }), inMenu ? el('span', { text: menuLabel(title) }) : null]);
    node.addEventListener('click', () => {
      if (storageKey) { try { win.localStorage.setItem(storageKey, '1'); } catch { /* no storage */ } node.classList.remove('plugin-unseen'); }
      if (item.command) executeCommand(item.command).catch((err) => say(err.message));
    });
    node.addEventListener('contextmenu', (e) => {
      if (!item.contextCommand) return;
      e.preventDefault();
      executeCommand(item.contextCommand, { x: e.clientX, y: e.clientY }).catch((err) => say(err.message));
    });
    return node;
  }

  function place(node, item) {
    if (item.location === 'labs-menu') {
      const menu = doc.getElementById('tb-menu');
      if (!menu) return false;
      const before = item.before ? doc.getElementById(item.before) : null;
      if (before && before.parentNode === menu) menu.insertBefore(node, before);
      else menu.appendChild(node);
      return true;
    }
    const anchor = anchorFor(item);
    if (!anchor || !anchor.parentNode) return false;
    anchor.parentNode.insertBefore(node, anchor);
    return true;
  }

  function render(list) {
    const wanted = wantedButtons(list);
    for (const [id, owner] of [...buttons]) {
      const w = wanted.get(id);
      if (w && w.plugin.id === owner) continue;
      const node = doc.getElementById(id);
      if (node && node.dataset.plugin === owner) node.remove();
      buttons.delete(id);
    }
    for (const [id, { plugin: p, item }] of wanted) {
      if (buttons.get(id) === p.id && doc.getElementById(id)) continue;
      const node = buttonFor(p, item);
      if (place(node, item)) buttons.set(id, p.id);
    }
    win.dispatchEvent(new win.Event('resize'));
  }

  return { render };
}

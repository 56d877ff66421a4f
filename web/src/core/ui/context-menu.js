// The page's context menu: one open at a time, closed by a click outside,
// another context menu or Escape. An item is "sep" or
// { label, shortcut, disabled, action }; the terminal, the tabs and the
// grid build their own items and show them here.
import { el, consumeEvent } from '../dom.js';
import { platformKeys, isMacPlatform } from '../i18n.js';

let openMenu = null;

export function closeTermCtxMenu() {
  if (!openMenu) return;
  const m = openMenu;
  openMenu = null;
  m.cleanup();
  m.node.remove();
}

export function showTermCtxMenu(event, items) {
  closeTermCtxMenu();
  if (event && typeof event.preventDefault === 'function') event.preventDefault();
  const node = el('div', { class: 'term-ctx-menu', role: 'menu' });
  for (const item of items || []) {
    if (item === 'sep') { node.appendChild(el('div', { class: 'term-ctx-sep', role: 'separator' })); continue; }
    if (!item || typeof item !== 'object') continue;
    const row = el('div', {
      class: ['term-ctx-item', item.disabled ? 'disabled' : ''],
      role: 'menuitem',
      'aria-disabled': item.disabled ? 'true' : undefined,
    }, [
      el('span', { class: 'term-ctx-label', text: item.label ?? '' }),
      item.shortcut ? el('span', { class: 'term-ctx-shortcut', text: platformKeys(item.shortcut, isMacPlatform()) }) : null,
    ]);
    row.addEventListener('click', (e) => {
      e.stopPropagation();
      if (item.disabled) return;
      closeTermCtxMenu();
      try {
        const r = typeof item.action === 'function' ? item.action() : undefined;
        if (r && typeof r.catch === 'function') r.catch((err) => console.error('[menu] action failed:', err));
      } catch (err) {
        console.error('[menu] action failed:', err);
      }
    });
    node.appendChild(row);
  }
  document.body.appendChild(node);
  const x = event?.clientX ?? 0;
  const y = event?.clientY ?? 0;
  const r = node.getBoundingClientRect();
  const left = Math.max(8, Math.min(x, window.innerWidth - r.width - 8));
  const top = Math.max(8, Math.min(y, window.innerHeight - r.height - 8));
  node.style.left = `${left}px`;
  node.style.top = `${top}px`;

  const onDown = (e) => {
    if (node.contains(e.target)) return;
    closeTermCtxMenu();
  };
  const onKey = (e) => {
    if (e.key === 'Escape') { consumeEvent(e); closeTermCtxMenu(); }
  };
  // Armed after this event so the opening click does not close it.
  const timer = setTimeout(() => {
    document.addEventListener('click', onDown, true);
    document.addEventListener('contextmenu', onDown, true);
  }, 0);
  document.addEventListener('keydown', onKey, true);
  openMenu = {
    node,
    cleanup() {
      clearTimeout(timer);
      document.removeEventListener('click', onDown, true);
      document.removeEventListener('contextmenu', onDown, true);
      document.removeEventListener('keydown', onKey, true);
    },
  };
  return node;
}

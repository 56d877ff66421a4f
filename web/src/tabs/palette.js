// The jump palette (`jump-palette`): find any open or recently closed tab by
// title or folder. One at a time; every title and folder is set as text.
import { el, replaceChildren } from '../core/dom.js';
import { platformKeys, isMacPlatform } from '../core/i18n.js';
import { apiFetch } from '../transport/index.js';
import { avatarFor, tint, shortFolder, closedStamp, isProbeTab } from './labels.js';
import { rankPaletteItems } from './records.js';
import { state } from './state.js';
import { tr } from './ui.js';

export function createPalette(api) {
  let root = null;
  let rows = [];
  let selected = 0;
  let closedOpen = true;

  function items() {
    const open = state.tabs.filter((t) => !isProbeTab(t)).map((t) => ({
      kind: 'open', id: t.id, title: t.title || 'Shell', folder: t.cwd || '', alive: t.alive !== false,
    }));
    const closed = state.recentlyClosed.map((c, i) => ({
      kind: 'closed', key: i, title: c.title || 'Shell', folder: c.cwd || '', closedAt: c.closedAt,
    }));
    return { open, closed };
  }

  function avatar(title) {
    const a = avatarFor(title);
    const node = el('span', { class: 'jump-avatar', style: { color: a.color, background: tint(a.color) }, 'aria-hidden': 'true' });
    if (a.img) {
      const img = el('img', { src: a.img, alt: '' });
      img.addEventListener('error', () => { img.remove(); node.textContent = a.letter; }, { once: true });
      node.appendChild(img);
    } else {
      node.textContent = a.letter;
    }
    return node;
  }

  function stamp(item) {
    if (item.kind === 'closed') return closedStamp(item.closedAt);
    return item.alive ? tr('tabs.palette_running', 'running') : tr('tabs.palette_exited', 'exited');
  }

  function row(item) {
    const node = el('div', { class: ['jump-row', item.kind === 'closed' ? 'closed' : ''], role: 'option' }, [
      avatar(item.title),
      el('span', { class: 'jump-text' }, [
        el('span', { class: 'jump-title', text: item.title }),
        item.folder ? el('span', { class: 'jump-folder', text: shortFolder(item.folder) }) : null,
      ]),
      el('span', { class: ['jump-stamp', item.kind === 'open' && !item.alive ? 'exited' : ''], text: stamp(item) }),
    ]);
    node.addEventListener('mousedown', (e) => e.preventDefault());
    node.addEventListener('click', () => { selected = rows.findIndex((r) => r.item === item); run(item); });
    return { node, item };
  }

  function draw() {
    if (!root) return;
    const input = root.querySelector('.jump-input');
    const q = input.value.trim();
    const { open, closed } = items();
    const openHits = rankPaletteItems(open, q);
    const closedHits = rankPaletteItems(closed, q);
    const list = root.querySelector('.jump-list');
    rows = [];
    const nodes = [];
    if (!openHits.length && !closedHits.length) {
      nodes.push(el('div', { class: 'jump-empty', text: q ? tr('tabs.palette_no_matches', 'no matches') : tr('tabs.palette_no_tabs', 'no tabs yet') }));
    } else {
      if (openHits.length) {
        nodes.push(el('div', { class: 'jump-section' }, [tr('tabs.palette_open', 'Open Tabs'), el('span', { class: 'jump-count', text: String(openHits.length) })]));
        for (const it of openHits) { const r = row(it); rows.push(r); nodes.push(r.node); }
      }
      if (closedHits.length) {
        const head = el('button', { type: 'button', class: ['jump-section', 'jump-toggle', closedOpen ? 'open' : ''], 'aria-expanded': closedOpen ? 'true' : 'false' }, [
          el('span', { class: 'jump-caret', text: closedOpen ? '▾' : '▸', 'aria-hidden': 'true' }),
          tr('tabs.palette_closed', 'Recently Closed'), el('span', { class: 'jump-count', text: String(closedHits.length) }),
        ]);
        head.addEventListener('mousedown', (e) => e.preventDefault());
        head.addEventListener('click', () => { closedOpen = !closedOpen; draw(); });
        nodes.push(head);
        if (closedOpen) for (const it of closedHits) { const r = row(it); rows.push(r); nodes.push(r.node); }
      }
    }
    replaceChildren(list, nodes);
    selected = Math.min(selected, Math.max(0, rows.length - 1));
    mark();
  }

  function mark() {
    rows.forEach((r, i) => r.node.classList.toggle('selected', i === selected));
    const cur = rows[selected];
    if (cur && typeof cur.node.scrollIntoView === 'function') cur.node.scrollIntoView({ block: 'nearest' });
  }

  function close() {
    if (!root) return;
    root.remove();
    root = null;
    document.removeEventListener('mousedown', onOutside, true);
  }

  function run(item) {
    close();
    if (!item) return;
    if (item.kind === 'open') api.switchTab(item.id);
    else api.createTab('Shell', item.folder ? { cwd: item.folder } : {});
  }

  function onOutside(e) {
    if (root && !root.querySelector('.jump-card').contains(e.target)) close();
  }

  function onKey(e) {
    const mod = e.metaKey || e.ctrlKey;
    const cur = rows[selected] ? rows[selected].item : null;
    if (e.key === 'Escape') { e.preventDefault(); close(); return; }
    if (e.key === 'ArrowDown') { e.preventDefault(); if (selected < rows.length - 1) selected += 1; mark(); return; }
    if (e.key === 'ArrowUp') { e.preventDefault(); if (selected > 0) selected -= 1; mark(); return; }
    if (e.key === 'Enter') {
      e.preventDefault();
      if (mod && cur && cur.kind === 'open' && cur.folder) {
        close();
        apiFetch('/api/open-in-editor', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ path: cur.folder }) })
          .catch(() => {});
        return;
      }
      run(cur);
      return;
    }
    if (e.key === 'Backspace' && mod && cur && cur.kind === 'open') {
      e.preventDefault();
      close();
      api.closeTab(cur.id);
    }
  }

  function open() {
    if (root) return false;
    const input = el('input', {
      type: 'text', class: 'jump-input', placeholder: tr('tabs.palette_placeholder', 'Search tabs by title or folder…'),
      spellcheck: false, autocomplete: 'off', 'aria-label': tr('tabs.palette_placeholder', 'Search tabs by title or folder…'),
    });
    root = el('div', { class: 'jump-palette', id: 'jump-palette' }, [
      el('div', { class: 'jump-card', role: 'dialog', 'aria-label': tr('tabs.palette_label', 'Jump to tab') }, [
        input,
        el('div', { class: 'jump-hint', text: platformKeys('↑↓ · ↵ jump · ⌘⌫ close · ⌘↵ reveal · esc', isMacPlatform()) }),
        el('div', { class: 'jump-list', role: 'listbox' }),
      ]),
    ]);
    input.addEventListener('input', () => { selected = 0; draw(); });
    input.addEventListener('keydown', onKey);
    document.body.appendChild(root);
    document.addEventListener('mousedown', onOutside, true);
    selected = 0;
    draw();
    input.focus();
    return true;
  }

  return { open, close, isOpen: () => root !== null };
}

// The tab strip: one button per tab, the hover preview, renaming in place,
// the dense layout when the strip overflows, sideways wheel scrolling, and
// the "hide tabs" and "simple mode" switches. Every title, label, folder and
// profile name is set as text.
import { el, replaceChildren } from '../core/dom.js';
import {
  tabDisplayLabel, tabProjectLabel, cloudIdentityShort, projectColor, isProbeTab,
} from './labels.js';
import { state, activityOf } from './state.js';
import { peers } from './runtime.js';
import { tr } from './ui.js';
import { fitMainTerminal, terminalLines } from '../terminal/index.js';

const HIDE_KEY = 'quenk-tabs-hidden';
const SIMPLE_KEY = 'quenk-simple-mode';
const HIDE_TITLE_SHOW = 'Show tabs (⌘⇧H)';
const HIDE_TITLE_HIDE = 'Hide tabs — fold the tab bar away; point at the top edge to bring it back (⌘⇧H)';
const NOGIT_TITLE = 'Folder not git-tracked — agent changes here have no history. Run git init.';

// The layout switches: the "hide tabs" and "simple mode" buttons and keys, the
// folded bar that comes back under the pointer, the toolbar's height for the
// rest of the page, the dense strip and its sideways wheel scrolling.
function wireLayoutSwitches(stripEl, updateDense) {
  function fitLater(ms) { setTimeout(() => fitMainTerminal(), ms); }

  function setHidden(on) {
    document.body.classList.toggle('tabs-hidden', on);
    try { localStorage.setItem(HIDE_KEY, on ? '1' : '0'); } catch { /* storage refused */ }
    const b = document.getElementById('btn-hide-tabs');
    if (b) {
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
      // The title follows the state, also when the page language changes.
      b.setAttribute('data-i18n-attr', `title:${on ? 'tabs.show_tabs_title' : 'tabs.hide_tabs_title'}`);
      b.title = on ? tr('tabs.show_tabs_title', HIDE_TITLE_SHOW) : tr('tabs.hide_tabs_title', HIDE_TITLE_HIDE);
    }
    fitLater(220);
  }

  function setSimple(on) {
    document.body.classList.toggle('simple-mode', on);
    try { localStorage.setItem(SIMPLE_KEY, on ? '1' : '0'); } catch { /* storage refused */ }
    const b = document.getElementById('btn-simple-mode');
    if (b) b.setAttribute('aria-pressed', on ? 'true' : 'false');
    fitLater(60);
    updateChromeTop();
  }

  function updateChromeTop() {
    const tb = document.querySelector('.toolbar');
    const bottom = tb ? Math.ceil(tb.getBoundingClientRect().bottom) : 0;
    document.documentElement.style.setProperty('--quenk-chrome-top', `${Math.max(0, bottom)}px`);
  }

  // A folded tab bar comes back while the pointer is at the window's top
  // edge or on the bar's folded strip, and folds again once the pointer
  // moves below it.
  function followPointer(e) {
    const bar = document.getElementById('tab-bar');
    if (!bar) return;
    if (!document.body.classList.contains('tabs-hidden')) { bar.classList.remove('peek'); return; }
    const r = bar.getBoundingClientRect();
    const onBar = e.clientY >= r.top && e.clientY <= r.bottom && e.clientX >= r.left && e.clientX <= r.right;
    if (e.clientY <= 4 || onBar) bar.classList.add('peek');
    else if (e.clientY > r.bottom + 12) bar.classList.remove('peek');
  }
  document.addEventListener('mousemove', followPointer, { passive: true });
  document.documentElement.addEventListener('mouseleave', () => document.getElementById('tab-bar')?.classList.remove('peek'));

  document.getElementById('btn-hide-tabs')?.addEventListener('click', () => setHidden(!document.body.classList.contains('tabs-hidden')));
  document.getElementById('btn-simple-mode')?.addEventListener('click', () => setSimple(!document.body.classList.contains('simple-mode')));
  document.addEventListener('keydown', (e) => {
    if (!(e.metaKey || e.ctrlKey) || !e.shiftKey || e.altKey) return;
    const k = String(e.key).toLowerCase();
    if (k === 'h' || e.code === 'KeyH') { e.preventDefault(); setHidden(!document.body.classList.contains('tabs-hidden')); }
    else if (k === 'b' || e.code === 'KeyB') { e.preventDefault(); setSimple(!document.body.classList.contains('simple-mode')); }
  }, true);
  try {
    if (localStorage.getItem(HIDE_KEY) === '1') setHidden(true);
    if (localStorage.getItem(SIMPLE_KEY) === '1') setSimple(true);
  } catch { /* storage refused */ }
  updateChromeTop();
  window.addEventListener('resize', () => { updateChromeTop(); updateDense(); });
  if (typeof ResizeObserver === 'function') {
    const tb = document.querySelector('.toolbar');
    if (tb) new ResizeObserver(updateChromeTop).observe(tb);
    if (stripEl) new ResizeObserver(updateDense).observe(stripEl);
  }
  stripEl?.addEventListener('wheel', (e) => {
    if (stripEl.scrollWidth <= stripEl.clientWidth || Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
    stripEl.scrollLeft += e.deltaY;
    e.preventDefault();
  }, { passive: false });
}

export function createStrip(api) {
  const stripEl = document.getElementById('tab-strip');
  let preview = null;
  let hoverTimer = null;
  let editing = null; // { id, node, old }

  function vendorOf(tab) {
    const v = peers.tabVendor(tab);
    return v || tab.vendor || tab.liveAgent || 'shell';
  }

  function profileIcon(p) {
    if (!p) return null;
    const kind = p.iconKind || (p.emoji ? 'emoji' : null);
    if (kind === 'brand' && p.iconValue) {
      const img = el('img', { class: 'tab-profile-brand', src: `/icons/cloud/${encodeURIComponent(p.iconValue)}.svg`, alt: String(p.iconValue), title: String(p.name || p.id) });
      img.addEventListener('error', () => img.remove(), { once: true });
      return img;
    }
    if (kind === 'emoji' && (p.emoji || p.iconValue)) return el('span', { class: 'tab-profile-emoji', text: String(p.emoji || p.iconValue), title: String(p.name || p.id) });
    return null;
  }

  function vendorMark(vendor) {
    const url = peers.vendorIcon(vendor);
    const mark = el('span', { class: 'tab-vendor-mark', dataset: { vendor }, title: vendor, 'aria-hidden': 'true' });
    if (url) {
      const img = el('img', { src: url, alt: '', width: 15, height: 15 });
      img.addEventListener('error', () => { img.remove(); mark.textContent = vendor[0].toUpperCase(); }, { once: true });
      mark.appendChild(img);
    } else {
      mark.textContent = vendor[0].toUpperCase();
    }
    return mark;
  }

  function tabButton(tab) {
    const active = tab.id === state.activeTabId;
    const act = activityOf(tab.id);
    const btn = el('div', {
      class: ['tab', active ? 'active' : '', act.doneFlashed && !active ? 'tab-done' : '', tab.alive === false ? 'dead' : ''],
      role: 'tab',
      tabIndex: -1,
      'aria-selected': active ? 'true' : 'false',
      dataset: { id: tab.id },
    });
    const vendor = vendorOf(tab);
    if (vendor !== 'shell') btn.dataset.vendor = vendor;
    const p = tab.profile;
    if (p && p.id) {
      btn.dataset.profileId = p.id;
      if (p.color) btn.style.setProperty('--profile-color', String(p.color));
      if (p.prodGuard) btn.dataset.profileProdGuard = '1';
    }
    const project = tabProjectLabel(tab);
    if (project) {
      btn.dataset.project = project;
      btn.appendChild(el('span', { class: 'tab-project-dot', style: { background: projectColor(project) }, 'aria-hidden': 'true' }));
    }
    if (vendor !== 'shell') btn.appendChild(vendorMark(vendor));
    const icon = profileIcon(p);
    if (icon) btn.appendChild(icon);
    const ident = cloudIdentityShort(tab.cloudIdentity);
    const label = tabDisplayLabel(tab);
    btn.appendChild(el('span', { class: 'tab-title', text: ident ? `${label} · ${ident}` : label }));
    if (tab.alive === false) btn.appendChild(el('span', { class: 'tab-dead', title: tr('tabs.process_exited', 'Process exited'), text: '●' }));
    if (tab.gitTracked === false) btn.appendChild(el('span', { class: 'tab-nogit', title: tr('tabs.nogit_title', NOGIT_TITLE), text: '∅' }));
    const close = el('button', { type: 'button', class: 'tab-close', title: tr('tabs.close_title', 'Close tab'), 'aria-label': tr('tabs.close_title', 'Close tab'), text: '×' });
    btn.appendChild(close);

    btn.addEventListener('click', (e) => {
      if (e.target.closest('.tab-close')) return;
      if (editing && editing.id === tab.id) return;
      api.switchTab(tab.id);
    });
    close.addEventListener('click', (e) => { e.stopPropagation(); api.closeTab(tab.id); });
    btn.addEventListener('auxclick', (e) => { if (e.button === 1) { e.preventDefault(); api.closeTab(tab.id); } });
    btn.addEventListener('mousedown', (e) => { if (e.button === 1) e.preventDefault(); });
    btn.addEventListener('dblclick', (e) => { if (!e.target.closest('.tab-close')) startRename(tab.id); });
    btn.addEventListener('contextmenu', (e) => { e.preventDefault(); hidePreview(); api.openTabMenu(e, tab.id); });
    btn.addEventListener('mouseenter', () => {
      clearTimeout(hoverTimer);
      hoverTimer = setTimeout(() => showPreview(tab.id, btn), 250);
    });
    btn.addEventListener('mouseleave', () => { clearTimeout(hoverTimer); hidePreview(); });
    return btn;
  }

  function render() {
    peers.syncAgentView();
    hidePreview();
    if (!stripEl) return;
    if (editing) return; // redrawn when the edit ends
    const arena = document.body.classList.contains('arena-active');
    const buttons = [];
    for (const tab of state.tabs) {
      if (isProbeTab(tab)) continue;
      if (arena && String(tab.title || '').startsWith('Arena · ')) continue;
      buttons.push(tabButton(tab));
    }
    replaceChildren(stripEl, buttons);
    const activeBtn = stripEl.querySelector('.tab.active');
    if (activeBtn && typeof activeBtn.scrollIntoView === 'function') activeBtn.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    requestAnimationFrame(updateDense);
    if (peers.gridOpen()) peers.gridRedraw();
  }

  function updateDense() {
    if (!stripEl) return;
    stripEl.classList.toggle('dense', stripEl.scrollWidth > stripEl.clientWidth + 4);
  }

  const buttonOf = (id) => (stripEl ? stripEl.querySelector(`.tab[data-id="${CSS.escape(id)}"]`) : null);
  function markLive(id, on) { const b = buttonOf(id); if (b) b.classList.toggle('tab-live', on); }
  function markDone(id, on) { const b = buttonOf(id); if (b) b.classList.toggle('tab-done', on); }

  // ---------- preview ----------
  function hidePreview() {
    clearTimeout(hoverTimer);
    if (preview) { preview.remove(); preview = null; }
  }

  function showPreview(id, anchor) {
    hidePreview();
    const tab = api.findTab(id);
    if (!tab || !anchor.isConnected) return;
    const project = tabProjectLabel(tab);
    const last = id === state.activeTabId ? terminalLines(1)[0] : activityOf(id).recentLines.slice(-1)[0];
    preview = el('div', { class: 'tab-preview', role: 'tooltip' }, [
      el('div', { class: 'tab-preview-label' }, [el('b', { text: tabDisplayLabel(tab) })]),
      project ? el('div', { class: 'tab-preview-project' }, [
        el('span', { class: 'tab-project-dot', style: { background: projectColor(project) } }), project,
      ]) : null,
      tab.cwd ? el('div', { class: 'tab-preview-folder', text: tab.cwd }) : null,
      last ? el('div', { class: 'tab-preview-line', text: last.slice(0, 90) }) : null,
    ]);
    document.body.appendChild(preview);
    const r = anchor.getBoundingClientRect();
    const w = preview.offsetWidth;
    const left = Math.max(8, Math.min(r.left, window.innerWidth - w - 8));
    preview.style.left = `${left}px`;
    preview.style.top = `${r.bottom + 6}px`;
  }

  window.addEventListener('blur', hidePreview);
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') hidePreview(); });
  document.addEventListener('mousedown', (e) => { if (!(e.target.closest && e.target.closest('.tab'))) hidePreview(); });

  // ---------- rename ----------
  function startRename(id) {
    const btn = buttonOf(id);
    const tab = api.findTab(id);
    if (!btn || !tab || editing) return;
    const node = btn.querySelector('.tab-title');
    const old = tab.title || '';
    editing = { id, node, old };
    node.textContent = old;
    node.contentEditable = 'plaintext-only';
    if (node.contentEditable !== 'plaintext-only') node.contentEditable = 'true';
    node.classList.add('editing');
    node.spellcheck = false;
    node.focus();
    const range = document.createRange();
    range.selectNodeContents(node);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    let done = false;
    const finish = (save) => {
      if (done) return;
      done = true;
      node.removeEventListener('keydown', onKey);
      node.removeEventListener('blur', onBlur);
      node.contentEditable = 'false';
      editing = null;
      const text = node.textContent;
      if (!(save && api.commitRename(id, text, old))) render();
    };
    const onKey = (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') { e.preventDefault(); finish(true); }
      else if (e.key === 'Escape') { e.preventDefault(); finish(false); }
    };
    const onBlur = () => finish(true);
    node.addEventListener('keydown', onKey);
    node.addEventListener('blur', onBlur);
  }

  wireLayoutSwitches(stripEl, updateDense);

  return { render, markLive, markDone, startRename, hidePreview };
}

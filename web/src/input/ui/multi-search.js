// The all-tabs search panel (`multi-search-panel`).
import { el, setText, replaceChildren } from '../../core/dom.js';
import { translateOr as tr } from '../../core/i18n.js';
import { searchTabs, searchSummary, hitBadge, markHitLine } from '../search-core.js';
import { publishGlobals } from '../../core/globals.js';

// ctx: { tabs() -> [{id, title, cwd}], lines(tab) -> string[], activeTabId(),
//        switchTab(id), findBar }
export function createMultiSearch(ctx) {
  const state = { caseSensitive: false };
  let timer = null;
  // The jump waiting for its tab, also published as __pendingMultiSearch.
  let pendingJump = null;
  const setPending = (p) => { pendingJump = p; publishGlobals({ __pendingMultiSearch: p }); };

  const input = el('input', { type: 'text', class: 'multi-search-input', placeholder: tr('term.multi_placeholder', 'Search across all tabs… (⇧⌘F)'), dataset: { i18nPlaceholder: 'term.multi_placeholder' }, spellcheck: false, autocomplete: 'off' });
  const caseBtn = el('button', { type: 'button', class: 'multi-search-case', title: tr('term.case_sensitive', 'Case sensitive'), dataset: { i18nAttr: 'title:term.case_sensitive' }, text: 'Aa' });
  const summary = el('span', { class: 'multi-search-summary', text: tr('term.multi_no_results', 'no results') });
  const close = el('button', { type: 'button', class: 'multi-search-close', title: tr('term.close_esc', 'Close (Esc)'), dataset: { i18nAttr: 'title:term.close_esc' }, text: '✕' });
  const results = el('div', { class: 'multi-search-results' });
  const panel = el('div', { id: 'multi-search-panel', class: 'multi-search-panel', hidden: true }, [
    el('div', { class: 'multi-search-head' }, [input, caseBtn, summary, close]),
    results,
  ]);

  function run() {
    const q = input.value;
    const tabs = (ctx.tabs() || []).map((t) => ({ id: t.id, title: t.title, cwd: t.cwd, lines: ctx.lines(t) }));
    const r = searchTabs(tabs, q, state.caseSensitive);
    setText(summary, searchSummary(r.total, r.tabCount));
    const nodes = [];
    for (const g of r.groups) {
      const hits = g.hits.map((h) => {
        const text = el('span', { class: 'multi-search-text' });
        // markHitLine escapes every piece of the line; only <mark> is markup.
        text.innerHTML = markHitLine(h.text, q, state.caseSensitive);
        const row = el('div', { class: 'multi-search-hit', dataset: { tab: g.id, line: h.lineNo } }, [
          el('span', { class: 'multi-search-lineno', text: String(h.lineNo) }), text,
        ]);
        row.addEventListener('click', () => jump(row, g.id, q));
        return row;
      });
      nodes.push(el('div', { class: 'multi-search-group', dataset: { tab: g.id } }, [
        el('div', { class: 'multi-search-group-head' }, [
          el('span', { class: 'multi-search-title', text: g.title }),
          el('span', { class: 'multi-search-cwd', text: g.cwd, title: g.cwd }),
          el('span', { class: 'multi-search-badge', text: hitBadge(g) }),
        ]),
        ...hits,
      ]));
    }
    replaceChildren(results, nodes);
  }

  function jump(row, tabId, q) {
    for (const n of results.querySelectorAll('.multi-search-hit.active')) n.classList.remove('active');
    row.classList.add('active');
    ctx.findBar.clearHighlights();
    const caseSensitive = state.caseSensitive;
    if (tabId === ctx.activeTabId()) {
      ctx.findBar.searchFor(q, caseSensitive);
      return;
    }
    const pending = { q, caseSensitive };
    setPending(pending);
    try { ctx.switchTab(tabId); } catch (err) { console.error('[search] switch failed:', err); }
    setTimeout(() => {
      if (pendingJump === pending) runPending();
    }, 600);
  }

  // Runs and clears a pending jump (also called by the tabs feature after
  // the target tab is attached).
  function runPending() {
    const p = pendingJump;
    if (!p) return false;
    setPending(null);
    return ctx.findBar.searchFor(p.q, p.caseSensitive);
  }

  input.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(run, 150);
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      clearTimeout(timer);
      run();
      const first = results.querySelector('.multi-search-hit');
      if (first) first.click();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closePanel();
    }
  });
  caseBtn.addEventListener('click', () => {
    state.caseSensitive = !state.caseSensitive;
    caseBtn.classList.toggle('active', state.caseSensitive);
    if (input.value) run();
  });
  close.addEventListener('click', () => closePanel());

  function openPanel() {
    panel.hidden = false;
    input.focus();
    input.select();
    if (input.value) run();
  }
  function closePanel() {
    clearTimeout(timer);
    panel.hidden = true;
  }

  return { element: panel, input, open: openPanel, close: closePanel, run, runPending, state, isOpen: () => !panel.hidden };
}

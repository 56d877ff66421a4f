// The find bar of the main terminal (`term-search-bar`), over the search
// add-on: debounced search while typing, Enter / Shift+Enter / Escape, a case
// switch and the "current/total" count from the add-on's result event.
import { el, setText } from '../../core/dom.js';
import { translateOr as tr } from '../../core/i18n.js';

export const SEARCH_DECORATIONS = Object.freeze({
  matchBackground: '#fbbf24',
  matchBorder: '#f59e0b',
  matchOverviewRuler: '#fbbf24',
  activeMatchBackground: '#ef4444',
  activeMatchBorder: '#dc2626',
  activeMatchColorOverviewRuler: '#ef4444',
});

export function countText(resultIndex, resultCount) {
  if (!resultCount || resultCount < 1) return '0/0';
  return `${resultIndex >= 0 ? resultIndex + 1 : 0}/${resultCount}`;
}

// ctx: { term() -> Terminal|null, search() -> SearchAddon|null }
export function createFindBar(ctx) {
  const state = { caseSensitive: false, lastQuery: '' };
  let timer = null;
  let resultsSub = null;
  let subscribedTo = null;

  const input = el('input', { type: 'text', class: 'term-search-input', placeholder: tr('term.find_placeholder', 'Find in terminal…'), dataset: { i18nPlaceholder: 'term.find_placeholder' }, spellcheck: false, autocomplete: 'off' });
  const count = el('span', { class: 'term-search-count', text: '0/0' });
  const prev = el('button', { type: 'button', class: 'term-search-btn', title: tr('term.find_previous', 'Previous (Shift+Enter)'), dataset: { i18nAttr: 'title:term.find_previous' }, text: '↑' });
  const next = el('button', { type: 'button', class: 'term-search-btn', title: tr('term.find_next', 'Next (Enter)'), dataset: { i18nAttr: 'title:term.find_next' }, text: '↓' });
  const caseBtn = el('button', { type: 'button', class: 'term-search-btn term-search-case', title: tr('term.case_sensitive', 'Case sensitive'), dataset: { i18nAttr: 'title:term.case_sensitive' }, text: 'Aa' });
  const close = el('button', { type: 'button', class: 'term-search-btn', title: tr('term.close_esc', 'Close (Esc)'), dataset: { i18nAttr: 'title:term.close_esc' }, text: '✕' });
  const bar = el('div', { id: 'term-search-bar', class: 'term-search-bar', hidden: true }, [input, count, prev, next, caseBtn, close]);

  function watchResults() {
    const addon = ctx.search();
    if (!addon || addon === subscribedTo || !addon.onDidChangeResults) return;
    if (resultsSub) resultsSub.dispose();
    subscribedTo = addon;
    resultsSub = addon.onDidChangeResults((r) => setText(count, countText(r.resultIndex, r.resultCount)));
  }

  function run(backward = false) {
    const addon = ctx.search();
    const q = input.value;
    state.lastQuery = q;
    if (!addon) return false;
    watchResults();
    if (!q) {
      addon.clearDecorations();
      setText(count, '0/0');
      return false;
    }
    const opts = { caseSensitive: state.caseSensitive, decorations: SEARCH_DECORATIONS };
    const found = backward ? addon.findPrevious(q, opts) : addon.findNext(q, opts);
    if (!found) setText(count, '0/0');
    return found;
  }

  input.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => run(false), 200);
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      clearTimeout(timer);
      run(e.shiftKey);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeBar();
    }
  });
  prev.addEventListener('click', () => run(true));
  next.addEventListener('click', () => run(false));
  caseBtn.addEventListener('click', () => {
    state.caseSensitive = !state.caseSensitive;
    caseBtn.classList.toggle('active', state.caseSensitive);
    if (input.value) run(false);
  });
  close.addEventListener('click', () => closeBar());

  function openBar() {
    bar.hidden = false;
    input.focus();
    input.select();
    const term = ctx.term();
    if (term) term.refresh(0, term.rows - 1);
    if (input.value) run(false);
  }

  function closeBar() {
    clearTimeout(timer);
    bar.hidden = true;
    const addon = ctx.search();
    if (addon) addon.clearDecorations();
    setText(count, '0/0');
    const term = ctx.term();
    if (term) {
      term.focus();
      term.refresh(0, term.rows - 1);
    }
  }

  // Searches forward for a query at once (all-tabs search jumps).
  function searchFor(q, caseSensitive = false) {
    const addon = ctx.search();
    if (!addon || !q) return false;
    watchResults();
    return addon.findNext(q, { caseSensitive, decorations: SEARCH_DECORATIONS });
  }

  function clearHighlights() {
    const addon = ctx.search();
    if (addon) addon.clearDecorations();
  }

  return { element: bar, input, open: openBar, close: closeBar, searchFor, clearHighlights, state, isOpen: () => !bar.hidden };
}

// Pure parts of the all-tabs search: matching, the summary and the marked
// line markup (all text escaped).
import { escapeHtml } from './markdown.js';
import { translateOr as tr } from '../core/i18n.js';

export const HITS_PER_TAB = 50;
export const LINE_PREVIEW = 400;

// tabs: [{ id, title, cwd, lines: string[] }] in tab order.
export function searchTabs(tabs, query, caseSensitive = false) {
  const q = String(query ?? '');
  const groups = [];
  let total = 0;
  if (!q) return { groups, total, tabCount: 0 };
  const needle = caseSensitive ? q : q.toLowerCase();
  for (const tab of tabs || []) {
    const lines = Array.isArray(tab.lines) ? tab.lines : [];
    const hits = [];
    for (let i = 0; i < lines.length && hits.length < HITS_PER_TAB; i += 1) {
      const line = String(lines[i] ?? '');
      const hay = caseSensitive ? line : line.toLowerCase();
      if (hay.includes(needle)) hits.push({ lineNo: i + 1, text: line });
    }
    if (hits.length) {
      groups.push({ id: tab.id, title: tab.title || tr('term.shell', 'Shell'), cwd: tab.cwd || '', hits, capped: hits.length >= HITS_PER_TAB });
      total += hits.length;
    }
  }
  return { groups, total, tabCount: groups.length };
}

export function searchSummary(total, tabCount) {
  if (!total) return tr('term.multi_no_results', 'no results');
  const matches = total === 1
    ? tr('term.multi_matches_one', '{n} match', { n: total })
    : tr('term.multi_matches_many', '{n} matches', { n: total });
  const tabs = tabCount === 1
    ? tr('term.multi_tabs_one', '{n} tab', { n: tabCount })
    : tr('term.multi_tabs_many', '{n} tabs', { n: tabCount });
  return tr('term.multi_summary', '{matches} in {tabs}', { matches, tabs });
}

export function hitBadge(group) {
  return `${group.hits.length}${group.capped ? '+' : ''}`;
}

// The first LINE_PREVIEW characters of a line, escaped, with every
// occurrence of the query inside <mark>.
export function markHitLine(line, query, caseSensitive = false) {
  const text = String(line ?? '').slice(0, LINE_PREVIEW);
  const q = String(query ?? '');
  if (!q) return escapeHtml(text);
  const re = new RegExp(q.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), caseSensitive ? 'gu' : 'giu');
  let out = '';
  let pos = 0;
  for (const m of text.matchAll(re)) {
    out += `${escapeHtml(text.slice(pos, m.index))}<mark>${escapeHtml(m[0])}</mark>`;
    pos = m.index + m[0].length;
  }
  return out + escapeHtml(text.slice(pos));
}

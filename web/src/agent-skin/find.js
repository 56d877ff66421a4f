// Find in the chat: every case-insensitive occurrence of the text in the
// log's text nodes, marked with CSS highlights (as-find, as-find-cur).
import { el } from '../core/dom.js';
import { translateOr as tr } from '../core/i18n.js';

export function createFind({ root, log, focusComposer }) {
  const doc = root.ownerDocument;
  const win = doc.defaultView;
  const field = el('input', { type: 'text', class: 'as-find-input', placeholder: tr('agentskin.find', 'Find in this chat'), attrs: { 'aria-label': tr('agentskin.find', 'Find in this chat') } });
  field.setAttribute('data-i18n-placeholder', 'agentskin.find');
  const count = el('span', { class: 'as-find-count' });
  const up = el('button', { type: 'button', class: 'as-icon-btn', title: tr('agentskin.find_prev', 'Previous match'), text: '↑' });
  const down = el('button', { type: 'button', class: 'as-icon-btn', title: tr('agentskin.find_next', 'Next match'), text: '↓' });
  const closeBtn = el('button', { type: 'button', class: 'as-icon-btn', title: tr('agentskin.close', 'Close'), text: '×' });
  const bar = el('div', { class: 'as-find', hidden: true }, [field, count, up, down, closeBtn]);
  const canHighlight = Boolean(win.CSS && win.CSS.highlights && typeof win.Highlight === 'function');
  let ranges = [];
  let cur = -1;
  let seenFor = '';
  let logVersion = 0;
  let seenVersion = -1;
  if (typeof win.MutationObserver === 'function') new win.MutationObserver(() => { logVersion += 1; }).observe(log, { childList: true, subtree: true, characterData: true });

  function clearMarks() {
    if (canHighlight) { win.CSS.highlights.delete('as-find'); win.CSS.highlights.delete('as-find-cur'); }
  }

  function seek() {
    const q = field.value.toLowerCase();
    ranges = [];
    seenFor = q;
    seenVersion = logVersion;
    if (!q) return;
    const walker = doc.createTreeWalker(log, win.NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = n.nodeValue.toLowerCase();
      for (let i = text.indexOf(q); i >= 0; i = text.indexOf(q, i + q.length)) {
        const r = doc.createRange();
        r.setStart(n, i);
        r.setEnd(n, i + q.length);
        ranges.push(r);
      }
    }
  }

  function show() {
    clearMarks();
    if (!field.value) { count.textContent = ''; return; }
    if (!ranges.length) { count.textContent = '0/0'; return; }
    count.textContent = `${cur + 1}/${ranges.length}`;
    if (canHighlight) {
      win.CSS.highlights.set('as-find', new win.Highlight(...ranges));
      win.CSS.highlights.set('as-find-cur', new win.Highlight(ranges[cur]));
    }
    const rr = ranges[cur].getBoundingClientRect();
    const lr = log.getBoundingClientRect();
    if (rr.top < lr.top + 40 || rr.bottom > lr.bottom - 40) log.scrollTop += rr.top - lr.top - lr.height / 3;
  }

  function step(dir) {
    const q = field.value.toLowerCase();
    if (q !== seenFor || seenVersion !== logVersion) {
      const last = cur;
      seek();
      cur = ranges.length ? Math.min(Math.max(last, 0), ranges.length - 1) : -1;
      if (dir === 0 || last < 0) { show(); return; }
    }
    if (!ranges.length) { cur = -1; show(); return; }
    cur = (cur + dir + ranges.length) % ranges.length;
    show();
  }

  field.addEventListener('input', () => { cur = 0; seenFor = null; step(0); });
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); step(e.shiftKey ? -1 : 1); } else if (e.key === 'Escape') { e.preventDefault(); close(true); }
  });
  up.addEventListener('click', () => step(-1));
  down.addEventListener('click', () => step(1));
  closeBtn.addEventListener('click', () => close(true));

  function open() {
    bar.hidden = false;
    field.focus();
    field.select();
  }
  function close(back) {
    bar.hidden = true;
    clearMarks();
    if (back) focusComposer();
  }
  return { element: bar, open, close };
}

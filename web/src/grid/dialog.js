// The grid's own confirmation: a small in-page dialog over the grid with a
// title, one line per item (a name and a detail, as text), optionally a
// text field, and two buttons. Enter or the confirm button answers yes;
// Escape, Cancel or a click outside answer no. Resolves with the answer
// (with a field: its trimmed text, or null for no); one dialog at a time (a
// new one answers the open one no).
import { el } from '../core/dom.js';
import { translateOr as tr } from '../core/i18n.js';

let open = null;

export function confirmInGrid({ title, items = [], confirmText, cancelText, field = null } = {}) {
  if (open) open(false);
  return new Promise((resolve) => {
    const ok = el('button', { type: 'button', class: 'swarm-dialog-ok', text: confirmText || tr('grid.dialog_ok', 'OK') });
    const cancel = el('button', { type: 'button', class: 'swarm-dialog-cancel', text: cancelText || tr('grid.dialog_cancel', 'Cancel') });
    const list = el('ul', { class: 'swarm-dialog-items' }, items.map((it) => el('li', {}, [
      el('span', { class: 'swarm-dialog-name', text: it.name || '' }),
      it.detail ? el('span', { class: 'swarm-dialog-detail', text: it.detail }) : null,
    ])));
    const input = field ? el('input', {
      type: 'text', class: 'swarm-dialog-field', value: field.value || '', placeholder: field.placeholder || '', spellcheck: false,
      'aria-label': title || '',
    }) : null;
    const box = el('div', { class: 'swarm-dialog', role: 'dialog', 'aria-modal': 'true', 'aria-label': title || '' }, [
      el('div', { class: 'swarm-dialog-title', text: title || '' }),
      items.length ? list : null,
      input,
      el('div', { class: 'swarm-dialog-buttons' }, [cancel, ok]),
    ]);
    const back = el('div', { class: 'swarm-dialog-backdrop' }, [box]);
    const prevFocus = document.activeElement;
    const finish = (answer) => {
      if (open !== finish) return;
      open = null;
      document.removeEventListener('keydown', onKey, true);
      back.remove();
      try { if (prevFocus && prevFocus.isConnected && typeof prevFocus.focus === 'function') prevFocus.focus(); } catch { /* gone */ }
      if (input) resolve(answer ? input.value.trim() || null : null);
      else resolve(answer);
    };
    // Keys go to the dialog while it is open and reach nothing else.
    const onKey = (e) => {
      if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); finish(false); return; }
      if (e.key === 'Enter') { e.preventDefault(); e.stopPropagation(); finish(document.activeElement !== cancel); return; }
      if (e.key === 'Tab') {
        e.preventDefault();
        e.stopPropagation();
        const ring = [input, cancel, ok].filter(Boolean);
        ring[(ring.indexOf(document.activeElement) + (e.shiftKey ? ring.length - 1 : 1)) % ring.length].focus();
        return;
      }
      if (!box.contains(e.target)) { e.preventDefault(); e.stopPropagation(); }
    };
    ok.addEventListener('click', () => finish(true));
    cancel.addEventListener('click', () => finish(false));
    back.addEventListener('mousedown', (e) => { if (e.target === back) finish(false); });
    open = finish;
    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(back);
    (input || ok).focus();
  });
}

export const dialogOpen = () => open !== null;

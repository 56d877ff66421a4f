// A small in-page question with one text field (the page never uses the
// browser's own prompt): Enter or OK answers with the field's text, Escape,
// Cancel or a press beside the card answers null.
import { el } from '../core/dom.js';

// opts: { title, text, value, placeholder, type ("text" | "number"), t,
//         className } -> Promise<string | null>
export function askText(opts) {
  const { t } = opts;
  return new Promise((resolve) => {
    let done = false;
    const input = el('input', {
      class: 'swarm-dialog-input', type: opts.type || 'text', value: opts.value ?? '',
      placeholder: opts.placeholder || '', 'aria-label': opts.title,
    });
    const finish = (answer) => {
      if (done) return;
      done = true;
      overlay.remove();
      document.removeEventListener('keydown', onKey, true);
      resolve(answer);
    };
    const onKey = (e) => {
      if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); finish(null); } else if (e.key === 'Enter' && e.target === input && !e.isComposing) {
        e.preventDefault();
        finish(input.value);
      }
    };
    const overlay = el('div', { class: ['swarm-dialog-overlay', opts.className], role: 'dialog', 'aria-modal': 'true', 'aria-label': opts.title, on: { pointerdown: (e) => { if (e.target === overlay) finish(null); } } }, [
      el('div', { class: 'swarm-dialog' }, [
        el('div', { class: 'swarm-dialog-title', text: opts.title }),
        opts.text ? el('div', { class: 'swarm-dialog-text', text: opts.text }) : null,
        input,
        el('div', { class: 'swarm-dialog-buttons' }, [
          el('button', { class: 'swarm-dialog-cancel', type: 'button', text: t('common.cancel'), on: { click: () => finish(null) } }),
          el('button', { class: 'swarm-dialog-ok', type: 'button', text: t('common.ok'), on: { click: () => finish(input.value) } }),
        ]),
      ]),
    ]);
    document.addEventListener('keydown', onKey, true);
    document.body.append(overlay);
    input.focus();
    input.select();
  });
}

// The log viewer: a modal showing a saved session log, with buttons to
// type, copy, reveal or open its path.
import { el, consumeEvent } from '../../core/dom.js';
import { atPathInput } from '../../core/shell-words.js';
import { toast, isDesktop, invokeNative, errorText, copyText } from './common.js';
import { translateOr as tr } from '../../core/i18n.js';

const clean = (s) => String(s ?? '').replace(/[<>&]/g, '');

// ctx: { inputPath, term() }
export function createLogViewer(ctx) {
  let current = null;

  function close() {
    if (!current) return;
    const c = current;
    current = null;
    document.removeEventListener('keydown', c.onKey, true);
    c.node.remove();
  }

  // item: { title, filepath, source | url }
  function open(item = {}) {
    close();
    const path = item.filepath || item.source || item.url || '';
    const src = item.source || item.url || '';
    const body = el('pre', { id: 'log-body', class: 'log-body', text: tr('input.log_loading', 'Loading…') });
    const btn = (text, title, fn) => {
      const b = el('button', { type: 'button', class: 'log-viewer-btn', title, text });
      b.addEventListener('click', (e) => { e.stopPropagation(); fn(); });
      return b;
    };
    const native = (cmd) => async () => {
      if (!isDesktop()) { toast(tr('input.log_desktop_only', 'Desktop only')); return; }
      try {
        await invokeNative(cmd, { path });
      } catch (err) {
        toast(tr('input.log_failed', 'Failed: {message}', { message: errorText(err) }));
      }
    };
    const dialog = el('div', { class: 'log-viewer', role: 'dialog', 'aria-modal': 'true' }, [
      el('div', { class: 'log-viewer-head' }, [
        el('div', { class: 'log-viewer-titles' }, [
          el('div', { class: 'log-viewer-title', text: clean(item.title || tr('input.log_title', 'Session log')) }),
          el('div', { class: 'log-viewer-path', text: clean(path) }),
        ]),
        el('div', { class: 'log-viewer-actions' }, [
          btn(tr('input.log_insert', 'Insert @path'), tr('input.log_insert_title', 'Insert path into terminal'), () => {
            const term = ctx.term();
            const input = atPathInput(path, { bracketed: Boolean(term && term.modes && term.modes.bracketedPasteMode) });
            if (!input.ok) {
              if (input.reason === 'control') toast(tr('input.log_control_chars', 'Refused to type a file name with control characters'), 4000);
              return;
            }
            ctx.inputPath.handle(input.text);
            if (term) term.focus();
            close();
          }),
          btn(tr('input.log_copy', 'Copy path'), tr('input.log_copy_title', 'Copy path to clipboard'), () => {
            copyText(path).then(() => toast(tr('input.log_copied', 'Copied!')))
              .catch((err) => toast(tr('input.log_failed', 'Failed: {message}', { message: errorText(err) })));
          }),
          btn(tr('input.log_reveal', 'Show in folder'), tr('input.log_reveal_title', 'Show the file in its folder'), native('reveal_in_finder')),
          btn(tr('input.log_open', 'Open'), tr('input.log_open_title', 'Open with the default app'), native('open_with_default')),
          btn(tr('input.log_close', 'Close'), tr('input.log_close', 'Close'), () => close()),
        ]),
      ]),
      body,
    ]);
    const node = el('div', { id: 'log-viewer-modal', class: 'log-viewer-modal' }, [dialog]);
    node.addEventListener('click', (e) => { if (e.target === node) close(); });
    const onKey = (e) => { if (e.key === 'Escape') { consumeEvent(e); close(); } };
    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(node);
    current = { node, onKey };
    const mine = current;
    if (!src) {
      body.textContent = tr('input.log_no_source', 'Failed to load: no source');
      return node;
    }
    fetch(src).then(async (res) => {
      if (!res.ok) throw new Error(`HTTP ${res.status}`);
      const text = await res.text();
      if (current === mine) body.textContent = text;
    }).catch((err) => {
      if (current === mine) body.textContent = tr('input.log_load_failed', 'Failed to load: {message}', { message: errorText(err) });
    });
    return node;
  }

  return { open, close, isOpen: () => current !== null };
}

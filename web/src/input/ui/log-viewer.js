// The log viewer: a modal showing a saved session log, with buttons to
// type, copy, reveal or open its path.
import { el, consumeEvent } from '../../core/dom.js';
import { atPathInput } from '../shell-words.js';
import { toast, isDesktop, invokeNative, errorText, copyText } from './common.js';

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
    const body = el('pre', { id: 'log-body', class: 'log-body', text: 'Loading…' });
    const btn = (text, title, fn) => {
      const b = el('button', { type: 'button', class: 'log-viewer-btn', title, text });
      b.addEventListener('click', (e) => { e.stopPropagation(); fn(); });
      return b;
    };
    const native = (cmd) => async () => {
      if (!isDesktop()) { toast('Desktop only'); return; }
      try {
        await invokeNative(cmd, { path });
      } catch (err) {
        toast(`Failed: ${errorText(err)}`);
      }
    };
    const dialog = el('div', { class: 'log-viewer', role: 'dialog', 'aria-modal': 'true' }, [
      el('div', { class: 'log-viewer-head' }, [
        el('div', { class: 'log-viewer-titles' }, [
          el('div', { class: 'log-viewer-title', text: clean(item.title || 'Session log') }),
          el('div', { class: 'log-viewer-path', text: clean(path) }),
        ]),
        el('div', { class: 'log-viewer-actions' }, [
          btn('Insert @path', 'Insert path into terminal', () => {
            const term = ctx.term();
            const input = atPathInput(path, { bracketed: Boolean(term && term.modes && term.modes.bracketedPasteMode) });
            if (!input.ok) {
              if (input.reason === 'control') toast('Refused to type a file name with control characters', 4000);
              return;
            }
            ctx.inputPath.handle(input.text);
            if (term) term.focus();
            close();
          }),
          btn('Copy path', 'Copy path to clipboard', () => {
            copyText(path).then(() => toast('Copied!')).catch((err) => toast(`Failed: ${errorText(err)}`));
          }),
          btn('Show in folder', 'Show the file in its folder', native('reveal_in_finder')),
          btn('Open', 'Open with the default app', native('open_with_default')),
          btn('Close', 'Close', () => close()),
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
      body.textContent = 'Failed to load: no source';
      return node;
    }
    fetch(src).then(async (res) => {
      if (!res.ok) throw new Error(`HTTP ${res.status}`);
      const text = await res.text();
      if (current === mine) body.textContent = text;
    }).catch((err) => {
      if (current === mine) body.textContent = `Failed to load: ${errorText(err)}`;
    });
    return node;
  }

  return { open, close, isOpen: () => current !== null };
}

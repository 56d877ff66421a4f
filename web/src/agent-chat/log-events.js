// What happens inside the chat log: links and paths handed to the page,
// the entries' actions (cards opening, copying code, earlier messages,
// media shown on demand, galleries, previews and viewers), Enter and Space
// on cards and paths, and pictures that fail to load.
//
// wireLogEvents returns the function that takes its listeners away.
import { TAIL_STEP } from './entries.js';
import { showText } from './shown.js';
import { copyText } from '../transport/clipboard.js';
import { translateOr as tr } from '../core/i18n.js';

const COPIED_MS = 1200;

const folderOf = (node) => {
  const turn = node.closest('[data-cwd]');
  return turn ? turn.getAttribute('data-cwd') : '';
};

// st: the renderer's state; emit(name, ...args) calls an optional callback;
// moved() marks what is drawn as changed; firstInView() is the entry at the
// top of the view.
export function wireLogEvents({ log, st, opts, emit, moved, redraw, firstInView }) {
  const doc = log.ownerDocument;

  function toggleCard(card) {
    const id = card.getAttribute('data-card');
    const isEdit = card.classList.contains('as-edit');
    const nowOpen = !card.classList.contains('open');
    if (isEdit) {
      if (nowOpen) st.closed.delete(id); else st.closed.add(id);
    } else if (nowOpen) st.opened.add(id); else st.opened.delete(id);
    card.classList.toggle('open', nowOpen);
    moved();
    redraw();
  }

  const gallery = (act, mid, what) => {
    if (what === 'gallery-more') st.expanded.add(mid); else st.expanded.delete(mid);
    moved();
    redraw();
  };
  const media = (act) => {
    const kind = act.getAttribute('data-kind') || 'image';
    emit(kind === 'video' ? 'onOpenVideo' : 'onOpenImage', act.getAttribute('data-src'), act.getAttribute('data-path') || '');
  };
  // What each data-act does: (element, its message id, the act, the event).
  const actions = {
    toggle: (act) => toggleCard(act.closest('.as-card')),
    copy: (act) => {
      const pre = act.closest('.as-code').querySelector('pre');
      copyText(pre ? pre.textContent : '').then(() => {
        act.textContent = tr('agentskin.copied', 'Copied');
        doc.defaultView.setTimeout(() => { act.textContent = tr('agentskin.copy', 'Copy'); }, COPIED_MS);
      }, () => {});
    },
    earlier: () => {
      st.tail += TAIL_STEP;
      st.anchor = firstInView();
      emit('onInvalidate');
      emit('onTail', st.tail);
    },
    reveal: (act, mid) => {
      st.revealed.add(mid);
      moved();
      redraw();
    },
    'gallery-more': gallery,
    'gallery-less': gallery,
    media,
    image: media,
    preview: (act) => {
      const url = act.getAttribute('data-url');
      emit('onPreview', url ? { url } : { file: act.getAttribute('data-file') });
    },
    entry: (act, mid, what, ev) => {
      const kind = act.getAttribute('data-kind');
      const p = act.getAttribute('data-path') || '';
      if (kind === 'image') emit('onOpenImage', typeof opts.imageUrl === 'function' ? opts.imageUrl(p) : '', p);
      else if (kind === 'video') emit('onOpenVideo', typeof opts.fileUrl === 'function' ? opts.fileUrl(p) : '', p);
      else if (/\.html?$/i.test(p)) emit('onPreview', { file: p });
      else emit('openPath', p, ev, folderOf(act), showText(opts.showPath, p));
    },
  };

  function onClick(ev) {
    const target = ev.target instanceof doc.defaultView.Element ? ev.target : null;
    if (!target) return;
    const link = target.closest('a.as-link');
    if (link && log.contains(link)) {
      ev.preventDefault();
      emit('onOpenLink', link.getAttribute('href'), ev);
      return;
    }
    const path = target.closest('.as-path');
    if (path && log.contains(path)) {
      ev.preventDefault();
      emit('openPath', path.getAttribute('data-path'), ev, folderOf(path));
      return;
    }
    const act = target.closest('[data-act]');
    if (!act || !log.contains(act)) return;
    const what = act.getAttribute('data-act');
    if (Object.hasOwn(actions, what)) actions[what](act, act.getAttribute('data-mid'), what, ev);
  }

  function onKey(ev) {
    if (ev.key !== 'Enter' && ev.key !== ' ') return;
    const t = ev.target;
    if (!(t instanceof doc.defaultView.Element)) return;
    if (t.matches('.as-card-head[data-act="toggle"]') || t.matches('.as-path')) {
      ev.preventDefault();
      t.click();
    }
  }

  // Pictures that fail to load take themselves out.
  function onError(ev) {
    const t = ev.target;
    if (t && t.tagName === 'IMG' && t.hasAttribute('data-drop') && log.contains(t)) t.remove();
  }

  log.addEventListener('click', onClick);
  log.addEventListener('keydown', onKey);
  log.addEventListener('error', onError, true);
  return () => {
    log.removeEventListener('click', onClick);
    log.removeEventListener('keydown', onKey);
    log.removeEventListener('error', onError, true);
  };
}

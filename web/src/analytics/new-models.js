// The banner of newly listed catalogue models (the sidecar's "new-models"
// notice): up to 8 rows with "Try in Arena" and "Skip"; skipped ids are
// remembered (the last 200) and never shown again.
import { el } from '../core/dom.js';
import { unseenModels, withDismissed, contextText, contextOf, bannerPrice } from './models-format.js';
import { sendToArena } from './handoff.js';

export const BANNER_ID = 'new-models-banner';
const KEY = 'zq-new-model-dismissed';
const SHOWN = 8;

// env: win, doc, storage, toast, t.
export function createNewModelsBanner(env) {
  const { doc, storage, t, toast } = env;

  function dismissed() {
    try {
      const l = JSON.parse(storage.getItem(KEY) || '[]');
      return Array.isArray(l) ? l : [];
    } catch { return []; }
  }

  function skip(id) {
    try { storage.setItem(KEY, JSON.stringify(withDismissed(dismissed(), id))); } catch { /* storage full or off */ }
  }

  const remove = () => { const b = doc.getElementById(BANNER_ID); if (b) b.remove(); };

  function row(m, banner) {
    const ctx = contextText(contextOf(m));
    const node = el('div', { class: 'nm-row', dataset: { id: m.id } }, [
      el('div', { class: 'nm-name', text: m.name || m.id }),
      el('div', { class: 'nm-meta', text: ctx ? t('newmodels.id_ctx', '{id} · {ctx} ctx', { id: m.id, ctx }) : m.id }),
      el('div', { class: 'nm-price', text: bannerPrice(m.pricing, t) }),
      el('div', { class: 'nm-actions' }, [
        el('button', {
          type: 'button', class: 'nm-try', text: t('newmodels.try', 'Try in Arena'),
          on: { click: () => { remove(); if (sendToArena(env, m.id)) toast(t('newmodels.loaded', 'Open Arena → {id} loaded', { id: m.id })); } },
        }),
        el('button', {
          type: 'button', class: 'nm-skip', text: t('newmodels.skip', 'Skip'),
          on: {
            click: () => {
              skip(m.id);
              node.remove();
              if (!banner.querySelector('.nm-row')) banner.remove();
            },
          },
        }),
      ]),
    ]);
    return node;
  }

  // True when a banner is shown.
  function show(models, total) {
    const left = unseenModels(models, dismissed());
    if (!left.length) return false;
    remove();
    const count = Number.isInteger(total) && total > 0 ? total : left.length;
    const banner = el('div', { id: BANNER_ID, class: 'new-models-banner', attrs: { role: 'status' } });
    banner.append(el('div', { class: 'nm-head' }, [
      el('span', { text: t('newmodels.head', '🆕 {n} new on OpenRouter', { n: count }) }),
      el('button', { type: 'button', class: 'nm-close', title: t('newmodels.close', 'Close'), text: '✕', on: { click: remove } }),
    ]));
    for (const m of left.slice(0, SHOWN)) banner.append(row(m, banner));
    if (left.length > SHOWN) banner.append(el('div', { class: 'nm-more', text: t('newmodels.more', '+{n} more', { n: left.length - SHOWN }) }));
    doc.body.appendChild(banner);
    return true;
  }

  return { show, remove };
}

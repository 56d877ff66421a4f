// The icon tour: a dark backdrop, a spotlight over one toolbar button at a
// time and a card beside it with Back / Next / Skip. It exists only while
// shown; when it ends (done, skipped, Escape, a click on the backdrop) it
// removes itself and its listeners and marks the tour done.
import { el } from '../core/dom.js';
import { TOUR_STEPS, presentSteps, placeTourCard } from './tour-steps.js';

// The element `selector` names when it is on the page and laid out (a
// button inside a closed menu has no box to point at).
export function visibleTarget(doc, selector) {
  if (!selector) return null;
  let node = null;
  try { node = doc.querySelector(selector); } catch { return null; }
  return node && node.getClientRects().length ? node : null;
}

// Body text with <kbd>…</kbd> marks as kbd elements; everything else text.
function bodyNodes(text) {
  const out = [];
  const re = /<kbd>([^<]*)<\/kbd>/g;
  let at = 0;
  let m;
  while ((m = re.exec(text))) {
    if (m.index > at) out.push(text.slice(at, m.index));
    out.push(el('kbd', { text: m[1] }));
    at = m.index + m[0].length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

// deps: doc, win, record (profiles.js), t(key, english, vars).
export function createTour({ doc, win, record, t }) {
  let active = null;

  function stepText(step, part) {
    return t(step[`${part}Key`], step[part]);
  }

  function end(markDone) {
    if (!active) return;
    const a = active;
    active = null;
    doc.removeEventListener('keydown', a.onKey, true);
    win.removeEventListener('resize', a.onResize);
    for (const node of [a.backdrop, a.spot, a.card]) node.remove();
    if (markDone) record.markOnboarded();
  }

  function place() {
    if (!active) return;
    const { target, step, card, spot } = active;
    const box = target ? target.getBoundingClientRect() : null;
    const r = card.getBoundingClientRect();
    const at = placeTourCard(box, step.side, { width: win.innerWidth, height: win.innerHeight }, { width: r.width, height: r.height });
    spot.hidden = !at.spotlight;
    active.backdrop.classList.toggle('qo-tour-dim', !at.spotlight);
    if (at.spotlight) Object.assign(spot.style, {
      left: `${at.spotlight.left}px`, top: `${at.spotlight.top}px`, width: `${at.spotlight.width}px`, height: `${at.spotlight.height}px`,
    });
    card.classList.toggle('qo-tour-card-centred', !at.spotlight);
    Object.assign(card.style, { left: `${at.card.left}px`, top: `${at.card.top}px` });
  }

  function progress(n, i) {
    return el('div', { class: 'qo-tour-progress', 'aria-hidden': 'true' }, Array.from({ length: n }, (_, k) => el('span', {
      class: ['qo-tour-dot', k < i ? 'done' : (k === i ? 'current' : 'later')],
    })));
  }

  // Shows step i (moving on in `dir` past steps whose target has gone);
  // past either end the tour finishes.
  function show(i, dir = 1) {
    if (!active) return;
    const { steps, card } = active;
    let k = i;
    let target = null;
    for (; k >= 0 && k < steps.length; k += dir) {
      target = visibleTarget(doc, steps[k].target);
      if (target || steps[k].optional) break;
    }
    if (k < 0 || k >= steps.length) { end(true); return; }
    const step = steps[k];
    const n = steps.length;
    const last = k === n - 1;
    Object.assign(active, { index: k, step, target });
    card.replaceChildren(
      el('div', { class: 'qo-tour-count', text: t('onboarding.tour_step_of', 'Step {i} of {n}', { i: k + 1, n }) }),
      el('h3', { class: 'qo-tour-title', text: stepText(step, 'title') }),
      el('p', { class: 'qo-tour-body' }, bodyNodes(stepText(step, 'body'))),
      progress(n, k),
      el('div', { class: 'qo-tour-actions' }, [
        el('button', { type: 'button', class: 'qo-tour-skip', text: t('onboarding.tour_skip', 'Skip tour'), on: { click: () => end(true) } }),
        k > 0 ? el('button', { type: 'button', class: 'qo-tour-back', text: t('onboarding.tour_back', 'Back'), on: { click: () => show(k - 1, -1) } }) : null,
        el('button', {
          type: 'button', class: 'qo-tour-next',
          text: last ? t('onboarding.tour_done', 'Done') : t('onboarding.tour_next', 'Next'),
          on: { click: () => show(k + 1, 1) },
        }),
      ]),
    );
    place();
  }

  function onKey(e) {
    if (!active) return;
    const moves = { Escape: 'end', ArrowRight: 'next', Enter: 'next', ArrowLeft: 'back' };
    const move = moves[e.key];
    if (!move) return;
    e.preventDefault();
    e.stopPropagation();
    if (move === 'end') end(true);
    else if (move === 'next') show(active.index + 1, 1);
    else if (active.index > 0) show(active.index - 1, -1);
  }

  // Starts the tour unless it was done before (forceReplay: again anyway).
  // Gives whether it is showing.
  function start({ forceReplay = false } = {}) {
    if (record.isOnboarded() && !forceReplay) return false;
    end(false);
    const steps = presentSteps((sel) => visibleTarget(doc, sel), TOUR_STEPS);
    if (!steps.length) { record.markOnboarded(); return false; }
    const backdrop = el('div', { class: 'qo-tour-backdrop', id: 'quenk-tour-backdrop' });
    const spot = el('div', { class: 'qo-tour-spotlight', 'aria-hidden': 'true' });
    const card = el('div', { class: 'qo-tour-card', id: 'quenk-tour-card', role: 'dialog', 'aria-live': 'polite' });
    backdrop.addEventListener('click', () => end(true));
    active = { steps, backdrop, spot, card, index: 0, onKey, onResize: () => place() };
    doc.body.append(backdrop, spot, card);
    doc.addEventListener('keydown', onKey, true);
    win.addEventListener('resize', active.onResize);
    show(0, 1);
    return !!active;
  }

  return { start, finish: () => end(true), isShowing: () => !!active };
}

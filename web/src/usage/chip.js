// The toolbar chip of each tracker and its popover: the chip's level and
// label, the popover's frame, placing and closing, and reading the CLI's
// screen; what the popover shows is made in chip-popover.js.
import { el, replaceChildren } from '../core/dom.js';
import { saveJSON } from './util.js';
import { chipState, LEVELS } from './chip-state.js';
import { translateOr, LOCALE_EVENT } from '../core/i18n.js';
import { probeButtonLabel, refreshTitle, footer, createPopoverBlocks, popoverBody } from './chip-popover.js';

const say = translateOr;

export { sayWith } from './chip-popover.js';

// ctx: { doc, win, probe(tr) -> Promise<'updated'|'none'>, installCli(tr) -> Promise, openLogin(tr, command, title) -> Promise,
//        refreshCliStatus() }
export function createChipView(ctx) {
  const { doc, win } = ctx;
  const statusArea = () => doc.querySelector('.toolbar .status');
  const blocks = createPopoverBlocks({ ctx, win, runProbe: (tr, button) => runProbe(tr, button) });

  function ensureChip(tr) {
    const area = statusArea();
    if (!area) return null;
    if (tr.enabled && !tr.chip) {
      // A placeholder of the same id (the start-up fallback) gives way.
      const stub = doc.getElementById(`cu-chip-${tr.p.id}`);
      if (stub) stub.remove();
      const tag = el('span', { class: 'cu-tag', 'aria-hidden': 'true' });
      if (tr.p.icon) tag.innerHTML = tr.p.icon; // the provider's own constant mark
      else tag.textContent = tr.p.short;
      const chip = el('button', {
        type: 'button', class: 'cu-chip', id: `cu-chip-${tr.p.id}`, title: say('usage.chip_title', '{vendor} usage (community)', { vendor: tr.p.label }),
        dataset: { provider: tr.p.id, level: 'dim' },
      }, [tag, el('span', { class: 'cu-label', text: '—' })]);
      chip.addEventListener('click', (e) => { e.stopPropagation(); togglePopover(tr); });
      area.insertBefore(chip, area.firstChild);
      tr.chip = chip;
      tr.restoreCache();
    } else if (!tr.enabled && tr.chip) {
      closePopover(tr);
      tr.chip.remove();
      tr.chip = null;
    }
    return tr.chip;
  }

  function flash(node, cls, ms) {
    node.classList.remove(cls);
    void node.offsetWidth; // restart the animation
    node.classList.add(cls);
    win.setTimeout(() => node.classList.remove(cls), ms);
  }

  function renderChip(tr) {
    if (tr.enabled) ensureChip(tr);
    const chip = tr.chip;
    if (!chip) return;
    const st = chipState(tr);
    if (st.remove) {
      closePopover(tr);
      chip.remove();
      tr.chip = null;
      return;
    }
    const before = LEVELS[chip.dataset.level] ?? 0;
    chip.dataset.level = st.level;
    if (st.cliStatus === null) delete chip.dataset.cliStatus;
    else if (st.cliStatus !== undefined) chip.dataset.cliStatus = st.cliStatus;
    chip.querySelector('.cu-label').textContent = st.label;
    chip.title = st.title;
    chip.classList.toggle('loading', !!tr.inflight);
    chip.classList.toggle('pacing-risk', !!st.pacing);
    const after = LEVELS[st.level];
    if (after > before && after >= 2) flash(chip, 'threshold-flash', 1000);
  }

  // ---- popover ----
  function createPopover(tr) {
    if (tr.popover) return tr.popover;
    const probe = el('button', {
      type: 'button', class: 'cu-probe', text: probeButtonLabel(tr),
      title: say('usage.probe_title', 'Opens a {vendor} tab and types {command} for you, then reads the panel the CLI shows',
        { vendor: tr.p.label, command: tr.probeCommandLabel() }),
    });
    const detail = el('button', { type: 'button', class: 'cu-toggle-detail', title: say('usage.detail_title', 'Toggle detail'), text: '⋯' });
    const refresh = el('button', { type: 'button', class: 'cu-refresh', text: '⟳' });
    const pop = el('div', { class: 'cu-popover', id: `cu-popover-${tr.p.id}`, role: 'dialog', 'aria-label': say('usage.popover_title', '{vendor} usage', { vendor: tr.p.label }) }, [
      el('div', { class: 'cu-head' }, [
        el('span', { class: 'cu-title', text: say('usage.popover_title', '{vendor} usage', { vendor: tr.p.label }) }),
        el('span', { class: 'cu-badge', text: say('usage.badge_community', 'Community') }),
        el('span', { class: 'cu-actions' }, [probe, detail, refresh]),
      ]),
      el('div', { class: 'cu-plan' }),
      el('div', { class: 'cu-probe-note', role: 'status', hidden: true }),
      el('div', { class: 'cu-body' }),
      el('div', { class: 'cu-footer' }),
    ]);
    pop.addEventListener('click', (e) => e.stopPropagation());
    probe.addEventListener('click', () => runProbe(tr, probe));
    detail.addEventListener('click', () => {
      tr.showDetail = !tr.showDetail;
      saveJSON(tr.lsKey('detail'), tr.showDetail ? 1 : 0, tr.env.storage);
      renderPopover(tr);
    });
    refresh.addEventListener('click', () => tr.fetchNow(true));
    doc.body.appendChild(pop);
    tr.popover = pop;
    return pop;
  }

  const isOpen = (tr) => !!(tr.popover && tr.popover.classList.contains('open'));

  function togglePopover(tr) {
    const pop = createPopover(tr);
    if (isOpen(tr)) { closePopover(tr); return; }
    renderPopover(tr);
    pop.classList.add('open');
    positionPopover(tr);
    win.requestAnimationFrame(() => positionPopover(tr));
    if (tr.now() - tr.lastFetchAt > 15 * 60 * 1000) tr.fetchNow(true);
  }

  function closePopover(tr) {
    if (tr.popover) tr.popover.classList.remove('open');
  }

  function positionPopover(tr) {
    const pop = tr.popover;
    if (!pop || !tr.chip || !isOpen(tr)) return;
    const r = tr.chip.getBoundingClientRect();
    const W = win.innerWidth;
    const H = win.innerHeight;
    const width = pop.offsetWidth || 340;
    pop.style.maxHeight = `${H - 32}px`;
    const height = Math.min(pop.scrollHeight || pop.offsetHeight, H - 32);
    const left = Math.max(8, Math.min(r.right - width, W - width - 8));
    const above = r.top - 8;
    const below = H - r.bottom - 8;
    let top = (height <= above || above > below) ? r.top - 8 - height : r.bottom + 6;
    top = Math.max(8, Math.min(top, H - height - 8));
    pop.style.left = `${Math.round(left)}px`;
    pop.style.top = `${Math.round(top)}px`;
  }

  async function runProbe(tr, button) {
    const buttons = [button, ...(tr.popover ? tr.popover.querySelectorAll('.cu-probe, .cu-probe-inline') : [])];
    const uniq = [...new Set(buttons)];
    for (const b of uniq) { b.disabled = true; b.textContent = say('usage.probe_reading', 'Reading from CLI...'); }
    showProbeNote(tr, '');
    let text;
    try {
      const outcome = await ctx.probe(tr);
      text = outcome === 'updated' ? say('usage.probe_updated', 'Updated') : say('usage.probe_none', 'No panel read');
    } catch (err) {
      text = say('usage.probe_failed', 'Failed');
      // Why, when the CLI answered without a usage panel.
      if (err && err.code === 'no-quota-panel') {
        showProbeNote(tr, say('usage.probe_no_panel',
          '{cli} showed no usage panel for {command}: plan limits appear only with a subscription sign-in (an API key login has none).',
          { cli: tr.p.label, command: tr.probeCommandLabel() }));
      }
    }
    for (const b of uniq) b.textContent = text;
    win.setTimeout(() => { for (const b of uniq) { b.disabled = false; b.textContent = probeButtonLabel(tr); } }, 1800);
  }

  // The popover's line saying why the last probe read nothing ('' hides it).
  function showProbeNote(tr, text) {
    const note = tr.popover && tr.popover.querySelector('.cu-probe-note');
    if (!note) return;
    note.textContent = text;
    note.hidden = !text;
  }

  function renderPopover(tr) {
    const pop = tr.popover;
    if (!pop) return;
    const probe = pop.querySelector('.cu-probe');
    probe.hidden = tr.usesApi();
    pop.querySelector('.cu-refresh').title = refreshTitle(tr);
    pop.querySelector('.cu-toggle-detail').classList.toggle('active', !!tr.showDetail);
    pop.querySelector('.cu-refresh').classList.toggle('spinning', !!tr.spinning);
    replaceChildren(pop.querySelector('.cu-footer'), footer(tr));
    const plan = tr.p.planFormat(tr.account, tr.liveState);
    const planEl = pop.querySelector('.cu-plan');
    replaceChildren(planEl, plan ? [el('span', { class: 'cu-pill', text: plan.label }), el('span', { class: 'cu-note', text: plan.note })] : []);
    planEl.hidden = !plan;
    replaceChildren(pop.querySelector('.cu-body'), popoverBody(doc, tr, blocks));
    if (isOpen(tr)) positionPopover(tr);
  }

  function closeAll(trackers) {
    for (const tr of trackers) closePopover(tr);
  }

  // Outside clicks (capture phase), Escape and resizes; once for all trackers.
  function wireEvents(trackers) {
    doc.addEventListener('click', (e) => {
      for (const tr of trackers) {
        if (!isOpen(tr)) continue;
        if (tr.popover.contains(e.target) || (tr.chip && tr.chip.contains(e.target))) continue;
        closePopover(tr);
      }
    }, true);
    // Capture phase: the terminal keeps its keys to itself. An Escape that
    // closes a popover goes no further.
    doc.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape' || !trackers.some(isOpen)) return;
      closeAll(trackers);
      e.preventDefault();
      e.stopPropagation();
    }, true);
    win.addEventListener('resize', () => { for (const tr of trackers) positionPopover(tr); });
    // A language switch redraws the chips (and an open popover) in the new language.
    doc.addEventListener(LOCALE_EVENT, () => { for (const tr of trackers) tr.redraw(); });
  }

  return {
    mount(tr) { ensureChip(tr); },
    unmount(tr) { ensureChip(tr); },
    render(tr) {
      renderChip(tr);
      if (isOpen(tr)) renderPopover(tr);
    },
    pop(tr) {
      if (tr.chip) { const tag = tr.chip.querySelector('.cu-tag'); if (tag) flash(tag, 'cu-pop', 600); }
    },
    togglePopover,
    closePopover,
    wireEvents,
  };
}

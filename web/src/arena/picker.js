// The searchable model picker: a button that opens a popover with a search
// box, capability filters, every vendor's models grouped, keyboard moves
// and a detail pane with the catalogue's facts. Shared by the arena rows
// and the swarm's invite rows.
//
//   const wire = createPickerWirer({ doc, models, t, fetchJson, clock, later })
//   wire(pickerElement)   (the element holds .arena-model, .arena-model-btn
//                          with .arena-model-btn-value, and data-vendor)
import { el } from '../core/dom.js';
import {
  ARENA_VENDORS, FILTERS, capabilities, modelChips, pickerShows, pickerGroups, moveFocus, vendorLabel,
} from './logic.js';
import { renderDetail } from './detail.js';

const DETAIL_QUIET_MS = 120;
const DETAIL_KEEP_MS = 30 * 60 * 1000;

// The detail of a model (catalogue entry, benchmarks, endpoints, activity),
// each kept for 30 minutes.
function createDetailLoader({ fetchJson, t, clock }) {
  const detailCache = new Map(); // id -> { at, value }
  let catalogue = null; // { at, list }

  async function loadDetail(id) {
    const hit = detailCache.get(id);
    if (hit && clock() - hit.at < DETAIL_KEEP_MS) return hit.value;
    if (!catalogue || clock() - catalogue.at >= DETAIL_KEEP_MS) {
      const r = await fetchJson('/api/or/models');
      if (!r || !r.ok) throw new Error((r && r.error) || t('arena.fetch_failed', 'fetch failed'));
      catalogue = { at: clock(), list: Array.isArray(r.data) ? r.data : [] };
    }
    const bare = String(id).replace(/^openrouter\//, '');
    const norm = (s) => String(s).toLowerCase().replace(/[._]/g, '-');
    const known = catalogue.list.find((m) => m.id === bare)
      || catalogue.list.find((m) => norm(m.id) === norm(bare) || norm(m.id).endsWith(`/${norm(bare)}`)) || null;
    const slug = (known ? known.id : bare).replace(/^openrouter\//, '');
    const q = (name, v) => `${name}=${encodeURIComponent(v)}`;
    const ok = (r) => (r && r.ok ? r.data : null);
    const [bench, endpoints, activity] = await Promise.all([
      fetchJson(`/api/or/aa-benchmarks?${q('slug', slug)}`).then(ok, () => null),
      fetchJson(`/api/or/endpoints?${q('slug', slug)}`).then(ok, () => null),
      known ? fetchJson(`/api/or/activity?${q('permaslug', known.canonical_slug || known.id)}`).then(ok, () => null) : null,
    ]);
    const value = { id, known, bench, endpoints, activity };
    detailCache.set(id, { at: clock(), value });
    return value;
  }
  return loadDetail;
}

export function createPickerWirer({ doc, models, t, fetchJson, clock = Date.now, later = setTimeout, cancel = clearTimeout }) {
  const loadDetail = createDetailLoader({ fetchJson, t, clock });

  return function arenaWireModelPicker(picker) {
    if (!picker || picker.dataset.wired === '1') return;
    picker.dataset.wired = '1';
    const input = picker.querySelector('.arena-model');
    const btn = picker.querySelector('.arena-model-btn');
    const valueEl = picker.querySelector('.arena-model-btn-value');
    let pop = null;
    let items = [];
    let focus = -1;
    let filter = 'all';
    let detailTimer = null;
    let offKeys = () => {};
    // Only a pointer that really moved takes the focus (a list scrolled
    // under a still pointer does not).
    let lastPointer = null;
    const pointerMoved = (e) => {
      const moved = !lastPointer || lastPointer[0] !== e.screenX || lastPointer[1] !== e.screenY;
      lastPointer = [e.screenX, e.screenY];
      return moved && !(focus >= 0 && visible()[focus] && visible()[focus].node === e.currentTarget);
    };

    const visible = () => items.filter((i) => !i.node.hidden);
    const setFocus = (item, { scroll = true, center = false } = {}) => {
      for (const i of items) i.node.classList.toggle('focused', i === item);
      focus = item ? visible().indexOf(item) : -1;
      if (item && scroll && item.node.scrollIntoView) item.node.scrollIntoView({ block: center ? 'center' : 'nearest' });
      if (detailTimer) cancel(detailTimer);
      if (!item) return;
      detailTimer = later(() => showDetail(item.id), DETAIL_QUIET_MS);
    };

    async function showDetail(id) {
      const pane = pop && pop.querySelector('.arena-mp-detail');
      if (!pane) return;
      pane.replaceChildren(el('div', { class: 'arena-mp-loading', text: t('arena.detail_loading', 'Loading benchmarks for {id}…', { id }) }));
      try {
        const d = await loadDetail(id);
        if (pop && pop.querySelector('.arena-mp-detail') === pane) pane.replaceChildren(renderDetail(d, { t, now: clock() }));
      } catch (err) {
        pane.replaceChildren(el('div', { class: 'arena-mp-error', text: t('arena.detail_failed', "Couldn't load benchmarks ({message}). Pricing data still works.", { message: err.message }) }));
      }
    }

    function applySearch(query) {
      let shown = 0;
      for (const i of items) {
        i.node.hidden = !pickerShows(i, query, filter);
        if (!i.node.hidden) shown += 1;
      }
      for (const g of pop.querySelectorAll('.arena-mp-group, .arena-mp-section')) {
        g.hidden = !g.querySelector('.arena-mp-item:not([hidden])');
      }
      const count = pop.querySelector('.arena-mp-count');
      count.textContent = shown === items.length ? String(items.length) : `${shown}/${items.length}`;
      setFocus(visible()[0] || null, { scroll: false });
    }

    function pick(item) {
      input.value = item.id;
      valueEl.textContent = item.id;
      btn.title = item.id;
      const old = picker.dataset.vendor;
      if (item.vendor !== old) {
        picker.dataset.vendor = item.vendor;
        const row = picker.closest('.arena-contestant, [data-invite-row]');
        const select = row && (row.querySelector('.arena-vendor') || row.querySelector('[data-invite-vendor]'));
        if (select) {
          if ('value' in select && select.tagName === 'SELECT') select.value = item.vendor;
          if (select.hasAttribute('data-invite-vendor')) select.setAttribute('data-invite-vendor', item.vendor);
          if (row.hasAttribute('data-invite-row')) row.setAttribute('data-invite-row', item.vendor);
        }
      }
      close();
      picker.dispatchEvent(new CustomEvent('arena-model-picked', { bubbles: true, detail: { vendor: item.vendor, model: item.id } }));
    }

    function buildList() {
      const list = el('div', { class: 'arena-mp-list', attrs: { role: 'listbox' } });
      items = [];
      for (const v of ARENA_VENDORS) {
        const ids = models.lists[v.key] || [];
        if (!ids.length) continue;
        const section = el('div', { class: 'arena-mp-section', dataset: { vendor: v.key } }, [
          el('div', { class: 'arena-mp-section-head' }, [el('span', { text: v.label }), el('span', { class: 'arena-mp-n', text: String(ids.length) })]),
        ]);
        const groups = pickerGroups(v.key, ids, v.label);
        for (const g of groups) {
          const group = el('div', { class: 'arena-mp-group' });
          if (groups.length > 1) group.append(el('div', { class: 'arena-mp-group-head' }, [el('span', { text: g.name }), el('span', { class: 'arena-mp-n', text: String(g.ids.length) })]));
          for (const id of g.ids) {
            const entry = models.entry(v.key, id);
            const node = el('div', { class: 'arena-mp-item', dataset: { id, vendor: v.key }, attrs: { role: 'option' } }, [
              el('span', { class: 'arena-mp-id', text: id }),
              ...modelChips(entry, t('arena.chip_free', '🆓 FREE')).map((c) => el('span', { class: 'arena-mp-chip', text: c })),
            ]);
            const item = { id, vendor: v.key, label: entry.label || id, caps: capabilities(entry), node };
            node.addEventListener('mousemove', (e) => { if (pointerMoved(e)) setFocus(item, { scroll: false }); });
            node.addEventListener('mousedown', (e) => { e.preventDefault(); pick(item); });
            items.push(item);
            group.append(node);
          }
          section.append(group);
        }
        list.append(section);
      }
      return list;
    }

    function open() {
      const search = el('input', {
        class: 'arena-mp-search', type: 'text', attrs: { spellcheck: 'false', autocomplete: 'off' },
        placeholder: t('arena.picker_search', 'Search across {n} models · any vendor · ↑↓ nav · enter to pick', { n: models.total() }),
      });
      const filters = el('div', { class: 'arena-mp-filters' }, FILTERS.map((f) => el('button', {
        type: 'button', class: ['arena-mp-filter', f.id === filter ? 'active' : ''], dataset: { filter: f.id },
        text: t(f.key, f.text), title: t(f.titleKey, f.title),
      })));
      filters.addEventListener('click', (e) => {
        const b = e.target.closest('.arena-mp-filter');
        if (!b) return;
        filter = b.dataset.filter === filter && filter !== 'all' ? 'all' : b.dataset.filter;
        for (const x of filters.children) x.classList.toggle('active', x.dataset.filter === filter);
        applySearch(search.value);
      });
      const catalogueNote = models.catalogue && models.catalogue.ok === false
        ? el('div', { class: 'arena-mp-offline', text: t('arena.catalogue_unreachable', 'Model catalogue unreachable — showing the CLIs\' own lists ({error}).', { error: models.catalogue.error || '' }) })
        : null;
      pop = el('div', { class: 'arena-mp-pop' }, [
        el('div', { class: 'arena-mp-head' }, [search, el('span', { class: 'arena-mp-count' })]),
        filters, catalogueNote, buildList(),
        el('div', { class: 'arena-mp-detail', text: t('arena.detail_hint', 'Hover or arrow-focus a model to see live benchmarks, uptime, and activity.') }),
      ]);
      picker.append(pop);
      picker.classList.add('open');
      search.addEventListener('input', () => applySearch(search.value));
      applySearch('');
      const current = items.find((i) => i.id === input.value && i.vendor === picker.dataset.vendor) || items.find((i) => i.id === input.value);
      if (current) {
        current.node.classList.add('current');
        setFocus(current, { center: true });
      }
      search.focus();
      const onKey = (e) => {
        if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); close(); btn.focus(); return; }
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
          e.preventDefault();
          e.stopPropagation();
          const vis = visible();
          const next = moveFocus(vis, focus, e.key === 'ArrowDown' ? 1 : -1);
          if (next >= 0) setFocus(vis[next]);
          return;
        }
        if (e.key === 'Enter') {
          e.preventDefault();
          e.stopPropagation();
          const vis = visible();
          if (vis[focus]) pick(vis[focus]);
        }
      };
      const onDown = (e) => { if (!pop || pop.contains(e.target) || btn.contains(e.target)) return; close(); };
      doc.addEventListener('keydown', onKey, true);
      doc.addEventListener('mousedown', onDown, true);
      offKeys = () => { doc.removeEventListener('keydown', onKey, true); doc.removeEventListener('mousedown', onDown, true); };
    }

    function close() {
      offKeys();
      offKeys = () => {};
      if (detailTimer) cancel(detailTimer);
      if (pop) pop.remove();
      pop = null;
      items = [];
      lastPointer = null;
      picker.classList.remove('open');
    }

    btn.addEventListener('click', () => (pop ? close() : open()));
    if (!input.value) valueEl.textContent = t('arena.pick_model', 'pick a model…');
    picker.arenaSetValue = (id) => {
      input.value = id || '';
      valueEl.textContent = id || t('arena.pick_model', 'pick a model…');
      btn.title = id || '';
    };
    picker.arenaVendorLabel = () => vendorLabel(picker.dataset.vendor);
  };
}

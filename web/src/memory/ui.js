// The memory chip in the toolbar and its panel: what the whole product
// uses as the sidecar measured it, the two-hour trend, the janitor's work,
// "Free memory now", and closing tabs or stopping browsers and engines
// after a confirmation. Also the client report the sidecar keeps per page
// and the threshold and engine-stop toasts.
import { el, append } from '../core/dom.js';
import { formatSize, relTime, thresholdToastDue, engineStopToShow } from './format.js';
import { createPanelParts } from './panel.js';

const TOAST_MS = 12000;
const TOAST_KEY = 'mem-toast-last';
const PANEL_SELECTORS = [
  ['blender', '#blender-panel.open'], ['code', '#code-panel.open'], ['desktop', '#desktop-panel.open'],
  ['media', '#image-panel.open'], ['studio', '#gds-overlay.open'], ['ai', '#ai-panel.open'],
  ['room', '#swarm-room:not([hidden])'], ['arena', '#arena-overlay:not([hidden])'],
];

function randomId() {
  let s = 'c';
  for (let i = 0; i < 8; i += 1) s += Math.floor(Math.random() * 36).toString(36);
  return s;
}

// deps: doc, win, fetch (sidecarFetch: null when there is no sidecar),
// janitor, t, toast, now, storage, confirm, openSettings, options
// ({ closeTab, hiddenReleasedCount, liveBrowserOpen }).
export function createMemoryUI(deps) {
  const { doc, win, janitor, t, now } = deps;
  const options = deps.options || {};
  const st = { snap: null, points: [], freeing: false, chip: null, pop: null, lastLevel: null, seenStopT: null, freedLine: '' };
  const clientId = randomId();

  async function getJson(path, init) {
    try {
      const res = await deps.fetch(path, init);
      if (!res || !res.ok) return null;
      return await res.json();
    } catch {
      return null;
    }
  }
  const postJson = (path, body) => getJson(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

  async function refresh(fresh = false) {
    const [snap, hist] = await Promise.all([getJson(`/api/memory${fresh ? '?fresh=1' : ''}`), getJson('/api/memory/history')]);
    if (snap && snap.ok) {
      const prev = st.snap;
      st.snap = snap;
      considerToasts(prev, snap);
    }
    if (hist && hist.ok && Array.isArray(hist.points)) st.points = hist.points;
    renderChip();
    if (st.pop) renderPanel();
    return st.snap;
  }

  const toasts = createMemoryToasts({ doc, win, t, now, storage: deps.storage, openPop: () => openPop(), chip: () => st.chip });
  const considerToasts = (prev, snap) => toasts.consider(prev, snap);

  function renderChip() {
    const chip = st.chip;
    if (!chip) return;
    const s = st.snap;
    chip.dataset.level = (s && s.level) || 'ok';
    chip.querySelector('.mem-chip-value').textContent = s ? formatSize(s.total) : '…';
    let title = t('mem.chip_title', 'Quenkdesk memory: {total}', { total: s ? formatSize(s.total) : '–' });
    const top = s && Array.isArray(s.top) && s.top[0];
    if (top) title += t('mem.chip_largest', ' · largest: {label} ({size})', { label: top.label, size: formatSize(top.bytes) });
    chip.title = title + t('mem.chip_click', ' — click for the breakdown');
  }

  function openPanels() {
    const out = [];
    for (const [name, sel] of PANEL_SELECTORS) if (doc.querySelector(sel)) out.push(name);
    for (const node of doc.querySelectorAll('[data-memory-panel].open')) {
      const name = node.getAttribute('data-memory-panel');
      if (name && !out.includes(name)) out.push(name);
    }
    try { if (options.liveBrowserOpen && options.liveBrowserOpen()) out.push('browser'); } catch { /* optional */ }
    return out;
  }

  function report() {
    const mem = win.performance && win.performance.memory;
    const js = janitor.stats();
    let hidden = 0;
    try { hidden = options.hiddenReleasedCount ? Number(options.hiddenReleasedCount()) || 0 : 0; } catch { hidden = 0; }
    return postJson('/api/memory/client', {
      clientId,
      panels: openPanels(),
      heap: mem ? mem.usedJSHeapSize : null,
      dom: {
        nodes: doc.getElementsByTagName('*').length, iframes: doc.getElementsByTagName('iframe').length,
        videos: doc.getElementsByTagName('video').length, canvases: doc.getElementsByTagName('canvas').length,
      },
      janitor: { runs: js.runs, lastRunAt: js.lastRunAt, freedBytes: js.freedBytes, released: js.released, finalized: js.finalized },
      hiddenReleased: hidden,
      activeTab: options.activeTab ? options.activeTab() : null,
    });
  }

  async function freeNow() {
    if (st.freeing) return null;
    st.freeing = true;
    if (st.pop) renderPanel();
    try {
      const page = janitor.run({ reason: 'user', aggressive: true });
      const server = await postJson('/api/memory/free', {});
      const serverBytes = server && server.janitor ? (Number(server.janitor.freedMB) || 0) * 1048576 : 0;
      let line = t('mem.freed_now', 'Freed {size} just now', { size: formatSize(page.bytes + serverBytes) });
      if (server && server.beforeMB != null && server.afterMB != null) {
        line += t('mem.freed_total', ' · total {before} → {after} MB', { before: server.beforeMB, after: server.afterMB });
      }
      st.freedLine = line;
      st.lastFree = { page, server };
      await refresh(true);
      return st.lastFree;
    } finally {
      st.freeing = false;
      if (st.pop) renderPanel();
    }
  }

  async function act(item, action) {
    if (!deps.confirm(`${action.question}\n\n${action.explanation}`)) return;
    if (action.kind === 'tab' && options.closeTab) {
      try { options.closeTab(item.id); } catch { /* the sidecar call below is the fallback */ }
    } else {
      await postJson('/api/memory/stop', { kind: action.kind, id: item.id });
    }
    win.setTimeout(() => { refresh(true); }, 800);
  }

  function openThresholds() {
    closePop();
    if (deps.openSettings) deps.openSettings();
    win.setTimeout(() => { const sec = doc.getElementById('mem-settings-section'); if (sec && sec.scrollIntoView) sec.scrollIntoView(); }, 250);
  }

  const parts = createPanelParts({
    doc, t, now, janitor, act, openThresholds: () => openThresholds(), points: () => st.points,
    activeTab: () => (options.activeTab ? options.activeTab() : null),
    engines: () => (st.snap && st.snap.engines) || [],
  });
  const { sparkline, trendLine, categoryBlock, footer } = parts;

  function renderPanel() {
    const pop = st.pop;
    if (!pop) return;
    pop.replaceChildren();
    const s = st.snap;
    if (!s) { pop.appendChild(el('div', { class: 'mem-measuring', text: t('mem.measuring', 'Measuring…') })); place(); return; }
    let totalNote = t('mem.in_total', 'Quenkdesk in total');
    const set = s.settings || {};
    if (s.level === 'warn') totalNote += t('mem.over', ' · over {limit}', { limit: formatSize((set.warnMB || 0) * 1048576) });
    if (s.level === 'critical') totalNote += t('mem.over', ' · over {limit}', { limit: formatSize((set.critMB || 0) * 1048576) });
    const js = janitor.stats();
    const freed = ((s.janitor && s.janitor.totalFreedBytes) || 0) + js.freedBytes;
    const lastRun = Math.max(Number(s.janitor && s.janitor.lastRunAt) || 0, Number(js.lastRunAt) || 0);
    const freeBtn = el('button', {
      type: 'button', id: 'mem-free-now', class: 'mem-free', disabled: st.freeing,
      text: st.freeing ? t('mem.freeing', 'Freeing…') : t('mem.free_now', 'Free memory now'), on: { click: () => { freeNow(); } },
    });
    append(pop, [
      el('div', { class: 'mem-total' }, [el('strong', { text: formatSize(s.total) }), ' ', el('span', { text: totalNote })]),
      sparkline(s.level),
      el('div', { class: 'mem-trend', text: trendLine(s) }),
      el('div', { class: 'mem-janitor' }, [
        el('span', { text: t('mem.janitor_line', 'Freed {size} · last run {when}', { size: formatSize(freed), when: relTime(lastRun, now(), t) }) }),
        freeBtn,
      ]),
      st.freedLine ? el('div', { class: 'mem-freed', id: 'mem-freed-line', text: st.freedLine }) : null,
      (s.categories || []).map(categoryBlock),
      footer(s),
    ]);
    place();
  }

  function place() {
    const pop = st.pop;
    const chip = st.chip;
    if (!pop || !chip) return;
    const r = chip.getBoundingClientRect();
    const vw = win.innerWidth;
    const vh = win.innerHeight;
    pop.style.maxHeight = `${vh - 24}px`;
    const h = pop.offsetHeight;
    const w = pop.offsetWidth || 400;
    const left = Math.min(Math.max(8, r.right - w), vw - w - 8);
    const above = r.top - 6 - h;
    const top = (above >= 8 || r.top > vh - r.bottom) ? above : r.bottom + 6;
    pop.style.left = `${Math.max(8, left)}px`;
    pop.style.top = `${Math.min(Math.max(8, top), Math.max(8, vh - h - 8))}px`;
  }

  function onOutside(e) {
    if (!st.pop) return;
    if (st.pop.contains(e.target) || (st.chip && st.chip.contains(e.target))) return;
    closePop();
  }
  function onKey(e) { if (e.key === 'Escape' && st.pop) closePop(); }

  function openPop() {
    if (st.pop) return;
    for (const other of doc.querySelectorAll('.usage-popover, #usage-popover')) other.remove();
    st.pop = el('div', { id: 'mem-popover', class: 'mem-popover', role: 'dialog', 'aria-label': t('mem.panel_label', 'Memory') });
    doc.body.appendChild(st.pop);
    renderPanel();
    doc.addEventListener('mousedown', onOutside, true);
    doc.addEventListener('keydown', onKey, true);
    refresh(true);
  }
  function closePop() {
    if (!st.pop) return;
    st.pop.remove();
    st.pop = null;
    doc.removeEventListener('mousedown', onOutside, true);
    doc.removeEventListener('keydown', onKey, true);
  }
  const togglePop = () => (st.pop ? closePop() : openPop());

  function makeChip() {
    if (st.chip) return st.chip;
    const host = doc.querySelector('.toolbar .status');
    if (!host) return null;
    st.chip = el('span', { id: 'mem-chip', class: 'mem-chip', role: 'button', tabIndex: 0, dataset: { level: 'ok' } }, [
      el('span', { class: 'mem-chip-dot' }), el('span', { class: 'mem-chip-value', text: '…' }),
    ]);
    st.chip.addEventListener('click', togglePop);
    st.chip.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); togglePop(); }
    });
    host.appendChild(st.chip);
    renderChip();
    return st.chip;
  }

  return {
    refresh, report, freeNow, openPanels, openPop, closePop, makeChip,
    data: () => st.snap,
  };
}

// The threshold toast (on a rise of level, once per level per 30 minutes)
// and the toast of an engine stopped for being idle.
function createMemoryToasts({ doc, win, t, now, storage, openPop, chip }) {
  const seen = { lastLevel: null, stopT: null };
  function toastShown() {
    try { return JSON.parse(storage.getItem(TOAST_KEY) || '{}') || {}; } catch { return {}; }
  }
  function showMemToast(text, withShow) {
    for (const old of doc.querySelectorAll('.mem-toast')) old.remove();
    const box = el('div', { class: 'mem-toast', role: 'status' }, [el('span', { text })]);
    if (withShow) box.appendChild(el('button', { type: 'button', text: t('mem.show', 'Show'), on: { click: () => { box.remove(); openPop(); } } }));
    doc.body.appendChild(box);
    win.setTimeout(() => box.remove(), TOAST_MS);
  }
  function consider(prev, snap) {
    const level = snap.level || 'ok';
    const shown = toastShown();
    if (thresholdToastDue(seen.lastLevel, level, snap.settings, shown, now())) {
      const top = Array.isArray(snap.top) && snap.top[0];
      let text = t('mem.toast_using', 'Quenkdesk is using {total}', { total: formatSize(snap.total) });
      if (top) text += t('mem.toast_largest', ' — the largest is {label} ({size})', { label: top.label, size: formatSize(top.bytes) });
      showMemToast(`${text}.`, true);
      try { storage.setItem(TOAST_KEY, JSON.stringify({ ...shown, [level]: now() })); } catch { /* storage is optional */ }
      if (chip() && chip().animate) chip().animate([{ transform: 'scale(1)' }, { transform: 'scale(1.1)' }, { transform: 'scale(1)' }], { duration: 700 });
    }
    seen.lastLevel = level;
    const stops = Array.isArray(snap.stops) ? snap.stops : [];
    const stop = engineStopToShow(stops, prev ? seen.stopT : null);
    if (stop) showMemToast(t('mem.engine_stopped', '{label} stopped: {reason}. It starts again when needed.', { label: stop.label, reason: stop.reason }), false);
    const newest = stops.reduce((m, s) => Math.max(m, Number(s.t) || 0), 0);
    seen.stopT = Math.max(seen.stopT || 0, newest);
  }

  return { consider };
}

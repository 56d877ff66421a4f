// The arena's setup dialog (#arena-modal): modes, the starting point, the
// prompt library, quick compare, the contestant rows with their vendor,
// model picker and effort, and the leaderboard panel.
import { el } from '../core/dom.js';
import {
  ARENA_VENDORS, ARENA_MODES, ARENA_PRESETS, EFFORTS, letterAt, modeRow, addedRow, modeCount, matchQuickCompare,
  placeLabel, passColor, passText, modelCell, formatTime, formatCost, leaderboardQuery,
} from './logic.js';

const MIN_ROWS = 2;
const MAX_ROWS = 6;

const chip = (m, mode, t) => el('button', { type: 'button', class: ['arena-mode-chip', m.mode === mode ? 'active' : ''], dataset: { mode: m.mode } }, [
  el('span', { class: 'arena-mode-name', text: t(m.key, m.text) }), el('span', { class: 'arena-mode-sub', text: t(m.subKey, m.sub) }),
]);
const radio = (name, value, label, checked) => el('label', { class: 'arena-radio' }, [
  el('input', { type: 'radio', name, value, checked }), el('span', { text: label }),
]);

// The dialog's markup (the rows are filled later).
function dialogMarkup(t, mode) {
  const lbScope = el('select', { id: 'arena-lb-scope' }, [
    el('option', { value: 'this', text: t('arena.lb_scope_this', 'this prompt only') }),
    el('option', { value: 'all', text: t('arena.lb_scope_all', 'all battles'), selected: true }),
  ]);
  const lbSort = el('select', { id: 'arena-lb-sort' }, [
    el('option', { value: 'balanced', text: t('arena.lb_sort_balanced', 'balanced (time+cost)'), selected: true }),
    el('option', { value: 'speed', text: t('arena.lb_sort_speed', 'speed') }),
    el('option', { value: 'cost', text: t('arena.lb_sort_cost', 'cost') }),
  ]);
  const card = el('div', { class: 'arena-card' }, [
    el('div', { class: 'arena-head' }, [
      el('h2', { text: t('arena.title', '⚒ QuenkArena') }),
      el('span', { class: 'arena-tagline', text: t('arena.tagline', 'real CLIs · real tools · your judgment') }),
      el('button', { id: 'btn-arena-close', type: 'button', class: 'icon-btn', text: '×', title: t('common.close', 'Close') }),
    ]),
    el('div', { class: 'arena-modes' }, ARENA_MODES.map((m) => chip(m, mode, t))),
    el('input', { id: 'arena-workspace-input', type: 'text', placeholder: t('arena.workspace_placeholder', 'Repository URL or local folder — blank for scratch'), attrs: { spellcheck: 'false', autocomplete: 'off' } }),
    el('div', { class: 'arena-hint', text: t('arena.workspace_hint', '⚒ agents will get individual clones under ~/.quenk/arena/<id>/<letter>/') }),
    el('div', { id: 'arena-presets', class: 'arena-presets' }),
    el('textarea', { id: 'arena-prompt', rows: 5, placeholder: t('arena.prompt_placeholder', 'The task every contestant gets…') }),
    el('div', { class: 'arena-quick' }, [
      el('input', { id: 'arena-quick-compare-input', type: 'text', placeholder: t('arena.quick_placeholder', 'Quick compare: opus vs gpt-5'), attrs: { autocomplete: 'off' } }),
      el('button', { id: 'btn-arena-quick-compare', type: 'button', class: 'btn btn-small', text: t('arena.quick_go', 'go') }),
    ]),
    el('div', { id: 'arena-contestants', class: 'arena-contestants' }),
    el('div', { class: 'arena-row-actions' }, [
      el('button', { id: 'btn-arena-add', type: 'button', class: 'btn btn-small', text: t('arena.add', '+ add contestant') }),
      el('button', { id: 'btn-arena-compare-efforts', type: 'button', class: 'btn btn-small', text: t('arena.compare_efforts', 'Compare efforts') }),
      el('button', { id: 'btn-arena-refresh-models', type: 'button', class: 'btn btn-small', text: t('arena.refresh_models', '↻ refresh models') }),
      el('button', { id: 'btn-arena-leaderboard', type: 'button', class: 'btn btn-small', text: t('arena.leaderboard', '🏆 Leaderboard') }),
    ]),
    el('div', { id: 'arena-leaderboard-panel', class: 'arena-leaderboard-panel', hidden: true }, [
      el('div', { class: 'arena-lb-controls' }, [lbScope, lbSort, el('span', { id: 'arena-lb-meta', class: 'arena-lb-meta' })]),
      el('div', { id: 'arena-lb-rows', class: 'arena-lb-rows' }),
    ]),
    el('div', { class: 'arena-options' }, [
      el('div', { class: 'arena-radios', attrs: { role: 'radiogroup' } }, [
        el('span', { class: 'arena-radios-label', text: t('arena.reveal_label', 'Identities') }),
        radio('arena-reveal', 'named', t('arena.reveal_named', 'Named'), true),
        radio('arena-reveal', 'blind', t('arena.reveal_blind', 'Blind'), false),
      ]),
      el('div', { class: 'arena-radios', attrs: { role: 'radiogroup' } }, [
        el('span', { class: 'arena-radios-label', text: t('arena.judge_label', 'Judge') }),
        radio('arena-judge', 'human', t('arena.judge_you', 'You'), true),
        radio('arena-judge', 'llm', t('arena.judge_llm', 'LLM (phase 2)'), false),
      ]),
      el('button', { id: 'btn-arena-start', type: 'button', class: 'btn btn-primary', text: t('arena.start', '⚔ Start Battle') }),
    ]),
  ]);
  return card;
}

// The leaderboard's table, one row per reply row in its order.
function leaderboardTable(list, t) {
  const head = el('tr', {}, ['', t('arena.lb_model', 'Model'), t('arena.lb_pass', 'Pass'), t('arena.lb_battles', 'Battles'), t('arena.lb_time', 'Med time'),
    t('arena.lb_cost', 'Med cost'), t('arena.lb_per_win', '$/win'), t('arena.lb_last10', 'Last 10')].map((h) => el('th', { text: h })));
  const body = list.map((row, i) => {
    const pass = el('td', { class: 'arena-lb-pass', text: passText(row) });
    pass.style.color = passColor(row.passRate);
    return el('tr', { class: 'arena-lb-row' }, [
      el('td', { text: placeLabel(i) }),
      el('td', {}, [el('div', { class: 'arena-lb-model', text: modelCell(row) }), el('div', { class: 'arena-lb-vendor', text: row.vendor || '' })]),
      pass, el('td', { text: String(row.battles) }), el('td', { text: formatTime(row.medianTimeMs) }),
      el('td', { text: formatCost(row.medianCostUSD) }), el('td', { text: formatCost(row.costPerWinUSD) }), el('td', { class: 'arena-lb-last', text: String(row.last10 ?? '') }),
    ]);
  });
  return el('table', { class: 'arena-lb-table' }, [el('thead', {}, [head]), el('tbody', {}, body)]);
}

export function createSetup({ doc, t, toast, models, wirePicker, fetchJson, cliStatus, onStart }) {
  const modal = doc.getElementById('arena-modal');
  const state = { mode: 'battle', built: false };
  const $ = (id) => doc.getElementById(id);

  function build() {
    const card = dialogMarkup(t, state.mode);
    modal.replaceChildren(card);
    wire();
  }

  // ---- rows ---------------------------------------------------------------

  const rowsEl = () => $('arena-contestants');
  const rowNodes = () => [...rowsEl().querySelectorAll('.arena-contestant')];

  function vendorSelect(value) {
    const status = cliStatus() || {};
    return el('select', { class: 'arena-vendor' }, ARENA_VENDORS.map((v) => {
      const s = status[v.key];
      let label = v.label;
      let disabled = false;
      if (s && s.status === 'not_installed') { label += t('arena.not_installed', ' · not installed'); disabled = true; }
      else if (s && s.status === 'needs_auth') label += t('arena.sign_in_needed', ' · sign in needed');
      return el('option', { value: v.key, text: label, title: (s && s.auth_hint) || '', disabled, selected: v.key === value });
    }));
  }

  function makeRow({ vendor, model, effort }) {
    const list = models.lists[vendor] || [];
    const chosen = model && list.includes(model) ? model : (list[0] || '');
    const picker = el('div', { class: 'arena-model-picker', dataset: { vendor } }, [
      el('input', { type: 'hidden', class: 'arena-model', value: chosen }),
      el('button', { type: 'button', class: 'arena-model-btn', title: chosen }, [
        el('span', { class: 'arena-model-btn-value', text: chosen || t('arena.pick_model', 'pick a model…') }), el('span', { class: 'arena-model-chev', text: '▾' }),
      ]),
    ]);
    const effortSel = el('select', { class: 'arena-effort' }, EFFORTS.map((e) => el('option', {
      value: e, text: e || t('arena.effort_default', 'default'), selected: e === effort,
    })));
    const node = el('div', { class: 'arena-contestant' }, [
      el('span', { class: 'arena-letter' }), vendorSelect(vendor), picker, effortSel,
      el('button', { type: 'button', class: 'arena-remove icon-btn', text: '×', title: t('arena.remove', 'Remove') }),
    ]);
    wirePicker(picker);
    return node;
  }

  function reletter() {
    rowNodes().forEach((n, i) => { n.querySelector('.arena-letter').textContent = letterAt(i); n.dataset.letter = letterAt(i); });
  }

  function setRows(rows) {
    rowsEl().replaceChildren(...rows.map(makeRow));
    reletter();
  }

  function setMode(mode, { rebuild = true } = {}) {
    state.mode = mode;
    for (const c of modal.querySelectorAll('.arena-mode-chip')) c.classList.toggle('active', c.dataset.mode === mode);
    if (rebuild) setRows(Array.from({ length: modeCount(mode) }, (_, i) => modeRow(i, models.lists)));
  }

  function readRows() {
    return rowNodes().map((n, i) => ({
      letter: letterAt(i),
      vendor: n.querySelector('.arena-vendor').value,
      model: n.querySelector('.arena-model').value,
      effort: n.querySelector('.arena-effort').value,
    }));
  }

  // Refills every row's picker text from the lists (after a load).
  function refreshRows() {
    for (const n of rowNodes()) {
      const vendor = n.querySelector('.arena-vendor').value;
      const input = n.querySelector('.arena-model');
      const list = models.lists[vendor] || [];
      if (!input.value || !list.includes(input.value)) n.querySelector('.arena-model-picker').arenaSetValue(list[0] || input.value);
    }
    for (const sel of doc.querySelectorAll('.arena-model-list')) {
      sel.replaceChildren(...(models.lists[sel.dataset.vendor] || []).map((id) => el('option', { value: id, text: id })));
    }
  }

  function quickCompare() {
    const input = $('arena-quick-compare-input');
    const r = matchQuickCompare(input.value, { lists: models.lists, entries: models.entries });
    if (!r.ok) {
      if (r.unmatched.length) toast(t('arena.no_match', 'No match for: {parts}', { parts: r.unmatched.join(', ') }));
      return;
    }
    setMode(r.mode, { rebuild: false });
    setRows(r.matches.map((m) => ({ vendor: m.vendor, model: m.model, effort: 'high' })));
    toast(t('arena.queued', 'Queued: {models}', { models: r.matches.map((m) => m.model).join(' · vs · ') }));
  }

  // ---- the leaderboard ------------------------------------------------------

  async function loadLeaderboard() {
    const rows = $('arena-lb-rows');
    const meta = $('arena-lb-meta');
    rows.replaceChildren(el('div', { class: 'arena-lb-note', text: t('arena.lb_loading', 'Loading…') }));
    let r = null;
    try { r = await fetchJson(leaderboardQuery($('arena-lb-sort').value, $('arena-lb-scope').value, $('arena-prompt').value)); } catch { r = null; }
    if (!r || !r.ok) {
      rows.replaceChildren(el('div', { class: 'arena-lb-note', text: t('arena.lb_failed', 'Failed: {error}', { error: (r && r.error) || t('arena.fetch_failed', 'fetch failed') }) }));
      return;
    }
    const list = Array.isArray(r.rows) ? r.rows : [];
    if (!list.length) {
      meta.textContent = '';
      rows.replaceChildren(el('div', { class: 'arena-lb-note', text: t('arena.lb_empty', 'No battles yet — finish an Arena run to populate the leaderboard.') }));
      return;
    }
    meta.textContent = t('arena.lb_meta', '{battles} battle rows · {models} models', { battles: r.totalBattles, models: list.length });
    rows.replaceChildren(leaderboardTable(list, t));
  }

  // ---- wiring ---------------------------------------------------------------

  function wire() {
    $('btn-arena-close').addEventListener('click', close);
    modal.querySelector('.arena-modes').addEventListener('click', (e) => {
      const c = e.target.closest('.arena-mode-chip');
      if (c) setMode(c.dataset.mode);
    });
    const presets = $('arena-presets');
    presets.replaceChildren(...ARENA_PRESETS.map((p) => el('button', { type: 'button', class: 'arena-preset', text: t(p.key, p.label), on: { click: () => { $('arena-prompt').value = p.prompt; $('arena-prompt').focus(); } } })));
    rowsEl().addEventListener('click', (e) => {
      const rm = e.target.closest('.arena-remove');
      if (!rm) return;
      if (rowNodes().length <= MIN_ROWS) { toast(t('arena.min_rows', 'min 2 contestants')); return; }
      rm.closest('.arena-contestant').remove();
      reletter();
    });
    rowsEl().addEventListener('change', (e) => {
      if (!e.target.classList.contains('arena-vendor')) return;
      const row = e.target.closest('.arena-contestant');
      const picker = row.querySelector('.arena-model-picker');
      picker.dataset.vendor = e.target.value;
      picker.arenaSetValue((models.lists[e.target.value] || [])[0] || '');
    });
    $('btn-arena-add').addEventListener('click', () => {
      const n = rowNodes().length;
      if (n >= MAX_ROWS) { toast(t('arena.max_rows', 'max 6 contestants')); return; }
      rowsEl().append(makeRow(addedRow(n, models.lists)));
      reletter();
    });
    $('btn-arena-compare-efforts').addEventListener('click', () => {
      const first = readRows()[0];
      if (!first) return;
      setMode('trio', { rebuild: false });
      setRows(['medium', 'high', 'xhigh'].map((effort) => ({ vendor: first.vendor, model: first.model, effort })));
      toast(t('arena.compare_efforts_toast', 'Compare efforts: {model} · medium / high / xhigh', { model: first.model }));
    });
    const refresh = $('btn-arena-refresh-models');
    refresh.addEventListener('click', async () => {
      const text = refresh.textContent;
      refresh.disabled = true;
      refresh.textContent = t('arena.refreshing', '↻ refreshing…');
      try { await models.hydrate({ refresh: true }); } finally { refresh.disabled = false; refresh.textContent = text; }
    });
    const quick = $('arena-quick-compare-input');
    quick.addEventListener('focus', () => { models.hydrate(); });
    quick.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); quickCompare(); } });
    $('btn-arena-quick-compare').addEventListener('click', quickCompare);
    $('btn-arena-leaderboard').addEventListener('click', () => {
      const panel = $('arena-leaderboard-panel');
      panel.hidden = !panel.hidden;
      if (!panel.hidden) loadLeaderboard();
    });
    $('arena-lb-scope').addEventListener('change', loadLeaderboard);
    $('arena-lb-sort').addEventListener('change', loadLeaderboard);
    $('btn-arena-start').addEventListener('click', () => onStart());
  }

  function close() { modal.classList.remove('open'); }

  // Opens the dialog; `pending` = { vendor, model, solo? } puts that model
  // into the first row.
  async function open(pending) {
    if (!state.built) { build(); state.built = true; }
    if (!rowNodes().length) {
      if (pending && pending.solo) setRows([{ vendor: pending.vendor, model: pending.model, effort: 'high' }]);
      else setMode(state.mode);
    }
    modal.classList.add('open');
    $('arena-prompt').focus();
    const missing = pending && !(models.lists[pending.vendor] || []).includes(pending.model);
    await models.hydrate({ refresh: Boolean(models.loaded && missing) });
    refreshRows();
    if (pending && pending.vendor && pending.model) {
      models.ensure(pending.vendor, pending.model);
      const first = rowNodes()[0];
      if (first) {
        first.querySelector('.arena-vendor').value = pending.vendor;
        const picker = first.querySelector('.arena-model-picker');
        picker.dataset.vendor = pending.vendor;
        picker.arenaSetValue(pending.model);
      }
      toast(t('arena.loaded_model', 'Loaded {model}', { model: pending.model }));
    }
  }

  const value = (name) => { const c = modal.querySelector(`input[name="${name}"]:checked`); return c ? c.value : ''; };

  return {
    open, close, readRows, refreshRows, loadLeaderboard, quickCompare, setMode,
    get mode() { return state.mode; },
    prompt: () => ($('arena-prompt') ? $('arena-prompt').value : ''),
    focusPrompt: () => $('arena-prompt') && $('arena-prompt').focus(),
    workspace: () => ($('arena-workspace-input') ? $('arena-workspace-input').value : ''),
    reveal: () => value('arena-reveal') || 'named',
    judge: () => value('arena-judge') || 'human',
  };
}

// The tasks panel: the list the sidecar keeps, with a timer per task, focus
// mode with a floating mini timer, and reminders when a timer runs out.
// Everything outside the DOM comes in through `deps`:
//   { doc, win, fetch(path, opts) -> Response|null, toast(text), t,
//     storage, interval(fn, ms, opts) -> job, clock() -> ms, notify(task, title, body, onClick), beep() }
// t(key, english, vars) is the translation with its English fallback.
import { el, replaceChildren } from '../core/dom.js';
import {
  DURATIONS, DEFAULT_DURATION_MS, START_DURATION_MS, SNOOZE_MS, MAX_INPUT, ACTIVE_KEY, WIDTH_KEY,
  parseTaskText, pillFor, focusTaskId, keptActive, countOpen, dueReminders, clampWidth, appendPaste,
  copyText, isDone, hasTimer, needsTick, formatRemaining,
} from './logic.js';
import { openTaskEditor } from './editor.js';

export const PANEL_TAG = 'v3-focus-2026-04-22';
const LOG = '[tasks-panel]';

function findParts(doc) {
  const $ = (id) => doc.getElementById(id);
  return {
    toggle: $('btn-toggle-tasks'), panel: $('tasks-panel'), list: $('tasks-list'), form: $('tasks-add-form'),
    input: $('tasks-input'), duration: $('tasks-add-duration'), paste: $('tasks-paste-btn'), count: $('tasks-count'),
    clearDone: $('btn-tasks-clear-done'), focus: $('tasks-focus-toggle'), empty: $('tasks-empty'),
    resize: $('tasks-panel-resize'), mini: $('tasks-mini'),
  };
}

// (path, method, body) -> the JSON answer, or null when the sidecar is not
// there yet or answers with an error (logged).
function sidecarCall(fetchFn) {
  return async (path, method = 'GET', body) => {
    const opts = { method };
    if (body !== undefined) { opts.headers = { 'content-type': 'application/json' }; opts.body = JSON.stringify(body); }
    const r = await fetchFn(path, opts);
    if (!r) { console.info(`${LOG} ${PANEL_TAG} sidecar not ready`); return null; }
    if (!r.ok) { console.warn(`${LOG} ${PANEL_TAG} ${method} ${path}: HTTP ${r.status}`); return null; }
    try { return await r.json(); } catch { return {}; }
  };
}

export function createTasksPanel(deps) {
  const { doc, win, t, toast, storage } = deps;
  const ui = findParts(doc);
  const missing = ['toggle', 'panel', 'list', 'form', 'input'].filter((k) => !ui[k]);
  if (missing.length) {
    console.warn(`${LOG} ${PANEL_TAG} missing ${missing.join(', ')}: not wired`);
    return null;
  }
  const state = { tasks: [], activeId: read(ACTIVE_KEY), focus: false, loadSeq: 0, lastActiveNudge: 0, tick: null };

  function read(key) { try { return storage.getItem(key); } catch { return null; } }
  function write(key, value) {
    try { if (value === null) storage.removeItem(key); else storage.setItem(key, String(value)); } catch { /* storage is best effort */ }
  }

  const call = sidecarCall(deps.fetch);

  async function load() {
    const seq = ++state.loadSeq;
    let d = null;
    try { d = await call('/api/tasks'); } catch { d = null; }
    if (seq !== state.loadSeq || !d || !Array.isArray(d.tasks)) return;
    state.tasks = d.tasks;
    draw();
  }

  async function patch(task, body) {
    try {
      const d = await call(`/api/tasks/${encodeURIComponent(task.id)}`, 'PATCH', body);
      if (d && d.task) replaceTask(d.task);
    } catch { /* the list stays as it was */ }
  }

  function replaceTask(task) {
    const i = state.tasks.findIndex((x) => x.id === task.id);
    if (i >= 0) state.tasks[i] = task;
    draw();
  }

  async function remove(task) {
    if (state.activeId === task.id) clearActive();
    try {
      const r = await deps.fetch(`/api/tasks/${encodeURIComponent(task.id)}`, { method: 'DELETE' });
      if (r && r.ok) { state.tasks = state.tasks.filter((x) => x.id !== task.id); draw(); }
    } catch { /* kept */ }
  }

  // ---- adding ----
  function chosenMs() {
    const v = Number(ui.duration && ui.duration.value);
    return Number.isFinite(v) ? v : DEFAULT_DURATION_MS;
  }

  async function add() {
    const parsed = parseTaskText(ui.input.value, chosenMs());
    if (!parsed) return;
    const body = { title: parsed.title, notes: parsed.notes };
    if (parsed.durationMs > 0) body.durationMs = parsed.durationMs;
    let d = null;
    try { d = await call('/api/tasks', 'POST', body); } catch { d = null; }
    if (!d || !d.task) { toast(t('tasks.add_failed', 'Could not add task — server not ready')); return; }
    state.tasks = [d.task, ...state.tasks.filter((x) => x.id !== d.task.id)];
    ui.input.value = '';
    grow();
    draw();
  }

  async function pasteClipboard() {
    try {
      const text = await win.navigator.clipboard.readText();
      ui.input.value = appendPaste(ui.input.value, text).slice(0, MAX_INPUT);
      grow();
      ui.input.focus();
    } catch {
      toast(t('tasks.paste_blocked', 'Clipboard paste is blocked by macOS/browser permissions'));
    }
  }

  function grow() {
    ui.input.style.height = 'auto';
    ui.input.style.height = `${Math.max(72, Math.min(220, ui.input.scrollHeight))}px`;
  }

  // ---- the active task and focus mode ----
  function setActive(task, { focus = true } = {}) {
    state.activeId = task.id;
    state.lastActiveNudge = 0;
    write(ACTIVE_KEY, task.id);
    if (focus) setFocus(true);
    draw();
  }

  function clearActive() {
    const task = state.tasks.find((x) => x.id === state.activeId);
    if (task && hasTimer(task) && !Number.isFinite(task.nudgedAt)) patch(task, { nudgedAt: deps.clock() });
    state.activeId = null;
    write(ACTIVE_KEY, null);
  }

  function setFocus(on) {
    state.focus = Boolean(on);
    if (ui.focus) ui.focus.checked = state.focus;
    doc.body.classList.toggle('focus-mode', state.focus);
    drawMini();
  }

  async function start(task) {
    if (hasTimer(task)) await patch(task, { restart: true });
    else await patch(task, { durationMs: chosenMs() || START_DURATION_MS });
    setActive(task);
  }

  // ---- drawing ----
  const rowContext = () => ({
    t, activeId: state.activeId, focusId: focusTaskId(state.tasks, state.activeId), now: deps.clock(),
    onCheck: (task) => {
      if (state.activeId === task.id) clearActive();
      patch(task, { status: isDone(task) ? 'pending' : 'done' });
    },
    onStart: start,
    onStop: () => { clearActive(); draw(); },
    onSnooze: (task) => patch(task, { snoozeMs: SNOOZE_MS }),
    onEdit: editTask,
    onCopy: copyTask,
    onDelete: remove,
  });

  function draw() {
    const kept = keptActive(state.tasks, state.activeId);
    if (kept !== state.activeId) { state.activeId = kept; write(ACTIVE_KEY, kept); }
    const ctx = rowContext();
    replaceChildren(ui.list, state.tasks.map((task) => taskRow(task, ctx)));
    if (ui.empty) ui.empty.hidden = state.tasks.length > 0;
    drawCount();
    drawMini();
    syncTick();
  }

  function drawCount() {
    if (!ui.count) return;
    const c = countOpen(state.tasks, deps.clock());
    ui.count.textContent = String(c.open);
    ui.count.classList.toggle('overdue', c.overdue);
  }

  function drawMini() {
    if (!ui.mini) return;
    const task = state.tasks.find((x) => x.id === state.activeId);
    const show = state.focus && task && !isDone(task);
    ui.mini.hidden = !show;
    if (!show) return;
    const title = ui.mini.querySelector('.tasks-mini-title');
    const time = ui.mini.querySelector('.tasks-mini-time');
    if (title) title.textContent = task.title || t('tasks.untitled', '(untitled)');
    const left = hasTimer(task) ? task.deadlineAt - deps.clock() : null;
    const over = left !== null && left <= 0;
    if (time) time.textContent = left === null ? '' : over ? t('tasks.overdue', 'overdue {time}', { time: formatRemaining(left) }) : formatRemaining(left);
    ui.mini.classList.toggle('overdue', over);
  }

  // Pills and the mini timer follow the clock; the rows themselves only
  // change on a load or a change.
  function refreshPills() {
    const now = deps.clock();
    const focusId = focusTaskId(state.tasks, state.activeId);
    for (const row of ui.list.querySelectorAll('.task-row')) {
      const task = state.tasks.find((x) => x.id === row.dataset.id);
      const pill = row.querySelector('.task-pill');
      if (task && pill) paintPill(pill, pillFor(task, focusId, now), t);
    }
    drawCount();
    drawMini();
  }

  // ---- editor, copy ----
  function editTask(task) {
    openTaskEditor({ doc, t, task, onSave: (title, notes) => patch(task, { title, notes }) });
  }

  const copyTask = (task) => copyToClipboard({ win, doc, text: copyText(task), toast, t });

  // ---- the tick and reminders ----
  function syncTick() {
    const want = needsTick(state.tasks) || (state.focus && state.activeId);
    if (want && !state.tick) {
      state.tick = deps.interval(onTick, 1000, { name: 'tasks-tick', lite: 5000, idle: 5000, hidden: 30000 });
    } else if (!want && state.tick) {
      state.tick.stop();
      state.tick = null;
    }
  }

  function onTick() {
    const now = deps.clock();
    refreshPills();
    for (const { task, first } of dueReminders(state.tasks, state.activeId, now, state.lastActiveNudge)) {
      remind(task);
      if (first) { task.nudgedAt = now; patch(task, { nudgedAt: now }); }
      if (task.id === state.activeId) state.lastActiveNudge = now;
    }
  }

  function remind(task) {
    const title = t('tasks.nudge_title', '⏰ Is "{title}" done?', { title: task.title });
    try { deps.notify(task, title, t('tasks.nudge_body', 'Tap Done, Snooze 5m, or Restart the timer.'), () => open(true)); } catch { /* notifications are best effort */ }
    toast(title);
    try { deps.beep(); } catch { /* sound is best effort */ }
  }

  // ---- the panel ----
  function open(on) {
    const want = on === undefined ? !ui.panel.classList.contains('open') : Boolean(on);
    ui.panel.classList.toggle('open', want);
    ui.toggle.classList.toggle('active', want);
    if (want) {
      load();
      win.setTimeout(() => ui.input.focus(), 150);
    }
    return want;
  }

  function applyWidth(width) {
    const w = clampWidth(width ?? read(WIDTH_KEY) ?? 0, win.innerWidth);
    doc.documentElement.style.setProperty('--tasks-panel-width', `${w}px`);
    return w;
  }

  fillDurations(ui.duration, t);
  wirePanel({ ui, doc, win, open, add, grow, pasteClipboard, setFocus, state, load, applyWidth, write, call });
  applyWidth();
  return { open, load, draw, state, isOpen: () => ui.panel.classList.contains('open'), onTick };
}

function fillDurations(select, t) {
  if (!select) return;
  replaceChildren(select, DURATIONS.map(([key, text, ms]) => el('option', { value: String(ms), text: t(key, text), selected: ms === DEFAULT_DURATION_MS })));
}

function wirePanel({ ui, doc, win, open, add, grow, pasteClipboard, setFocus, state, load, applyWidth, write, call }) {
  ui.toggle.addEventListener('click', () => open());
  if (ui.mini) ui.mini.addEventListener('click', () => open(true));
  ui.form.addEventListener('submit', (e) => { e.preventDefault(); add(); });
  ui.input.addEventListener('input', grow);
  ui.input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); add(); }
  });
  if (ui.paste) ui.paste.addEventListener('click', pasteClipboard);
  if (ui.focus) ui.focus.addEventListener('change', () => setFocus(ui.focus.checked));
  if (ui.clearDone) {
    ui.clearDone.addEventListener('click', async () => {
      try { await call('/api/tasks?keep=pending', 'DELETE'); } catch { /* reloaded below */ }
      load();
    });
  }
  // Ctrl+Shift+T opens the panel unless something took the key before
  // (a full-screen program's new-tab key).
  win.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || !(e.ctrlKey || e.metaKey) || !e.shiftKey || e.altKey) return;
    if (String(e.key).toLowerCase() !== 't' && e.code !== 'KeyT') return;
    e.preventDefault();
    open(true);
  });
  win.addEventListener('focus', () => { if (state.tasks.length || ui.panel.classList.contains('open')) load(); });
  doc.addEventListener('visibilitychange', () => { if (doc.visibilityState === 'visible') load(); });
  win.addEventListener('resize', () => applyWidth());
  wireResize(ui, doc, applyWidth, write);
}

function wireResize(ui, doc, applyWidth, write) {
  if (!ui.resize) return;
  ui.resize.addEventListener('pointerdown', (e) => {
    if (!ui.panel.classList.contains('open')) return;
    e.preventDefault();
    const left = ui.panel.getBoundingClientRect().left;
    doc.body.classList.add('tasks-resizing');
    const move = (ev) => { applyWidth(ev.clientX - left); };
    const up = (ev) => {
      doc.removeEventListener('pointermove', move);
      doc.removeEventListener('pointerup', up);
      doc.body.classList.remove('tasks-resizing');
      write(WIDTH_KEY, applyWidth(ev.clientX - left));
    };
    doc.addEventListener('pointermove', move);
    doc.addEventListener('pointerup', up);
  });
}

function paintPill(pill, p, t) {
  pill.className = ['task-pill', p && p.cls].filter(Boolean).join(' ');
  pill.hidden = !p;
  if (!p) { pill.textContent = ''; return; }
  if (p.kind === 'done') pill.textContent = t('tasks.pill_done', '✓ done');
  else if (p.kind === 'overdue') pill.textContent = t('tasks.overdue', 'overdue {time}', { time: p.time });
  else pill.textContent = p.time;
}

function taskRow(task, ctx) {
  const { t } = ctx;
  const done = isDone(task);
  const active = task.id === ctx.activeId;
  const btn = (cls, text, title, fn) => el('button', { type: 'button', class: ['task-btn', cls], text, title, on: { click: (e) => { e.stopPropagation(); fn(task); } } });
  const actions = [];
  if (!done && active) actions.push(btn('task-stop', t('tasks.stop', '■ Stop'), t('tasks.stop_title', 'Stop tracking this task'), ctx.onStop));
  if (!done && !active) actions.push(btn('task-start', t('tasks.start', '▶ Start'), t('tasks.start_title', 'Start working on this task (enables Focus Mode + timer)'), ctx.onStart));
  if (!done && hasTimer(task)) actions.push(btn('task-snooze', '+5m', t('tasks.snooze_title', 'Snooze 5 minutes'), ctx.onSnooze));
  actions.push(
    btn('task-edit', t('tasks.edit', 'Edit'), t('tasks.edit_title', 'Edit title and notes'), ctx.onEdit),
    btn('task-copy', t('tasks.copy', 'Copy'), t('tasks.copy_title', 'Copy task title and notes'), ctx.onCopy),
    btn('task-delete', '✕', t('tasks.tooltip_delete', 'Delete'), ctx.onDelete),
  );
  const pill = el('span', { class: 'task-pill' });
  paintPill(pill, pillFor(task, ctx.focusId, ctx.now), t);
  const edit = { dblclick: () => ctx.onEdit(task) };
  return el('div', {
    class: 'task-row',
    dataset: { id: task.id, status: task.status || 'pending', focus: String(task.id === ctx.focusId), active: String(active) },
  }, [
    el('button', {
      type: 'button', class: 'task-check', text: done ? '✓' : '',
      title: done ? t('tasks.tooltip_mark_pending', 'Mark pending') : t('tasks.tooltip_mark_done', 'Mark done'),
      on: { click: () => ctx.onCheck(task) },
    }),
    el('div', { class: 'task-main' }, [
      el('div', { class: 'task-title', text: task.title || t('tasks.untitled', '(untitled)'), on: edit }),
      task.notes ? el('div', { class: 'task-notes', text: task.notes, on: edit }) : null,
    ]),
    pill,
    el('div', { class: 'task-actions' }, actions),
  ]);
}

async function copyToClipboard({ win, doc, text, toast, t }) {
  let ok = false;
  try { await win.navigator.clipboard.writeText(text); ok = true; } catch { ok = fallbackCopy(doc, text); }
  toast(ok ? t('tasks.copied', 'Task copied') : t('tasks.copy_failed', 'Copy failed'));
}

function fallbackCopy(doc, text) {
  const area = el('textarea', { value: text, style: { position: 'fixed', opacity: '0' } });
  doc.body.append(area);
  area.select();
  let ok = false;
  try { ok = doc.execCommand('copy'); } catch { ok = false; }
  area.remove();
  return ok;
}

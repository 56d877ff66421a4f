// The tasks panel's rules, free of the DOM: reading what the user typed,
// the timers' pills, the focus row, reminders and the panel's width.

export const DURATIONS = [
  ['tasks.timer_none', 'No timer', 0],
  ['tasks.timer_15', '15 min', 900000],
  ['tasks.timer_25', '25 min · pomodoro', 1500000],
  ['tasks.timer_50', '50 min', 3000000],
  ['tasks.timer_60', '1 hour', 3600000],
  ['tasks.timer_120', '2 hours', 7200000],
];
export const DEFAULT_DURATION_MS = 1500000;
export const START_DURATION_MS = 1500000;
export const SNOOZE_MS = 300000;
export const REPEAT_NUDGE_MS = 180000;
export const MAX_INPUT = 5400;
export const MAX_TITLE = 400;
export const MAX_NOTES = 5000;
export const ACTIVE_KEY = 'zq-active-task';
export const WIDTH_KEY = 'zq-tasks-panel-width';
export const MIN_WIDTH = 340;

const UNIT_MS = { h: 3600000, hr: 3600000, m: 60000, min: 60000, s: 1000, sec: 1000 };
const TRAILING_TIMER = /\s+(\d+)\s*(hr|h|min|m|sec|s)$/i;

// What the user typed -> { title, notes, durationMs } (null: nothing to
// add). A trailing "25m", "2h", "90 sec" sets the timer and is removed;
// else the chosen timer applies. The first non-blank line is the title.
export function parseTaskText(text, chosenMs = 0) {
  let body = String(text ?? '').replace(/\r\n?/g, '\n').trim();
  if (!body) return null;
  let durationMs = chosenMs;
  const m = TRAILING_TIMER.exec(body);
  if (m) {
    const n = Number(m[1]);
    if (n > 0) {
      durationMs = n * UNIT_MS[m[2].toLowerCase()];
      body = body.slice(0, m.index).trim();
    }
  }
  const lines = body.split('\n');
  const first = lines.findIndex((l) => l.trim());
  if (first < 0) return null;
  const title = lines[first].trim().slice(0, MAX_TITLE);
  const notes = lines.slice(first + 1).join('\n').trim().slice(0, MAX_NOTES);
  return { title, notes, durationMs };
}

// Whole seconds: "<h>h <mm>m" with hours, else "<m>:<ss>".
export function formatRemaining(ms) {
  const s = Math.round(Math.abs(ms) / 1000);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0) return `${h}h ${String(m).padStart(2, '0')}m`;
  return `${m}:${String(s % 60).padStart(2, '0')}`;
}

export const isDone = (task) => task && task.status === 'done';
export const hasTimer = (task) => Number.isFinite(task && task.deadlineAt);

// The pill a row shows: { kind: 'done'|'time'|'overdue', cls, time } or
// null. The time shows on the focus row (the active task, else the first
// undone task with a timer).
export function pillFor(task, focusId, now) {
  if (isDone(task)) return { kind: 'done', cls: 'done' };
  if (task.id !== focusId || !hasTimer(task)) return null;
  const left = task.deadlineAt - now;
  if (left <= 0) return { kind: 'overdue', cls: 'overdue', time: formatRemaining(left) };
  return { kind: 'time', cls: left < 120000 ? 'red' : left < 300000 ? 'amber' : '', time: formatRemaining(left) };
}

// The focus row: the active task, else the first undone task with a timer.
export function focusTaskId(tasks, activeId) {
  if (activeId && tasks.some((x) => x.id === activeId)) return activeId;
  const t = tasks.find((x) => !isDone(x) && hasTimer(x));
  return t ? t.id : null;
}

// The active id kept only while its task exists and is not done.
export function keptActive(tasks, activeId) {
  if (!activeId) return null;
  const t = tasks.find((x) => x.id === activeId);
  return t && !isDone(t) ? activeId : null;
}

export function countOpen(tasks, now) {
  const open = tasks.filter((x) => !isDone(x));
  return { open: open.length, overdue: open.some((x) => hasTimer(x) && x.deadlineAt <= now) };
}

// The reminders due at `now`: every undone task whose timer ran out and
// that was not reminded yet; the active task, already reminded, again
// every three minutes (from its last reminder `lastActiveNudge`).
export function dueReminders(tasks, activeId, now, lastActiveNudge = 0) {
  const due = [];
  for (const t of tasks) {
    if (isDone(t) || !hasTimer(t) || t.deadlineAt > now) continue;
    if (!Number.isFinite(t.nudgedAt)) due.push({ task: t, first: true });
    else if (t.id === activeId && now - Math.max(t.nudgedAt, lastActiveNudge) >= REPEAT_NUDGE_MS) due.push({ task: t, first: false });
  }
  return due;
}

// The widest the panel may be in a window this wide.
export function clampWidth(width, windowWidth) {
  const max = Math.max(360, Math.min(760, Math.floor(0.7 * windowWidth)));
  return Math.max(MIN_WIDTH, Math.min(max, Math.round(Number(width) || MIN_WIDTH)));
}

// The clipboard text added to the box: on a line of its own when the box
// holds text that does not end in a line feed.
export function appendPaste(current, pasted) {
  const cur = String(current ?? '');
  const add = String(pasted ?? '');
  if (!add) return cur;
  return cur && !cur.endsWith('\n') ? `${cur}\n${add}` : cur + add;
}

// The text "Copy" puts on the clipboard: title and notes, a blank line apart.
export function copyText(task) {
  return [task.title, task.notes].filter((x) => x && String(x).trim()).join('\n\n');
}

// Does the tick have anything to do (a timer on an undone task)?
export function needsTick(tasks) {
  return tasks.some((x) => !isDone(x) && hasTimer(x));
}

// The tasks feature: the panel on #tasks-panel, made once at start, with
// the sidecar's task list, desktop notifications and a short beep for the
// reminders.
import { installStyleSheet } from '../core/dom.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';
import { powerInterval } from '../core/power.js';
import { sidecarFetch, whenSidecarReady } from '../transport/index.js';
import tasksCss from '../../styles/tasks.css';
import { setInputActions } from '../core/ui/actions.js';
import { createTasksPanel } from './panel.js';

let panel = null;

function notifier(win) {
  return (task, title, body, onClick) => {
    const N = win.Notification;
    if (!N || N.permission !== 'granted') return;
    const n = new N(title, { body, tag: `task-${task.id}`, requireInteraction: true });
    n.onclick = () => { try { win.focus(); } catch { /* focus is best effort */ } onClick(); n.close(); };
  };
}

// 880 Hz, up to 0.15 in 20 ms and back down by 600 ms.
function beeper(win) {
  let ctx = null;
  return () => {
    const AC = win.AudioContext || win.webkitAudioContext;
    if (!AC) return;
    ctx = ctx || new AC();
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    const at = ctx.currentTime;
    osc.frequency.value = 880;
    gain.gain.setValueAtTime(0.0001, at);
    gain.gain.exponentialRampToValueAtTime(0.15, at + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.6);
    osc.connect(gain).connect(ctx.destination);
    osc.start(at);
    osc.stop(at + 0.62);
  };
}

export function startTasks({ win = window } = {}) {
  if (panel) return panel;
  const doc = win.document;
  if (!doc.getElementById('tasks-panel')) return null;
  installStyleSheet('quenk-tasks-css', tasksCss);
  let storage = null;
  try { storage = win.localStorage; } catch { storage = null; }
  panel = createTasksPanel({
    doc, win, storage: storage || { getItem: () => null, setItem() {}, removeItem() {} },
    t: translateOr,
    toast,
    fetch: sidecarFetch,
    interval: powerInterval,
    clock: () => Date.now(),
    notify: notifier(win),
    beep: beeper(win),
  });
  if (!panel) return null;
  // Ctrl+Shift+T in the terminal (a full-screen program keeps it as its
  // new-tab key).
  setInputActions({ openTasks: () => panel.open(true) });
  // The list loads once the sidecar is known, and twice more shortly after
  // (a sidecar that just started may not have its files open yet).
  whenSidecarReady(() => {
    panel.load();
    win.setTimeout(() => panel.load(), 300);
    win.setTimeout(() => panel.load(), 1200);
  });
  try {
    if (win.Notification && win.Notification.permission === 'default') win.Notification.requestPermission().catch(() => {});
  } catch { /* no notifications */ }
  return panel;
}

export const tasksApi = {
  toggle: (on) => (panel ? panel.open(on) : undefined),
  isOpen: () => !!(panel && panel.isOpen()),
};

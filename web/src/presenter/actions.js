// The presenter's actions on the page: list, state, open, close, resize,
// pointer and type. Each returns a result object with `ok`; failures carry
// an `error` text. Clicks and typing never reach a consent or destructive
// control, nor the terminal (lookup.js refusal).
import {
  isVisible, labelOf, openPanels, panelDescriptor, toolbarButtons, findPanel, findButton, findCloseControl, findTarget, refusal, rectOf,
} from './lookup.js';
import { movePointer, clickRipple, hidePointer, pointerPosition } from './pointer.js';

const q = (name) => `"${name}"`;
const errA = (name) => `no button or panel matching ${q(name)} (use action "list")`;
const errB = (name) => `no open panel matching ${q(name)}`;
const errC = (name) => `nothing visible matching ${q(name)}`;
const WIDTH_ERROR = 'width: a ratio of the window (0.2–0.9) or pixels';

const nameOf = (args) => String(args.name ?? args.target ?? '');

// A field text can be typed into (a button also has a value, but no text).
const TEXT_INPUTS = new Set(['', 'text', 'search', 'url', 'email', 'tel', 'number']);
function isTextField(node) {
  if (!node || typeof node.value !== 'string') return false;
  if (node.tagName === 'TEXTAREA') return true;
  return node.tagName === 'INPUT' && TEXT_INPUTS.has(String(node.getAttribute('type') || '').toLowerCase());
}

// deps: win, sleep(ms), resizePreview(width), recordClick({x, y}).
export function createActions(deps) {
  const { win, sleep } = deps;
  const panels = () => openPanels(win).map(panelDescriptor);
  const windowSize = () => ({ w: win.innerWidth, h: win.innerHeight });
  const refuse = (node) => {
    const why = refusal(node);
    if (!why) return null;
    return { ok: false, error: `refused: the presenter never presses ${q(labelOf(node) || node.id || node.tagName.toLowerCase())} (${why})` };
  };

  function press(node, { x, y, button } = {}) {
    const r = node.getBoundingClientRect();
    const at = { clientX: x ?? r.left + r.width / 2, clientY: y ?? r.top + r.height / 2, bubbles: true, cancelable: true, view: win };
    if (button === 'right') {
      for (const type of ['mousedown', 'mouseup', 'contextmenu']) node.dispatchEvent(new win.MouseEvent(type, { ...at, button: 2 }));
    } else {
      for (const type of ['mousedown', 'mouseup', 'click']) node.dispatchEvent(new win.MouseEvent(type, { ...at, button: 0 }));
    }
  }

  function list(withButtons) {
    const out = { ok: true, window: windowSize(), panels: panels() };
    if (withButtons) out.buttons = toolbarButtons(win).map((b) => ({ id: b.id, label: labelOf(b), visible: isVisible(b, win) }));
    return out;
  }

  async function open(args) {
    const name = nameOf(args);
    const already = findPanel(win, name);
    if (already) return { ok: true, already: true, panel: panelDescriptor(already), panels: panels() };
    const button = findButton(win, name);
    if (!button) return { ok: false, error: errA(name) };
    const refused = refuse(button);
    if (refused) return refused;
    const before = new Set(openPanels(win));
    press(button);
    await sleep(700);
    const fresh = openPanels(win).find((p) => !before.has(p)) || findPanel(win, name);
    return { ok: true, clicked: { id: button.id || null, label: labelOf(button) }, panel: fresh ? panelDescriptor(fresh) : null, panels: panels() };
  }

  async function close(args) {
    const name = nameOf(args);
    const panel = findPanel(win, name);
    if (!panel) return { ok: true, already: true, panels: panels() };
    const control = findCloseControl(win, panel) || findButton(win, name);
    if (!control) return { ok: false, error: errA(name) };
    const refused = refuse(control);
    if (refused) return refused;
    press(control);
    await sleep(700);
    return { ok: true, clicked: { id: control.id || null, label: labelOf(control) }, panels: panels() };
  }

  async function resize(args) {
    const name = nameOf(args);
    const panel = findPanel(win, name);
    if (!panel) return { ok: false, error: errB(name) };
    const w = Number(args.width);
    const px = w > 0 && w <= 1 ? Math.round(w * win.innerWidth) : Math.round(w);
    if (!(px > 100)) return { ok: false, error: WIDTH_ERROR };
    if (panel.id === 'live-preview-panel') {
      try { await deps.resizePreview(px); } catch { /* the preview's own business */ }
    } else {
      panel.style.width = `${px}px`;
      panel.style.flexBasis = `${px}px`;
      panel.style.maxWidth = 'none';
    }
    win.dispatchEvent(new win.Event('resize'));
    await sleep(350);
    return { ok: true, panel: panelDescriptor(panel) };
  }

  async function pointer(args) {
    let x;
    let y;
    let target = null;
    if (typeof args.x === 'number' && typeof args.y === 'number' && args.x >= 0 && args.y >= 0) {
      x = args.x;
      y = args.y;
    } else {
      const name = nameOf(args);
      target = findTarget(win, name);
      if (!target) return { ok: false, error: errC(name) };
      const r = rectOf(target);
      x = r.x + r.w * (typeof args.fx === 'number' ? args.fx : 0.5);
      y = r.y + r.h * (typeof args.fy === 'number' ? args.fy : 0.5);
    }
    const node = target || win.document.elementFromPoint(x, y);
    if (args.click) {
      const refused = node ? refuse(node) : null;
      if (refused) return refused;
    }
    const duration = Math.min(Math.max(Number(args.durationMs ?? 700) || 0, 0), 5000);
    await movePointer(win, { x, y }, duration, sleep);
    if (args.click) {
      await sleep(160);
      clickRipple(win, { x, y });
      deps.recordClick({ x: Math.round(x), y: Math.round(y) });
      if (node) press(node, { x, y, button: args.button });
    }
    if (args.hide) {
      await sleep(400);
      hidePointer(win);
    }
    const at = pointerPosition(win);
    return { ok: true, at: { x: Math.round(at.x), y: Math.round(at.y) }, target: target ? (target.id || labelOf(target) || null) : null };
  }

  async function type(args) {
    const name = args.target ?? args.name;
    const field = name !== undefined ? findTarget(win, name) : win.document.activeElement;
    if (!isTextField(field)) return { ok: false, error: 'no text field to type into' };
    const refused = refuse(field);
    if (refused) return refused;
    const cps = Math.min(Math.max(Number(args.cps) || 25, 5), 200);
    const text = String(args.text ?? '');
    field.focus();
    for (const ch of text) {
      field.value += ch;
      field.dispatchEvent(new win.Event('input', { bubbles: true }));
      await sleep(1000 / cps);
    }
    if (args.enter) {
      field.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true }));
      if (field.form) {
        if (typeof field.form.requestSubmit === 'function') field.form.requestSubmit();
        else field.form.submit();
      }
    }
    field.dispatchEvent(new win.Event('change', { bubbles: true }));
    return { ok: true, typed: [...text].length };
  }

  const table = {
    list: () => list(true), state: () => list(false), open, close, resize, pointer, type,
  };

  return async function run(action, args) {
    const fn = Object.prototype.hasOwnProperty.call(table, action) ? table[action] : null;
    if (!fn) return { ok: false, error: 'unknown action' };
    return fn(args || {});
  };
}

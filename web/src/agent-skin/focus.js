// The view's keys, focus and pointer: which events stay inside it, where
// typing goes while it is open (redirectKey), bringing the focus back to
// the composer, its size classes, and the morph between terminal and view.
import { translateOr as tr } from '../core/i18n.js';
import { vendorLook } from './logic.js';
import { lateBound } from './state.js';

export function createFocus(ctx) {
  const { st, doc, win, container, call, log } = ctx;
  const { root, btnTerm, input, tray, morphChip } = ctx.dom;
  const { pickDigit, act, isBusy, stop, send, autoGrow, updateSend, insertText } = lateBound(ctx);
  let morphAt = 0;
  let morphPoint = null;
  btnTerm.addEventListener('pointerdown', (e) => { morphAt = Date.now(); morphPoint = { x: e.clientX, y: e.clientY }; });
  btnTerm.addEventListener('click', () => call('onShowTerminal', st.tab));
  root.addEventListener('contextmenu', (e) => {
    // The view's own menu, never the terminal's underneath it.
    e.stopPropagation();
    if (e.target.closest('input, textarea, a')) return;
    e.preventDefault();
    call('onContextMenu', e, st.tab);
  });

  // ---------- size ----------
  if (typeof win.ResizeObserver === 'function') {
    new win.ResizeObserver(() => {
      const w = root.clientWidth;
      root.classList.toggle('as-narrow', w > 0 && w <= 760);
      root.classList.toggle('as-tiny', w > 0 && w <= 520);
    }).observe(root);
  }

  // ---------- events stay inside ----------
  for (const type of ['mousedown', 'mouseup', 'click', 'wheel', 'touchstart', 'touchmove', 'pointerdown']) {
    root.addEventListener(type, (e) => e.stopPropagation());
  }
  root.addEventListener('keydown', (e) => {
    if (e.metaKey || e.ctrlKey) return;
    e.stopPropagation();
  });
  let lastMouse = 0;
  let mouseHeld = false;
  root.addEventListener('mousedown', () => { lastMouse = Date.now(); mouseHeld = true; }, true);
  win.addEventListener('mouseup', () => { if (mouseHeld) lastMouse = Date.now(); mouseHeld = false; }, true);

  // ---------- focus ----------
  const isTextField = (n) => Boolean(n && (n.tagName === 'TEXTAREA' || (n.tagName === 'INPUT' && !/^(button|checkbox|radio|file|submit)$/i.test(n.type)) || n.isContentEditable));
  const inTerminal = (n) => Boolean(n && n.closest && n.closest('#terminal-container') && !root.contains(n));
  const focusNowhere = (n) => !n || n === doc.body || n === doc.documentElement;
  function refocus() {
    if (!st.open || !doc.hasFocus() || mouseHeld || Date.now() - lastMouse < 4000) return;
    const a = doc.activeElement;
    if (!(focusNowhere(a) || inTerminal(a))) return;
    const sel = win.getSelection && win.getSelection();
    if (sel && String(sel) !== '') return;
    input.focus({ preventScroll: true });
  }
  function focusSoon() {
    for (const ms of [50, 300]) {
      win.setTimeout(() => {
        const a = doc.activeElement;
        if (focusNowhere(a) || inTerminal(a) || !isTextField(a)) input.focus({ preventScroll: true });
      }, ms);
    }
  }

  // The page's key redirect while the view is open: true when handled.
  function redirectKey(e) {
    if (!st.open || e.metaKey || e.ctrlKey || e.altKey) return false;
    const a = doc.activeElement;
    const inside = root.contains(a);
    const where = focusNowhere(a) || inTerminal(a) || (inside && !isTextField(a));
    const trayUp = Boolean(st.menu) && !tray.hidden;
    if (!where) {
      // Inside a text field of the view: digits still pick while the
      // composer is empty, and Escape interrupts from the composer.
      const interrupting = e.key === 'Escape' && a === input && !trayUp && isBusy();
      if (!(trayUp && a === input && !input.value) && !interrupting) return false;
    }
    if (trayUp && /^[1-9]$/.test(e.key)) return pickDigit(Number(e.key));
    if (trayUp && e.key === 'Escape') { act('key', { key: 'esc' }, 250); return true; }
    // Escape interrupts a working agent, as it does in its terminal; it
    // reaches here from the composer too (other text fields keep theirs).
    if (!trayUp && e.key === 'Escape' && isBusy() && (where || a === input)) { stop(); return true; }
    return where ? typeKey(e) : false;
  }

  // A key typed outside any text field goes to the composer.
  function typeKey(e) {
    if (e.key === 'Enter') { input.focus(); send(); return true; }
    if (e.key === 'Backspace') { input.value = input.value.slice(0, -1); input.focus(); autoGrow(); updateSend(); return true; }
    if (e.key.length === 1 || /^\p{L}$/u.test(e.key)) {
      input.focus();
      insertText(e.key);
      return true;
    }
    return false;
  }

  // ---------- morph ----------
  const reduced = () => Boolean(win.matchMedia && win.matchMedia('(prefers-reduced-motion: reduce)').matches);
  let chipTimer = 0;
  const morphDue = () => Date.now() - morphAt <= 1500 && !doc.documentElement.classList.contains('quenk-lite') && !reduced() && typeof root.animate === 'function';
  function morph(opening, done) {
    const r = root.getBoundingClientRect();
    const p = morphPoint ? { x: morphPoint.x - r.left, y: morphPoint.y - r.top } : { x: r.width / 2, y: r.height / 2 };
    const far = Math.hypot(Math.max(p.x, r.width - p.x), Math.max(p.y, r.height - p.y));
    const from = `circle(0px at ${p.x}px ${p.y}px)`;
    const to = `circle(${far}px at ${p.x}px ${p.y}px)`;
    const ms = opening ? 720 : 576;
    const term = container.querySelector('.xterm');
    const anim = root.animate({ clipPath: opening ? [from, to] : [to, from] }, { duration: ms, easing: 'cubic-bezier(.65,0,.25,1)' });
    if (term) {
      const k = [{ filter: 'blur(0px)', transform: 'scale(1)', opacity: 1 }, { filter: 'blur(8px)', transform: 'scale(.96)', opacity: 0.35 }];
      term.animate(opening ? k : k.reverse(), { duration: ms, easing: 'ease-in' });
    }
    if (opening) {
      log.animate([{ transform: 'translateY(18px)', opacity: 0 }, { transform: 'none', opacity: 1 }], { duration: 520, delay: 324, fill: 'backwards' });
      morphChip.textContent = tr('agentskin.same_session', 'Same {name} session · desktop view', { name: st.vendor ? vendorLook(st.vendor).name : tr('agentskin.agent_lc', 'agent') });
      // Shown for 2.2 s from when it appears; a later morph starts its own.
      win.clearTimeout(chipTimer);
      chipTimer = win.setTimeout(() => {
        morphChip.hidden = false;
        chipTimer = win.setTimeout(() => { morphChip.hidden = true; }, 2200);
      }, 360);
    }
    anim.onfinish = () => { if (done) done(); };
    morphAt = 0;
    morphPoint = null;
  }

  return {
    refocus, focusSoon, redirectKey, morph, morphDue,
    markMorph: (point) => { morphAt = Date.now(); morphPoint = point || null; },
  };
}

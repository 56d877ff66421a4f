// The toolbar's "More tools" menu: the button `btn-tb-overflow` shows or
// hides `tb-menu` (its aria-expanded follows). A click on an item closes the
// menu (a click on a select inside it does not); a press outside the menu and
// its button, or Escape, closes it. The attention dot `tb-attn` shows while
// anything inside the menu that asks for attention (an update dot, a radar
// pulse) is visible.
import { consumeEvent } from '../core/dom.js';

const ATTENTION = '.update-dot, .radar-pulse';

let wired = false;

export function installToolbarMenu(doc = document) {
  const btn = doc.getElementById('btn-tb-overflow');
  const menu = doc.getElementById('tb-menu');
  if (wired || !btn || !menu) return;
  wired = true;

  const isOpen = () => !menu.hidden;
  const setOpen = (open) => {
    menu.hidden = !open;
    menu.classList.toggle('open', open);
    btn.setAttribute('aria-expanded', open ? 'true' : 'false');
  };
  setOpen(false);

  btn.addEventListener('click', (e) => {
    e.stopPropagation();
    setOpen(!isOpen());
  });
  menu.addEventListener('click', (e) => {
    const target = e.target;
    if (!target || !target.closest) return;
    if (target.closest('select')) return;
    if (target.closest('.tb-item')) setOpen(false);
  });
  doc.addEventListener('pointerdown', (e) => {
    if (!isOpen()) return;
    if (menu.contains(e.target) || btn.contains(e.target)) return;
    setOpen(false);
  }, true);
  doc.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !isOpen()) return;
    consumeEvent(e);
    setOpen(false);
    btn.focus();
  }, true);

  const attn = doc.getElementById('tb-attn');
  if (attn) {
    // Visible as far as the menu goes: the menu itself may be closed.
    const visible = (node) => {
      for (let n = node; n && n !== menu; n = n.parentElement) {
        if (n.hidden) return false;
        const st = getComputedStyle(n);
        if (st.display === 'none' || st.visibility === 'hidden') return false;
      }
      return true;
    };
    const check = () => { attn.hidden = ![...menu.querySelectorAll(ATTENTION)].some(visible); };
    new MutationObserver(check).observe(menu, { attributes: true, subtree: true, childList: true, attributeFilter: ['hidden', 'class', 'style'] });
    check();
  }
}

// How the presenter finds things on the page: visible elements, labels,
// open panels, toolbar buttons, a panel's close control, any target; and
// what it must never press (consent and destructive controls, anything in
// the terminal).

export const normalise = (text) => String(text ?? '').toLowerCase().replace(/\s+/g, ' ').trim();
const dashed = (n) => n.replace(/ /g, '-');

export function isVisible(node, win) {
  if (!node || node.nodeType !== 1 || !node.isConnected) return false;
  const cs = win.getComputedStyle(node);
  if (cs.display === 'none' || cs.visibility === 'hidden' || Number(cs.opacity) < 0.05) return false;
  const r = node.getBoundingClientRect();
  if (r.width <= 2 || r.height <= 2) return false;
  return r.right > 0 && r.bottom > 0 && r.left < win.innerWidth && r.top < win.innerHeight;
}

export function labelOf(node) {
  if (!node || node.nodeType !== 1) return '';
  const raw = node.getAttribute('aria-label') || node.getAttribute('title') || node.getAttribute('data-title') || (node.textContent || '').trim();
  return String(raw).replace(/\s+/g, ' ').trim().slice(0, 80);
}

export function rectOf(node) {
  const r = node.getBoundingClientRect();
  return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
}

const PANEL_SELECTOR = '[id$="-panel"], [id$="-dock"], [id$="-overlay"], .panel, .dock';
const TOOLBAR_SCOPES = '.toolbar, #tb-menu, .tb-scroll, header, .tab-bar, nav';

export function openPanels(win) {
  const doc = win.document;
  const out = [];
  for (const node of doc.querySelectorAll(PANEL_SELECTOR)) {
    if (node.closest('.toolbar') || !isVisible(node, win)) continue;
    const r = node.getBoundingClientRect();
    if (r.width <= 120 || r.height <= 120) continue;
    if (out.some((p) => p.contains(node))) continue;
    out.push(node);
  }
  return out;
}

export function panelLabel(node) {
  const head = node.querySelector('h1, h2, h3, .title, [class*="title"]');
  return (head && labelOf(head)) || labelOf(node) || node.id;
}

export const panelDescriptor = (node) => ({ id: node.id || null, label: panelLabel(node), rect: rectOf(node) });

export function toolbarButtons(win) {
  const doc = win.document;
  const seen = new Set();
  const out = [];
  for (const scope of doc.querySelectorAll(TOOLBAR_SCOPES)) {
    for (const b of scope.querySelectorAll('button[id], [role="button"][id], .icon-btn[id]')) {
      if (seen.has(b)) continue;
      seen.add(b);
      out.push(b);
    }
  }
  return out;
}

export function findPanel(win, name) {
  const n = normalise(name);
  if (!n) return null;
  const panels = openPanels(win);
  const byId = panels.find((p) => normalise(p.id) === n || normalise(p.id) === `${dashed(n)}-panel`);
  if (byId) return byId;
  return panels.find((p) => normalise(panelLabel(p)).includes(n) || normalise(p.id).includes(dashed(n))) || null;
}

export function findButton(win, name) {
  const n = normalise(name);
  if (!n) return null;
  const all = [...win.document.querySelectorAll('button, [role="button"], a, .icon-btn')].filter((b) => b.id || labelOf(b));
  const exact = all.find((b) => b.id && (normalise(b.id) === n || normalise(b.id) === `btn-${dashed(n)}`));
  if (exact) return exact;
  const visible = all.filter((b) => isVisible(b, win));
  return visible.find((b) => normalise(labelOf(b)).startsWith(n)) || all.find((b) => normalise(labelOf(b)).includes(n)) || null;
}

const DESTRUCTIVE_RE = /\b(stop|kill|quit|delete|remove)\b/;
const CLOSE_GLYPHS = new Set(['×', '✕', '✖']);

export function findCloseControl(win, panel) {
  const controls = [...panel.querySelectorAll('button, [role="button"], .close, .panel-close')].filter((c) => isVisible(c, win));
  const byId = controls.find((c) => /(^|[-_])close$/i.test(c.id || ''));
  if (byId) return byId;
  const calm = controls.filter((c) => !DESTRUCTIVE_RE.test(normalise(`${c.getAttribute('aria-label') || ''} ${c.getAttribute('title') || ''} ${c.textContent || ''}`)));
  const byName = calm.find((c) => /^(close|hide)/.test(normalise(c.getAttribute('aria-label') || c.getAttribute('title') || '')));
  if (byName) return byName;
  return calm.find((c) => c.classList.contains('close') || c.classList.contains('panel-close') || CLOSE_GLYPHS.has((c.textContent || '').trim())) || null;
}

function bySelector(win, t) {
  try {
    const node = win.document.querySelector(t);
    return node && isVisible(node, win) ? node : null;
  } catch {
    return null;
  }
}

const TEXT_CANDIDATES = 'button, a, [role="button"], [title], input, label, li, span, div';

export function findTarget(win, target) {
  const t = String(target ?? '');
  if (!t.trim()) return null;
  const sel = bySelector(win, t);
  if (sel) return sel;
  const panel = findPanel(win, t);
  if (panel) return panel;
  const button = findButton(win, t);
  if (button && isVisible(button, win)) return button;
  const n = normalise(t);
  for (const node of win.document.querySelectorAll(TEXT_CANDIDATES)) {
    if (node.children.length < 4 && normalise(node.textContent).includes(n) && isVisible(node, win)) return node;
  }
  return null;
}

// ---- what the presenter never presses ----

const CONSENT_RE = /\b(approve|approved|allow|accept|grant|trust|confirm|install|reinstall|update|upgrade|delete|remove|uninstall|erase|wipe|send|submit|post|publish|pay|purchase|buy|run|execute|type)\b/;
const CONTROL_SELECTOR = 'button, a, [role="button"], [role="menuitem"], [role="link"], [role="option"], [role="switch"], [role="checkbox"], input, select, textarea, summary, label';

// The reason a click (or typing) on `node` is refused, or ''.
export function refusal(node) {
  if (!node || node.nodeType !== 1) return '';
  if (node.closest('#terminal-container, .xterm, .terminal, [data-presenter-deny], .run-card')) return 'it is part of a terminal or an approval';
  const control = node.closest(CONTROL_SELECTOR) || node;
  if (control.matches('input[type="submit"], button[type="submit"]')) return 'it submits a form';
  const words = normalise(`${labelOf(control)} ${control.id || ''} ${control.getAttribute('name') || ''}`.replace(/[-_]/g, ' '));
  const hit = CONSENT_RE.exec(words);
  return hit ? `it would ${hit[1]}` : '';
}

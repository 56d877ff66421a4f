// Safe markup helpers. Every text that comes from outside the page (terminal
// output, file names, titles, service replies, user input) reaches the DOM
// either through textContent (el(), setText()) or through escapeHtml() /
// escapeAttr() when a markup string is unavoidable.

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;', '`': '&#96;' };

// Escapes text for use between tags.
export function escapeHtml(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"'`]/g, (c) => HTML_ESCAPES[c]);
}

// Escapes text for use inside a quoted attribute value.
export function escapeAttr(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"'`\r\n\t]/g, (c) => HTML_ESCAPES[c] || `&#${c.charCodeAt(0)};`);
}

// Tagged template: interpolated values are escaped, literal parts kept.
// Use html.raw(str) to mark a trusted markup fragment.
const RAW = Symbol('raw-html');
export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i += 1) {
    const v = values[i];
    out += (v && v[RAW] !== undefined) ? v[RAW] : escapeHtml(v);
    out += strings[i + 1];
  }
  return out;
}
html.raw = (markup) => ({ [RAW]: String(markup) });

// URL schemes allowed in href/src attributes set through el().
const SAFE_URL = /^(?:https?:|mailto:|data:image\/(?:png|gif|jpeg|webp);|blob:|#|\/|\.\/|\.\.\/|[^:]*$)/i;
export function safeUrl(url) {
  const s = String(url ?? '').trim();
  return SAFE_URL.test(s) ? s : 'about:blank';
}

// el(tag, props, children): builds an element. Text is always set as text.
//   props: { class, className, id, text, title, dataset: {}, style: {} | '',
//            attrs: {}, on: { click: fn }, hidden, ...other DOM properties }
//   children: string | Node | array of those (strings become text nodes;
//             null/undefined/false are skipped).
export function el(tag, props = {}, children = []) {
  const doc = (typeof document !== 'undefined') ? document : null;
  const node = doc.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === undefined || value === null) continue;
    switch (key) {
      case 'class':
      case 'className':
        node.className = Array.isArray(value) ? value.filter(Boolean).join(' ') : String(value);
        break;
      case 'text':
        node.textContent = String(value);
        break;
      case 'dataset':
        for (const [k, v] of Object.entries(value)) if (v !== undefined && v !== null) node.dataset[k] = String(v);
        break;
      case 'style':
        if (typeof value === 'string') node.setAttribute('style', value);
        else Object.assign(node.style, value);
        break;
      case 'attrs':
        for (const [k, v] of Object.entries(value)) setAttr(node, k, v);
        break;
      case 'on':
        for (const [ev, fn] of Object.entries(value)) if (typeof fn === 'function') node.addEventListener(ev, fn);
        break;
      case 'html':
        throw new Error('el(): use children or text, not raw html');
      default:
        if (key === 'href' || key === 'src') node.setAttribute(key, safeUrl(value));
        else if (key.startsWith('aria-') || key.startsWith('data-') || key === 'role' || key === 'for') setAttr(node, key, value);
        else node[key] = value;
    }
  }
  append(node, children);
  return node;
}

function setAttr(node, name, value) {
  if (value === false || value === undefined || value === null) return;
  if (/^on/i.test(name)) throw new Error(`el(): event attribute ${name} not allowed; use props.on`);
  const v = value === true ? '' : String(value);
  node.setAttribute(name, (name === 'href' || name === 'src') ? safeUrl(v) : v);
}

// Appends children (strings as text nodes).
export function append(parent, children) {
  const list = Array.isArray(children) ? children.flat(Infinity) : [children];
  for (const c of list) {
    if (c === null || c === undefined || c === false) continue;
    parent.appendChild(typeof c === 'object' && c.nodeType ? c : parent.ownerDocument.createTextNode(String(c)));
  }
  return parent;
}

// Replaces an element's content with the given children.
export function replaceChildren(parent, children) {
  while (parent.firstChild) parent.removeChild(parent.firstChild);
  return append(parent, children);
}

export function setText(node, text) {
  if (node) node.textContent = text === null || text === undefined ? '' : String(text);
  return node;
}

// A key or mouse event that page UI has handled: no default action, and it
// goes no further (a key caught in the capture phase never reaches the
// terminal, so an Escape that closes a menu is not typed into the shell).
export function consumeEvent(e) {
  e.preventDefault();
  e.stopPropagation();
}

export const $ = (sel, root) => (root || document).querySelector(sel);
export const $$ = (sel, root) => Array.from((root || document).querySelectorAll(sel));
export const byId = (id) => document.getElementById(id);

// Adds a feature's style sheet to the page once (by id).
export function installStyleSheet(id, css) {
  if (document.getElementById(id)) return;
  const style = document.createElement('style');
  style.id = id;
  style.textContent = css;
  document.head.appendChild(style);
}

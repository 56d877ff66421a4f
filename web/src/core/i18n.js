// Translation layer: flat dictionaries in /locales/<code>.json, keys of the
// form namespace.name, texts with {placeholders}.
//
// Markup opts in with data-i18n (text), data-i18n-attr ("title:key; aria-label:key")
// and data-i18n-placeholder. Elements created later carry the same
// attributes and are translated on the next applyI18nToDom().

export const SUPPORTED_LOCALES = ['en', 'fr'];
export const LOCALE_KEY = 'zq-locale';
// Fired on the document after a locale was loaded and applied to the markup,
// for live texts that page code writes itself.
export const LOCALE_EVENT = 'quenk-locale-applied';

export function isSupported(code) {
  return SUPPORTED_LOCALES.includes(code);
}

// The start code: stored choice, else the browser language's first two
// letters, else English.
export function pickStartLocale(stored, browserLanguage) {
  if (isSupported(stored)) return stored;
  const lang = String(browserLanguage || '').slice(0, 2).toLowerCase();
  if (isSupported(lang)) return lang;
  return 'en';
}

// Replaces every {word} by the named value; null or absent values give ''.
export function interpolate(text, vars) {
  if (!vars || typeof vars !== 'object') return text;
  return text.replace(/\{(\w+)\}/g, (_, name) => {
    const v = vars[name];
    return v === null || v === undefined ? '' : String(v);
  });
}

// Texts name keys the Mac way (⌘K, ⌘⇧H, ⇧⌘F, ⇧Enter, ⌘-click). Elsewhere
// they read as the platform names them: Ctrl+K, Ctrl+Shift+H, Shift+Enter,
// Ctrl-click. A group of modifier signs becomes Ctrl (⌘ or ⌃), Alt (⌥) and
// Shift (⇧), joined to the key after it with "+", or to "-click" with "-".
const KEY_NAMES = { '⌫': 'Backspace', '↵': 'Enter', '⏎': 'Enter', '⎋': 'Esc', '⇥': 'Tab' };
export function platformKeys(text, mac) {
  if (mac || typeof text !== 'string' || !/[⌘⌃⌥⇧]/.test(text)) return text;
  return text.replace(/[⌘⌃⌥⇧]+(-|[^\s⌘⌃⌥⇧·,;:)(]?)/gu, (group, key) => {
    const mods = [];
    if (/[⌘⌃]/.test(group)) mods.push('Ctrl');
    if (group.includes('⌥')) mods.push('Alt');
    if (group.includes('⇧')) mods.push('Shift');
    const name = mods.join('+');
    if (key === '-') return `${name}-`;
    if (!key) return name;
    return `${name}+${KEY_NAMES[key] || key.toUpperCase()}`;
  });
}

export function isMacPlatform(platform) {
  const p = platform !== undefined ? platform : (typeof navigator !== 'undefined' ? navigator.platform : '');
  return /Mac|iPhone|iPad|iPod/.test(String(p || ''));
}

// The page locale's text for key when it has one, else the English text
// given here with its {placeholders} filled. Safe before the locale is
// loaded and outside the page.
export function translateOr(key, english, vars) {
  try {
    const tf = typeof window !== 'undefined' ? window.t : null;
    if (typeof tf === 'function') {
      const s = tf(key, vars);
      if (typeof s === 'string' && s !== key) return s;
    }
  } catch { /* fall back to English */ }
  return platformKeys(interpolate(english, vars), isMacPlatform());
}

export function createI18n(env = {}) {
  const fetchFn = env.fetch || ((...a) => fetch(...a));
  const storage = env.storage || null;
  const doc = env.document || null;
  const base = env.base || '/locales/';
  let dict = {};
  let current = 'en';
  let generation = 0;
  // Text each data-i18n element showed when the translation layer first saw
  // it, and the text it last put there. An element whose text is neither has
  // been written by live page code (a connection status, a counter) and is
  // left alone.
  const markupText = new WeakMap();
  const applied = new WeakMap();

  const mac = env.mac !== undefined ? Boolean(env.mac) : isMacPlatform();

  function t(key, vars) {
    const text = Object.prototype.hasOwnProperty.call(dict, key) && typeof dict[key] === 'string' ? dict[key] : key;
    return platformKeys(interpolate(text, vars), mac);
  }

  function remember(root) {
    if (!root || !root.querySelectorAll) return;
    for (const node of root.querySelectorAll('[data-i18n]')) {
      if (!markupText.has(node)) markupText.set(node, node.textContent);
    }
  }

  function applyI18nToDom(root) {
    const scope = root || doc;
    if (!scope || !scope.querySelectorAll) return;
    for (const node of scope.querySelectorAll('[data-i18n]')) {
      const key = node.getAttribute('data-i18n');
      if (!key) continue;
      const now = node.textContent;
      const seen = markupText.has(node);
      const last = applied.get(node);
      if (seen && now !== markupText.get(node) && now !== last) continue; // live text
      if (!seen) markupText.set(node, now);
      const text = t(key);
      if (now !== text) node.textContent = text;
      applied.set(node, text);
    }
    for (const node of scope.querySelectorAll('[data-i18n-attr]')) {
      const spec = node.getAttribute('data-i18n-attr') || '';
      for (const part of spec.split(';')) {
        const i = part.indexOf(':');
        if (i < 0) continue;
        const attr = part.slice(0, i).trim();
        const key = part.slice(i + 1).trim();
        if (!attr || !key || /^on/i.test(attr)) continue;
        node.setAttribute(attr, t(key));
      }
    }
    for (const node of scope.querySelectorAll('[data-i18n-placeholder]')) {
      const key = node.getAttribute('data-i18n-placeholder');
      if (key) node.setAttribute('placeholder', t(key));
    }
  }

  // Loads a locale; only the latest request applies its dictionary, so a
  // slow earlier fetch never replaces a later choice.
  async function load(code) {
    const target = isSupported(code) ? code : 'en';
    const mine = ++generation;
    let next = null;
    try {
      const res = await fetchFn(`${base}${target}.json`, { cache: 'no-cache' });
      if (res && res.ok) {
        const data = await res.json();
        if (data && typeof data === 'object' && !Array.isArray(data)) next = data;
      }
    } catch { next = null; }
    if (mine !== generation) return current;
    if (next) dict = next;
    current = target;
    if (doc && doc.documentElement) doc.documentElement.setAttribute('lang', target);
    applyI18nToDom();
    if (doc && typeof doc.dispatchEvent === 'function' && typeof CustomEvent === 'function') {
      doc.dispatchEvent(new CustomEvent(LOCALE_EVENT, { detail: { code: target } }));
    }
    return current;
  }

  function setLocale(code) {
    if (!isSupported(code)) return Promise.resolve(current);
    try { if (storage) storage.setItem(LOCALE_KEY, code); } catch { /* storage may be unavailable */ }
    return load(code);
  }

  function startCode() {
    let stored = null;
    try { stored = storage ? storage.getItem(LOCALE_KEY) : null; } catch { stored = null; }
    return pickStartLocale(stored, env.language);
  }

  function loadStart() {
    remember(doc);
    return load(startCode());
  }

  return {
    t,
    setLocale,
    getLocale: () => current,
    applyI18nToDom,
    load,
    loadStart,
    startCode,
    dictionary: () => dict,
  };
}

let pageI18n = null;

function page() {
  if (!pageI18n) {
    let storage = null;
    try { storage = window.localStorage; } catch { storage = null; }
    pageI18n = createI18n({
      document,
      storage,
      language: navigator.language,
      fetch: (...a) => window.fetch(...a),
    });
  }
  return pageI18n;
}

export const t = (key, vars) => page().t(key, vars);
export const setLocale = (code) => page().setLocale(code);
export const getLocale = () => page().getLocale();
export const applyI18nToDom = (root) => page().applyI18nToDom(root);
export const loadStartLocale = () => page().loadStart();

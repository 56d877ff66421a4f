// The page's light and dark look: the root element's data-theme, kept in
// browser storage ("zq-theme"), following the system's preference until the
// user switches by hand ("zq-theme-manual" = "1").
import { THEME_KEY, THEME_MANUAL_KEY } from './record.js';

export const PAGE_THEMES = ['dark', 'light'];

// The theme at load: the stored one, else the system's preference.
export function pickStartTheme(stored, prefersLight) {
  if (PAGE_THEMES.includes(stored)) return stored;
  return prefersLight ? 'light' : 'dark';
}

export function readStoredTheme(storage) {
  try { return storage ? storage.getItem(THEME_KEY) : null; } catch { return null; }
}

export function isManualTheme(storage) {
  try { return Boolean(storage) && storage.getItem(THEME_MANUAL_KEY) === '1'; } catch { return false; }
}

// Whether a change of the system's preference should switch the page.
export function followsSystem(storage) {
  return !isManualTheme(storage);
}

export function currentPageTheme(doc = document) {
  const t = doc.documentElement.getAttribute('data-theme');
  return t === 'light' ? 'light' : 'dark';
}

// Sets data-theme, stores the choice and dresses the toolbar's theme
// button (moon while dark, sun while light).
export function setPageTheme(theme, { doc = document, storage, label = (dark) => (dark ? 'Switch to light mode' : 'Switch to dark mode') } = {}) {
  const t = theme === 'light' ? 'light' : 'dark';
  doc.documentElement.setAttribute('data-theme', t);
  try { if (storage) storage.setItem(THEME_KEY, t); } catch { /* storage refused: the look still changes */ }
  const btn = doc.getElementById('btn-theme');
  if (btn) {
    const title = label(t === 'dark');
    btn.title = title;
    btn.setAttribute('aria-label', title);
    const icon = btn.querySelector('i');
    if (icon) icon.className = t === 'dark' ? 'icon-moon' : 'icon-sun';
  }
  return t;
}

// Shared bits of the tab UI: translated texts with their English wording as
// the fallback, and the style sheet.
import css from '../../styles/tabs.css';

export function tr(key, fallback, vars) {
  const t = typeof window !== 'undefined' ? window.t : null;
  let text = fallback;
  if (typeof t === 'function') {
    try {
      const v = t(key, vars);
      if (typeof v === 'string' && v !== key) return v;
    } catch { /* keep the fallback */ }
  }
  if (vars) text = text.replace(/\{(\w+)\}/g, (_, k) => (vars[k] === undefined || vars[k] === null ? '' : String(vars[k])));
  return text;
}

export function installTabsStyle() {
  if (document.getElementById('quenk-tabs-css')) return;
  const style = document.createElement('style');
  style.id = 'quenk-tabs-css';
  style.textContent = css;
  document.head.appendChild(style);
}

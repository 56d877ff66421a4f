// Shared bits of the tab UI: translated texts with their English wording as
// the fallback, and the style sheet.
import css from '../../styles/tabs.css';

export { translateOr as tr } from '../core/i18n.js';

export function installTabsStyle() {
  if (document.getElementById('quenk-tabs-css')) return;
  const style = document.createElement('style');
  style.id = 'quenk-tabs-css';
  style.textContent = css;
  document.head.appendChild(style);
}

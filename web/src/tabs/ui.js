// Shared bits of the tab UI: translated texts with their English wording as
// the fallback, and the style sheet.
import css from '../../styles/tabs.css';
import { installStyleSheet } from '../core/dom.js';

export { translateOr as tr } from '../core/i18n.js';

export function installTabsStyle() {
  installStyleSheet('quenk-tabs-css', css);
}

// Step "locale": fetches the start locale (stored choice, else the browser
// language, else English) and translates the markup when it arrives. Not
// awaited: the boot goes on while the file loads.
import { loadStartLocale } from '../core/i18n.js';

export function loadLocale() {
  loadStartLocale();
}

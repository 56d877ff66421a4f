// Publishes the small shared helpers other modules and inline scripts reach
// through window (toast, translation). Runs first.
import { showToast } from '../core/toast.js';
import { t, setLocale, getLocale, applyI18nToDom } from '../core/i18n.js';

export function installGlobals() {
  Object.assign(window, { showToast, t, setLocale, getLocale, applyI18nToDom });
}

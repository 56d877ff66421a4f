// Publishes the small shared helpers inline scripts and plug-ins reach
// through window (toast, translation). Runs first.
import { showToast } from '../core/toast.js';
import { t, setLocale, getLocale, applyI18nToDom } from '../core/i18n.js';
import { publishGlobals } from '../core/globals.js';

export function installGlobals() {
  publishGlobals({ showToast, t, setLocale, getLocale, applyI18nToDom });
}

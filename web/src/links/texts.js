// The link feature's texts: a translation when the locale has one, else
// the English text given here.
import { interpolate } from '../core/i18n.js';

export function tr(key, english, vars) {
  try {
    const t = typeof window !== 'undefined' ? window.t : null;
    if (typeof t === 'function') {
      const s = t(key, vars);
      if (typeof s === 'string' && s !== key) return s;
    }
  } catch { /* fall back to English */ }
  return interpolate(english, vars);
}

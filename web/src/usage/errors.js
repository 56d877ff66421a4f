// What a failed usage reading means for the user: a class, a short chip
// label and a hint. The class follows the failure's code, which the native
// usage commands and the sidecar's usage snapshot give alike; the text is
// only shown.
import { translateOr as say } from '../core/i18n.js';
import { USAGE_ERROR_CODES as CODES } from '../transport/protocol.js';

const CLASSES = {
  [CODES.AUTH_MISSING]: 'install', // no stored sign-in
  [CODES.AUTH_EXPIRED]: 'auth', // the service refused it, or it runs out now
  [CODES.RATE_LIMITED]: 'rate_limit',
  [CODES.TIMEOUT]: 'offline',
  [CODES.NETWORK]: 'offline',
};

// The class of a failure code ('error' for any other, or none).
export function classifyError(code) {
  return (typeof code === 'string' && Object.hasOwn(CLASSES, code)) ? CLASSES[code] : 'error';
}

const LABELS = {
  install: ['usage.error_label_install', 'sign in?'], auth: ['usage.error_label_auth', 'auth?'], rate_limit: ['usage.error_label_rate_limit', 'limited'],
  offline: ['usage.error_label_offline', 'offline'], error: ['usage.error_label_error', 'err'],
};

export function errorLabel(cls) {
  const [key, english] = LABELS[cls] || LABELS.error;
  return say(key, english);
}

// p: { label, loginCommand }; error: the error text; rateLimitUntil and now
// in milliseconds.
export function errorHint(cls, { label, loginCommand, error, rateLimitUntil = 0, now = Date.now() }) {
  const login = loginCommand || label;
  switch (cls) {
    case 'install':
      return say('usage.hint_install', '{vendor} not installed or not signed in. Run `{command}` once to authenticate.', { vendor: label, command: login });
    case 'auth':
      return say('usage.hint_auth', 'Authentication expired. Re-run `{command}` to refresh.', { command: login });
    case 'rate_limit': {
      const n = rateLimitUntil ? Math.max(0, Math.ceil((rateLimitUntil - now) / 1000)) : 60;
      return say('usage.hint_rate_limit', '{vendor} usage endpoint rate-limited you. Backing off — retrying in {n}s.', { vendor: label, n });
    }
    case 'offline':
      return say('usage.hint_offline', 'No internet connection. Will retry automatically.');
    default:
      return String(error ?? '').slice(0, 200);
  }
}

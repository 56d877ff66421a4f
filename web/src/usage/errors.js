// What a failed usage reading means for the user: a class, a short chip
// label and a hint. The texts come from the native usage commands and the
// sidecar's usage routes.
import { translateOr as say } from '../core/i18n.js';

const CLASSES = [
  ['install', /credentials not found|not signed in|auth\.json missing/],
  // A 403 whose text says "rate" after a colon on the same line is a limit.
  ['auth', /upstream 401|upstream 403(?!\s*:[^\n]*rate)/],
  ['rate_limit', /upstream 429|too many requests|rate[_-]?limit/],
  ['offline', /timed out|request failed|dns|network|ehostunreach|econnrefused/],
];

export function classifyError(error) {
  const t = String(error ?? '').toLowerCase();
  for (const [cls, re] of CLASSES) if (re.test(t)) return cls;
  return 'error';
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

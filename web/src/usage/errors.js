// What a failed usage reading means for the user: a class, a short chip
// label and a hint. The texts come from the native usage commands and the
// sidecar's usage routes.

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

const LABELS = { install: 'sign in?', auth: 'auth?', rate_limit: 'limited', offline: 'offline', error: 'err' };

export function errorLabel(cls) {
  return LABELS[cls] || LABELS.error;
}

// p: { label, loginCommand }; error: the error text; rateLimitUntil and now
// in milliseconds.
export function errorHint(cls, { label, loginCommand, error, rateLimitUntil = 0, now = Date.now() }) {
  const login = loginCommand || label;
  switch (cls) {
    case 'install':
      return `${label} not installed or not signed in. Run \`${login}\` once to authenticate.`;
    case 'auth':
      return `Authentication expired. Re-run \`${login}\` to refresh.`;
    case 'rate_limit': {
      const n = rateLimitUntil ? Math.max(0, Math.ceil((rateLimitUntil - now) / 1000)) : 60;
      return `${label} usage endpoint rate-limited you. Backing off — retrying in ${n}s.`;
    }
    case 'offline':
      return 'No internet connection. Will retry automatically.';
    default:
      return String(error ?? '').slice(0, 200);
  }
}

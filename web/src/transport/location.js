// Where the page was loaded from.

// Local: served over http or https from exactly "localhost" or "127.0.0.1".
export function isLocalLocation(loc) {
  if (!loc) return false;
  const proto = String(loc.protocol || '');
  const host = String(loc.hostname || '');
  return (proto === 'http:' || proto === 'https:') && (host === 'localhost' || host === '127.0.0.1');
}

// The page's own port as a number (the scheme's default when none is shown).
export function locationPort(loc) {
  const p = Number.parseInt(String(loc && loc.port || ''), 10);
  if (Number.isInteger(p) && p > 0) return p;
  return loc && loc.protocol === 'https:' ? 443 : 80;
}

// The session socket's URL: the page's own host and port, no path.
export function socketUrl(loc) {
  return `${loc.protocol === 'https:' ? 'wss:' : 'ws:'}//${loc.host}`;
}

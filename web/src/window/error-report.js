// The page reports its own errors to the sidecar's log (POST /api/dev-log),
// plus one line when it starts. Reports that cannot be sent are dropped.

export function errorEventText(ev) {
  const err = ev && ev.error;
  let message;
  if (err && err.message) message = err.message;
  else if (err) message = String(err);
  else if (ev && ev.message) message = ev.message;
  else message = String(ev);
  const file = (ev && ev.filename) || '?';
  const line = (ev && ev.lineno) || 0;
  return `[window.error] ${message} @ ${file}:${line}`;
}

export function rejectionText(ev) {
  const reason = ev ? ev.reason : undefined;
  const text = reason && reason.message ? reason.message : String(reason);
  return `[unhandledrejection] ${text}`;
}

export function postDevLog(record, fetchImpl = globalThis.fetch) {
  try {
    const r = fetchImpl('/api/dev-log', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(record),
    });
    if (r && typeof r.catch === 'function') r.catch(() => {});
  } catch { /* dropped */ }
}

// Installs the reporter on `win`; `post(record)` sends one record.
export function installPageErrorReporter(win = globalThis, post = (record) => postDevLog(record)) {
  win.addEventListener('error', (ev) => post({ level: 'error', msg: errorEventText(ev) }));
  win.addEventListener('unhandledrejection', (ev) => post({ level: 'error', msg: rejectionText(ev) }));
  const href = win.location ? win.location.href : '';
  post({ level: 'info', msg: `[client.js] top-level reached, location=${href}` });
}

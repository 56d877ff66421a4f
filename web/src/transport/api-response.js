// JSON requests to the sidecar that keep the HTTP status, for the callers
// that tell a 409 from other failures. `body` undefined makes a GET.
import { sidecarFetch } from './index.js';

export async function apiFetchResponse(path, body) {
  const res = await sidecarFetch(path, {
    method: body === undefined ? 'GET' : 'POST',
    credentials: 'same-origin',
    headers: body === undefined ? { Accept: 'application/json' } : { 'Content-Type': 'application/json', Accept: 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res) return { status: 0, body: null };
  let parsed = null;
  try { parsed = await res.json(); } catch { parsed = null; }
  return { status: res.status, body: parsed };
}

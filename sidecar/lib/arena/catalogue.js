'use strict';
// The model catalogue and each model's benchmarks, endpoint statistics and
// activity, read from the addresses of endpoints.js and kept for a while
// (cacheMs) so the picker's detail pane does not ask again on every hover.
// A failed read is not kept: the next request asks again.
//
//   const cat = createCatalogue(endpoints, { fetch, clock })
//   await cat.models({ fresh })   -> { ok, data } | { ok: false, error }
//   await cat.detail(kind, slug)  kind: benchmarks | endpoints | activity

const SLUG_RE = /^[A-Za-z0-9][A-Za-z0-9._:~+-]*(?:\/[A-Za-z0-9._:~+-]+)*$/;
const MAX_SLUG = 200;

const KIND_URL = { benchmarks: 'benchmarksUrl', endpoints: 'endpointsUrl', activity: 'activityUrl' };

class CatalogueError extends Error {
  constructor(message, code = 'bad-request') { super(message); this.code = code; }
}

// A model slug as the services know it ("author/name", maybe with ":free"),
// without a leading "openrouter/"; throws on anything else.
function cleanSlug(slug) {
  const s = String(slug ?? '').trim().replace(/^openrouter\//, '');
  if (!s || s.length > MAX_SLUG || !SLUG_RE.test(s) || s.split('/').some((p) => p === '.' || p === '..')) {
    throw new CatalogueError('bad model slug');
  }
  return s;
}

// The address template with {slug}/{permaslug} filled in, each path segment
// escaped on its own (the slash between author and name stays).
function fillUrl(template, slug) {
  const escaped = slug.split('/').map(encodeURIComponent).join('/');
  const inQuery = (i) => template.lastIndexOf('?', i) !== -1;
  return template.replace(/\{(slug|permaslug)\}/g, (m, _k, i) => (inQuery(i) ? encodeURIComponent(slug) : escaped));
}

async function readJson(fetchFn, url, { timeoutMs, maxBytes }) {
  const res = await fetchFn(url, { signal: AbortSignal.timeout(timeoutMs), headers: { accept: 'application/json' } });
  if (!res.ok) throw new CatalogueError(`the catalogue answered ${res.status}`, 'upstream');
  const declared = Number(res.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > maxBytes) throw new CatalogueError('the catalogue answer is too large', 'upstream');
  const buf = Buffer.from(await res.arrayBuffer());
  if (buf.length > maxBytes) throw new CatalogueError('the catalogue answer is too large', 'upstream');
  try {
    return JSON.parse(buf.toString('utf8'));
  } catch {
    throw new CatalogueError('the catalogue answer is not JSON', 'upstream');
  }
}

function createCatalogue(endpoints, { fetch: fetchFn = globalThis.fetch, clock = Date.now } = {}) {
  const cache = new Map(); // url -> { at, value }
  const inflight = new Map(); // url -> promise

  async function cached(url, pick, { fresh = false } = {}) {
    const hit = cache.get(url);
    // A kept answer says so, and when it was fetched (the radar shows it).
    if (hit && !fresh && clock() - hit.at < endpoints.cacheMs) return hit.value.ok ? { ...hit.value, source: 'cache' } : hit.value;
    if (inflight.has(url)) return inflight.get(url);
    const p = (async () => {
      try {
        const json = await readJson(fetchFn, url, endpoints);
        const value = { ok: true, data: pick(json), source: 'live', fetchedAt: clock() };
        cache.set(url, { at: clock(), value });
        return value;
      } catch (err) {
        const msg = err && err.name === 'TimeoutError' ? 'the catalogue did not answer in time'
          : (err instanceof CatalogueError ? err.message : 'the catalogue is unreachable');
        return { ok: false, error: msg };
      } finally {
        inflight.delete(url);
      }
    })();
    inflight.set(url, p);
    return p;
  }

  const dataOf = (json) => (json && typeof json === 'object' && 'data' in json ? json.data : json);

  return {
    // fresh: ask again even when a kept answer is recent.
    models: ({ fresh = false } = {}) => cached(endpoints.catalogueUrl, (json) => {
      const list = dataOf(json);
      return Array.isArray(list) ? list.filter((m) => m && typeof m.id === 'string') : [];
    }, { fresh }),
    detail(kind, slug) {
      const key = KIND_URL[kind];
      if (!key) throw new CatalogueError('unknown detail');
      return cached(fillUrl(endpoints[key], cleanSlug(slug)), dataOf);
    },
  };
}

module.exports = { createCatalogue, cleanSlug, fillUrl, CatalogueError };

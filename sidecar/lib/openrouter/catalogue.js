'use strict';
// The public model catalogue, cached: the list of models (kept in a file
// for an hour, and served from it when the catalogue cannot be reached),
// whether any provider of a model offers tool calling (kept in memory), and
// which models are new since the last look (for the "new-models" notice).
// One request at a time per kind; nothing of the answers is logged.

const fs = require('node:fs');
const { httpsGet, statusText } = require('../https-request');
const { replaceFileAtomic } = require('../atomic-file');

const TTL_MS = 60 * 60 * 1000;
const MAX_BODY = 32 * 1024 * 1024;
const SEEN_KEEP = 5000;
// A model id as the catalogue writes it ("author/name:variant", "~alias").
const MODEL_ID = /^~?[A-Za-z0-9][A-Za-z0-9._:/-]{0,199}$/;
const isModelId = (id) => typeof id === 'string' && MODEL_ID.test(id) && !id.includes('..') && !id.includes('//');

const num = (v) => {
  const n = typeof v === 'string' ? Number(v) : v;
  return Number.isFinite(n) ? n : null;
};
const text = (v, max = 300) => (typeof v === 'string' ? v.slice(0, max) : null);

// The fields the page reads, from one catalogue record; null when unusable.
function modelOf(m) {
  if (!m || typeof m !== 'object' || !isModelId(m.id)) return null;
  const p = m.pricing && typeof m.pricing === 'object' ? m.pricing : null;
  const tp = m.top_provider && typeof m.top_provider === 'object' ? m.top_provider : null;
  return {
    id: m.id,
    name: text(m.name) || m.id,
    created: num(m.created),
    context_length: num(m.context_length),
    top_provider: { context_length: tp ? num(tp.context_length) : null },
    pricing: p ? { prompt: num(p.prompt), completion: num(p.completion) } : null,
  };
}

async function getJson(url, endpoints) {
  const r = await httpsGet(url, { Accept: 'application/json', 'User-Agent': 'quenkdesk' }, endpoints);
  if (r.kind !== 'complete') return { ok: false, error: r.error || 'no answer' };
  if (r.status !== 200) return { ok: false, error: `catalogue answered ${statusText(r.status)}` };
  if (r.body.length > MAX_BODY) return { ok: false, error: 'catalogue answer too large' };
  try { return { ok: true, json: JSON.parse(r.body) }; } catch { return { ok: false, error: 'catalogue answer is not JSON' }; }
}

// opts: endpoints, cacheFile, seenFile, now(), onNew(models, totalNew).
function createCatalogue({ endpoints, cacheFile, seenFile, now = Date.now, onNew = () => {} }) {
  let cache = null; // { fetchedAt, data }
  let loaded = false;
  let pending = null;
  const tools = new Map(); // id -> { at, supportsTools }
  const toolsPending = new Map();

  async function readCache() {
    if (loaded) return;
    loaded = true;
    try {
      const c = JSON.parse(await fs.promises.readFile(cacheFile, 'utf8'));
      if (c && Number.isFinite(c.fetchedAt) && Array.isArray(c.data)) cache = { fetchedAt: c.fetchedAt, data: c.data.map(modelOf).filter(Boolean) };
    } catch { /* no cache yet */ }
  }

  async function noteNew(data) {
    let seen = null;
    try { seen = JSON.parse(await fs.promises.readFile(seenFile, 'utf8')); } catch { seen = null; }
    const known = new Set(Array.isArray(seen) ? seen : []);
    const fresh = Array.isArray(seen) ? data.filter((m) => !known.has(m.id)) : [];
    const keep = [...new Set([...data.map((m) => m.id), ...known])].slice(0, SEEN_KEEP);
    await replaceFileAtomic(seenFile, JSON.stringify(keep));
    // The first look only records what exists.
    if (fresh.length) onNew(fresh.sort((a, b) => (b.created || 0) - (a.created || 0)).slice(0, 50), fresh.length);
  }

  async function fetchLive() {
    const r = await getJson(endpoints.modelsUrl, endpoints);
    if (!r.ok) return r;
    const list = r.json && Array.isArray(r.json.data) ? r.json.data : null;
    if (!list) return { ok: false, error: 'catalogue answer has no models' };
    const data = list.map(modelOf).filter(Boolean);
    cache = { fetchedAt: now(), data };
    await replaceFileAtomic(cacheFile, JSON.stringify(cache)).catch(() => {});
    await noteNew(data).catch(() => {});
    return { ok: true };
  }

  // { ok, data, source: 'cache' | 'live', fetchedAt } | { ok: false, error }.
  async function models({ fresh = false } = {}) {
    await readCache();
    if (!fresh && cache && now() - cache.fetchedAt < TTL_MS) return { ok: true, data: cache.data, source: 'cache', fetchedAt: cache.fetchedAt };
    if (!pending) pending = fetchLive().finally(() => { pending = null; });
    const r = await pending;
    if (r.ok) return { ok: true, data: cache.data, source: 'live', fetchedAt: cache.fetchedAt };
    if (cache) return { ok: true, data: cache.data, source: 'cache', fetchedAt: cache.fetchedAt, stale: true };
    return { ok: false, error: r.error };
  }

  // { ok, supportsTools } | { ok: false, error }.
  async function toolSupport(id) {
    if (!isModelId(id) || id.startsWith('~')) return { ok: false, error: 'not a model id' };
    const known = tools.get(id);
    if (known && now() - known.at < TTL_MS) return { ok: true, supportsTools: known.supportsTools };
    if (!toolsPending.has(id)) {
      // A checked id holds only characters a path takes as they are.
      const url = endpoints.modelEndpointsUrl.replace('{id}', id);
      toolsPending.set(id, getJson(url, endpoints).finally(() => toolsPending.delete(id)));
    }
    const r = await toolsPending.get(id);
    if (!r.ok) return { ok: false, error: r.error };
    const list = r.json && r.json.data && Array.isArray(r.json.data.endpoints) ? r.json.data.endpoints : null;
    if (!list) return { ok: false, error: 'catalogue answer has no providers' };
    const supportsTools = list.some((e) => e && Array.isArray(e.supported_parameters) && e.supported_parameters.includes('tools'));
    tools.set(id, { at: now(), supportsTools });
    return { ok: true, supportsTools };
  }

  return { models, toolSupport };
}

module.exports = { createCatalogue, modelOf, isModelId, TTL_MS };

'use strict';
// The Forge catalogue: the MCP Registry's server list, fetched page by page
// from the address table (lib/forge/endpoints.js), and the skills and
// Gemini extensions of the code-hosting sources (lib/forge/bundles.js),
// kept in memory and on disk for a while, and filtered for the page. Each
// server becomes an item with one launch of ours (lib/forge/catalog-item.js),
// each skill or extension an item with its pinned commit and file list;
// installs look items up here by id, never from what the page sends back.
//
//   const cat = createCatalog(endpoints, { file, fetch, clock })
//   await cat.list({ q, kind, refresh }) -> { ok, items, shown, total, cached } | { ok: false, error }
//   await cat.find(id) -> { item, launch } | { item, bundle } | null
//   cat.codeHost: where a bundle's files are downloaded from

const fs = require('node:fs');
const { itemFromEntry, KINDS } = require('./catalog-item');
const { createCodeHost, gatherBundles, checkBundle, bundleLaunch } = require('./bundles');
const { AGENTS, bundleFolder } = require('./agents');
const { replaceFileAtomic } = require('../atomic-file');

const MAX_SHOWN = 200;

async function readJson(fetchFn, url, { timeoutMs, maxBytes }) {
  const res = await fetchFn(url, { signal: AbortSignal.timeout(timeoutMs), headers: { accept: 'application/json' } });
  if (!res.ok) throw new Error(`catalog answered ${res.status}`);
  const buf = Buffer.from(await res.arrayBuffer());
  if (buf.length > maxBytes) throw new Error('catalog answer too large');
  return JSON.parse(buf.toString('utf8'));
}

function pageUrl(base, cursor) {
  const u = new URL(base);
  if (cursor) u.searchParams.set('cursor', cursor);
  return u.href;
}

// Every page of the list (up to maxPages) -> entries, latest version of
// each server only.
async function fetchEntries(fetchFn, endpoints) {
  const entries = [];
  let cursor = null;
  for (let page = 0; page < endpoints.maxPages; page += 1) {
    const json = await readJson(fetchFn, pageUrl(endpoints.catalogUrl, cursor), endpoints);
    const list = Array.isArray(json && json.servers) ? json.servers : [];
    entries.push(...list);
    cursor = json && json.metadata && typeof json.metadata.nextCursor === 'string' ? json.metadata.nextCursor : null;
    if (!cursor || !list.length) break;
  }
  return entries;
}

function isLatest(entry) {
  const meta = entry && entry._meta && entry._meta['io.modelcontextprotocol.registry/official'];
  return !meta || meta.isLatest !== false;
}

// The agents an item can go to: every agent for a server (Codex takes no
// SSE), the agents with a folder of that kind for a skill or extension.
function agentsFor(kind, launcher) {
  if (kind === 'mcp') return AGENTS.filter((a) => !(launcher === 'sse' && a.id === 'codex')).map((a) => a.id);
  return AGENTS.filter((a) => bundleFolder(a, kind)).map((a) => a.id);
}

function itemFromBundle(b) {
  return {
    id: b.id,
    name: b.name,
    description: b.description,
    kind: b.kind,
    avatar: b.avatar,
    slug: `${b.owner}/${b.repoName}${b.folder ? `/${b.folder}` : ''}`,
    owner: b.owner,
    repo: b.repoUrl,
    stars: b.stars,
    verified: false,
    version: b.version || b.commit.slice(0, 12),
    launch: bundleLaunch(b),
    agents: agentsFor(b.kind),
  };
}

function buildIndex(entries, bundles = []) {
  const byId = new Map();
  for (const e of entries) {
    if (!isLatest(e)) continue;
    const made = itemFromEntry(e);
    if (made && !byId.has(made.item.id)) byId.set(made.item.id, { ...made, item: { ...made.item, agents: agentsFor('mcp', made.launch.launcher) } });
  }
  for (const raw of bundles) {
    const b = checkBundle(raw);
    if (b && !byId.has(b.id)) byId.set(b.id, { item: itemFromBundle(b), bundle: b });
  }
  return byId;
}

function matches(item, q, kind) {
  if (kind && item.kind !== kind) return false;
  if (!q) return true;
  const hay = `${item.name} ${item.slug} ${item.description} ${item.owner}`.toLowerCase();
  return q.toLowerCase().split(/\s+/).filter(Boolean).every((w) => hay.includes(w));
}

function createCatalog(endpoints, { file = null, fetch: fetchFn = globalThis.fetch, clock = Date.now } = {}) {
  let kept = null; // { byId, fetchedAt, entries, bundles }
  let loading = null;
  const codeHost = createCodeHost(endpoints, fetchFn);

  function fromDisk() {
    if (!file) return null;
    try {
      const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
      if (!saved || !Array.isArray(saved.entries)) return null;
      const bundles = Array.isArray(saved.bundles) ? saved.bundles : [];
      return { entries: saved.entries, bundles, fetchedAt: Number(saved.fetchedAt) || 0, byId: buildIndex(saved.entries, bundles) };
    } catch { return null; }
  }

  async function fetchFresh() {
    const [entries, gathered] = await Promise.all([fetchEntries(fetchFn, endpoints), gatherBundles(codeHost, endpoints)]);
    const { bundles } = gathered;
    for (const f of gathered.failed) console.error(`forge catalog: ${f}`);
    const fresh = { entries, bundles, fetchedAt: clock(), byId: buildIndex(entries, bundles) };
    if (file) await replaceFileAtomic(file, JSON.stringify({ fetchedAt: fresh.fetchedAt, entries, bundles })).catch((err) => console.error(`forge catalog cache: ${err.message}`));
    return fresh;
  }

  // -> { data, cached } ; throws when there is nothing to show.
  async function current(refresh) {
    if (!kept) kept = fromDisk();
    const young = kept && clock() - kept.fetchedAt < endpoints.catalogCacheMs;
    if (kept && young && !refresh) return { data: kept, cached: true };
    if (!loading) loading = fetchFresh().finally(() => { loading = null; });
    try {
      kept = await loading;
      return { data: kept, cached: false };
    } catch (err) {
      if (kept) return { data: kept, cached: true };
      throw err;
    }
  }

  return {
    codeHost,
    async list({ q = '', kind = '', refresh = false } = {}) {
      if (kind && !KINDS.includes(kind)) return { ok: false, error: 'unknown kind' };
      let got;
      try { got = await current(refresh); } catch (err) {
        return { ok: false, error: `catalog unavailable: ${err && err.message ? err.message : err}` };
      }
      const all = [...got.data.byId.values()].map((m) => m.item);
      const hits = all.filter((i) => matches(i, String(q).trim(), kind));
      return { ok: true, items: hits.slice(0, MAX_SHOWN), shown: Math.min(hits.length, MAX_SHOWN), total: all.length, cached: got.cached };
    },
    async find(id) {
      if (typeof id !== 'string' || !id) return null;
      let got;
      try { got = await current(false); } catch { return null; }
      return got.data.byId.get(id) || null;
    },
  };
}

module.exports = { createCatalog };

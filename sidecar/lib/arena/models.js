'use strict';
// The model lists per vendor for the arena's picker (GET /api/models): the
// vendor registry's lists (config/vendors.json), the models an installed
// CLI lists itself (Ollama's local models), each entry completed with what
// the model catalogue says of it (name, prices, context, capabilities) when
// the catalogue can be read. Without the catalogue the lists still come,
// with `catalogue: { ok: false, error }`.

const { VENDORS, registry } = require('../vendors');

// The vendors the arena offers, in its order (the registry's "arena" order).
const ARENA_VENDOR_KEYS = registry.orders.arena;
// Image and speech models are no coding contestants.
const NOT_CODING_RE = /-(image|tts)-preview$/;

// "claude-opus-4.7" and "claude-opus-4-7" name the same model.
const sameName = (id) => String(id).toLowerCase().replace(/^openrouter\//, '').replace(/[._]/g, '-');

// Catalogue entries by their name with and without the author part.
function catalogueIndex(list) {
  const byName = new Map();
  for (const m of list || []) {
    const full = sameName(m.id);
    if (!byName.has(full)) byName.set(full, m);
    const short = full.slice(full.indexOf('/') + 1);
    if (!byName.has(short)) byName.set(short, m);
  }
  return byName;
}

const perMillion = (v) => {
  const n = Number(v);
  return Number.isFinite(n) && n >= 0 ? Math.round(n * 1e6 * 1e6) / 1e6 : undefined;
};

// One picker entry for `id`, with the catalogue's facts when it knows it.
function modelEntry(id, known) {
  const entry = { id, label: id, tier: null };
  if (!known) return entry;
  if (typeof known.name === 'string' && known.name) entry.label = known.name;
  const input = perMillion(known.pricing && known.pricing.prompt);
  const output = perMillion(known.pricing && known.pricing.completion);
  if (input !== undefined || output !== undefined) entry.cost = { input: input ?? 0, output: output ?? 0 };
  if (Number.isFinite(known.context_length)) entry.context = known.context_length;
  const params = Array.isArray(known.supported_parameters) ? known.supported_parameters : [];
  entry.reasoning = params.includes('reasoning') || params.includes('include_reasoning');
  entry.tools = params.includes('tools');
  const inputs = known.architecture && Array.isArray(known.architecture.input_modalities)
    ? known.architecture.input_modalities.filter((w) => typeof w === 'string') : ['text'];
  entry.modalities = { input: inputs };
  entry.multimodal = inputs.some((w) => /image|audio|video/.test(w));
  return entry;
}

// vendors: the registry; cliModels: { vendorKey: [ids the CLI listed] };
// catalogue: { ok, data | error }.
function buildModelLists({ vendors = VENDORS, cliModels = {}, catalogue }) {
  const index = catalogue && catalogue.ok ? catalogueIndex(catalogue.data) : new Map();
  const out = {};
  for (const key of ARENA_VENDOR_KEYS) {
    const v = vendors.find((x) => x.key === key);
    if (!v) continue;
    const own = Array.isArray(cliModels[key]) ? cliModels[key] : [];
    const fixed = (v.launch && Array.isArray(v.launch.models)) ? v.launch.models : [];
    const fallback = v.command && Array.isArray(v.command.args)
      ? v.command.args.map((a) => a && a.default).filter(Boolean) : [];
    const ids = [...new Set([...own, ...fixed, ...(own.length || fixed.length ? [] : fallback)])]
      .filter((id) => typeof id === 'string' && id && !(key === 'gemini' && NOT_CODING_RE.test(id)));
    if (!ids.length) continue;
    const models = ids.map((id) => modelEntry(id, index.get(sameName(id)) || index.get(sameName(id).replace(/^[^/]*\//, ''))));
    out[key] = { models, default: ids[0], source: own.length ? 'cli' : 'registry' };
  }
  const reply = { ok: true, vendors: out, catalogue: catalogue && catalogue.ok ? { ok: true } : { ok: false, error: (catalogue && catalogue.error) || 'the catalogue is unreachable' } };
  return reply;
}

module.exports = { buildModelLists, modelEntry, ARENA_VENDOR_KEYS };

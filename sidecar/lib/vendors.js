'use strict';
// The agent vendor registry (config/vendors.json) as the sidecar reads it:
// program names, agent ids, screen-rule sets, transcript readers, sign-in
// checks and the probe prefix; and the usage providers
// (config/usage-providers.json). The page and the desktop program read the
// same file.

const registry = require('../../config/vendors.json');
const usageRegistry = require('../../config/usage-providers.json');

const PROBE_PREFIX = registry.probePrefix;
const isProbeTitle = (t) => typeof t === 'string' && t.startsWith(PROBE_PREFIX);

const VENDORS = Object.freeze(registry.vendors.map((v) => Object.freeze(v)));

// Agent id (what a command line runs, see agents/names.js) -> { vendor,
// name?, transcript? } for every agent of every vendor.
function agentTable(vendors = VENDORS) {
  const out = new Map();
  for (const v of vendors) {
    for (const [id, a] of Object.entries(v.agents || {})) out.set(id, Object.freeze({ ...a, vendor: v }));
  }
  return out;
}
const AGENTS = agentTable();

// The vendor entry of an agent id, or null.
const vendorOfAgent = (id) => {
  const a = AGENTS.get(String(id ?? ''));
  return a ? a.vendor : null;
};

// The usage providers (config/usage-providers.json), in order.
const USAGE_PROVIDERS = Object.freeze(usageRegistry.providers.map((p) => Object.freeze(p)));

// Program base name -> agent id, over every vendor.
function programTable(vendors = VENDORS) {
  return new Map(vendors.flatMap((v) => Object.entries(v.programs || {})));
}

module.exports = { registry, VENDORS, USAGE_PROVIDERS, AGENTS, PROBE_PREFIX, isProbeTitle, vendorOfAgent, agentTable, programTable };

// The usage providers (config/usage-providers.json) with the code that
// reads each one's output. A tracker reads only these fields.
import registry from '../../../config/usage-providers.json' with { type: 'json' };
import { normalizeClaude, normalizeCodex } from './normalize.js';
import { claudeScanBanner, claudeScanUsagePanel, codexScanBanner, codexScanUsagePanel } from './scan.js';
import { enrichClaudeAccount, enrichCodexAccount, keptClaudeAccount, claudePlan, codexPlan } from './plan.js';

export const USAGE_PROVIDERS = Object.freeze(registry.providers.map((r) => Object.freeze(r)));

// The readers of each provider's screens, numbers and plan: code, chosen by
// the registry record's "readers" name.
const READERS = {
  claude: {
    scanBanner: claudeScanBanner,
    scanUsagePanel: claudeScanUsagePanel,
    enrichAccount: (account, env) => enrichClaudeAccount(account, env),
    keptAccount: keptClaudeAccount,
    normalize: normalizeClaude,
    planFormat: claudePlan,
  },
  codex: {
    scanBanner: codexScanBanner,
    scanUsagePanel: codexScanUsagePanel,
    enrichAccount: (account, env) => enrichCodexAccount(account, env),
    normalize: normalizeCodex,
    planFormat: codexPlan,
  },
};

// A tracker's provider: the registry record's fields and its readers.
const provider = (record) => Object.freeze({ ...record, ...READERS[record.readers] });

// Every provider with a tracker, in registry order.
export const PROVIDERS = USAGE_PROVIDERS.filter((r) => !r.placeholderOnly && READERS[r.readers]).map(provider);
export const providerById = (id) => PROVIDERS.find((p) => p.id === id) || null;
export const claudeProvider = providerById('claude');
export const codexProvider = providerById('codex');
export { READERS as PROVIDER_READERS };

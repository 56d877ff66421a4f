// The two usage providers: Claude Code and Codex. A tracker reads only
// these fields.
import { normalizeClaude, normalizeCodex } from './normalize.js';
import { claudeScanBanner, claudeScanUsagePanel, codexScanBanner, codexScanUsagePanel } from './scan.js';
import { enrichClaudeAccount, enrichCodexAccount, keptClaudeAccount, claudePlan, codexPlan } from './plan.js';

const CLAUDE_ICON = '<svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true"><path fill="#D97757" d="M12 2.5l1.9 6.2 6.1-2.4-4.1 5 5.6 3.3-6.5.3.9 6.4L12 16.6 8.1 21.3l.9-6.4-6.5-.3 5.6-3.3-4.1-5 6.1 2.4z"/></svg>';
const CODEX_ICON = '<svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true"><defs><linearGradient id="cu-codex-grad" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#5b8cff"/><stop offset="1" stop-color="#1f4fd8"/></linearGradient></defs><rect x="1.5" y="1.5" width="21" height="21" rx="6" fill="url(#cu-codex-grad)"/><path d="M8 9l-2.5 3L8 15M16 9l2.5 3L16 15M13.2 8l-2.4 8" stroke="#fff" stroke-width="1.6" fill="none" stroke-linecap="round" stroke-linejoin="round"/></svg>';

export const claudeProvider = Object.freeze({
  id: 'claude',
  label: 'Claude',
  short: 'CL',
  icon: CLAUDE_ICON,
  css: '',
  invokeUsage: 'claude_get_usage',
  invokeAccount: 'claude_get_account',
  localUsageRoute: null,
  displayMode: 'used',
  allowActiveProbe: true,
  preferUsageApi: true,
  loginCommand: 'claude /login',
  packageName: '@anthropic-ai/claude-code',
  scanBanner: claudeScanBanner,
  scanUsagePanel: claudeScanUsagePanel,
  enrichAccount: (account, env) => enrichClaudeAccount(account, env),
  keptAccount: keptClaudeAccount,
  normalize: normalizeClaude,
  planFormat: claudePlan,
});

export const codexProvider = Object.freeze({
  id: 'codex',
  label: 'Codex',
  short: 'CX',
  icon: CODEX_ICON,
  css: '',
  invokeUsage: 'codex_get_usage',
  invokeAccount: 'codex_get_account',
  localUsageRoute: '/api/usage/codex-local',
  displayMode: 'used',
  allowActiveProbe: false,
  preferUsageApi: true,
  loginCommand: 'codex login',
  packageName: '@openai/codex',
  scanBanner: codexScanBanner,
  scanUsagePanel: codexScanUsagePanel,
  enrichAccount: (account, env) => enrichCodexAccount(account, env),
  normalize: normalizeCodex,
  planFormat: codexPlan,
});

export const PROVIDERS = [claudeProvider, codexProvider];

// Account enrichment (the model and effort the user set, from the settings
// file, the shell start-up files and the running CLI) and the plan line the
// popover shows.

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const present = (v) => v !== null && v !== undefined && v !== '';
const first = (...vals) => vals.find(present);
const cap = (s) => (s ? s.charAt(0).toUpperCase() + s.slice(1) : s);

export const SHELL_ENV_KEYS = ['ANTHROPIC_MODEL', 'CLAUDE_CODE_MODEL', 'CLAUDE_CODE_EFFORT_LEVEL', 'CLAUDE_EFFORT'];

async function quietly(promiseLike) {
  try {
    const r = await promiseLike;
    return r === undefined ? null : r;
  } catch {
    return null;
  }
}

// The settings members the plan line and the settings rows read. The file
// also holds credentials (tokens and API keys in its env, an apiKeyHelper
// command); the account lands in the page's storage, so nothing else of the
// file is kept, whatever the command hands over.
export const CLAUDE_SETTINGS_ENV_KEYS = [
  'CLAUDE_CODE_EFFORT_LEVEL', 'CLAUDE_CODE_HIDE_ACCOUNT_INFO', 'IS_DEMO', 'CLAUDE_CODE_ENABLE_TELEMETRY',
  'CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC', 'CLAUDE_CODE_MODEL', 'ANTHROPIC_MODEL', 'CLAUDE_EFFORT',
];
const plainValue = (v) => typeof v === 'string' || typeof v === 'boolean' || (typeof v === 'number' && Number.isFinite(v));

export function claudeSettingsView(settings) {
  const view = {};
  if (!isObj(settings)) return view;
  for (const key of ['model', 'effortLevel']) if (typeof settings[key] === 'string') view[key] = settings[key];
  if (isObj(settings.attribution)) {
    view.attribution = {};
    for (const key of ['commit', 'pr']) if (typeof settings.attribution[key] === 'string') view.attribution[key] = settings.attribution[key];
  }
  if (isObj(settings.env)) {
    view.env = {};
    for (const key of CLAUDE_SETTINGS_ENV_KEYS) if (plainValue(settings.env[key])) view.env[key] = settings.env[key];
  }
  return view;
}

// An account as it may be kept: its settings narrowed to the view (a cache
// written by an older version may hold the whole file).
export function keptClaudeAccount(account) {
  if (!isObj(account) || !('__claudeSettings' in account)) return account;
  return { ...account, __claudeSettings: claudeSettingsView(account.__claudeSettings) };
}

// env: { invoke(cmd, args) }
export async function enrichClaudeAccount(account, env) {
  const out = isObj(account) ? { ...account } : {};
  const settings = await quietly(env.invoke('claude_read_settings', {}));
  if (isObj(settings)) out.__claudeSettings = claudeSettingsView(settings);
  const shell = await quietly(env.invoke('shell_env_scan', { keys: SHELL_ENV_KEYS }));
  if (isObj(shell) && Object.keys(shell).length) out.__shellEnv = shell;
  const live = await quietly(env.invoke('claude_live_state', {}));
  if (isObj(live) && (present(live.model) || present(live.effort))) out.__liveProbe = live;
  return out;
}

// env: { invoke(cmd, args), apiFetch(path) | null }
export async function enrichCodexAccount(account, env) {
  const out = isObj(account) ? { ...account } : {};
  let config = await quietly(env.invoke('codex_read_config', {}));
  if (!isObj(config) && env.apiFetch) {
    const res = await quietly(env.apiFetch('/api/codex/config'));
    const body = res && res.ok ? await quietly(res.json()) : null;
    if (isObj(body) && body.ok) config = { model: body.model ?? null, effort: body.effort ?? null };
  }
  if (isObj(config)) out.__codexConfig = config;
  return out;
}

const FAMILIES = ['sonnet', 'opus', 'haiku', 'fable', 'mythos'];

export function modelLabel(value) {
  if (!present(value)) return null;
  const v = String(value);
  const lower = v.toLowerCase();
  if (['sonnet', 'opus', 'haiku', 'fable'].includes(lower)) return cap(lower);
  const m = /^claude-([a-z]+)-(\d+)(?:-(\d+))?(?:\[([^\]]*)\])?$/i.exec(v);
  if (m && FAMILIES.includes(m[1].toLowerCase())) {
    let out = `${cap(m[1].toLowerCase())} ${m[2]}${m[3] !== undefined ? `.${m[3]}` : ''}`;
    if (m[4] !== undefined) out += ` (${m[4].toUpperCase()})`;
    return out;
  }
  return v;
}

const PLAN_NAMES = { max: 'Max', pro: 'Pro', team: 'Team', enterprise: 'Enterprise' };
const joinDot = (...parts) => parts.filter(present).join(' · ');

export function claudePlan(account, live) {
  const type = isObj(account) ? account.subscription_type : null;
  if (!present(type)) {
    if (live && present(live.model)) return { label: live.plan || 'Claude', note: joinDot(live.model, live.effort) };
    return null;
  }
  const plan = PLAN_NAMES[type] || cap(String(type));
  const mult = /(\d+x)/.exec(String(account.rate_limit_tier || ''));
  const probe = isObj(account.__liveProbe) ? account.__liveProbe : {};
  const shell = isObj(account.__shellEnv) ? account.__shellEnv : {};
  const settings = isObj(account.__claudeSettings) ? account.__claudeSettings : {};
  const senv = isObj(settings.env) ? settings.env : {};
  let model = live && present(live.model) ? live.model : null;
  if (!model) {
    const picked = first(probe.model, shell.CLAUDE_CODE_MODEL, shell.ANTHROPIC_MODEL, senv.CLAUDE_CODE_MODEL, senv.ANTHROPIC_MODEL, settings.model);
    model = picked ? modelLabel(picked) : null;
  }
  if (!model) model = type === 'max' || type === 'team_premium' ? 'Opus 5' : 'Sonnet 5';
  let effort = live && present(live.effort) ? live.effort : null;
  if (!effort && present(probe.effort)) effort = String(probe.effort).toLowerCase();
  if (!effort) effort = first(shell.CLAUDE_CODE_EFFORT_LEVEL, shell.CLAUDE_EFFORT, senv.CLAUDE_CODE_EFFORT_LEVEL, senv.CLAUDE_EFFORT, settings.effortLevel) || 'medium';
  return { label: plan + (mult ? ` · ${mult[1]}` : ''), note: joinDot(model, effort) || 'Claude subscription' };
}

export function codexPlan(account, live) {
  if (!isObj(account) || !present(account.plan_type)) return null;
  const cfg = isObj(account.__codexConfig) ? account.__codexConfig : {};
  const model = first(live && live.model, cfg.model, account.model);
  const effort = first(live && live.effort, cfg.effort, account.effort);
  return { label: cap(String(account.plan_type)), note: joinDot(model, effort) || 'Codex account' };
}

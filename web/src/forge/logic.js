// Forge, modules and CLI updates: the pure parts (no DOM), shared by the
// views and their tests.

export const AGENTS = [['claude', 'Claude Code'], ['codex', 'Codex'], ['gemini', 'Gemini'], ['opencode', 'OpenCode']];
export const agentName = (id) => (AGENTS.find(([k]) => k === id) || [id, id])[1];

export const KIND_LOOKS = {
  mcp: { background: 'rgba(239,68,68,0.18)', color: '#fca5a5', glyph: '⚙' },
  skill: { background: 'rgba(66,133,244,0.18)', color: '#93c5fd', glyph: '✦' },
  'gemini-extension': { background: 'rgba(16,163,127,0.18)', color: '#6ee7b7', glyph: '◇' },
};
export const kindLook = (kind) => KIND_LOOKS[kind] || KIND_LOOKS.mcp;

// ★ text for a star count: "1.2M", "1.5k", "999"; null when unknown or 0.
export function formatStars(n) {
  const v = Number(n);
  if (!Number.isFinite(v) || v <= 0) return null;
  const one = (x) => (Math.round(x * 10) / 10).toFixed(1).replace(/\.0$/, '');
  if (v >= 1e6) return `${one(v / 1e6)}M`;
  if (v >= 1e3) return `${one(v / 1e3)}k`;
  return String(Math.round(v));
}

// The card's second line: slug, else @owner, else the repository address
// without its code-hosting prefix.
export function subtitle(item) {
  if (item.slug) return String(item.slug);
  if (item.owner) return `@${item.owner}`;
  return String(item.repo || '').replace(/^https?:\/\/(?:www\.)?(?:github\.com|gitlab\.com|codeberg\.org)\//, '');
}

// Whether the install asks first: always for Claude Code and all agents
// (the scope), else only when the server names parameters. A skill or
// extension always shows the pinned source of its files first.
export function needsDialog(params, target, kind = 'mcp') {
  if (kind && kind !== 'mcp') return true;
  const some = !!params && ((params.args || []).length > 0 || (params.env || []).length > 0);
  return some || target === 'claude' || target === 'all';
}

// The install menu's targets for an item: all agents, then each agent the
// item can go to (every agent when the item does not say).
export function menuTargets(item) {
  const allowed = Array.isArray(item && item.agents) ? item.agents : null;
  return ['all', ...AGENTS.map(([id]) => id).filter((id) => !allowed || allowed.includes(id))];
}

// Field values -> { params: {args, env}, missing: [names] }: empty values
// left out, required empty ones named.
export function collectParams(params, values) {
  const out = { args: {}, env: {} };
  const missing = [];
  for (const part of ['args', 'env']) {
    for (const p of (params && params[part]) || []) {
      const v = String(values[`${part}:${p.name}`] ?? '');
      if (v === '') { if (p.required) missing.push(`${part}:${p.name}`); continue; }
      out[part][p.name] = v;
    }
  }
  return { params: out, missing };
}

// The message of a failed install reply.
export function installError(reply) {
  if (!reply) return 'sidecar offline';
  if (reply.error) return String(reply.error);
  const failed = (reply.results || []).filter((r) => !r.ok).map((r) => `${r.agent}: ${r.error}`);
  return failed.length ? failed.join(', ') : 'install failed';
}

// Body class slug of a module id.
export const moduleSlug = (id) => String(id).replace(/[^a-z0-9-]/gi, '-').toLowerCase();

// "My Tool!" -> "my-tool".
export const vendorOf = (text) => String(text || '').trim().toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');

export const KNOWN_MODULES = ['core-terminal', 'cloud-isolation', 'privacy-mode', 'multi-grid-tiles', 'mobile-preview', 'media-recording', 'enterprise-ai', 'agent-swarm', 'arena', 'forge-mcp', 'cli-updates'];

// The body classes for a module state: { remove: [...], add: [...] }.
export function moduleClasses(modules) {
  const ids = new Set([...KNOWN_MODULES, ...modules.map((m) => m.id)]);
  const remove = [...ids].flatMap((id) => [`module-${moduleSlug(id)}-enabled`, `module-${moduleSlug(id)}-disabled`]);
  const add = modules.map((m) => `module-${moduleSlug(m.id)}-${m.enabled ? 'enabled' : 'disabled'}`);
  return { remove, add };
}

const isCli = (m) => m.kind === 'cli' || m.kind === 'agent-cli';

// The pill key of a tile.
export function pillOf(m) {
  if (isCli(m)) return m.installed ? (m.kind === 'agent-cli' ? 'agent' : 'installed') : 'install';
  if (m.locked) return 'required';
  return m.enabled ? 'active' : 'disabled';
}

// A CLI module's command and tab title: { command, title, installer } or null.
export function cliRun(m) {
  const installer = !m.installed;
  const command = installer ? m.installCommand : m.binary;
  if (!command) return null;
  const name = m.title || m.binary || 'CLI';
  return { command, installer, title: `${installer ? 'Install' : 'CLI'} · ${name}` };
}

// The outdated CLIs as one comparable text.
export function outdatedSummary(versions) {
  return Object.entries(versions || {}).filter(([, v]) => v && v.outdated)
    .map(([name, v]) => `${name}@${v.installed}→${v.latest}`).sort().join(',');
}

// The lines of an update reply.
export function updateLines(reply) {
  const lines = [];
  for (const r of (reply && reply.results) || []) {
    let head = `── ${r.key} ── `;
    if (r.changed) head += `✓ ${r.before || '?'} → ${r.after}`;
    else if (r.sameAsLatest) head += `✓ already latest (${r.after})`;
    else head += '⚠ no version change';
    lines.push(`${head}  [via ${r.method || 'auto'}]`);
    if (r.cmd) lines.push(`   $ ${r.cmd}`);
    if (r.warning) lines.push(`   ⚠ ${r.warning}`);
    if (!r.ok && r.stderr) for (const l of String(r.stderr).trimEnd().split('\n').slice(-3)) lines.push(`     ${l}`);
  }
  if (reply && reply.note) lines.push(reply.note);
  return lines;
}

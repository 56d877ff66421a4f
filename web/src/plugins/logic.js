// The plug-in host's pure rules: which plug-ins are usable, keyboard
// shortcuts, the panel bridge's paths, command arguments, toolbar labels
// and sizes. No DOM here, so node --test covers them directly.

export const USABLE_STATES = new Set(['active', 'inactive']);
export const isUsable = (p) => Boolean(p && USABLE_STATES.has(p.state));

export const NAMESPACE_ERROR = 'path must be relative to the plugin namespace';

// The URL a panel's `request` goes to: "/api/plugins/<id>" + path, confined
// to that prefix. Refused: no leading "/", "..", "://", a backslash, any
// encoded dot, slash or backslash, a doubled slash, and anything that
// resolves outside the prefix.
export function bridgeRequestUrl(pluginId, path, base) {
  const p = path === undefined || path === null ? '/' : String(path);
  const bad = !p.startsWith('/') || p.includes('..') || p.includes('://') || p.includes('\\')
    || /%(2e|2f|5c)/i.test(p) || p.includes('//');
  if (bad) throw new Error(NAMESPACE_ERROR);
  const prefix = `/api/plugins/${encodeURIComponent(pluginId)}`;
  let url;
  try {
    url = new URL(prefix + p, base);
  } catch {
    throw new Error(NAMESPACE_ERROR);
  }
  if (url.origin !== new URL(base).origin || !(url.pathname === prefix || url.pathname.startsWith(`${prefix}/`))) throw new Error(NAMESPACE_ERROR);
  return url;
}

// Does a keydown match a binding such as "ctrl+shift+k"?
export function keyMatches(binding, e) {
  if (typeof binding !== 'string' || !binding) return false;
  const parts = binding.toLowerCase().split('+').map((s) => s.trim()).filter(Boolean);
  const key = parts.pop();
  if (!key) return false;
  const mods = new Set(parts);
  if (mods.has('ctrl') && !(e.ctrlKey || e.metaKey)) return false;
  if ((mods.has('cmd') || mods.has('meta')) && !e.metaKey) return false;
  if (mods.has('shift') !== Boolean(e.shiftKey)) return false;
  if (mods.has('alt') !== Boolean(e.altKey)) return false;
  const pressed = String(e.key || '').toLowerCase();
  const code = String(e.code || '').toLowerCase();
  return pressed === key || code === `digit${key}` || code === `key${key}`;
}

// The body of a command posted to the sidecar: none, the one argument, or the list.
export function commandBody(args) {
  if (args.length === 0) return {};
  return { args: args.length === 1 ? args[0] : args };
}

// A menu item's label: the title up to the first " — ", " : " or " - ".
export function menuLabel(title) {
  const t = String(title || '');
  let cut = t.length;
  for (const sep of [' — ', ' : ', ' - ']) {
    const i = t.indexOf(sep);
    if (i >= 0 && i < cut) cut = i;
  }
  return t.slice(0, cut);
}

export function formatSize(bytes) {
  const n = Number(bytes) || 0;
  if (n >= 1024 * 1024) return `${(n / (1024 * 1024)).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(n / 1024))} KB`;
}

const PLATFORM_NAMES = { darwin: 'macOS', win32: 'Windows', linux: 'Linux' };
export const platformNames = (list) => (list || []).map((p) => PLATFORM_NAMES[p] || p).join(', ');

// The toast shown when a command's plug-in is missing or not usable.
export function unusableText(plugin, t = (k, en, v) => en.replace(/\{(\w+)\}/g, (m, n) => (v && v[n] !== undefined ? v[n] : m))) {
  if (!plugin) return t('plugins.no_provider', 'No plugin provides that');
  if (plugin.state === 'disabled') return t('plugins.is_disabled', '{name} is disabled (Settings → Plugins)', { name: plugin.name });
  return `${plugin.name}: ${plugin.reason || plugin.state}`;
}

// Commands of the plug-ins that ship with the app, which other page
// features call: what happens when that plug-in is not there. `fail`: the
// call rejects with the text; otherwise the text is shown.
const MISSING_PROVIDERS = [
  ['live-preview.', { fail: true, key: 'plugins.missing_live_preview', text: 'Live Preview is not available (Settings → Plugins)' }],
  ['live-browser.', { key: 'plugins.missing_live_browser', text: 'Live Browser is not available (Settings → Plugins)' }],
  ['agent-grid.', { key: 'plugins.missing_agent_grid', text: 'The agent grid is switched off (Settings → Plugins)' }],
];

export function missingProvider(commandId) {
  const hit = MISSING_PROVIDERS.find(([prefix]) => String(commandId).startsWith(prefix));
  return hit ? hit[1] : null;
}

// The plug-in contributing `commandId` (or a panel with `panelId`): the
// last one in list order.
export function contributor(list, kind, id) {
  let found = null;
  for (const p of list || []) {
    const items = (p.contributes && p.contributes[kind]) || [];
    if (items.some((c) => c && c.id === id)) found = p;
  }
  return found;
}

// Toolbar buttons wanted: element id -> { plugin, item }; the plug-in
// listed last wins an id.
export function wantedButtons(list) {
  const out = new Map();
  for (const p of list || []) {
    if (!isUsable(p)) continue;
    for (const item of (p.contributes && p.contributes.toolbar) || []) {
      if (item && typeof item.id === 'string' && item.id) out.set(item.id, { plugin: p, item });
    }
  }
  return out;
}

// Message type -> ids of usable plug-ins that wake on it.
export function wakeTable(list) {
  const out = new Map();
  for (const p of list || []) {
    if (!isUsable(p)) continue;
    for (const ev of p.activationEvents || []) {
      if (typeof ev !== 'string' || !ev.startsWith('onMessage:')) continue;
      const type = ev.slice('onMessage:'.length);
      if (!out.has(type)) out.set(type, new Set());
      out.get(type).add(p.id);
    }
  }
  return out;
}

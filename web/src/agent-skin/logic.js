// The agent chat view's rules, without the DOM: when a tab shows as a chat,
// the stored preferences, vendor names and colours, the header's texts, the
// choice tray's model and signature, and the pending-prompt match. Pure
// functions over plain data so they run under Node.
import { translateOr as tr } from '../core/i18n.js';
import { VENDORS, vendorTable } from '../core/vendors.js';

// The agents the chat view can show (the registry's "desktopView"), and the
// name and colour of each agent the view knows.
export const AGENT_SKIN_VENDORS = new Set(VENDORS.filter((v) => v.skin && v.skin.desktopView).map((v) => v.key));

export const SKIN_VENDOR_LOOK = vendorTable((v) => (v.skin ? { name: v.skin.name, color: v.skin.color } : null));

// What a tab without such an agent says when the view is asked for.
const skinKeys = [...AGENT_SKIN_VENDORS];
const skinList = skinKeys.length > 1 ? `${skinKeys.slice(0, -1).join(', ')} or ${skinKeys[skinKeys.length - 1]}` : skinKeys.join('');
export const NOT_AGENT_TAB_TEXT = `Desktop view is for agent tabs — start ${skinList} in this tab first`;

export const KEYS = {
  tabs: 'agentSkin.tabs',
  auto: 'agentSkin.auto',
  media: 'agentSkin.media',
  side: 'agentSkin.side',
  skin: 'agentSkin.skin',
};

export const DEFAULT_TAIL = 40;
export const REFRESH_TIMEOUT_MS = 10000;
export const PENDING_MAX_MS = 10 * 60 * 1000;
export const ASK_FRESH_MS = 30 * 60 * 1000;
export const MAX_MORE_KEYS = 200;

// ---------- storage ----------

function read(storage, key) {
  try { return storage ? storage.getItem(key) : null; } catch { return null; }
}

function write(storage, key, value) {
  try { if (storage) storage.setItem(key, value); } catch { /* storage full or blocked: keep going */ }
}

// tab id -> "term" | "skin"; anything that does not parse counts as {}.
export function loadPrefs(storage) {
  const raw = read(storage, KEYS.tabs);
  if (!raw) return {};
  try {
    const v = JSON.parse(raw);
    if (!v || typeof v !== 'object' || Array.isArray(v)) return {};
    const out = {};
    for (const [k, p] of Object.entries(v)) if (p === 'term' || p === 'skin') out[k] = p;
    return out;
  } catch { return {}; }
}

export function savePrefs(storage, prefs) {
  write(storage, KEYS.tabs, JSON.stringify(prefs || {}));
}

export const autoOn = (storage) => read(storage, KEYS.auto) !== '0';
// "on"/"off" flags that default to on.
export const flagOn = (storage, key) => read(storage, key) !== 'off';
export const setFlag = (storage, key, on) => write(storage, key, on ? 'on' : 'off');

export function loadSkin(storage) {
  const raw = read(storage, KEYS.skin);
  if (!raw) return null;
  try {
    const v = JSON.parse(raw);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
  } catch { return null; }
}

export const saveSkin = (storage, skin) => write(storage, KEYS.skin, JSON.stringify(skin));

// ---------- when the view shows ----------

export const isSkinVendor = (v) => AGENT_SKIN_VENDORS.has(String(v || ''));

// The decision for the active tab: true when the chat view shows.
//   tab: the tab record (or null); pref: "term" | "skin" | undefined
export function decideSkin({ tab, pref, auto = true, gridActive = false, suspended = false }) {
  if (suspended || gridActive || !tab) return false;
  if (!isSkinVendor(tab.liveAgent)) return false;
  if (pref === 'term') return false;
  return pref === 'skin' || auto;
}

// What syncAgentSkin does: "keep" (suspended: leave as it is), "open" or "close".
export function syncAction({ suspended, show, openOn, tabId }) {
  if (suspended) return 'keep';
  if (show) return openOn === tabId ? 'keep' : 'open';
  return openOn ? 'close' : 'keep';
}

// The toggle on the active tab: a toast when it is no agent tab (and the
// view is not open on it), else the new preference.
export function togglePref({ tab, openOnTab }) {
  if (!openOnTab && !(tab && isSkinVendor(tab.liveAgent))) return { toast: true };
  return { pref: openOnTab ? 'term' : 'skin' };
}

// ---------- vendor and header ----------

export function vendorLook(vendor) {
  const v = vendor ? String(vendor) : '';
  const known = SKIN_VENDOR_LOOK[v];
  if (known) return { id: v, name: known.name, color: known.color, known: true };
  return { id: v, name: v || tr('agentskin.agent', 'Agent'), color: '', known: false };
}

export const lastSegment = (p) => {
  const s = String(p || '').replace(/\/+$/, '');
  const i = s.lastIndexOf('/');
  return i >= 0 ? s.slice(i + 1) : s;
};

// Home folders on screen read "~": /home/<name>, /Users/<name> and $HOME.
export function shortenHome(p, home = '') {
  const s = String(p ?? '');
  const h = String(home || '').replace(/\/+$/, '');
  if (h && (s === h || s.startsWith(`${h}/`))) return `~${s.slice(h.length)}`;
  const m = /^\/(?:home|Users)\/[^/]+(?=\/|$)/.exec(s);
  return m ? `~${s.slice(m[0].length)}` : s;
}

export function headerModel(digest, vendor, home) {
  const meta = (digest && digest.meta) || {};
  const look = vendorLook(vendor);
  const cwd = meta.cwd ? shortenHome(meta.cwd, home) : '';
  const seg = lastSegment(cwd);
  const title = String(meta.title || '').trim() || (seg ? `${look.name} · ${seg}` : look.name);
  const sub = [meta.model, meta.effort ? tr('agentskin.effort_sub', '{level} effort', { level: meta.effort }) : '', cwd]
    .map((x) => String(x || '').trim()).filter(Boolean).join('  ·  ');
  return { title, sub, look };
}

export const isHttpUrl = (u) => /^https?:\/\/[^\s]+$/i.test(String(u || '').trim());

// ---------- live state ----------

export function pillText(state) {
  switch (state) {
    case 'busy': return tr('agentskin.state_busy', 'Working');
    case 'ready': return tr('agentskin.state_ready', 'Ready');
    case 'choice':
    case 'blocked': return tr('agentskin.state_choice', 'Waiting for you');
    case 'loading': return tr('agentskin.state_loading', 'Starting…');
    case 'unknown': return tr('agentskin.state_unknown', 'Connected');
    case undefined:
    case null:
    case '': return tr('agentskin.state_connecting', 'Connecting…');
    default: return String(state);
  }
}

export const pillClass = (state) => (state === 'blocked' ? 'choice' : String(state || 'connecting').replace(/[^a-z-]/g, ''));

// ---------- choice tray ----------

export function menuKind(question) {
  const q = String(question || '').toLowerCase();
  if (/would you like to[\s\S]*\b(run|make)\b/.test(q) || /do you want to|allow|permission|proceed/.test(q)) return 'approval';
  if (q.trim().startsWith('select') || /picker|preset/.test(q)) return 'picker';
  return 'ask';
}

export function trayHeading(question, vendorName) {
  const name = vendorName || tr('agentskin.the_agent_cap', 'The agent');
  const kind = menuKind(question);
  if (kind === 'approval') return tr('agentskin.tray_approval', '{name} needs your approval', { name });
  if (kind === 'picker') return name;
  return tr('agentskin.tray_asking', '{name} is asking', { name });
}

const EFFORT_WORDS = /^(minimal|low|medium|high|xhigh|max|maximum|auto)\b/i;

export function isEffortScale(options) {
  const list = Array.isArray(options) ? options : [];
  return list.length >= 3 && list.filter((o) => EFFORT_WORDS.test(String((o && o.label) || '').trim())).length >= 3;
}

// An effort segment's label: cut at its first run of two spaces.
export const effortLabel = (label) => String(label || '').split(/ {2,}/)[0].trim();

export function effortLevelName(level) {
  const l = String(level || '');
  if (l === 'xhigh') return tr('agentskin.effort_xhigh', 'Extra high');
  return l ? l[0].toUpperCase() + l.slice(1) : '';
}

// The tray's signature: unchanged, nothing is redrawn.
export function traySignature(menu, ask) {
  if (!menu) return '';
  const opts = (Array.isArray(menu.options) ? menu.options : []).map((o) => `${o && o.selected ? '>' : ''}${o && o.checked ? '[x]' : ''}${(o && o.label) || ''}`);
  return JSON.stringify([menu.question || '', opts, (ask && ask.id) || '', menu.moreAbove || 0, menu.moreBelow || 0]);
}

// How many Up/Down presses reach the options scrolled out of sight: from the
// selected option to that end of the list, plus the hidden ones.
export function moreKeyCount(menu, dir) {
  const opts = Array.isArray(menu && menu.options) ? menu.options : [];
  let sel = opts.findIndex((o) => o && o.selected);
  if (sel < 0) sel = dir === 'down' ? 0 : opts.length - 1;
  const hidden = Number(dir === 'down' ? menu.moreBelow : menu.moreAbove) || 0;
  const toEnd = dir === 'down' ? opts.length - 1 - sel : sel;
  return Math.min(MAX_MORE_KEYS, Math.max(0, toEnd + hidden));
}

// A group name without its trailing "(…)".
export const groupName = (g) => String(g || '').replace(/\s*\([^)]*\)\s*$/, '').trim();

// Options grouped in order of first appearance.
export function groupOptions(options) {
  const groups = [];
  const byName = new Map();
  for (const o of Array.isArray(options) ? options : []) {
    const name = groupName(o && o.group);
    let g = byName.get(name);
    if (!g) { g = { name, options: [] }; byName.set(name, g); groups.push(g); }
    g.options.push(o);
  }
  return groups;
}

export function trayFoot(menu) {
  if (menu && menu.sessionKey) return tr('agentskin.tray_session_only', 'Applies to this conversation only');
  if (menu && menu.hint) return String(menu.hint);
  return tr('agentskin.tray_press_number', 'Press a number to choose');
}

// An edit asked about, as removed and added lines.
function editPreview(tool, input) {
  const edits = tool === 'Edit' ? [input] : (Array.isArray(input.edits) ? input.edits : []);
  const lines = [];
  for (const e of edits) {
    for (const l of String((e && e.old_string) || '').split('\n')) if (l !== '' || lines.length) lines.push(`- ${l}`);
    for (const l of String((e && e.new_string) || '').split('\n')) lines.push(`+ ${l}`);
  }
  return { kind: 'diff', text: lines.join('\n'), note: String(input.file_path || '') };
}

// The preview of the tool call asked about, or null.
export function askPreview(ask, now) {
  if (!ask || typeof ask !== 'object') return null;
  const at = Number(ask.at);
  if (!Number.isFinite(at) || now - at > ASK_FRESH_MS) return null;
  const input = ask.input && typeof ask.input === 'object' ? ask.input : {};
  const tool = String(ask.tool || '');
  if (tool === 'Bash') return { kind: 'bash', text: String(input.command || ''), note: String(input.description || '') };
  if (tool === 'Edit' || tool === 'MultiEdit') return editPreview(tool, input);
  if (tool === 'Write') {
    const all = String(input.content || '').split('\n');
    const text = all.slice(0, 60).join('\n') + (all.length > 60 ? `\n${tr('agentskin.more_lines', '… {n} more lines', { n: all.length - 60 })}` : '');
    return { kind: 'text', text, note: String(input.file_path || '') };
  }
  if (tool === 'WebFetch') return { kind: 'text', text: `${input.url || ''}\n${input.prompt || ''}`.trim(), note: '' };
  let json = '';
  try { json = JSON.stringify(input, null, 2); } catch { json = ''; }
  return { kind: 'text', text: json.slice(0, 4000), note: tool };
}

// ---------- pending prompts ----------

export const collapse = (s) => String(s || '').replace(/\s+/g, ' ').trim();

export function userText(message) {
  const blocks = Array.isArray(message && message.blocks) ? message.blocks : [];
  return collapse(blocks.filter((b) => b && (b.type === 'text' || b.type === 'command')).map((b) => b.text || '').join(' '));
}

// The pending bubbles still waiting: a bubble goes once a user message
// holds its text (equal, or ending with it), or after ten minutes.
export function livePending(pending, messages, now) {
  const texts = (Array.isArray(messages) ? messages : []).filter((m) => m && m.role === 'user').map(userText);
  return pending.filter((p) => {
    if (now - p.at > PENDING_MAX_MS) return false;
    const want = collapse(p.text);
    if (!want) return !texts.length;
    return !texts.some((t) => t === want || t.endsWith(want));
  });
}

// ---------- composer ----------

const IMAGE_EXT = /\.(png|jpe?g|gif|webp|bmp|heic|svg)$/i;
export const isImageFile = (name, type) => /^image\//i.test(String(type || '')) || IMAGE_EXT.test(String(name || ''));
export const extTag = (name) => {
  const m = /\.([^./]+)$/.exec(String(name || ''));
  return m ? m[1].slice(0, 4).toUpperCase() : '';
};

export function sendButtonMode({ busy, text, uploading, attachments }) {
  const empty = !String(text || '').trim() && !attachments;
  if (busy && empty) return 'stop';
  if (busy) return 'queue';
  return empty || uploading ? 'disabled' : 'send';
}

// ---------- threads sidebar ----------

const PLAIN_TITLES = /^(shell|zsh|bash|fish|untitled)$/i;

// One sidebar entry from a page thread and the conversation title last seen for it.
export function threadEntry(t, convTitle) {
  const conv = String(convTitle || '').trim();
  const own = String(t.title || '').trim();
  // The name the user gave the tab, not the agent's title for it.
  const named = String(t.tabTitle || '').trim() || own;
  let title;
  let conversation = '';
  if (t.userTitled && named) {
    title = named;
    const other = conv || (own !== named ? own : '');
    if (other && other !== named) conversation = other;
  } else if (conv) {
    title = conv;
  } else if (PLAIN_TITLES.test(own || 'untitled')) {
    title = t.where || own;
  } else {
    title = own;
  }
  return {
    id: t.id,
    title,
    conversation,
    vendor: isSkinVendor(t.vendor) ? t.vendor : null,
    active: Boolean(t.active),
    where: String(t.where || ''),
    status: t.status || '',
    shared: Boolean(t.shared),
  };
}

export function threadMatches(e, q) {
  if (!q) return true;
  const vendor = e.vendor ? vendorLook(e.vendor).name : 'terminal';
  return [e.title, e.conversation, e.where, vendor].some((s) => String(s || '').toLowerCase().includes(q));
}

// ---------- MCP list printed by Codex ----------

// Every "• <name>: <status> (<n> tool(s))" line after the last "MCP Tools".
export function parseCodexMcp(screen) {
  const s = String(screen || '');
  const at = s.lastIndexOf('MCP Tools');
  if (at < 0) return [];
  const out = [];
  for (const line of s.slice(at).split('\n')) {
    const m = /^\s*•\s*([^:]+):\s*(.+?)\s*\((\d+)\s+tools?\)\s*$/.exec(line);
    if (!m) continue;
    const status = m[2].trim();
    const low = status.toLowerCase();
    let dot = 'warn';
    if (low.startsWith('connected')) dot = 'ok';
    else if (/fail|error/.test(low)) dot = 'error';
    else if (/auth/.test(low)) dot = 'warn';
    out.push({ name: m[1].trim(), status, tools: Number(m[3]), dot });
  }
  return out;
}

// ---------- the view's periodic jobs (power scheduler) ----------

export const SKIN_JOBS = {
  refresh: { name: 'desktop-view', ms: 700, lite: 1500, idle: 3000 },
  focus: { name: 'desktop-view-focus', ms: 800, lite: 1600 },
  side: { name: 'desktop-view-side', ms: 1000, lite: 2000 },
};

// The agent vendors the grid knows: the key of any text, the tile badge, the
// mark colour, the brand picture and the display name of each, and the
// vendor of a tab. Pure data and functions (no DOM) so they run under Node;
// the chat view's own look table (agent-skin/logic.js) stays its own.

export const VENDOR_KEYS = Object.freeze([
  'claude', 'codex', 'gemini', 'cursor', 'opencode', 'copilot', 'ollama', 'mistral', 'qwen', 'deepseek', 'grok', 'shell',
]);

// First matching substring wins, in this order.
const TEXT_RULES = [
  [['claude'], 'claude'],
  [['codex'], 'codex'],
  [['antigravity', 'agy', 'gemini'], 'gemini'],
  [['cursor'], 'cursor'],
  [['opencode'], 'opencode'],
  [['copilot'], 'copilot'],
  [['ollama'], 'ollama'],
  [['mistral', 'le chat'], 'mistral'],
  [['qwen'], 'qwen'],
  [['deepseek'], 'deepseek'],
  [['grok'], 'grok'],
];

export function vendorFromText(text) {
  const low = String(text ?? '').toLowerCase();
  if (!low) return 'shell';
  for (const [subs, key] of TEXT_RULES) if (subs.some((s) => low.includes(s))) return key;
  return 'shell';
}

// key -> { label, letter, color } of the tile badge.
export const TILE_BADGES = Object.freeze({
  claude: { label: 'Claude', letter: 'C', color: '#d97757' },
  codex: { label: 'Codex', letter: 'O', color: '#10a37f' },
  gemini: { label: 'Antigravity', letter: 'A', color: '#4285f4' },
  grok: { label: 'Grok', letter: 'G', color: '#e11d48' },
  opencode: { label: 'OpenCode', letter: 'K', color: '#ff6b35' },
  cursor: { label: 'Cursor', letter: 'C', color: '#111827' },
  copilot: { label: 'Copilot', letter: '⌥', color: '#6e40c9' },
  ollama: { label: 'Ollama', letter: 'L', color: '#111111' },
  shell: { label: 'Shell', letter: '$', color: '#6b7280' },
});
export const OTHER_BADGE = Object.freeze({ label: 'Tab', letter: '>', color: '#374151' });

export const MARK_COLORS = Object.freeze({
  claude: '#d97757', codex: '#7a9dff', gemini: '#3186ff', grok: '#e11d48', opencode: '#fb923c', cursor: '#111827',
  copilot: '#24292e', ollama: '#1f2937', mistral: '#ff7000', qwen: '#8b5cf6', deepseek: '#2563eb', shell: '#6b7280',
});
export const OTHER_MARK_COLOR = '#6b7280';

export const BRAND_IMAGES = Object.freeze({
  claude: '/assets/vendors/claude.svg',
  codex: '/assets/vendors/codex.svg',
  gemini: '/assets/vendors/gemini.svg',
  grok: '/assets/vendors/grok.svg',
  opencode: '/assets/vendors/opencode.svg',
  copilot: '/assets/vendors/copilot.png',
});

export const DISPLAY_NAMES = Object.freeze({
  claude: 'Claude Code', codex: 'Codex', gemini: 'Gemini', grok: 'Grok', opencode: 'OpenCode', copilot: 'Copilot',
  ollama: 'Ollama', mistral: 'Mistral', qwen: 'Qwen', deepseek: 'DeepSeek',
});

export const badgeFor = (key) => TILE_BADGES[key] || OTHER_BADGE;
export const markColor = (key) => MARK_COLORS[key] || OTHER_MARK_COLOR;
export const brandImage = (key) => BRAND_IMAGES[key] || null;

// The small glyph drawn for a vendor without a brand picture: an SVG
// string (a rounded square with the badge letter), the colour validated.
export function markSvg(key) {
  const color = markColor(key);
  const letter = (TILE_BADGES[key] || OTHER_BADGE).letter;
  const esc = letter.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" aria-hidden="true"><rect x="1" y="1" width="14" height="14" rx="4" fill="${color}"/><text x="8" y="11.5" text-anchor="middle" font-size="9" font-family="sans-serif" font-weight="700" fill="#fff">${esc}</text></svg>`;
}

const PROBE_PREFIX = '__quenk_probe__';
export const isProbe = (tab) => !!tab && typeof tab.title === 'string' && tab.title.startsWith(PROBE_PREFIX);

// The vendor of a tab. `detection` is the banner detection of its output
// ({ vendor, title, replay } or null).
export function tabVendor(tab, detection = null) {
  if (!tab) return 'shell';
  if (tab.liveAgentKnown) return tab.liveAgent ? vendorFromText(tab.liveAgent) : 'shell';
  const candidates = [tab.vendor, detection && !detection.replay ? detection.vendor : null, tab.agentTitle, tab.model, tab.title];
  for (const c of candidates) {
    if (!c) continue;
    const k = vendorFromText(c);
    if (k !== 'shell') return k;
  }
  return 'shell';
}

export function isAgentTab(tab, detection = null) {
  if (!tab) return false;
  if (tab.liveAgentKnown) return !!tab.liveAgent;
  if (tab.vendor || tab.agentTitle) return true;
  if (detection && !detection.replay) return true;
  return tabVendor(tab, detection) !== 'shell';
}

export function agentLabel(tab, detection = null) {
  if (tab && tab.model) return String(tab.model);
  if (detection && detection.title) return detection.title;
  if (tab && tab.agentTitle) return String(tab.agentTitle);
  return tabVendor(tab, detection);
}

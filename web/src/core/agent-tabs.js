// The agent vendors the grid and launching know: the key of any text, the tile badge, the
// mark colour, the brand picture and the display name of each, and the
// vendor of a tab. Pure data and functions (no DOM) so they run under Node;
// the chat view's own look table (agent-skin/logic.js) stays its own. The
// tables come from the vendor registry.
import { VENDORS, vendorTable, isProbeTitle } from './vendors.js';

export const VENDOR_KEYS = Object.freeze(VENDORS.map((v) => v.key));

// First matching substring wins, in registry order.
const TEXT_RULES = VENDORS.filter((v) => v.aliases && v.aliases.length).map((v) => [v.aliases, v.key]);

export function vendorFromText(text) {
  const low = String(text ?? '').toLowerCase();
  if (!low) return 'shell';
  for (const [subs, key] of TEXT_RULES) if (subs.some((s) => low.includes(s))) return key;
  return 'shell';
}

// key -> { label, letter, color } of the tile badge.
export const TILE_BADGES = vendorTable((v) => (v.badge ? Object.freeze({ label: v.label, letter: v.badge.letter, color: v.badge.color }) : null));
export const OTHER_BADGE = Object.freeze({ label: 'Tab', letter: '>', color: '#374151' });

export const MARK_COLORS = vendorTable((v) => v.markColor);
export const OTHER_MARK_COLOR = '#6b7280';

export const BRAND_IMAGES = vendorTable((v) => v.brandImage);

export const DISPLAY_NAMES = vendorTable((v) => v.displayName);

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

export const isProbe = (tab) => !!tab && isProbeTitle(tab.title);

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

// How the redactor shows what it hides: the four styles, the concealment of
// a value (same display width as the value, escape sequences inside it kept
// after the mask so the colours around it stay right) and the aliases of
// privacy mode.
import { stripEscapes, escapeSequences, ALIAS_EMAIL_DOMAIN, TENANT_SUFFIX } from './patterns.js';

export const PRIVACY_STYLES = Object.freeze(['mixed', 'alias', 'redact', 'blur']);
export const DEFAULT_PRIVACY_STYLE = 'mixed';

export const normalizeStyle = (style) => (PRIVACY_STYLES.includes(style) ? style : DEFAULT_PRIVACY_STYLE);

export const DIM_ON = '\x1b[2m';
export const DIM_OFF = '\x1b[22m';
export const REVERSE_DIM_ON = '\x1b[7;2m';
export const REVERSE_DIM_OFF = '\x1b[27;22m';
export const BLUR_CHAR = '\u2592';

// Code points that take two terminal cells (East Asian wide and full-width
// forms, most emoji).
function isWide(cp) {
  return (cp >= 0x1100 && cp <= 0x115f) || (cp >= 0x2e80 && cp <= 0xa4cf && cp !== 0x303f)
    || (cp >= 0xac00 && cp <= 0xd7a3) || (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0xfe30 && cp <= 0xfe4f)
    || (cp >= 0xff00 && cp <= 0xff60) || (cp >= 0xffe0 && cp <= 0xffe6) || (cp >= 0x1f300 && cp <= 0x1faff)
    || (cp >= 0x20000 && cp <= 0x3fffd);
}

// The cells a character takes: 0 (controls, combining marks, joiners),
// 1, or 2.
export function cellsOf(c) {
  const cp = c.codePointAt(0);
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0) || (cp >= 0x300 && cp <= 0x36f) || cp === 0x200d || (cp >= 0xfe00 && cp <= 0xfe0f)) return 0;
  return isWide(cp) ? 2 : 1;
}

// The fill of a visible text: one fill per cell, line breaks kept. With
// `tag`, each line's fill is preceded by tag(the line's text): the screen
// learns where a concealed value sits (see copy.js).
function fill(visible, ch, tag) {
  let out = '';
  let line = '';
  let lineFill = '';
  const flush = () => {
    if (lineFill) out += (tag ? tag(line) : '') + lineFill;
    line = '';
    lineFill = '';
  };
  for (const c of visible) {
    if (c === '\n' || c === '\r') { flush(); out += c; continue; }
    line += c;
    lineFill += ch.repeat(cellsOf(c));
  }
  flush();
  return out;
}

export function conceal(value, style, tag = null) {
  const text = String(value ?? '');
  const visible = stripEscapes(text);
  const blur = style === 'blur';
  const ch = blur ? BLUR_CHAR : ' ';
  const body = visible === '' ? ch.repeat(3) : fill(visible, ch, tag);
  const kept = visible === text ? '' : escapeSequences(text).join('');
  return blur ? `${DIM_ON}${body}${DIM_OFF}${kept}` : `${REVERSE_DIM_ON}${body}${REVERSE_DIM_OFF}${kept}`;
}

const CONCEALED_IN_MIXED = new Set(['secret', 'api-key', 'jwt', 'aws-access-key', 'aws-acct', 'discord-token', 'guid']);

const pad = (n, width) => String(n).padStart(width, '0');
const ALIAS_FORMS = {
  email: (n) => `user${n}@${ALIAS_EMAIL_DOMAIN}`,
  'tenant-domain': () => `demo${TENANT_SUFFIX}`,
  guid: (n) => `00000000-0000-0000-0000-${pad(n, 12)}`,
  'aws-acct': (n) => String(900000000000 + n),
  'az-sub': (n) => `SB-DEMO-ENV-${pad(n, 3)}`,
  'gcp-proj': (n) => `demo-project-${pad(n, 3)}`,
};

// Aliases per kind, numbered from 1 in order of first appearance; the same
// value in any case keeps its alias until cleared.
export function createAliases() {
  const map = new Map();
  const counters = new Map();
  return {
    aliasFor(kind, value) {
      const key = `${kind}::${stripEscapes(value).toLowerCase()}`;
      const known = map.get(key);
      if (known) return known;
      const form = ALIAS_FORMS[kind];
      if (!form) return null;
      const n = (counters.get(kind) || 0) + 1;
      counters.set(kind, n);
      const alias = form(n);
      map.set(key, alias);
      return alias;
    },
    clear() { map.clear(); counters.clear(); },
    get size() { return map.size; },
  };
}

// Protecting a value of a protected kind with the current style.
export function protect(kind, value, style, aliases, tag = null) {
  const concealIt = style === 'redact' || style === 'blur' || (style !== 'alias' && CONCEALED_IN_MIXED.has(kind));
  if (!concealIt) {
    const alias = aliases.aliasFor(kind, value);
    if (alias) return `${DIM_ON}${alias}${DIM_OFF}${escapeSequences(value).join('')}`;
  }
  return conceal(value, style, tag);
}

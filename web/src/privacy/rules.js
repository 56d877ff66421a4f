// Learned redaction rules: suggesting one from a sample, compiling stored
// ones (bad or slow patterns are refused), exact values matched through any
// escape sequences between their characters, and values kept across
// restarts only as a salted hash with their length.
import { ESC_SOURCE, stripEscapes } from './patterns.js';
import { sha256Hex } from './sha256.js';

export const MAX_RULES = 128;
export const MAX_LITERALS = 32;
export const MIN_LITERAL = 8;
const MAX_SAMPLE = 1024;
const MAX_PATTERN = 500;

const SECRET_NAME = '[A-Z][A-Z0-9_]*(?:API_?KEY|ACCESS_?TOKEN|AUTH_?TOKEN|TOKEN|SECRET|PASSWORD|PASS|PAT|PRIVATE_?KEY|CLIENT_?SECRET)';
const NAME_VALUE = new RegExp(`\\b(${SECRET_NAME})[ \\t]*[:=][ \\t]*["']?([^\\s"']{8,})`);
const SECRET_NAME_IN = new RegExp(`\\b${SECRET_NAME}\\b`);
const LABEL_VALUE = /^([A-Za-z][A-Za-z0-9 _./-]{2,90}?)[ \t]*[:=][ \t]*([^\r\n]{4,})$/;

const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');

function randomBase36(n) {
  const bytes = new Uint8Array(n);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => (b % 36).toString(36)).join('');
}

export const newRuleId = (now = Date.now()) => `learned-${now.toString(36)}-${randomBase36(6)}`;

// A display text of a value that shows neither its start nor its end.
export const hiddenSample = (length) => `(${length} characters)`;

// A pattern that matches a value's characters with any run of escape
// sequences between them.
export function literalPattern(value) {
  const gap = `(?:${ESC_SOURCE})*`;
  return new RegExp(Array.from(value, (c) => escapeRe(c)).join(gap), 'g');
}

// A rule for a sample of leaked text, or null.
export function suggestRuleFromSample(sample, name, now = Date.now()) {
  const text = stripEscapes(sample).trim();
  if (!text || text.length > MAX_SAMPLE) return null;
  const given = typeof name === 'string' && name.trim() ? name.trim().slice(0, 80) : '';
  const base = { id: newRuleId(now), kind: 'secret', createdAt: now };
  const nv = NAME_VALUE.exec(text);
  if (nv) {
    const NAME = nv[1];
    return {
      ...base, name: given || NAME.toLowerCase(), mode: 'regex',
      pattern: `\\b(${escapeRe(NAME)})\\s*[:=]\\s*(["']?)([A-Za-z0-9._~+/=:-]{4,})\\2?`,
      flags: 'g', valueGroup: 3, sample: `${NAME}=...`,
    };
  }
  const lv = LABEL_VALUE.exec(text);
  if (lv) {
    const label = lv[1].trim();
    const words = label.split(/\s+/).map(escapeRe).join('\\s+');
    return {
      ...base, name: label.toLowerCase(), mode: 'regex',
      pattern: `\\b(${words})\\s*[:=]\\s*(["']?)([^\\r\\n]{4,})\\2?`,
      flags: 'gi', valueGroup: 3, sample: `${label}: ...`,
    };
  }
  return {
    ...base, name: given || 'learned-secret', mode: 'literal', value: text,
    sample: text.length > 80 ? `${text.slice(0, 32)}...${text.slice(-12)}` : text,
  };
}

// The stored form of a literal rule: the value replaced by a salted hash and
// its length, so browser storage never holds it in the clear.
export function sealLiteralRule(rule) {
  if (!rule || rule.mode !== 'literal' || typeof rule.value !== 'string') return rule;
  const salt = randomBase36(16);
  const { value, ...rest } = rule;
  return { ...rest, salt, hash: sha256Hex(salt + value), length: value.length, sample: hiddenSample(value.length) };
}

export const ruleKey = (rule) => (rule.mode === 'literal'
  ? `literal::${rule.hash ? `${rule.salt}:${rule.hash}` : rule.value}`
  : `${rule.pattern}::${rule.valueGroup ?? 0}`);

// Tries a pattern on growing texts of its sample's characters and of common
// ones; a pattern whose time grows out of bounds is refused before it can
// freeze the output path.
const TRIAL_LIMIT_MS = 60;
export function isSlowPattern(re, sample = '', now = () => performance.now()) {
  const bases = ['a', '0', ' ', 'a ', 'aA0_-', '=', '-a', 'a.', 'ab'];
  const fromSample = stripEscapes(sample).replace(/\s+/g, ' ');
  if (fromSample) bases.unshift(fromSample);
  const sizes = [8, 12, 16, 20, 24, 28, 32, 48, 64, 128, 512, 2048];
  for (const base of bases) {
    for (const n of sizes) {
      const text = `${base.repeat(Math.ceil(n / base.length)).slice(0, n)}\u0001`;
      // Slow twice in a row: a busy machine can stall one run.
      let slow = 0;
      for (let run = 0; run < 2 && slow === run; run++) {
        const t0 = now();
        re.lastIndex = 0;
        try { re.test(text); } catch { return true; }
        if (now() - t0 > TRIAL_LIMIT_MS) slow += 1;
      }
      if (slow === 2) return true;
    }
  }
  re.lastIndex = 0;
  return false;
}

const clampText = (v, max, def) => (typeof v === 'string' && v.trim() ? v.trim().slice(0, max) : def);

// A regex rule's pattern, value group and hint into `out`; false when the
// pattern is not usable (too long, invalid, or slow on its sample).
function compileRegexRule(rule, out, trial) {
  const pattern = rule.pattern;
  if (typeof pattern !== 'string' || pattern.length < 1 || pattern.length > MAX_PATTERN) return false;
  const stored = typeof rule.flags === 'string' ? rule.flags : '';
  const flags = `gd${stored.includes('i') ? 'i' : ''}${stored.includes('m') ? 'm' : ''}`;
  try { out.re = new RegExp(pattern, flags); } catch { return false; }
  if (trial && trial(out.re, typeof rule.sample === 'string' ? rule.sample : '')) return false;
  const g = Number.parseInt(rule.valueGroup, 10);
  out.group = Number.isFinite(g) ? Math.min(12, Math.max(0, g)) : 0;
  if (typeof rule.hint === 'string' && rule.hint.length >= 3) out.hint = rule.hint.slice(0, 80);
  else {
    const m = typeof rule.sample === 'string' ? SECRET_NAME_IN.exec(rule.sample) : null;
    out.hint = m ? m[0] : '';
  }
  return true;
}

// A stored rule compiled for masking, or null when it is not usable.
export function compileRule(rule, { trial = isSlowPattern } = {}) {
  if (!rule || typeof rule !== 'object') return null;
  const out = {
    id: typeof rule.id === 'string' ? rule.id : '',
    kind: clampText(rule.kind, 40, 'secret'),
    name: clampText(rule.name, 80, '') || clampText(rule.label, 80, 'learned-secret'),
    mode: rule.mode === 'literal' ? 'literal' : 'regex',
    re: null, group: 0, hint: '', hintLower: '', hashed: null,
  };
  if (out.mode === 'regex') {
    if (!compileRegexRule(rule, out, trial)) return null;
  } else if (typeof rule.value === 'string') {
    if (rule.value.length < 4 || rule.value.length > MAX_SAMPLE) return null;
    out.re = literalPattern(rule.value);
    out.hint = rule.value.slice(0, 80);
  } else {
    const length = Number(rule.length);
    if (typeof rule.hash !== 'string' || !/^[0-9a-f]{64}$/.test(rule.hash) || typeof rule.salt !== 'string'
      || !Number.isInteger(length) || length < 4 || length > MAX_SAMPLE) return null;
    out.hashed = { hash: rule.hash, salt: rule.salt, length };
  }
  out.hintLower = out.hint.toLowerCase();
  return out;
}

// Tokens of a text (escape sequences removed): the runs between whitespace,
// quotes, brackets, commas and semicolons, trimmed of leading characters
// other than word characters, "$" and "-" and of trailing characters other
// than word characters and = : / ? & % + . -, each with its parts after the
// last "=" and the last ":".
export function tokensOf(text, { min = 8, max = 512, partMax = 1024 } = {}) {
  const out = new Set();
  for (const raw of String(text).split(/[\s"'`()[\]{}<>,;]+/)) {
    if (raw.length < min || raw.length > max) continue;
    const tok = raw.replace(/^[^\w$-]+/, '').replace(/[^\w=:/?&%+.-]+$/, '');
    const parts = [tok];
    const eq = tok.lastIndexOf('=');
    if (eq >= 0) parts.push(tok.slice(eq + 1));
    const colon = tok.lastIndexOf(':');
    if (colon >= 0) parts.push(tok.slice(colon + 1));
    for (const p of parts) if (p.length >= min && p.length <= partMax) out.add(p);
  }
  return [...out];
}

// The tokens of a text that a hashed rule stands for.
export function hashedMatches(hashed, text) {
  const found = [];
  for (const tok of tokensOf(text, { min: hashed.length, max: MAX_SAMPLE, partMax: MAX_SAMPLE })) {
    if (tok.length === hashed.length && sha256Hex(hashed.salt + tok) === hashed.hash) found.push(tok);
  }
  return found;
}

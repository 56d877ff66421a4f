// The privacy redactor: masks secrets in terminal text always, and with
// privacy mode on also personal and account identifiers (aliases or
// concealment, by style). Self-contained: no page state, no storage.
//
//   const r = createPrivacyRedactor({ style })
//   r.mask(text)            nothing while disabled; else every pattern
//   r.maskSecrets(text)     the secret kinds only, enabled or not
//   r.detect(text)          [{kind, name, value}] of rule and built-in matches
//   r.rememberSensitiveInput(text) -> {hits, candidates, added, likelySensitive}
//   r.addLiteral(value, kind) -> bool
//   r.setCustomRules(list) -> count
//   r.suggestRuleFromSample(sample, name) -> rule | null
//   r.isEnabled(), r.setEnabled(on), r.getStyle(), r.setStyle(style)
//   r.clearAliases(), r.patternNames()
//   r.holdsTail(tail) -> bool   the end of a chunk may be the first half of a secret
//
// Masking keeps the terminal's geometry for everything it conceals: the
// concealment has the display width of the value, and escape sequences
// inside a concealed value are kept after it.
import {
  PATTERNS, SECRET_PATTERNS, hasTrigger, KEY_PREFIXES, LOOSE_KEY, LOOSE_FIELDS,
  stripEscapes, isSecretKind,
} from './patterns.js';
import { conceal, protect, createAliases, normalizeStyle, DEFAULT_PRIVACY_STYLE, PRIVACY_STYLES } from './conceal.js';
import {
  compileRule, suggestRuleFromSample, literalPattern, tokensOf, hashedMatches, MAX_RULES, MAX_LITERALS, MIN_LITERAL,
} from './rules.js';

export { DEFAULT_PRIVACY_STYLE, PRIVACY_STYLES };

const LONG_TEXT = 8192;
const WHOLE_ONLY = /-----BEGIN|private_key|seed phrase|mnemonic|recovery phrase/i;

// Runs one pattern over the open segments of a text; what it replaces is
// closed, so later patterns never match inside a mask or an alias.
function applyPattern(segs, re, group, replace) {
  const out = [];
  for (const seg of segs) {
    if (seg.done) { out.push(seg); continue; }
    const text = seg.t;
    re.lastIndex = 0;
    let m = re.exec(text);
    if (!m) { out.push(seg); continue; }
    let pos = 0;
    while (m) {
      if (m[0] === '') { re.lastIndex += 1; m = re.exec(text); continue; }
      const span = group > 0 && m.indices && m.indices[group] ? m.indices[group] : [m.index, m.index + m[0].length];
      const [s, e] = span;
      if (e > s) {
        if (s > pos) out.push({ t: text.slice(pos, s), done: false });
        out.push({ t: replace(text.slice(s, e)), done: true });
        pos = e;
      }
      m = re.exec(text);
    }
    if (pos < text.length) out.push({ t: text.slice(pos), done: false });
  }
  return out;
}

const joinSegs = (segs) => segs.map((s) => s.t).join('');

export function createPrivacyRedactor(options = {}) {
  let enabled = Boolean(options.enabled);
  let style = normalizeStyle(options.style);
  const aliases = createAliases();
  const literals = new Map(); // value -> { value, kind, re, hintLower }
  let rules = [];
  let sortedLiterals = null;
  const literalsByLength = () => sortedLiterals
    || (sortedLiterals = [...literals.values()].sort((a, b) => b.value.length - a.value.length));

  const hasHintIn = (hintLower, lower) => !hintLower || lower.includes(hintLower);

  function maskOne(text, full) {
    let lowerPlain = null;
    const plainLower = () => {
      if (lowerPlain === null) lowerPlain = stripEscapes(text).toLowerCase();
      return lowerPlain;
    };
    let segs = null;
    const open = () => segs || (segs = [{ t: text, done: false }]);

    for (const rule of rules) {
      if (!hasHintIn(rule.hintLower, plainLower())) continue;
      if (rule.hashed) {
        if (!rule.found) {
          const hit = hashedMatches(rule.hashed, stripEscapes(text))[0];
          if (hit) rule.found = literalPattern(hit);
        }
        if (rule.found) segs = applyPattern(open(), rule.found, 0, (v) => conceal(v, style));
        continue;
      }
      segs = applyPattern(open(), rule.re, rule.group, (v) => conceal(v, style));
    }
    // Longer values first, so a value that starts another never leaves its rest showing.
    for (const lit of literalsByLength()) {
      if (!hasHintIn(lit.hintLower, plainLower())) continue;
      segs = applyPattern(open(), lit.re, 0, (v) => conceal(v, style));
    }
    if (hasTrigger(text, full)) {
      for (const p of full ? PATTERNS : SECRET_PATTERNS) {
        const secret = isSecretKind(p.kind);
        segs = applyPattern(open(), p.re, p.group, secret ? (v) => conceal(v, style) : (v) => protect(p.kind, v, style, aliases));
      }
    }
    return segs ? joinSegs(segs) : text;
  }

  function maskText(text, full) {
    if (typeof text !== 'string' || text === '') return text;
    try {
      if (text.length >= LONG_TEXT && text.includes('\n') && !WHOLE_ONLY.test(text)) {
        return text.split('\n').map((line) => maskOne(line, full)).join('\n');
      }
      return maskOne(text, full);
    } catch (err) {
      console.warn('[privacy] masking failed:', err);
      return text;
    }
  }

  function detect(text) {
    const plain = stripEscapes(text);
    const hits = [];
    if (!plain) return hits;
    const collect = (re, group, kind, name) => {
      re.lastIndex = 0;
      for (let m = re.exec(plain); m; m = re.exec(plain)) {
        if (m[0] === '') { re.lastIndex += 1; continue; }
        const span = group > 0 && m.indices && m.indices[group] ? m.indices[group] : [m.index, m.index + m[0].length];
        hits.push({ kind, name, value: plain.slice(span[0], span[1]) });
      }
    };
    for (const rule of rules) {
      if (rule.re) collect(rule.re, rule.group, rule.kind, rule.name);
      else if (rule.hashed) for (const v of hashedMatches(rule.hashed, plain)) hits.push({ kind: rule.kind, name: rule.name, value: v });
    }
    for (const p of PATTERNS) collect(p.re, p.group, p.kind, p.name);
    return hits;
  }

  function addLiteral(value, kind = 'secret') {
    const v = typeof value === 'string' ? value.trim() : '';
    if (v.length < MIN_LITERAL) return false;
    if (literals.has(v)) return true;
    sortedLiterals = null;
    literals.set(v, { value: v, kind: typeof kind === 'string' && kind ? kind : 'secret', re: literalPattern(v), hintLower: v.slice(0, 80).toLowerCase() });
    while (literals.size > MAX_LITERALS) literals.delete(literals.keys().next().value);
    return true;
  }

  const looseKey = (s) => { LOOSE_KEY.lastIndex = 0; return LOOSE_KEY.test(s); };
  const fieldMatch = (s) => LOOSE_FIELDS.some((re) => { re.lastIndex = 0; return re.test(s); });

  function rememberSensitiveInput(text) {
    const plain = stripEscapes(text);
    const hits = detect(plain);
    let added = 0;
    for (const h of hits) if (addLiteral(h.value, h.kind)) added += 1;
    const candidates = new Set();
    const fieldValues = new Set();
    const keep = (v) => { if (typeof v === 'string' && v.length >= 8 && v.length <= 1024) candidates.add(v); };
    LOOSE_KEY.lastIndex = 0;
    for (const m of plain.matchAll(LOOSE_KEY)) keep(m[0]);
    for (const re of LOOSE_FIELDS) {
      re.lastIndex = 0;
      for (const m of plain.matchAll(re)) { const v = m[m.length - 1]; keep(v); fieldValues.add(v); }
    }
    for (const tok of tokensOf(plain)) keep(tok);
    let likely = hits.length > 0;
    for (const c of candidates) {
      const found = detect(c);
      if (found.length || looseKey(c) || fieldValues.has(c) || fieldMatch(c)) {
        likely = true;
        if (addLiteral(c, found.length ? found[0].kind : 'secret')) added += 1;
        for (const h of found) if (addLiteral(h.value, h.kind)) added += 1;
      }
    }
    return { hits: hits.length, candidates: candidates.size, added, likelySensitive: likely };
  }

  function setCustomRules(list) {
    const compiled = [];
    for (const rule of Array.isArray(list) ? list : []) {
      if (compiled.length >= MAX_RULES) break;
      const c = compileRule(rule);
      if (c) compiled.push(c);
    }
    rules = compiled;
    return rules.length;
  }

  // The trailing token of a chunk that may be the start of a secret whose
  // rest comes in the next chunk.
  function holdsTail(tail) {
    const plain = stripEscapes(tail);
    if (!plain) return false;
    if (hasTrigger(plain, enabled)) return true;
    const lower = plain.toLowerCase();
    if (KEY_PREFIXES.some((p) => p.length > lower.length && p.startsWith(lower))) return true;
    const partOf = (hintLower) => !hintLower || hintLower.startsWith(lower) || lower.includes(hintLower);
    if (rules.some((r) => (r.hashed ? lower.length < r.hashed.length : partOf(r.hintLower)))) return true;
    for (const lit of literals.values()) if (partOf(lit.hintLower)) return true;
    return false;
  }

  return {
    mask: (text) => (enabled ? maskText(text, true) : text),
    maskSecrets: (text) => maskText(text, false),
    detect,
    rememberSensitiveInput,
    addLiteral,
    setCustomRules,
    suggestRuleFromSample: (sample, name) => suggestRuleFromSample(sample, name),
    isEnabled: () => enabled,
    setEnabled(on) {
      enabled = Boolean(on);
      if (!enabled) { aliases.clear(); literals.clear(); sortedLiterals = null; }
      return enabled;
    },
    getStyle: () => style,
    setStyle(next) { style = normalizeStyle(next); return style; },
    clearAliases() { aliases.clear(); literals.clear(); sortedLiterals = null; },
    patternNames: () => PATTERNS.map((p) => p.name),
    holdsTail,
    literalCount: () => literals.size,
    ruleCount: () => rules.length,
  };
}

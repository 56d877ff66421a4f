// The privacy redactor: masks secrets in terminal text always, and with
// privacy mode on also personal and account identifiers (aliases or
// concealment, by style). Self-contained: no page state, no storage.
//
//   const r = createPrivacyRedactor({ style })
//   r.mask(text, {tag, context})  nothing while disabled; else every pattern
//   r.maskSecrets(text, {tag, context})  the secret kinds only, enabled or not
//   r.detect(text)          [{kind, name, value}] of rule and built-in matches
//   r.rememberSensitiveInput(text) -> {hits, candidates, added, likelySensitive}
//   r.addLiteral(value, kind) -> bool
//   r.setCustomRules(list) -> count
//   r.suggestRuleFromSample(sample, name) -> rule | null
//   r.isEnabled(), r.setEnabled(on), r.getStyle(), r.setStyle(style)
//   r.clearAliases(), r.patternNames()
//   r.holdsTail(tail) -> bool   the end of a chunk may be the first half of a secret
//   r.maskSecretsFrom(text, from)  maskSecrets(text) from about `from` on (below)
//
// Masking keeps the terminal's geometry for everything it conceals: the
// concealment has the display width of the value, and escape sequences
// inside a concealed value are kept after it.
import {
  PATTERNS, SECRET_PATTERNS, hasTrigger, KEY_PREFIXES, LOOSE_KEY, LOOSE_FIELDS,
  stripEscapes, blankEscapes, isSecretKind,
} from './patterns.js';
import { conceal, protect, createAliases, normalizeStyle, DEFAULT_PRIVACY_STYLE, PRIVACY_STYLES } from './conceal.js';
import {
  compileRule, suggestRuleFromSample, literalPattern, tokensOf, hashedMatches, MAX_RULES, MAX_LITERALS, MIN_LITERAL,
} from './rules.js';

export { DEFAULT_PRIVACY_STYLE, PRIVACY_STYLES };

const LONG_TEXT = 8192;
const WHOLE_ONLY = /-----BEGIN|private_key|seed phrase|mnemonic|recovery phrase/i;

// The spans a pattern conceals or protects in a text: the whole match, or
// only the text of its value group.
function* spansOf(re, group, text) {
  re.lastIndex = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m[0] === '') { re.lastIndex += 1; continue; }
    const span = group > 0 && m.indices && m.indices[group] ? m.indices[group] : [m.index, m.index + m[0].length];
    if (span[1] > span[0]) yield span;
  }
}

// The replacements of one text, found on the original text in the order the
// rules apply. A concealment that overlaps earlier ones swallows them (a
// remembered value inside a longer key never leaves the rest of the key
// showing); a protected identifier never overrides what came before it.
function createSpans() {
  const list = [];
  return {
    list,
    add(s, e, kind) {
      const secret = kind === null;
      let lo = s;
      let hi = e;
      for (;;) {
        const over = list.filter((x) => x.s < hi && lo < x.e);
        if (!over.length) break;
        if (!secret) return;
        for (const x of over) {
          lo = Math.min(lo, x.s);
          hi = Math.max(hi, x.e);
          list.splice(list.indexOf(x), 1);
        }
      }
      list.push({ s: lo, e: hi, kind });
    },
  };
}

// What the learned rules and the built-in patterns find in a text.
function detectWith(rules, text) {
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

  // With `from`, only the text from there on is given: a value that starts
  // before it is concealed from there (that part was shown already).
  function maskOne(text, full, tag = null, from = 0) {
    let lowerPlain = null;
    const plainLower = () => {
      if (lowerPlain === null) lowerPlain = stripEscapes(text).toLowerCase();
      return lowerPlain;
    };
    // Patterns run on the text with its escape sequences blanked (same
    // positions); remembered values, which allow escapes between their
    // characters, on the text itself.
    let blanked = null;
    const scan = () => {
      if (blanked === null) blanked = blankEscapes(text);
      return blanked;
    };
    const spans = createSpans();
    const conceals = (re, group, on = text) => { for (const [s, e] of spansOf(re, group, on)) spans.add(s, e, null); };

    for (const rule of rules) {
      if (!hasHintIn(rule.hintLower, plainLower())) continue;
      if (rule.hashed) {
        if (!rule.found) {
          const hit = hashedMatches(rule.hashed, stripEscapes(text))[0];
          if (hit) rule.found = literalPattern(hit);
        }
        if (rule.found) conceals(rule.found, 0);
      } else conceals(rule.re, rule.group, scan());
    }
    // Longer values first, so a value that starts another never leaves its rest showing.
    for (const lit of literalsByLength()) {
      if (hasHintIn(lit.hintLower, plainLower())) conceals(lit.re, 0);
    }
    if (hasTrigger(text, full)) {
      for (const p of full ? PATTERNS : SECRET_PATTERNS) {
        if (isSecretKind(p.kind)) conceals(p.re, p.group, scan());
        else for (const [s, e] of spansOf(p.re, p.group, scan())) spans.add(s, e, p.kind);
      }
    }
    if (!spans.list.length) return from > 0 ? text.slice(from) : text;
    spans.list.sort((x, y) => x.s - y.s);
    let out = '';
    let pos = from;
    for (const span of spans.list) {
      if (span.e <= from) continue;
      const s = Math.max(span.s, from);
      const { e } = span;
      const kind = span.s < from ? null : span.kind;
      const value = text.slice(s, e);
      // A value made only of escape sequences hides nothing and keeps them.
      const hidden = stripEscapes(value) === '' ? value : null;
      out += text.slice(pos, s) + (hidden ?? (kind === null ? conceal(value, style, tag) : protect(kind, value, style, aliases, tag)));
      pos = e;
    }
    return out + text.slice(pos);
  }

  // Whether anything may match in the text: a trigger, or a learned rule or
  // remembered value whose hint occurs in it (or that has none). A text
  // without any is returned as it is, whatever its length.
  function mayMatch(text, full) {
    if (hasTrigger(text, full)) return true;
    if (!rules.length && !literals.size) return false;
    const lower = stripEscapes(text).toLowerCase();
    return rules.some((r) => hasHintIn(r.hintLower, lower)) || literalsByLength().some((l) => hasHintIn(l.hintLower, lower));
  }

  // options.tag(visible line of a concealed value) -> an escape sequence put
  // before that line's concealment (the terminal's copy uses it).
  //
  // options.context: text shown just before this one (the end of a token
  // that waited for its rest as long as it could): masked together with it,
  // so the rest of a secret that started there is concealed too.
  function maskText(text, full, options) {
    if (typeof text !== 'string' || text === '') return text;
    const tag = options && typeof options.tag === 'function' ? options.tag : null;
    const context = options && typeof options.context === 'string' ? options.context : '';
    if (context) return maskAfter(context, text, full, tag);
    try {
      if (!mayMatch(text, full)) return text;
      if (text.length >= LONG_TEXT && text.includes('\n') && !WHOLE_ONLY.test(text)) {
        return text.split('\n').map((line) => maskOne(line, full, tag)).join('\n');
      }
      return maskOne(text, full, tag);
    } catch (err) {
      console.warn('[privacy] masking failed:', err);
      return text;
    }
  }

  // The text's first line is masked after the context; the lines after it
  // as usual.
  function maskAfter(context, text, full, tag) {
    try {
      const nl = WHOLE_ONLY.test(text) ? -1 : text.indexOf('\n');
      const head = nl < 0 ? text : text.slice(0, nl);
      const whole = context + head;
      const shown = mayMatch(whole, full) ? maskOne(whole, full, tag, context.length) : head;
      return nl < 0 ? shown : shown + maskText(text.slice(nl), full, { tag });
    } catch (err) {
      console.warn('[privacy] masking failed:', err);
      return text;
    }
  }

  // The end of maskSecrets(text) for a reader that keeps only the text from
  // `from` on: a long text is masked line by line, so the lines from the one
  // holding `from` are masked alone and give exactly the end of the whole
  // text masked (a secret that starts before `from` on that line is still
  // masked). A text masked as a whole is masked whole.
  function maskSecretsFrom(text, from) {
    if (typeof text !== 'string' || !(from > 0) || text.length < LONG_TEXT) return maskText(text, false);
    const lineStart = text.lastIndexOf('\n', Math.min(from, text.length) - 1) + 1;
    if (lineStart === 0 || WHOLE_ONLY.test(text)) return maskText(text, false);
    const tail = text.slice(lineStart);
    try {
      if (!mayMatch(tail, false)) return tail;
      return tail.split('\n').map((line) => maskOne(line, false)).join('\n');
    } catch (err) {
      console.warn('[privacy] masking failed:', err);
      return tail;
    }
  }

  const detect = (text) => detectWith(rules, text);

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
    mask: (text, options) => (enabled ? maskText(text, true, options) : text),
    maskSecrets: (text, options) => maskText(text, false, options),
    maskSecretsFrom,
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

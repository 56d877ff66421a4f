// Privacy mode of the page: one redactor, the stored state, what every
// terminal text passes (maskTerminalText) and its plain-text form for the
// chat view (maskChatText), learning from typed input and
// from selections, and re-masking the visible screen when something changes.
// All outside effects come in through `deps`, so it runs under Node too:
//   storage, toast(text), now(), setTimer(fn, ms), clearTimer(h),
//   setBodyClass(on), render(), remaskScreen(), forgetTypedTail(),
//   selection() -> text, prompt(text) -> text | null, confirm(text) -> bool
import { createPrivacyRedactor, PRIVACY_STYLES, DEFAULT_PRIVACY_STYLE } from './redactor.js';
import { normalizeStyle } from './conceal.js';
import { sealLiteralRule, ruleKey, MAX_RULES } from './rules.js';
import { sha256Hex } from './sha256.js';
import { maskPlainText } from './plain.js';
import { translateOr } from '../core/i18n.js';

export const DEMO_KEY = 'zq-demo-mode';
export const MANUAL_KEY = 'zq-privacy-mode-manual';
export const STYLE_KEY = 'zq-privacy-style';
export const RULES_KEY = 'zq-privacy-learned-rules-v1';

export const TEXTS = Object.freeze({
  on: 'Privacy mode ON - emails, IDs, and API keys masked',
  off: 'Privacy mode OFF - real data visible',
  noText: 'No text selected to learn',
  cannotLearn: 'Could not learn a redaction rule from that text',
  learnedRegex: 'Learned persistent privacy regex',
  learnedPermanent: 'Learned permanent exact blur rule',
  learnedSession: 'Learned session-only secret literal',
  cleared: 'Learned privacy rules cleared',
  clearConfirm: 'Clear persisted learned privacy regex rules? Session-only literals are cleared when Privacy Mode is toggled off.',
  selectPrompt: 'Paste the leaked value or NAME=value text to redact',
});

const TEXT_KEYS = Object.freeze({
  on: 'privacy.mode_on', off: 'privacy.mode_off', noText: 'privacy.no_text', cannotLearn: 'privacy.cannot_learn',
  learnedRegex: 'privacy.learned_regex', learnedPermanent: 'privacy.learned_permanent', learnedSession: 'privacy.learned_session',
  cleared: 'privacy.cleared', clearConfirm: 'privacy.clear_confirm', selectPrompt: 'privacy.select_prompt',
});

// One of TEXTS in the chosen language.
export const privacyText = (name) => translateOr(TEXT_KEYS[name], TEXTS[name]);

const PUNCT = /[.@:=_-]/;
const PUNCT_GAP_MS = 180;

function read(storage, key) {
  try { return storage ? storage.getItem(key) : null; } catch { return null; }
}
function write(storage, key, value) {
  try { if (storage) storage.setItem(key, value); } catch { /* storage full or denied */ }
}
function remove(storage, key) {
  try { if (storage) storage.removeItem(key); } catch { /* denied */ }
}

export function readLearnedRules(storage) {
  try {
    const list = JSON.parse(read(storage, RULES_KEY) || '[]');
    return Array.isArray(list) ? list.filter((r) => r && typeof r === 'object').slice(0, MAX_RULES) : [];
  } catch { return []; }
}

export function statusLine(rules) {
  const r = rules.filter((x) => x.mode === 'regex').length;
  const l = rules.filter((x) => x.mode === 'literal').length;
  const regex = r === 1
    ? translateOr('privacy.status_regex_one', '{n} persisted regex rule', { n: r })
    : translateOr('privacy.status_regex', '{n} persisted regex rules', { n: r });
  const exact = l === 1
    ? translateOr('privacy.status_exact_one', '{n} exact local blur rule', { n: l })
    : translateOr('privacy.status_exact', '{n} exact local blur rules', { n: l });
  return translateOr('privacy.status', '{regex}, {exact}.', { regex, exact });
}

export function createPrivacyControls(deps) {
  const { storage } = deps;
  const call = (name, ...args) => {
    const fn = deps[name];
    if (typeof fn !== 'function') return undefined;
    try { return fn(...args); } catch (err) { console.warn(`[privacy] ${name} failed:`, err); return undefined; }
  };
  const redactor = createPrivacyRedactor({ style: read(storage, STYLE_KEY) || DEFAULT_PRIVACY_STYLE });

  // Start: privacy mode survives a restart only once the user set it.
  let on = read(storage, MANUAL_KEY) === '1' && read(storage, DEMO_KEY) === '1';
  if (read(storage, MANUAL_KEY) !== '1' && read(storage, DEMO_KEY) === '1') remove(storage, DEMO_KEY);
  redactor.setEnabled(on);
  redactor.setCustomRules(readLearnedRules(storage));
  let status = statusLine(readLearnedRules(storage));
  let remaskTimer = null;
  let secondTimer = null;
  let lastPunctAt = -Infinity;

  function remask() { call('render'); call('remaskScreen'); }

  function maskTerminalText(text, options) {
    if (typeof text !== 'string' || text === '') return text;
    return on ? redactor.mask(text, options) : redactor.maskSecrets(text, options);
  }

  // The same masking as plain text, for views that draw text (the chat).
  const maskChatText = (text) => maskPlainText(maskTerminalText, text);

  function setPrivacyMode(next, opts = {}) {
    const want = Boolean(next);
    if (want === on && !opts.force) return on;
    if (opts.persist !== false) {
      write(storage, DEMO_KEY, want ? '1' : '0');
      write(storage, MANUAL_KEY, '1');
    }
    on = want;
    redactor.setEnabled(on);
    if (!on) call('forgetTypedTail');
    call('setBodyClass', on);
    remask();
    if (!opts.silent) call('toast', privacyText(on ? 'on' : 'off'));
    return on;
  }

  function setPrivacyStyle(style, opts = {}) {
    const s = redactor.setStyle(normalizeStyle(style));
    write(storage, STYLE_KEY, s);
    if (on && !opts.silent) remask();
    else call('render');
    if (!opts.silent) call('toast', `Privacy style: ${s}`);
    return s;
  }

  function scheduleRemask(ms) {
    if (remaskTimer !== null) call('clearTimer', remaskTimer);
    remaskTimer = call('setTimer', () => { remaskTimer = null; remask(); }, ms) ?? null;
  }

  // Typed or pasted text: remembers what looks sensitive so its echo is masked.
  function rememberTypedSecret(text, kind = 'input') {
    if (!on || typeof text !== 'string' || !text) return null;
    const res = redactor.rememberSensitiveInput(text);
    if (res.added > 0) scheduleRemask(kind === 'paste' ? 50 : 120);
    if (kind === 'paste') {
      if (secondTimer !== null) call('clearTimer', secondTimer);
      secondTimer = call('setTimer', () => { secondTimer = null; remask(); }, 220) ?? null;
    }
    return res;
  }

  // Whether a typed chunk is worth learning from: longer than 8 characters,
  // white space, or (at most every 180 ms) a character of ". @ : = _ -".
  function shouldLearnTyped(chunk) {
    if (!on || typeof chunk !== 'string') return false;
    if (chunk.length > 8 || /[ \t\r\n]/.test(chunk)) return true;
    if (!PUNCT.test(chunk)) return false;
    const now = Number(call('now')) || 0;
    if (now - lastPunctAt < PUNCT_GAP_MS) return false;
    lastPunctAt = now;
    return true;
  }

  function storeRules(list) {
    const cut = list.slice(0, MAX_RULES);
    write(storage, RULES_KEY, JSON.stringify(cut));
    redactor.setCustomRules(cut);
    status = statusLine(cut);
    return cut;
  }

  // Whether a stored rule stands for this exact value.
  const sameLiteral = (stored, value) => stored.mode === 'literal' && (stored.value === value
    || (typeof stored.hash === 'string' && stored.length === value.length && sha256Hex(stored.salt + value) === stored.hash));

  function learnPrivacyRedaction(text, source = 'manual', opts = {}) {
    const sample = typeof text === 'string' ? text.trim() : '';
    if (!sample) { call('toast', privacyText('noText')); return null; }
    const rule = redactor.suggestRuleFromSample(sample, source || 'manual');
    if (!rule) { call('toast', privacyText('cannotLearn')); return null; }
    let msg;
    if (rule.mode === 'regex' || opts.persistLiteral) {
      const stored = rule.mode === 'literal' ? sealLiteralRule(rule) : rule;
      const key = ruleKey(stored);
      const rest = readLearnedRules(storage).filter((r) => (rule.mode === 'literal' ? !sameLiteral(r, rule.value) : ruleKey(r) !== key));
      storeRules([stored, ...rest]);
      if (rule.mode === 'literal') redactor.addLiteral(rule.value, 'secret');
      msg = privacyText(rule.mode === 'regex' ? 'learnedRegex' : 'learnedPermanent');
    } else {
      redactor.addLiteral(rule.value, 'secret');
      msg = privacyText('learnedSession');
    }
    if (on) remask();
    else setPrivacyMode(true, { force: true, persist: true, silent: true });
    status = `${msg}. ${statusLine(readLearnedRules(storage))}`;
    call('render');
    call('toast', msg);
    return rule;
  }

  function learnFromSelection() {
    let text = call('selection') || '';
    if (!text.trim()) text = call('prompt', privacyText('selectPrompt')) || '';
    return learnPrivacyRedaction(text, 'selection');
  }

  function clearLearnedRules() {
    if (!call('confirm', privacyText('clearConfirm'))) return false;
    storeRules([]);
    remask();
    call('toast', privacyText('cleared'));
    return true;
  }

  return {
    redactor,
    maskTerminalText,
    maskChatText,
    setPrivacyMode,
    setPrivacyStyle,
    getPrivacyStyle: () => redactor.getStyle(),
    isOn: () => on,
    rememberTypedSecret,
    shouldLearnTyped,
    learnPrivacyRedaction,
    learnFromSelection,
    clearLearnedRules,
    status: () => status,
    rules: () => readLearnedRules(storage),
    PRIVACY_STYLES,
  };
}

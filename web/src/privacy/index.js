// Privacy mode and the redactor in the page: every terminal text passes
// maskTerminalText (secrets always, identifiers too while privacy mode is
// on), the toolbar button and style select, the "Learned privacy
// redactions" settings section, the terminal menu's learn and blur entries,
// and learning from typed and pasted input.
//
// API for other page modules:
//   initPrivacy(deps)             boot step "app" (sub-step "privacy")
//   maskTerminalText(text)        also window.maskTerminalText
//   maskChatText(text)            the same masking as plain text (no escapes),
//                                 for views that draw text: the agent chat view
//   onPrivacyChange(fn)           fn() whenever what the masking does changed
//                                 (mode, style, learned rules, remembered input)
// Window globals: maskTerminalText, setPrivacyMode / setDemoMode (on, {force,
// persist, silent, source}), setPrivacyStyle (style, {silent}), getPrivacyStyle,
// learnPrivacyRedaction (text, source, {persistLiteral}),
// learnPrivacyRedactionFromSelection, PRIVACY_STYLES.
//
//   privacyMasking                the masking the terminal is started with
//                                 (see terminal/index.js); until initPrivacy it
//                                 masks nothing beyond window.maskTerminalText
//   remaskMain()                  replay the active session's screen masked anew
//
// initPrivacy(deps) needs deps.tiles: { remask() -> bool } (the grid): it
// masks the grid's buffers anew from the output as it came, and when the
// grid is shown rewrites its tiles and answers true. Otherwise a re-mask
// redraws the main terminal by asking the sidecar to replay the active
// session's screen ("attach"); the grid calls remaskMain() for that when it
// closes after a re-mask.
import {
  terminal, activeTabId, hideUntilPainted, selectionText,
} from '../terminal/index.js';
import { getSessionHost, transportSend, isTransportConnected } from '../transport/index.js';
import { setInputActions } from '../core/ui/actions.js';
import { publishGlobals } from '../core/globals.js';
import { requireServices } from '../core/services.js';
import { toast } from '../core/toast.js';
import { el, installStyleSheet } from '../core/dom.js';
import { translateOr as tr } from '../core/i18n.js';
import { createPrivacyControls } from './controls.js';
import { PRIVACY_STYLES } from './conceal.js';
import { createPrivacyRedactor } from './redactor.js';
import { maskPlainText } from './plain.js';
import { createConcealedCopy } from './copy.js';
import css from './privacy.css';

const win = window;
const $ = (id) => document.getElementById(id);
let controls = null;
let tiles = null;
// Set by initPrivacy: the screen's masking with concealed values marked.
let concealed = null;

export const maskTerminalText = (text) => (controls ? controls.maskTerminalText(text) : text);
// Before start-up has read the stored state, secrets are masked all the same.
let early = null;
export const maskChatText = (text) => {
  if (controls) return controls.maskChatText(text);
  if (!early) early = createPrivacyRedactor();
  return maskPlainText((t) => early.maskSecrets(t), text);
};

const listeners = new Set();
export function onPrivacyChange(fn) {
  if (typeof fn === 'function') listeners.add(fn);
  return () => listeners.delete(fn);
}
function notifyChange() {
  for (const fn of listeners) {
    try { fn(); } catch (err) { console.warn('[privacy] change listener failed:', err); }
  }
}

function store() {
  try { return win.localStorage; } catch { return null; }
}

function remaskScreen() {
  notifyChange();
  const host = getSessionHost();
  try {
    if (host && typeof host.saveTabState === 'function') host.saveTabState();
    if (host && typeof host.renderTabs === 'function') host.renderTabs();
  } catch (err) { console.warn('[privacy] tab strip redraw failed:', err); }
  try { if (tiles.remask()) return; } catch (err) { console.warn('[privacy] tile re-mask failed:', err); }
  remaskMain();
}

// The main terminal hidden until painted, reset, and the active session's
// screen asked for again; it is masked on arrival.
export function remaskMain() {
  if (!controls) return;
  const host = getSessionHost();
  const sessionId = activeTabId();
  if (!sessionId || !terminal || !isTransportConnected()) return;
  hideUntilPainted(2200);
  if (host && typeof host.resetTerminal === 'function') host.resetTerminal();
  transportSend({ type: 'attach', sessionId, cols: terminal.cols, rows: terminal.rows });
}

// A masking style's name inside a sentence ("mixed masking").
const STYLE_NAMES = Object.freeze({
  mixed: ['privacy.style_name_mixed', 'mixed'], alias: ['privacy.style_name_alias', 'alias'],
  redact: ['privacy.style_name_redact', 'redact'], blur: ['privacy.style_name_blur', 'blur'],
});
const styleName = (style) => (STYLE_NAMES[style] ? tr(...STYLE_NAMES[style]) : style);

let drawnStyle = null;
function render() {
  if (!controls) return;
  const on = controls.isOn();
  const style = controls.getPrivacyStyle();
  // A style change while privacy mode is off only redraws the controls, but
  // the concealment of secrets takes the style too.
  if (drawnStyle !== null && style !== drawnStyle && !on) notifyChange();
  drawnStyle = style;
  document.body.classList.toggle('demo-mode', on);
  const btn = $('btn-privacy-mode');
  if (btn) {
    btn.classList.toggle('active', on);
    btn.setAttribute('aria-pressed', on ? 'true' : 'false');
    btn.title = on
      ? tr('privacy.button_on', 'Privacy mode ON - {style} masking for emails, IDs, and API keys', { style: styleName(style) })
      : tr('privacy.button_off', 'Privacy mode OFF - click to mask emails, IDs, and API keys');
  }
  const select = $('privacy-style-select');
  if (select) {
    select.value = style;
    select.classList.toggle('active', on);
  }
  const status = $('privacy-learn-status');
  if (status) status.textContent = controls.status();
}

function fillSettings() {
  const slot = $('privacy-settings');
  if (!slot || slot.childElementCount) return;
  const input = el('textarea', {
    id: 'privacy-learn-input', class: 'privacy-learn-input', rows: 2, spellcheck: false, autocomplete: 'off',
    placeholder: tr('privacy.learn_placeholder', 'NAME=value, "Label: value" or an exact value'),
    'aria-label': tr('privacy.learn_input_label', 'Text to learn a redaction from'),
  });
  const button = (id, text, onClick) => el('button', { type: 'button', id, class: 'btn', text, on: { click: onClick } });
  slot.append(
    input,
    el('div', { class: 'privacy-learn-actions' }, [
      button('privacy-learn-selected', tr('privacy.learn_selected', 'Learn selected text'), () => controls.learnFromSelection()),
      button('privacy-learn-add', tr('privacy.learn_input', 'Learn input'), () => {
        if (controls.learnPrivacyRedaction(input.value, 'input')) input.value = '';
      }),
      button('privacy-learn-clear', tr('privacy.learn_clear', 'Clear learned rules'), () => controls.clearLearnedRules()),
    ]),
    el('p', { id: 'privacy-learn-status', class: 'settings-hint', text: controls.status() }),
  );
  const section = slot.closest('section');
  if (section) section.hidden = false;
}

function wireToolbar() {
  const btn = $('btn-privacy-mode');
  if (btn) {
    btn.addEventListener('click', () => controls.setPrivacyMode(!controls.isOn(), { source: 'button' }));
    btn.addEventListener('contextmenu', (e) => { e.preventDefault(); controls.learnFromSelection(); });
  }
  const select = $('privacy-style-select');
  if (select) select.addEventListener('change', () => controls.setPrivacyStyle(select.value));
  // The locale layer rewrites the button's title: put the state back.
  document.addEventListener('quenk-locale-applied', () => render());
}

// The terminal's text as it may be shown and read (see the head of this
// file): before initPrivacy, secrets-only masking is not done yet and the
// screen gets window.maskTerminalText as it is.
const plainMask = (text) => {
  const fn = win.maskTerminalText;
  return typeof fn === 'function' ? fn(text) : text;
};
export const privacyMasking = Object.freeze({
  maskSecrets: (text) => (controls ? controls.redactor.maskSecrets(text) : text),
  maskSecretsFrom: (text, from) => (controls ? controls.redactor.maskSecretsFrom(text, from) : text),
  masksSecretsOnly: () => Boolean(controls) && win.maskTerminalText === maskTerminalText && !controls.isOn(),
  holdsTail: (tail) => Boolean(controls) && controls.redactor.holdsTail(tail),
  maskScreenText: (text, options) => {
    const fn = win.maskTerminalText;
    if (controls && concealed && fn === maskTerminalText) return controls.maskTerminalText(text, { tag: concealed.tag, context: options && options.context });
    return plainMask(text);
  },
  selectionText: (term, options) => (concealed ? concealed.selectionText(term, options) : null),
});

export function initPrivacy(deps) {
  if (controls) return;
  let input;
  ({ tiles, input } = requireServices('privacy', deps, ['tiles', 'input']));
  installStyleSheet('quenk-privacy-css', css);
  controls = createPrivacyControls({
    storage: store(),
    toast: (text) => toast(text),
    now: () => Date.now(),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (h) => clearTimeout(h),
    setBodyClass: (on) => document.body.classList.toggle('demo-mode', on),
    render,
    remaskScreen,
    forgetTypedTail: () => input.forgetTypedTail(),
    selection: () => selectionText(terminal, { reveal: true }),
    prompt: (text) => win.prompt(text),
    confirm: (text) => win.confirm(text),
  });
  // The main terminal's screen marks where it conceals values, so that a
  // copy gives the text back (the masked form while privacy mode is on).
  concealed = createConcealedCopy({ reveal: () => !controls.isOn() });
  if (terminal) concealed.attach(terminal);
  setInputActions({
    privacyTest: (_tail, chunk) => controls.shouldLearnTyped(chunk === undefined ? _tail : chunk),
    privacyLearnInput: (tail, kind) => controls.rememberTypedSecret(tail, kind),
    privacyBlur: (text, source) => controls.learnPrivacyRedaction(text, source, { persistLiteral: true }),
    privacyLearn: (text, source) => controls.learnPrivacyRedaction(text, source),
  });
  const setPrivacyMode = (on, opts) => controls.setPrivacyMode(on, opts || {});
  publishGlobals({
    maskTerminalText,
    setPrivacyMode,
    setDemoMode: setPrivacyMode,
    setPrivacyStyle: (style, opts) => controls.setPrivacyStyle(style, opts || {}),
    getPrivacyStyle: () => controls.getPrivacyStyle(),
    learnPrivacyRedaction: (text, source, opts) => controls.learnPrivacyRedaction(text, source, opts || {}),
    learnPrivacyRedactionFromSelection: () => controls.learnFromSelection(),
    PRIVACY_STYLES,
    __quenkPrivacy: controls,
  });
  wireToolbar();
  fillSettings();
  render();
  notifyChange();
}

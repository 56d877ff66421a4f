// The main terminal view: one xterm.js terminal in #terminal-container that
// shows whichever session is active, fed only through the output path
// (output.js). This module creates it and keeps it healthy (options, fonts,
// colours, GPU renderer, fit and size, focus, touch), wires it to the
// transport, and exports the API the tabs, input and other page modules use.
//
// API for other modules (also on window.__quenkTerm for tests and tools):
//   terminal                       the main xterm.js Terminal (after init)
//   initTerminalView(deps)         create it (boot step "app"; deps below)
//   writeToTerminal(text, {forceBottom, timeoutMs}), awaitTerminalWrites()
//   followOutput(ms), restoreSnapshot(text, {sessionId, alreadyMasked})
//   reattachActiveSession({sessionId, reattach, cancelRestore})
//   scheduleBlankCheck(tab, ms), nudgeResize(tab, ms)
//   cacheSnapshot(tab, text), captureActiveSnapshot(), getCachedSnapshot(tab)
//   hideUntilPainted(ms) -> token, revealTerminal(token, {ms, refresh})
//   suppressTerminalReports(ms), stripTerminalReports(input)
//   clearOutputBuffers(), flushOutputBuffers()
//   markTabWaiting(tab, createdAt), markWaitingNoticeShown(tab), forgetTerminalTab(tab)
//   setInputHandler(fn)            replace the plain input path (see below)
//   sendSessionInput(tabId, data)  input typed into another view of a session
//                                  (a grid tile), through the same path
//   noteTypedInput(text)           feed the input heal
//   terminalLines(limit)           the buffer as logical lines (./lines.js)
//   fitMainTerminal(), sendMainTerminalResize({force}), requestFit(), fitBurst()
//   clearInlineMedia()             on a tab change
//   lockTerminalColors(term), guardScrollAmounts(term), registerTerminal(term, meta), listTerminals()
//   maskTerminalOutput(text)       the privacy masking terminal text gets now
//   selectionText(term, {reveal})  a terminal's selection as a copy gives it (concealed values too)
//
// initTerminalView(deps) takes the services it needs from the boot step
// (each required: a missing one throws at start):
//   events    the terminal emitter (boot/app.js) it tells what came out:
//     "tab-output" (sessionId, maskedText, text)    tab activity, search lines, tiles
//     "tile-replace" (sessionId, maskedText, text)  a grid tile's buffer replaced
//       (text: the chunk as it came, kept only so the tiles can be masked anew)
//     "active-output" (sessionId)                   output of the active tab
//   masking   the privacy masking: maskSecrets(text), maskSecretsFrom(text, from),
//             masksSecretsOnly() -> bool, holdsTail(tail) -> bool,
//             maskScreenText(text, {context}) (maskTerminalOutput with the places of
//             concealed values marked for copying), selectionText(term, {reveal})
//             -> text, or null while it has nothing to add to the plain selection
//   themes    the terminal colours: applyTab(tabId), applyActive(force) -> false
//             while the settings have not started
//   media     the media views: openLightbox(url, name) for a picture shown inline
//   usage     the usage scanners: feed() -> fn(text, {replay, sessionId}) with
//             fn.keptFrom(text), or null while they have not started
import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { ImageAddon } from '@xterm/addon-image';
import { SearchAddon } from '@xterm/addon-search';
import { SerializeAddon } from '@xterm/addon-serialize';
import { WebglAddon } from '@xterm/addon-webgl';
import {
  onServerMessage, getSessionHost, transportSend, apiResourceUrl, isTransportConnected, onConnectionOpen,
} from '../transport/index.js';
import { publishGlobals } from '../core/globals.js';
import { powerInterval, getPower } from '../core/power.js';
import { toast } from '../core/toast.js';
import { terminalOptions, DEFAULT_THEME, IMAGE_ADDON_OPTIONS, SCROLLBACK_LINES, SCROLLBACK_LINES_LITE } from './options.js';
import { lockTerminalColors } from './color-lock.js';
import { guardScrollAmounts, watchUserScrolling } from './scroll-guard.js';
import { installWheelScroll } from './wheel.js';
import { createGpuRenderer, glRendererString, isSoftwareGl } from './gpu.js';
import { installInlineMedia } from './inline-media.js';
import { createOutputPath } from './output.js';
import {
  canvasMeasurer, detectFontWith, wantedFontStack, readSettingsFontFamily, shippedFaceQueries,
} from './fonts.js';
import { installTouch } from './touch.js';
import { useWideCharacters } from './widths.js';
import { createCursorBlink } from './cursor-blink.js';
import { createRegistry } from './registry.js';
import { logicalLines } from './lines.js';
import { installDefaultSessionFlow } from './default-session.js';
import terminalCss from '../../styles/terminal.css';
import { installStyleSheet } from '../core/dom.js';
import { requireServices } from '../core/services.js';

export { lockTerminalColors, guardScrollAmounts, DEFAULT_THEME };

// What initTerminalView was started with (see above).
export const TERMINAL_SERVICES = Object.freeze(['events', 'masking', 'themes', 'media', 'usage']);
let services = null;
export let terminal = null;
export let detectedFont = null;

const registry = createRegistry();
export const registerTerminal = registry.register;
export const listTerminals = registry.list;
export const onTerminalRegistered = registry.onRegister;
// Grid tiles, previews and the other terminals of the page measure
// characters as the main terminal does.
onTerminalRegistered((term) => { useWideCharacters(term); });

let out = null;
let gpu = null;
let blink = null;
let media = null;
let fitAddon = null;
let searchAddon = null;
let serializeAddon = null;
let container = null;
let lastSent = { cols: 0, rows: 0 };
let themeChangeCount = 0;
let inputHandler = null;
let healJob = null;
// Periods of checks that have nothing to do at rest.
const FOCUS_HELD_CHECK_MS = 6000;
const REST_CHECK_MS = 30000;

const win = typeof window !== 'undefined' ? window : globalThis;

const isConnected = isTransportConnected;

// What the terminal gives the session host (its "terminal" provider; see
// transport/host.js), once initTerminalView made the terminal.
let sessionMembers = null;
export const terminalSessionProvider = () => sessionMembers;

export function activeTabId() {
  const host = getSessionHost();
  try { return host && typeof host.getActiveTabId === 'function' ? host.getActiveTabId() : null; } catch { return null; }
}

function agentViewOpen() {
  const skin = document.getElementById('agent-skin');
  return Boolean(skin && skin.classList.contains('open'));
}

// Terminal text as the privacy redactor lets it be shown now.
export function maskTerminalOutput(text) {
  const fn = win.maskTerminalText;
  return typeof fn === 'function' ? fn(text) : text;
}

// options.context: text shown just before this one, masked with it.
function maskScreenText(text, options) {
  return services ? services.masking.maskScreenText(text, options) : maskTerminalOutput(text);
}

// What copying a terminal's selection gives: the text the program printed
// where the screen shows a secret concealed (the masked form with privacy
// mode on), never the blanks.
// options.reveal: the values themselves even with privacy mode on (for
// learning from the selection).
export function selectionText(term, options) {
  if (!term || !term.hasSelection()) return '';
  if (services) {
    try {
      const text = services.masking.selectionText(term, options);
      if (typeof text === 'string') return text;
    } catch (err) { console.warn('[terminal] selection text failed:', err); }
  }
  return term.getSelection();
}

// ---------- fit and size ----------

export function sendMainTerminalResize({ force = false } = {}) {
  if (!terminal || !isConnected()) return false;
  const { cols, rows } = terminal;
  if (!force && cols === lastSent.cols && rows === lastSent.rows) return false;
  lastSent = { cols, rows };
  return transportSend({ type: 'resize', cols, rows });
}

export function fitMainTerminal() {
  if (!terminal || !fitAddon) return;
  const wasBottom = out ? out.follow.following || out.atBottom() : true;
  try { fitAddon.fit(); } catch (err) { console.warn('[terminal] fit failed', err); }
  try { terminal.refresh(0, terminal.rows - 1); } catch { /* not open */ }
  if (wasBottom && out) out.goBottom();
}

let fitTimer = null;
export function requestFit() {
  if (fitTimer !== null) clearTimeout(fitTimer);
  fitTimer = setTimeout(() => {
    fitTimer = null;
    fitMainTerminal();
    sendMainTerminalResize();
  }, 150);
}

export function fitBurst() {
  const run = () => { fitMainTerminal(); sendMainTerminalResize(); };
  run();
  requestAnimationFrame(run);
  setTimeout(run, 80);
  setTimeout(run, 240);
}

// ---------- focus ----------

const OVERLAY_SEL = '[role="dialog"],[role="alertdialog"],[role="menu"],[role="listbox"],dialog[open],[aria-modal="true"],'
  + '.modal.open,.palette,.chooser,.context-menu,.tab-menu';

function isShown(el) {
  if (!el || !el.isConnected) return false;
  if (el.hidden) return false;
  const s = getComputedStyle(el);
  return s.display !== 'none' && s.visibility !== 'hidden' && (el.offsetWidth > 0 || el.offsetHeight > 0);
}

// An open dialog, menu, chooser or palette keeps the focus it has.
function overlayOpen() {
  for (const el of document.querySelectorAll(OVERLAY_SEL)) {
    if (container && container.contains(el)) continue;
    if (isShown(el)) return true;
  }
  return false;
}

export function mayTakeFocus() {
  if (agentViewOpen()) return false;
  const a = document.activeElement;
  if (!a || a === document.body || a === document.documentElement) return true;
  if (container && container.contains(a)) return true;
  if (a.closest && a.closest(OVERLAY_SEL)) return false;
  if (a.tagName === 'BUTTON' && !a.closest('.proj-board-overlay')) return true;
  return false;
}

// Keys that reach nothing focusable may go to the terminal: it is shown, no
// dialog, menu or palette is open, and the agent view does not hold it.
export function terminalTakesStrayKeys() {
  if (!terminal || !container || !isShown(container)) return false;
  return !overlayOpen() && mayTakeFocus();
}

function focusIfFree() {
  const a = document.activeElement;
  if (!a || a === document.body || a === document.documentElement || (container && a === container)) {
    if (terminal) terminal.focus();
  }
}

function installFocusRules() {
  container.addEventListener('mouseup', () => {
    if (!agentViewOpen() && mayTakeFocus()) terminal.focus();
  });
  document.addEventListener('mousedown', (ev) => {
    const t = ev.target;
    if (!t || !t.closest) return;
    if (t.closest('.proj-board-overlay')) return;
    if (t.closest('.toolbar button, #tab-bar button, .tab-new, .tab, .icon-btn')) ev.preventDefault();
  }, true);
  document.addEventListener('click', (ev) => {
    const t = ev.target;
    if (!t || !t.closest) return;
    if (t.closest('#btn-new-tab, .tab-new, .tab')) setTimeout(() => { if (mayTakeFocus()) terminal.focus(); }, 300);
  }, true);
  // While the terminal has the focus there is nothing to reclaim: the job
  // then looks in seldom, and a page at rest is not woken for it.
  const holdsFocus = () => Boolean(container && container.contains(document.activeElement));
  powerInterval(() => {
    const a = document.activeElement;
    if (container.contains(a)) return;
    if (!document.hasFocus() || document.querySelector('.proj-board-overlay')) return;
    if (overlayOpen() || !mayTakeFocus()) return;
    terminal.focus();
  }, () => (holdsFocus() ? FOCUS_HELD_CHECK_MS : 1500), { name: 'focus-reclaim', lite: () => (holdsFocus() ? FOCUS_HELD_CHECK_MS : 3000) });
}

// ---------- fonts ----------

function applyFontFamily(stack) {
  if (!terminal || terminal.options.fontFamily === stack) return false;
  terminal.options.fontFamily = stack;
  if (gpu) gpu.clearAtlas();
  try { terminal.refresh(0, terminal.rows - 1); } catch { /* not open */ }
  return true;
}

function detectAndPublishFont() {
  const r = detectFontWith(canvasMeasurer(document));
  detectedFont = r.stack;
  document.documentElement.style.setProperty('--terminal-font', detectedFont);
  return detectedFont;
}

// The shipped faces (the Nerd Font symbols among them) start loading before
// the terminal is made. When they arrive every glyph drawn before is drawn
// again: a symbol drawn while its face was missing would otherwise stay a
// box in the GPU renderer's glyph atlas for the whole session. So does any
// face that arrives later (one the page only asks for on first use).
function startFontLoad() {
  const fonts = document.fonts;
  if (!fonts || typeof fonts.load !== 'function') return null;
  return Promise.all(shippedFaceQueries().map(([font, text]) => fonts.load(font, text)));
}

function redrawGlyphs() {
  if (!terminal) return;
  if (gpu) gpu.clearAtlas();
  try { terminal.refresh(0, terminal.rows - 1); } catch { /* not open */ }
}

function watchFontLoad(loading) {
  const fonts = document.fonts;
  if (fonts && typeof fonts.addEventListener === 'function') fonts.addEventListener('loadingdone', redrawGlyphs);
  if (!loading) return;
  loading.then(() => {
    detectAndPublishFont();
    applyFontFamily(wantedFontStack(readSettingsFontFamily(), detectedFont));
    if (gpu) gpu.clearAtlas();
    forceThemeRefresh();
    try { terminal.refresh(0, terminal.rows - 1); } catch { /* not open */ }
    fitMainTerminal();
  }).catch((err) => console.warn('[terminal] font load failed', err));
}

// The font picker's previews change the terminal's face for a moment: while
// it is open the guard looks in often, so that a preview left behind is
// undone soon after; at rest it looks in seldom.
const FONT_GUARD_PICKING_MS = 2000;
const FONT_GUARD_REST_MS = 30000;
const fontPickerOpen = () => Boolean(document.querySelector('.font-pick-sample'));

function installFontGuard() {
  powerInterval(() => {
    if (!terminal) return;
    const sample = document.querySelector('.font-pick-sample');
    if (sample && isShown(sample)) return;
    const wanted = wantedFontStack(readSettingsFontFamily(), detectedFont);
    if (terminal.options.fontFamily !== wanted) {
      console.warn('[terminal] font drifted; restoring', terminal.options.fontFamily, '->', wanted);
      applyFontFamily(wanted);
      fitMainTerminal();
    }
  }, () => (fontPickerOpen() ? FONT_GUARD_PICKING_MS : FONT_GUARD_REST_MS), { name: 'font-guard', lite: FONT_GUARD_REST_MS });
}

// ---------- theme ----------

export function forceThemeRefresh() {
  if (!terminal) return;
  try { terminal.clearSelection(); } catch { /* nothing selected */ }
  if (services) {
    try { if (services.themes.applyActive(true) !== false) return; } catch (err) { console.warn('[terminal] theme refresh failed', err); }
  }
  terminal.options.theme = { ...DEFAULT_THEME };
  try { terminal.refresh(0, terminal.rows - 1); } catch { /* not open */ }
}

// The settings module raises this each time it clears the glyph atlas; the
// memory janitor rebuilds the GPU renderer once it reaches its limit.
export function noteThemeChange() { themeChangeCount += 1; return themeChangeCount; }
export function clearGlyphAtlas() { if (gpu) gpu.clearAtlas(); }
export function reattachTerminalWebgl() {
  if (!gpu) return;
  gpu.reattach();
  themeChangeCount = 0;
}
// Theme changes since the GPU renderer was built (0 without one).
export function themeChangesSinceGpuBuild() {
  return gpu && gpu.active() ? themeChangeCount : 0;
}
// Rebuilds the GPU renderer (a fresh glyph atlas) and redraws.
export function rebuildGpuRenderer() {
  if (!gpu || !gpu.active()) return false;
  reattachTerminalWebgl();
  try { terminal.refresh(0, terminal.rows - 1); } catch { /* not open */ }
  return true;
}

// ---------- power hooks ----------

function installPowerHooks() {
  const power = getPower();
  if (!power || typeof power.onChange !== 'function') return;
  let releaseTimer = null;
  power.onChange((state, lite) => {
    terminal.options.cursorBlink = state === 'active' && !lite;
    blink.setEnabled(terminal.options.cursorBlink && !gpu.active());
    const wantScroll = lite ? SCROLLBACK_LINES_LITE : SCROLLBACK_LINES;
    if (terminal.options.scrollback !== wantScroll) terminal.options.scrollback = wantScroll;
    if (state === 'hidden') {
      if (lite && releaseTimer === null) {
        releaseTimer = setTimeout(() => { releaseTimer = null; gpu.releaseHidden(); }, 120000);
      }
    } else {
      if (releaseTimer !== null) { clearTimeout(releaseTimer); releaseTimer = null; }
      gpu.restoreHidden();
    }
  });
}

// ---------- input ----------

// The plain input path: report stripping, following, "input" to the
// attached session. The input module replaces it with its own pipeline
// (setInputHandler) and reuses stripTerminalReports / noteTypedInput.
function plainInput(data) {
  const clean = out.stripTerminalReports(data);
  if (!clean) return;
  if (!/^\x1b\[[\d?;]*[A-Za-z~]$/.test(clean)) out.setFollowing(true);
  if (!isConnected()) return;
  noteTypedInput(clean);
  const tab = activeTabId();
  transportSend(tab ? { type: 'input', data: clean, sessionId: tab } : { type: 'input', data: clean });
}

// Legacy mouse reports (mouse modes without SGR encoding) come one byte per
// character, 0x80 and up included: they go to the session marked binary so
// the program gets those bytes, not their UTF-8 form.
function binaryInput(data) {
  if (!data || !isConnected()) return;
  const tab = activeTabId();
  const msg = { type: 'input', data, binary: true };
  if (tab) msg.sessionId = tab;
  transportSend(msg);
}

// fn(data) takes the main terminal's input; fn.forSession(tabId, data),
// when given, the input typed into another view of one session.
export function setInputHandler(fn) {
  const prev = inputHandler || plainInput;
  inputHandler = typeof fn === 'function' ? fn : null;
  return prev;
}

export function sendSessionInput(tabId, data) {
  if (inputHandler && typeof inputHandler.forSession === 'function') return inputHandler.forSession(tabId, data);
  const clean = out.stripTerminalReports(data);
  if (!clean || !isConnected()) return false;
  transportSend({ type: 'input', sessionId: tabId, data: clean });
  return true;
}

export function noteTypedInput(text) {
  if (!out) return;
  const was = out.healWatching();
  out.noteInput(typeof text === 'number' ? 'x'.repeat(text) : text);
  if (!was && out.healWatching() && healJob) healJob.kick();
}

// ---------- creation ----------

function ensureContainer() {
  let c = document.getElementById('terminal-container');
  if (!c) {
    c = document.createElement('div');
    c.id = 'terminal-container';
    (document.querySelector('.main') || document.getElementById('app') || document.body).appendChild(c);
  }
  return c;
}

function markEmbed() {
  const q = new URLSearchParams(location.search);
  if (q.has('vscode') || q.has('embed') || q.get('chrome') === 'compact') {
    document.documentElement.classList.add('quenk-embed');
    publishGlobals({ QUENK_EMBED: true });
  }
}

function wrapFocus(term) {
  const original = term.focus.bind(term);
  term.focus = () => { if (!agentViewOpen()) original(); };
}

function wireFit() {
  win.addEventListener('resize', requestFit);
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => requestFit()).observe(container);
  const panelEnd = (ev) => {
    const t = ev.target;
    if (!t || !t.id) return;
    if (t.id === 'image-panel' || t.id === 'tasks-panel') requestFit();
  };
  document.addEventListener('transitionend', panelEnd);
  document.addEventListener('transitionend', (ev) => {
    if (ev.propertyName === 'padding-right' && ev.target && ev.target.classList && ev.target.classList.contains('main')) fitBurst();
  });
  terminal.onResize(() => {
    if (out.follow.following) out.goBottom();
    sendMainTerminalResize({ force: true });
  });
}

// The height of one row of the main terminal in CSS pixels (0 before it is laid out).
function rowHeight() {
  const screenEl = terminal.element && terminal.element.querySelector('.xterm-screen');
  return screenEl && terminal.rows ? screenEl.getBoundingClientRect().height / terminal.rows : 0;
}

// Whether the user is moving the viewport's scroll offset (see scroll-guard.js).
let userScrolling = () => false;

function wireFollowing() {
  const el = terminal.element;
  installWheelScroll(terminal, { rowHeight });
  el.addEventListener('wheel', (ev) => out.onWheel(ev), { passive: true });
  el.addEventListener('touchmove', () => out.reevaluateSoon(), { passive: true });
  const vp = el.querySelector('.xterm-viewport');
  userScrolling = watchUserScrolling({
    element: el, viewport: vp, screen: el.querySelector('.xterm-screen'), win, onBarPress: () => out.onScrollBarPress(),
  });
  if (vp) {
    vp.addEventListener('mouseup', () => out.reevaluateSoon());
    vp.addEventListener('scroll', () => out.onScroll(), { passive: true });
  }
  terminal.attachCustomKeyEventHandler((ev) => { out.reports.noteKey(ev); return out.onKey(ev); });
}

function openImageViewer(url, title) {
  return services.media.openLightbox(url, title);
}

function installStyles() {
  installStyleSheet('quenk-terminal-css', terminalCss);
}

export function initTerminalView(deps) {
  if (terminal) return terminal;
  services = requireServices('terminal', deps, TERMINAL_SERVICES);
  const { events, masking, themes } = services;
  installStyles();
  markEmbed();
  container = ensureContainer();
  const fontsLoading = startFontLoad();
  detectAndPublishFont();
  const power = getPower();
  const lite = power ? power.isLite() : false;
  const active = power ? power.state() === 'active' : true;
  const term = new Terminal(terminalOptions({
    lite, active, fontFamily: wantedFontStack(readSettingsFontFamily(), detectedFont),
  }));
  terminal = term;
  wrapFocus(term);
  lockTerminalColors(term);
  useWideCharacters(term);
  guardScrollAmounts(term, { userScrolling: () => userScrolling() });
  fitAddon = new FitAddon();
  const imageAddon = safeNew(() => new ImageAddon({ ...IMAGE_ADDON_OPTIONS }));
  term.open(container);
  gpu = createGpuRenderer({
    term,
    createAddon: () => {
      if (win.__quenkNoWebgl) throw new Error('WebGL renderer switched off');
      // The desktop shell names the real renderer (the web view hides it).
      const gl = typeof win.__quenkGlRenderer === 'string' && win.__quenkGlRenderer
        ? win.__quenkGlRenderer : glRendererString(document);
      if (isSoftwareGl(gl)) throw new Error(`software GL (${gl || 'none'})`);
      return new WebglAddon();
    },
    now: () => Date.now(),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (h) => clearTimeout(h),
    toast,
    refresh: () => term.refresh(0, term.rows - 1),
    bottomIfFollowing: () => { if (out && out.follow.following) out.goBottom(); },
  });
  gpu.build();
  blink = createCursorBlink({
    element: () => container,
    now: () => Date.now(),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (h) => clearTimeout(h),
  });
  blink.setEnabled(term.options.cursorBlink && !gpu.active());
  term.onWriteParsed(() => blink.activity());
  term.loadAddon(fitAddon);
  if (imageAddon) safeRun(() => term.loadAddon(imageAddon), 'image add-on');
  media = safeRun(() => installInlineMedia(term, {
    resourceUrl: (p) => apiResourceUrl(p),
    openImage: openImageViewer,
    requestFrame: (fn) => requestAnimationFrame(fn),
  }), 'inline media');
  searchAddon = safeNew(() => new SearchAddon());
  if (searchAddon) safeRun(() => term.loadAddon(searchAddon), 'search add-on');
  serializeAddon = safeNew(() => new SerializeAddon());
  if (serializeAddon) safeRun(() => term.loadAddon(serializeAddon), 'serialize add-on');

  out = createOutputPath({
    term,
    events,
    applyTabTheme: (tab) => themes.applyTab(tab),
    sendResize: (force) => sendMainTerminalResize({ force }),
    viewportEl: () => term.element && term.element.querySelector('.xterm-viewport'),
    containerEl: () => container,
    now: () => Date.now(),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (h) => clearTimeout(h),
    requestFrame: (fn) => requestAnimationFrame(fn),
    cancelFrame: (h) => cancelAnimationFrame(h),
    send: (msg) => transportSend(msg),
    isConnected,
    activeTabId,
    fit: () => { try { fitAddon.fit(); } catch { /* hidden container */ } },
    mask: maskScreenText,
    maskSecrets: (text) => masking.maskSecrets(text),
    masksSecretsOnly: () => masking.masksSecretsOnly(),
    maskSecretsFrom: (text, from) => masking.maskSecretsFrom(text, from),
    holdsTail: (tail) => masking.holdsTail(tail),
    toast,
    focusIfFree,
    serialize: (lines) => (serializeAddon ? serializeAddon.serialize({ scrollback: lines }) : ''),
    isHidden: () => document.hidden,
    isArabicOff: () => win.__arabicDisplayOff === true,
    usageFeed: () => services.usage.feed(),
  });

  term.onData((data) => {
    blink.activity();
    const fn = inputHandler || plainInput;
    try { fn(data); } catch (err) { console.warn('[terminal] input failed', err); }
  });
  term.onBinary((data) => binaryInput(data));

  onServerMessage('output', (m) => out.handleOutput(m));
  // Each connection starts its acknowledged flow control afresh.
  onConnectionOpen(() => out.acks.reset());
  if (isConnected()) out.acks.reset();
  onServerMessage('snapshot', (m) => out.handleSnapshot(m));
  onServerMessage('scrollback', (m) => out.handleScrollback(m));
  sessionMembers = Object.freeze({
    followOutput: (ms) => out.followOutput(ms),
    fitTerminal: () => fitMainTerminal(),
    resetTerminal: () => { out.clearOutputBuffers(); if (media) media.clear(); out.writeToTerminal('\x1bc'); },
    terminalSize: () => ({ cols: term.cols, rows: term.rows }),
    writeToTerminal: (text) => out.writeToTerminal(text),
    terminalBackground: () => (term.options.theme && term.options.theme.background) || '#0a0a0f',
  });

  wireFit();
  wireFollowing();
  installFocusRules();
  installFontGuard();
  installPowerHooks();
  // The input heal has work only while typed text waits for its echo; the
  // first key after a rest wakes it.
  healJob = powerInterval(() => out.runInputHeal(), () => (out.healWatching() ? 1500 : REST_CHECK_MS),
    { name: 'input-heal', lite: () => (out.healWatching() ? 3000 : REST_CHECK_MS) });
  safeRun(() => installTouch(term, container, {
    send: (data) => { if (isConnected()) transportSend({ type: 'input', data }); },
    toast,
    mayFocus: () => !agentViewOpen(),
  }), 'touch');
  installDefaultSessionFlow({ out, activeTabId, fitBurst, sendResize: (force) => sendMainTerminalResize({ force }) });
  watchFontLoad(fontsLoading);
  setTimeout(fitBurst, 200);
  fitMainTerminal();
  publishTerminalGlobals();
  return term;
}

function safeNew(make) {
  try { return make(); } catch (err) { console.warn('[terminal] add-on unavailable', err); return null; }
}

function safeRun(fn, what) {
  try { return fn(); } catch (err) { console.warn(`[terminal] ${what} failed`, err); return null; }
}

// ---------- public API ----------

export const writeToTerminal = (text, opts) => out.writeToTerminal(text, opts);
export const awaitTerminalWrites = () => out.awaitTerminalWrites();
export const followOutput = (ms) => out.followOutput(ms);
export const restoreSnapshot = (text, opts) => out.restoreSnapshot(text, opts);
export const reattachActiveSession = (opts) => out.reattachActiveSession(opts);
export const scheduleBlankCheck = (tab, ms) => out.scheduleBlankCheck(tab, ms);
export const nudgeResize = (tab, ms) => out.nudgeResize(tab, ms);
export const cacheSnapshot = (tab, text) => out.cacheSnapshot(tab, text);
export const captureActiveSnapshot = () => out.captureActiveSnapshot();
export const getCachedSnapshot = (tab) => out.cache.get(tab);
// The active tab's output as the terminal holds it (logical lines, newest
// `limit` at most): the only record kept of it while it is shown.
export const terminalLines = (limit) => (terminal ? logicalLines(terminal.buffer.active, limit) : []);
export const dropCachedSnapshot = (tab) => out.cache.delete(tab);
// The cache of background tabs' screens (the memory janitor releases old ones).
export const snapshotCache = () => out.cache;
export const hideUntilPainted = (ms) => out.hideUntilPainted(ms);
export const revealTerminal = (token, opts) => out.revealTerminal(token, opts);
export const suppressTerminalReports = (ms) => out.suppressTerminalReports(ms);
export const stripTerminalReports = (input) => (out ? out.stripTerminalReports(input) : input);
export const clearOutputBuffers = () => out.clearOutputBuffers();
export const flushOutputBuffers = () => out.flushOutputBuffers();
export const markTabWaiting = (tab, createdAt) => out.markWaiting(tab, createdAt);
export const isTabWaiting = (tab) => out.waiting.has(tab);
export const markWaitingNoticeShown = (tab) => out.noticeShown.add(tab);
export const forgetTerminalTab = (tab) => out.forgetTab(tab);
export const clearInlineMedia = () => { if (media) media.clear(); };
export const setFollowingOutput = (on) => (out ? out.setFollowing(on) : false);
export const getSearchAddon = () => searchAddon;

function publishTerminalGlobals() {
  publishGlobals({
    fitMainTerminal,
    __reattachTerminalWebgl: reattachTerminalWebgl,
    __forceTerminalThemeRefresh: forceThemeRefresh,
    __quenkTerm: terminalToolsApi(),
  });
}

// For tests and tools driving the page from outside.
function terminalToolsApi() {
  return {
    get term() { return terminal; },
    out,
    gpu,
    media,
    registry,
    activeTabId,
    detectedFont: () => detectedFont,
    // Test and tool helpers: the buffer as plain lines.
    bufferLines(from = 0, to) {
      const b = terminal.buffer.active;
      const end = to === undefined ? b.length : Math.min(to, b.length);
      const lines = [];
      for (let y = Math.max(0, from); y < end; y += 1) {
        const l = b.getLine(y);
        lines.push(l ? l.translateToString(true) : '');
      }
      return lines;
    },
    screenText() {
      const b = terminal.buffer.active;
      return this.bufferLines(b.viewportY, b.viewportY + terminal.rows).join('\n');
    },
    writeToTerminal, restoreSnapshot, captureActiveSnapshot, cacheSnapshot, getCachedSnapshot,
    reattachActiveSession, scheduleBlankCheck, hideUntilPainted, revealTerminal, fitMainTerminal,
    sendMainTerminalResize, stripTerminalReports, suppressTerminalReports, awaitTerminalWrites,
    clearInlineMedia, setInputHandler,
    // For benchmarks and tools: the emulator classes the page runs on, and
    // the session host (tab list and active tab).
    xterm: { Terminal, WebglAddon, FitAddon },
    sessionHost: () => getSessionHost(),
    flushOutputBuffers: () => out.flushOutputBuffers(),
  };
}

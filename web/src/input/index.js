// Terminal input, capture and search: the input path of the main terminal
// (report stripping, cloud delete guard, "input"), its own shortcuts, the
// context menu, the find bar and the all-tabs search, picture paste and
// upload, file drops, the screenshot button, session recording and the log
// viewer.
//
// API for other modules (also on window where the name says so):
//   initTerminalInput(deps)      boot step "app" (after the terminal view); deps (each
//                                required): media, addImage(record), addMedia(record);
//                                events, the emitter it tells "turn-start" (tabId) on
//                                Enter in a tab
//   setInputActions({...})       tabs, agent view, AI drawer, grid, privacy (see core/ui/actions.js)
//   showTermCtxMenu(event, items)   window.showTermCtxMenu
//   window.__termSearchOpen / __termSearchClose / __multiSearchOpen
//   runPendingMultiSearch()      the all-tabs search waiting for its tab (after a tab attach)
//   openLogViewer(item)          the log viewer ({title, filepath, source|url})
//   holdInput(name, ms) -> release(tabId)   typed text waits for its session (new tab, switch)
//   inputService                 the above as the service boot hands to other features
//   handleDroppedPath(path)      seenDroppedPaths (shared with the media panel)
//   sendImageFile(file, {attachToAI, pasteToTerminal})
import {
  terminal, getSearchAddon, setInputHandler, stripTerminalReports, noteTypedInput, activeTabId, setFollowingOutput,
  selectionText,
  terminalTakesStrayKeys,
} from '../terminal/index.js';
import {
  getSessionHost, transportSend, isTransportConnected, onConnectionOpen,
} from '../transport/index.js';
import { publishGlobals } from '../core/globals.js';
import { requireServices } from '../core/services.js';
import { createInputPath } from './input-path.js';
import { createKeyOrder } from './key-order.js';
import { classifyTerminalKey, classifyDocumentKey, platformClass } from './keys.js';
import { setInputActions, action, runAction, hasAction } from '../core/ui/actions.js';
import { showTermCtxMenu, closeTermCtxMenu } from '../core/ui/context-menu.js';
import { installTerminalContextMenu } from './ui/context-menu.js';
import { createFindBar } from './ui/find-bar.js';
import { createMultiSearch } from './ui/multi-search.js';
import { installImagePaste, sendImageFile } from './ui/images.js';
import { createDropHandler, loadStoredImages, seenDroppedPaths } from './ui/drop.js';
import { installScreenshotButton, createRecorder } from './ui/capture.js';
import { createLogViewer } from './ui/log-viewer.js';
import { installGuardSwitch, renderGuardSwitch } from './ui/guard-button.js';
import { toast, copyText, installStyle } from './ui/common.js';
import css from '../../styles/input.css';
import { isProbeTitle } from '../core/vendors.js';

export { setInputActions, showTermCtxMenu, closeTermCtxMenu, sendImageFile, seenDroppedPaths, renderGuardSwitch };

const win = window;
let started = false;
export let inputPath = null;
export let findBar = null;
export let multiSearch = null;
export let logViewer = null;
export let recorder = null;
let dropHandler = null;

const isConnected = isTransportConnected;

function tabList() {
  const host = getSessionHost();
  try {
    const list = host && typeof host.getTabs === 'function' ? host.getTabs() : [];
    return (Array.isArray(list) ? list : []).filter((t) => t && !isProbeTitle(String(t.title || '')));
  } catch {
    return [];
  }
}

function tabProfile(tabId) {
  if (hasAction('tabProfile')) return runAction('tabProfile', tabId) || null;
  const tab = tabList().find((t) => t.id === tabId);
  return tab ? tab.profile || null : null;
}

function switchTab(id) {
  if (hasAction('switchTab')) return runAction('switchTab', id);
  const host = getSessionHost();
  if (host && typeof host.switchTab === 'function') return host.switchTab(id);
  return undefined;
}

function agentViewOpen() {
  if (hasAction('isAgentViewOpen')) return Boolean(runAction('isAgentViewOpen'));
  const skin = document.getElementById('agent-skin');
  return Boolean(skin && skin.classList.contains('open'));
}

// Runs a terminal shortcut; false when the feature behind it is missing, so
// the key goes on to the program.
function runShortcut(hit) {
  switch (hit.action) {
    case 'copy': {
      // Once copied the selection goes, so the next Ctrl+C interrupts.
      const shown = terminal.getSelection();
      const sel = selectionText(terminal);
      copyText(sel).then(() => {
        if (terminal.getSelection() === shown) terminal.clearSelection();
      }).catch((err) => console.error('[input] copy failed:', err));
      return true;
    }
    case 'find': findBar.open(); return true;
    case 'multi-search': multiSearch.open(); return true;
    case 'new-tab': return hasAction('newTab') ? (runAction('newTab'), true) : false;
    case 'close-tab': return hasAction('closeActiveTab') ? (runAction('closeActiveTab'), true) : false;
    case 'duplicate-tab': return hasAction('duplicateTab') ? (runAction('duplicateTab'), true) : false;
    case 'prev-tab': return hasAction('prevTab') ? (runAction('prevTab'), true) : false;
    case 'next-tab': return hasAction('nextTab') ? (runAction('nextTab'), true) : false;
    case 'ai-drawer': return hasAction('toggleAiDrawer') ? (runAction('toggleAiDrawer'), true) : false;
    case 'tasks': return hasAction('openTasks') ? (runAction('openTasks'), true) : false;
    case 'agent-sessions': return hasAction('toggleAgentSessions') ? (runAction('toggleAgentSessions'), true) : false;
    case 'tab-index': {
      const tabs = tabList();
      if (hasAction('tabByIndex')) { runAction('tabByIndex', hit.index); return true; }
      if (tabs[hit.index]) switchTab(tabs[hit.index].id);
      return true;
    }
    default: return false;
  }
}

// Key presses reach this capture listener on the terminal element before the
// emulator's own handling; a shortcut it takes never reaches the program.
function onTerminalKey(e) {
  const hit = classifyTerminalKey(e, {
    mac: document.body.classList.contains('platform-mac'),
    hasSelection: terminal.hasSelection(),
    altScreen: fullScreenProgram(),
  });
  if (!hit) return;
  if (hit.action === 'paste') {
    // The browser pastes into the emulator's textarea; the emulator must not
    // turn the key into a control character.
    e.stopPropagation();
    return;
  }
  if (!runShortcut(hit)) return;
  e.preventDefault();
  e.stopPropagation();
}

function fullScreenProgram() {
  try { return terminal.buffer.active.type === 'alternate'; } catch { return false; }
}

function onDocumentKey(e) {
  const fromTerminal = Boolean(e.target && terminal.element && terminal.element.contains(e.target));
  const hit = classifyDocumentKey(e, { fromFullScreen: fromTerminal && fullScreenProgram() });
  if (!hit) return;
  const a = document.activeElement;
  if (a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA') && a !== findBar.input
    && !(a.classList && a.classList.contains('xterm-helper-textarea'))) return;
  e.preventDefault();
  if (hit.action === 'find') findBar.open();
  else multiSearch.open();
}

// Asks the sidecar for every session's output on each new connection (the
// all-tabs search reads it), unless the tabs feature handles that itself.
function wantAllOutput() {
  const send = () => { if (!hasAction('ownsSubscribeAll')) transportSend({ type: 'subscribe-all' }); };
  onConnectionOpen(send);
  if (isTransportConnected()) send();
}

// A key that belongs to an element other than the one it landed on: text
// is put in at the caret, other keys are handed over as a key press.
function deliverKey(el, ev) {
  if (!el || !el.isConnected) return;
  const text = ev.key && [...ev.key].length === 1 && !ev.ctrlKey && !ev.altKey && !ev.metaKey ? ev.key : null;
  if (text && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') && typeof el.setRangeText === 'function') {
    try {
      el.setRangeText(text, el.selectionStart, el.selectionEnd, 'end');
      el.dispatchEvent(new InputEvent('input', { bubbles: true, data: text, inputType: 'insertText' }));
      return;
    } catch { /* an input type without a caret: hand the key over */ }
  }
  el.dispatchEvent(new KeyboardEvent('keydown', {
    key: ev.key, code: ev.code, shiftKey: ev.shiftKey, ctrlKey: ev.ctrlKey, altKey: ev.altKey, metaKey: ev.metaKey,
    bubbles: true, cancelable: true,
  }));
}

function isStrayTarget(el) {
  return !el || el === document.body || el === document.documentElement
    || el.id === 'terminal-container';
}

// Puts keys and clicks that the web view delivered out of order back in the
// order they were typed (see key-order.js).
function installKeyOrder() {
  const order = createKeyOrder({
    isTerminal: (el) => Boolean(el) && el === terminal.textarea,
    isStray: isStrayTarget,
    terminalTakesKeys: () => terminalTakesStrayKeys(),
    sendToTerminal: (data) => terminal.input(data, true),
    deliverTo: deliverKey,
    canDeliverTo: (el) => Boolean(el && el.isConnected && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA')
      && !(el.classList && el.classList.contains('xterm-helper-textarea'))),
    focusTerminal: () => terminal.focus(),
    activeElement: () => document.activeElement,
    appCursor: () => Boolean(terminal.modes && terminal.modes.applicationCursorKeysMode),
    clickGoesToTerminal: (ev) => Boolean(ev.target && terminal.element && terminal.element.contains(ev.target)),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (h) => clearTimeout(h),
  });
  win.addEventListener('keydown', (ev) => {
    if (!order.onKey(ev)) return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
  }, true);
  win.addEventListener('mousedown', (ev) => order.onPointer(ev), true);
  return order;
}

export function initTerminalInput(deps) {
  if (started || !terminal) return;
  const { media, events } = requireServices('input', deps, ['media', 'events']);
  started = true;
  installStyle(css);
  document.body.classList.add(platformClass(navigator.platform));

  inputPath = createInputPath({
    strip: (text) => stripTerminalReports(text),
    clearSelection: () => terminal.clearSelection(),
    follow: () => setFollowingOutput(true),
    isConnected,
    send: (msg) => transportSend(msg),
    activeTabId: () => activeTabId(),
    tabProfile,
    storage: win.localStorage,
    confirm: (text) => win.confirm(text),
    toast,
    privacy: {
      test: (tail, chunk) => Boolean(action('privacyTest') && runAction('privacyTest', tail, chunk)),
      learn: (tail, kind) => runAction('privacyLearnInput', tail, kind),
    },
    noteTyped: (_count, text) => noteTypedInput(text),
    clearActivity: (tabId) => runAction('clearTabActivity', tabId),
    turnStart: (tabId) => events.emit('turn-start', tabId),
  });
  const handler = (data) => inputPath.handle(data);
  handler.forSession = (tabId, data) => inputPath.handleFor(tabId, data);
  setInputHandler(handler);

  const host = document.getElementById('terminal-container') || terminal.element.parentElement;
  findBar = createFindBar({ term: () => terminal, search: () => getSearchAddon() });
  (host.parentElement || document.body).appendChild(findBar.element);

  // Each tab's output lines as the tabs feature records them (masked when
  // privacy mode is on); without the tabs feature there is nothing to search.
  multiSearch = createMultiSearch({
    tabs: tabList,
    lines: (tab) => (hasAction('tabSearchLines') ? runAction('tabSearchLines', tab) || [] : []),
    activeTabId: () => activeTabId(),
    switchTab,
    findBar,
  });
  document.body.appendChild(multiSearch.element);

  terminal.element.addEventListener('keydown', onTerminalKey, true);
  installKeyOrder();
  document.addEventListener('keydown', onDocumentKey);
  installTerminalContextMenu({ mainTerm: () => terminal, activeTabId: () => activeTabId(), selectionText });

  installImagePaste({
    isAgentViewOpen: agentViewOpen,
    learnPaste: (text) => {
      runAction('privacyLearnInput', text, 'paste');
    },
    activeAgent: () => {
      const id = activeTabId();
      const tab = id ? tabList().find((t) => t.id === id) : null;
      return tab && tab.liveAgent ? String(tab.liveAgent) : null;
    },
    sendInput: (data) => inputPath.handle(data),
  });
  dropHandler = createDropHandler({ inputPath, term: () => terminal, isConnected, media });
  installScreenshotButton({ media });
  recorder = createRecorder({ activeTabId: () => activeTabId(), media });
  logViewer = createLogViewer({ inputPath, term: () => terminal });
  installGuardSwitch();
  wantAllOutput();
  loadStoredImages(media);

  publishGlobals({
    showTermCtxMenu,
    __termSearchOpen: () => findBar.open(),
    __termSearchClose: () => findBar.close(),
    __multiSearchOpen: () => multiSearch.open(),
    __quenkInput: {
      setInputActions,
      inputPath,
      handleDroppedPath: (p) => dropHandler.handleDroppedPath(p),
      sendImageFile,
      recorder,
      openLogViewer: (item) => logViewer.open(item),
    },
  });
}

// Holds typed text until the session it belongs to is known; returns the
// release(tabId) (see input-path.js). Before the input path exists there is
// nothing to hold.
export function holdInput(name, ms) {
  return inputPath ? inputPath.hold(name, ms) : () => false;
}

export const handleDroppedPath = (p) => (dropHandler ? dropHandler.handleDroppedPath(p) : false);
export const runPendingMultiSearch = () => (multiSearch ? multiSearch.runPending() : false);
export const openLogViewer = (item) => (logViewer ? logViewer.open(item) : null);

// What the features beside the input path ask of it, handed to them by the
// boot step:
//   hold(name, ms) -> release(tabId)   typed text waits for its session
//   runPendingSearch()                 the all-tabs search waiting for its tab
//   forgetTypedTail()                  drop the typed text kept for learning
export const inputService = Object.freeze({
  hold: holdInput,
  runPendingSearch: runPendingMultiSearch,
  forgetTypedTail: () => { if (inputPath) inputPath.forgetTypedTail(); },
});

// The agent chat view ("desktop view"): a terminal tab whose agent CLI is
// shown as a chat. It polls the sidecar's digest of the tab, draws it with
// the chat renderer, and sends the user's prompts, choices and keys back.
// One instance for the page (createAgentSkin); the page decides per tab
// whether it shows (see index.js).
//
// opts.createChatRenderer(options) makes the chat renderer that draws the
// log (the agent chat's; handed in by the page).
// opts.maskText(text) -> text is what every text the view shows passes
// (the page's privacy masking as plain text; see mask.js for what stays as
// it is); view.remask() draws the view anew after the masking changed.
//
// The view is made of parts (state.js, skin-dom.js, digest-view.js,
// composer.js, focus.js, looks.js) that meet on one context object; this
// file makes them and wires the view's neighbours (chat renderer, refresher,
// remote control, threads sidebar, find bar).
import skinCss from '../../styles/agent-skin.css';
import { el } from '../core/dom.js';
import { KEYS, vendorLook, flagOn, isHttpUrl, shortenHome, isSkinVendor } from './logic.js';
import { createRefresher } from './refresh.js';
import { createSidebar } from './sidebar.js';
import { createFind } from './find.js';
import { createRemote } from './remote.js';
import { maskDigest } from './mask.js';
import { newSkinState, resetTabState, createCalls, createNotice, createJobs } from './state.js';
import { buildSkinDom } from './skin-dom.js';
import { createLiveView, createDigestApply, wireMcp } from './digest-view.js';
import { createScroll, createComposer, createAttachments } from './composer.js';
import { createFocus } from './focus.js';
import { wireLooks } from './looks.js';

const STYLE_ID = 'quenk-agent-skin-css';
const NARROW_WINDOW = '(max-width: 899px)';

function installStyles(doc) {
  if (doc.getElementById(STYLE_ID)) return;
  const s = doc.createElement('style');
  s.id = STYLE_ID;
  s.textContent = skinCss;
  doc.head.appendChild(s);
}

export function createAgentSkin(opts = {}) {
  const container = opts.container;
  const doc = container.ownerDocument;
  const win = doc.defaultView;
  const storage = opts.storage || win.localStorage;
  const home = opts.home || '';
  installStyles(doc);
  const maskText = (text) => {
    if (typeof opts.maskText !== 'function' || typeof text !== 'string' || text === '') return text;
    try { return String(opts.maskText(text) ?? ''); } catch (err) { console.warn('[agent-skin] maskText:', err); return ''; }
  };
  const masked = (value) => (typeof opts.maskText === 'function' ? maskDigest(value, maskText) : value);

  const call = (name, ...args) => {
    const fn = opts[name];
    if (typeof fn !== 'function') return undefined;
    try { return fn(...args); } catch (err) { console.warn(`[agent-skin] ${name}:`, err); return undefined; }
  };

  const st = newSkinState();
  const dom = buildSkinDom({ voice: typeof opts.onVoice === 'function' });
  const { root, head, main, latest, side, notice, btnSide, btnRemote, input, skinPop, btnMic, tray, hints, plan, planPill } = dom;
  container.appendChild(root);
  const ctx = { opts, doc, win, container, storage, home, st, dom, maskText, masked, call };
  const kick = () => refresher.run();
  ctx.kick = kick;

  // ---------- the log ----------
  const chat = opts.createChatRenderer({
    container: main,
    lookRoot: root,
    apiFetch: opts.apiFetch,
    imageUrl: opts.imageUrl,
    fileUrl: opts.fileUrl,
    agentImageUrl: opts.agentImageUrl,
    toolImageUrl: opts.toolImageUrl,
    onOpenLink: (url, ev) => (isHttpUrl(url) ? call('onOpenLink', url, ev) : undefined),
    openPath: (p, ev, folder, shown) => call('openPath', p, ev, folder, shown),
    onPreview: (x) => call('onPreview', x),
    onOpenImage: (u, p) => call('onOpenImage', u, p),
    onOpenVideo: (u, p) => call('onOpenVideo', u, p),
    onInvalidate: () => { st.version = null; },
    onTail: () => { st.version = null; kick(); },
    agentName: () => (st.vendor ? vendorLook(st.vendor).name : ''),
    present: (block) => masked(block),
    showPath: (p) => maskText(p),
    media: flagOn(storage, KEYS.media),
  });
  const log = chat.element;
  const pendingBox = el('div', { class: 'as-pending-box' });
  main.append(pendingBox, latest);
  Object.assign(ctx, { chat, log, pendingBox });
  Object.assign(ctx, createCalls(ctx), createNotice(ctx), createScroll(ctx));
  const { post, tabPath, later, showNotice, hideNotice } = ctx;
  wireLooks(ctx);

  // ---------- remote control, sidebar, find ----------
  const remote = createRemote({
    root, head, button: btnRemote, post: (bodyObj) => post(tabPath(st.tab, 'remote'), bodyObj), refresh: () => later(300),
    openUrl: (u) => call('openUrl', u), showNotice, hideNotice, apiFetch: opts.apiFetch, tab: () => st.tab,
    onShowTerminal: () => call('onShowTerminal', st.tab),
  });
  const sidebar = createSidebar({
    side,
    button: btnSide,
    storage,
    getThreads: typeof opts.getThreads === 'function' ? () => (opts.getThreads() || []).map((t) => (t && typeof t === 'object' ? {
      ...t, title: maskText(t.title), tabTitle: maskText(t.tabTitle), where: maskText(t.where),
    } : t)) : undefined,
    maskText,
    onSwitchThread: (id) => call('onSwitchThread', id),
    onNewChat: () => call('onNewChat', isSkinVendor(st.vendor) ? st.vendor : 'claude'),
    focusComposer: () => input.focus(), activeTab: () => st.tab, onChange: () => syncChatMode(),
  });
  const find = createFind({ root, log, focusComposer: () => input.focus() });
  root.insertBefore(find.element, notice);

  // Below this window width the sidebar is hidden (see the style sheet), and
  // the tab bar stays so that the other tabs are still in reach.
  const narrow = typeof win.matchMedia === 'function' ? win.matchMedia(NARROW_WINDOW) : null;
  if (narrow && typeof narrow.addEventListener === 'function') narrow.addEventListener('change', () => syncChatMode());
  function syncChatMode() {
    const on = st.open && sidebar.shown() && !(narrow && narrow.matches);
    if (doc.body.classList.contains('as-chat-mode') !== on) {
      doc.body.classList.toggle('as-chat-mode', on);
      win.dispatchEvent(new win.Event('resize'));
    }
  }
  Object.assign(ctx, { remote, sidebar, syncChatMode });
  Object.assign(ctx, createLiveView(ctx), createComposer(ctx), createAttachments(ctx), createFocus(ctx), createJobs(ctx));
  Object.assign(ctx, createDigestApply(ctx));
  wireMcp(ctx);
  const { apply, drawPending, drawChips, applyLive, drawHeader, autoGrow, morph, morphDue, focusSoon, startJobs, stopJobs } = ctx;

  const refresher = createRefresher({
    apiFetch: (p, init) => opts.apiFetch(p, init),
    state: () => ({ tab: st.tab, version: st.version, tail: chat.tail }),
    apply,
  });

  // ---------- open / close ----------
  function resetFor(tab) {
    resetTabState(st, tab);
    chat.setTab(tab);
    pendingBox.textContent = '';
    tray.hidden = true;
    tray.textContent = '';
    hints.hidden = true;
    plan.hidden = true;
    planPill.hidden = true;
    btnRemote.hidden = true;
    hideNotice();
    remote.reset();
    latest.hidden = true;
    input.value = st.drafts.get(tab) || '';
    drawChips();
    applyLive(null);
    drawHeader({});
    autoGrow();
  }

  // The masking changed (privacy mode, its style, learned rules): what is
  // shown is drawn again from the replies as they came, and the next
  // refresh asks for every message.
  function remask() {
    st.traySig = null;
    st.hintsSig = null;
    delete plan.dataset.sig;
    chat.remask();
    if (st.tab) {
      const { rawFull, rawReply } = st;
      if (rawFull) apply(st.tab, rawFull);
      if (rawReply && rawReply !== rawFull) apply(st.tab, rawReply);
      drawPending();
    }
    drawChips();
    sidebar.refresh(true);
    if (!st.tab) return;
    st.version = null;
    if (st.open) kick();
  }

  let closing = false;
  function open(tab) {
    if (!tab) return;
    if (tab !== st.tab) resetFor(tab);
    const wasOpen = st.open;
    st.open = true;
    closing = false;
    if (!wasOpen) {
      root.classList.add('open');
      syncChatMode();
      sidebar.refresh(true);
      if (morphDue()) morph(true);
    }
    startJobs();
    kick();
    focusSoon();
  }

  function close() {
    if (!st.open) return;
    st.open = false;
    stopJobs();
    skinPop.hidden = true;
    find.close(false);
    syncChatMode();
    const hide = () => { if (!st.open) root.classList.remove('open'); closing = false; };
    if (morphDue()) { closing = true; morph(false, hide); } else hide();
  }

  return {
    open,
    close,
    attachPaths: ctx.attachPaths,
    attachFiles: ctx.attachFiles,
    insertText: ctx.insertText,
    setVoice: (on) => { btnMic.classList.toggle('on', Boolean(on)); },
    isOpen: () => st.open,
    get tabId() { return st.tab; },
    element: root,
    get lastLive() { return st.live; },
    // Page hooks.
    redirectKey: ctx.redirectKey,
    openFind: () => find.open(),
    markMorph: ctx.markMorph,
    refresh: kick,
    remask,
    get closing() { return closing; },
    shorten: (p) => shortenHome(p, home),
  };
}

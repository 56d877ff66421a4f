// The agent chat view ("desktop view"): a terminal tab whose agent CLI is
// shown as a chat. It polls the sidecar's digest of the tab, draws it with
// the chat renderer, and sends the user's prompts, choices and keys back.
// One instance for the page (createAgentSkin); the page decides per tab
// whether it shows (see index.js).
//
// opts.maskText(text) -> text is what every text the view shows passes
// (the page's privacy masking as plain text; see mask.js for what stays as
// it is); view.remask() draws the view anew after the masking changed.
import skinCss from '../../styles/agent-skin.css';
import { el } from '../core/dom.js';
import { translateOr as tr } from '../core/i18n.js';
import { powerInterval } from '../core/power.js';
import {
  createChatRenderer, mediaButtonTitle, VENDOR_MARKS, SKIN_STYLES, SKIN_FONTS, SKIN_PALETTES,
} from '../agent-chat/index.js';
import { chooseStyle, choosePalette, chooseFont, stepSize, normalizeSkin, SKIN_SIZE } from '../agent-chat/looks.js';
import {
  KEYS, vendorLook, headerModel, pillText, pillClass, traySignature, livePending, isImageFile, extTag,
  sendButtonMode, SKIN_JOBS, flagOn, setFlag, loadSkin, saveSkin, isHttpUrl, shortenHome, lastSegment, isSkinVendor,
} from './logic.js';
import { createRefresher } from './refresh.js';
import { drawTray } from './tray.js';
import { createSidebar } from './sidebar.js';
import { createFind } from './find.js';
import { createRemote } from './remote.js';
import { maskDigest } from './mask.js';

const STYLE_ID = 'quenk-agent-skin-css';
const FOLLOW_PX = 80;
// How long a streamed reply stays once the agent's screen stopped showing
// it, while its record has not come yet.
const STREAM_KEEP_MS = 5000;
const NARROW_WINDOW = '(max-width: 899px)';

function installStyles(doc) {
  if (doc.getElementById(STYLE_ID)) return;
  const s = doc.createElement('style');
  s.id = STYLE_ID;
  s.textContent = skinCss;
  doc.head.appendChild(s);
}

const mod = () => (typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform || '') ? '⌘' : 'Ctrl+');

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

  // ---------- state ----------
  const st = {
    tab: null,
    version: null,
    total: 0,
    vendor: null,
    live: null,
    conversation: null,
    pending: [],
    // The reply being written: { text, at (when the screen last showed it) }.
    streaming: null,
    attachments: [],
    uploads: 0,
    traySig: null,
    hintsSig: null,
    menu: null,
    ask: null,
    sharedSig: '',
    drafts: new Map(),
    open: false,
    logEmpty: true,
    lastDigest: null,
    // The last replies as they came (unmasked), drawn again when the masking changes.
    rawReply: null,
    rawFull: null,
  };
  let attachSeq = 0;
  let jobs = null;

  // ---------- DOM ----------
  const icon = (name) => el('i', { class: `icon-${name}`, 'aria-hidden': 'true' });
  const hbtn = (cls, iconName, label, title) => el('button', {
    type: 'button', class: ['as-hbtn', cls], title: title || label, attrs: { 'aria-label': label },
  }, [icon(iconName), el('span', { class: 'as-hbtn-text', text: label })]);

  const root = el('section', { id: 'agent-skin', class: 'as-chat as-skin', attrs: { 'aria-label': tr('agentskin.aria', 'Agent desktop view') } });
  const btnSide = hbtn('as-side-btn', 'panel-left', tr('agentskin.threads', 'Threads'), tr('agentskin.threads_title', 'Threads sidebar (show / hide)'));
  const mark = el('span', { class: 'as-mark', attrs: { 'aria-hidden': 'true' } });
  const titleEl = el('div', { class: 'as-title' });
  const subEl = el('div', { class: 'as-sub' });
  const planPill = el('button', { type: 'button', class: 'as-plan-pill', hidden: true });
  const btnMedia = hbtn('as-media-btn', 'image', tr('agentskin.media', 'Media'));
  const btnSkin = hbtn('as-skin-btn', 'palette', tr('agentskin.skin', 'Skin'), tr('agentskin.skin_title', 'Skin: theme, font and text size for this view'));
  const btnMcp = hbtn('as-mcp-btn', 'plug', tr('agentskin.mcp', 'MCP'), tr('agentskin.mcp_title', 'MCP servers: status, connect, authorize'));
  const btnRemote = hbtn('as-remote-btn', 'smartphone', tr('agentskin.remote_off', 'Remote off'));
  const pill = el('span', { class: 'as-pill as-pill-connecting', attrs: { role: 'status' } }, [el('span', { class: 'as-pill-dot' }), el('span', { class: 'as-pill-text', text: pillText(null) })]);
  const btnTerm = hbtn('as-term-btn', 'square-terminal', tr('agentskin.terminal', 'Terminal'),
    `${tr('agentskin.terminal_title', "Show the agent's terminal")} (${mod()}⇧J)`);
  btnMcp.hidden = true;
  btnRemote.hidden = true;
  const head = el('header', { class: 'as-head' }, [
    btnSide, mark, el('div', { class: 'as-titles' }, [titleEl, subEl]), planPill,
    el('div', { class: 'as-head-tools' }, [btnMedia, btnSkin, btnMcp, btnRemote]), pill, btnTerm,
  ]);
  const skinPop = el('div', { class: 'as-pop as-skin-pop', hidden: true, attrs: { role: 'dialog', 'aria-label': tr('agentskin.skin', 'Skin') } });
  const noticeText = el('span', { class: 'as-notice-text' });
  const noticeBtn = el('button', { type: 'button', class: 'as-btn' });
  const notice = el('div', { class: 'as-notice', hidden: true, attrs: { role: 'status' } }, [noticeText, noticeBtn]);
  const side = el('aside', { class: 'as-side', attrs: { 'aria-label': tr('agentskin.threads', 'Threads') } });
  const main = el('div', { class: 'as-main' });
  const plan = el('aside', { class: 'as-plan-panel', hidden: true });
  const body = el('div', { class: 'as-body' }, [side, main, plan]);
  const liveLine = el('div', { class: 'as-live', hidden: true });
  const tray = el('div', { class: 'as-tray', hidden: true, attrs: { role: 'group' } });
  const hints = el('div', { class: 'as-hints', hidden: true });
  const chips = el('div', { class: 'as-chips', hidden: true });
  const input = el('textarea', { class: 'as-input', rows: 1, attrs: { 'aria-label': tr('agentskin.message_aria', 'Message') } });
  const fileInput = el('input', { type: 'file', multiple: true, hidden: true, class: 'as-file' });
  const btnAttach = el('button', { type: 'button', class: 'as-icon-btn as-attach', title: tr('agentskin.attach_title', 'Attach images or files (or paste / drop them)'), attrs: { 'aria-label': tr('agentskin.attach', 'Attach') } }, [icon('paperclip')]);
  const btnMic = el('button', { type: 'button', class: 'as-icon-btn as-mic', title: tr('agentskin.mic_title', 'Speak: dictate into this message (click again to stop)'), attrs: { 'aria-label': tr('agentskin.mic', 'Dictate') } }, [icon('mic')]);
  const btnSend = el('button', { type: 'button', class: 'as-send' }, [el('span', { class: 'as-send-text', text: tr('agentskin.send', 'Send') })]);
  btnMic.hidden = typeof opts.onVoice !== 'function';
  const composer = el('div', { class: 'as-composer' }, [chips, el('div', { class: 'as-compose-row' }, [btnAttach, fileInput, input, btnMic, btnSend])]);
  const hintLine = el('div', { class: 'as-hint', text: tr('agentskin.hint_line', 'Enter to send · Shift+Enter for a new line · / commands · ! runs a shell command · paste or drop images') });
  const foot = el('footer', { class: 'as-foot' }, [liveLine, tray, hints, composer, hintLine]);
  const dropZone = el('div', { class: 'as-drop', text: tr('agentskin.drop', 'Drop images or files to attach them') });
  const latest = el('button', { type: 'button', class: 'as-latest', hidden: true, text: tr('agentskin.latest', '↓ Latest') });
  const morphChip = el('div', { class: 'as-morph-chip', hidden: true });
  root.append(head, skinPop, notice, body, foot, dropZone, morphChip);
  // Fixed labels follow the page's language once its file has loaded.
  const label = (node, key) => node.setAttribute('data-i18n', key);
  const attrs = (node, spec) => node.setAttribute('data-i18n-attr', spec);
  for (const [b, key, titleKey] of [[btnSide, 'agentskin.threads', 'agentskin.threads_title'], [btnMedia, 'agentskin.media', ''],
    [btnSkin, 'agentskin.skin', 'agentskin.skin_title'], [btnMcp, 'agentskin.mcp', 'agentskin.mcp_title'], [btnTerm, 'agentskin.terminal', '']]) {
    label(b.querySelector('.as-hbtn-text'), key);
    attrs(b, titleKey ? `title:${titleKey}; aria-label:${key}` : `aria-label:${key}`);
  }
  label(hintLine, 'agentskin.hint_line');
  label(dropZone, 'agentskin.drop');
  label(latest, 'agentskin.latest');
  attrs(btnAttach, 'title:agentskin.attach_title; aria-label:agentskin.attach');
  attrs(btnMic, 'title:agentskin.mic_title; aria-label:agentskin.mic');
  attrs(root, 'aria-label:agentskin.aria');
  container.appendChild(root);

  // ---------- the log ----------
  const chat = createChatRenderer({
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
  let skin = normalizeSkin(loadSkin(storage));
  chat.setLook(skin);

  const nearBottom = () => log.scrollHeight - log.scrollTop - log.clientHeight <= FOLLOW_PX;
  let following = true;
  let autoScrollAt = 0;
  const toBottom = () => { autoScrollAt = Date.now(); log.scrollTop = log.scrollHeight; };
  log.addEventListener('scroll', () => {
    if (Date.now() - autoScrollAt < 150) return;
    following = nearBottom();
    latest.hidden = following;
  });
  latest.addEventListener('click', () => { following = true; latest.hidden = true; toBottom(); });
  if (typeof win.ResizeObserver === 'function') {
    new win.ResizeObserver(() => { if (following && st.open) toBottom(); }).observe(log);
  }

  // ---------- sidecar calls ----------
  async function post(path, bodyObj) {
    try {
      const r = await opts.apiFetch(path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(bodyObj || {}) });
      if (!r) return null;
      try { return await r.json(); } catch { return null; }
    } catch { return null; }
  }
  const tabPath = (tab, what) => `/api/skin/${encodeURIComponent(tab)}/${what}`;
  const later = (ms) => win.setTimeout(() => kick(), ms);
  async function act(name, bodyObj, delay) {
    if (!st.tab) return null;
    const r = await post(tabPath(st.tab, name), bodyObj);
    later(delay);
    return r;
  }
  async function pressKeys(dir, count) {
    const tab = st.tab;
    for (let i = 0; i < count && tab === st.tab; i += 1) {
      await post(tabPath(tab, 'key'), { key: dir });
    }
    kick();
  }

  // ---------- notice ----------
  let noticeAction = null;
  let noticeKind = '';
  function showNotice(kind, text, label, action) {
    noticeKind = kind;
    noticeText.textContent = text;
    noticeBtn.textContent = label || tr('agentskin.dismiss', 'Dismiss');
    noticeAction = action || null;
    notice.hidden = false;
  }
  function hideNotice(kind) {
    if (kind && noticeKind !== kind) return;
    notice.hidden = true;
    noticeKind = '';
    noticeAction = null;
  }
  noticeBtn.addEventListener('click', () => { const a = noticeAction; hideNotice(); if (a) a(); });

  // ---------- header and live state ----------
  function drawHeader(digest) {
    const h = headerModel(digest, st.vendor, home);
    titleEl.textContent = h.title;
    subEl.textContent = h.sub;
    subEl.hidden = !h.sub;
    root.style.setProperty('--vendor', h.look.color || 'var(--text)');
    const svg = h.look.known ? VENDOR_MARKS[h.look.id] : '';
    if (mark.dataset.vendor !== (h.look.known ? h.look.id : '')) {
      mark.innerHTML = svg || '';
      mark.dataset.vendor = h.look.known ? h.look.id : '';
    }
    mark.hidden = !svg;
    input.placeholder = tr('agentskin.placeholder', 'Message {name}', { name: h.look.name });
  }

  function applyLive(live) {
    st.live = live && typeof live === 'object' ? live : null;
    const state = st.live ? st.live.state : null;
    pill.className = `as-pill as-pill-${pillClass(state || 'connecting')}`;
    pill.querySelector('.as-pill-text').textContent = pillText(state);
    pill.title = pillText(state);
    const busy = state === 'busy';
    liveLine.hidden = !busy;
    if (busy) {
      liveLine.textContent = String(st.live.status || '').trim()
        || tr('agentskin.working', '{name} is working…', { name: st.vendor ? vendorLook(st.vendor).name : tr('agentskin.the_agent_cap', 'The agent') });
    }
    drawHints(st.live && Array.isArray(st.live.hints) ? st.live.hints : []);
    drawMenu(st.live ? st.live.menu : null);
    updateSend();
  }

  function drawHints(list) {
    const sig = JSON.stringify(list);
    if (sig === st.hintsSig) return;
    st.hintsSig = sig;
    hints.textContent = '';
    for (const h of list) {
      if (!h || !h.keys) continue;
      const keys = String(h.keys);
      hints.appendChild(el('button', {
        type: 'button', class: 'as-hint-btn', title: tr('agentskin.press_keys', 'Press {keys} in the agent', { keys }),
        on: { click: () => act('keys', { seq: keys }, 250) },
      }, [el('kbd', { text: keys }), ` ${String(h.action || '')}`]));
    }
    hints.hidden = !hints.childElementCount;
  }

  function drawMenu(menu) {
    const m = menu && typeof menu === 'object' && Array.isArray(menu.options) ? menu : null;
    st.menu = m;
    const ask = st.lastDigest && st.lastDigest.bridge ? st.lastDigest.bridge.ask : null;
    const sig = m ? traySignature(m, ask) : '';
    if (sig === st.traySig) return;
    const wasOpen = !tray.hidden;
    st.traySig = sig;
    if (!m) { tray.hidden = true; tray.textContent = ''; return; }
    const { first } = drawTray(tray, m, {
      vendorName: st.vendor ? vendorLook(st.vendor).name : '',
      ask,
      now: Date.now(),
      act: (name, b, delay) => act(name, b, delay),
      keys: (dir, n) => pressKeys(dir, n),
    });
    tray.hidden = false;
    if (!wasOpen) {
      tray.classList.remove('as-in');
      void tray.offsetWidth;
      tray.classList.add('as-in');
      if (first && doc.activeElement !== input && root.contains(doc.activeElement)) first.focus({ preventScroll: true });
    }
  }

  // A digit picks that option; an option that asks for text opens its box.
  function pickDigit(d) {
    if (!st.menu) return false;
    const btn = tray.querySelector(`.as-opt[data-n="${d}"]`);
    if (btn) { btn.click(); return true; }
    const o = st.menu.options.find((x) => Number(x.n) === d);
    if (!o) return false;
    act('choose', { n: d }, 250);
    return true;
  }

  // ---------- plan ----------
  function drawPlan(todos) {
    const list = Array.isArray(todos) ? todos.filter((x) => x && x.text) : [];
    if (!list.length) { plan.hidden = true; planPill.hidden = true; root.classList.remove('as-has-plan'); return; }
    const done = list.filter((x) => x.status === 'completed').length;
    planPill.hidden = false;
    planPill.textContent = tr('agentskin.plan_pill', 'Plan {done}/{n}', { done, n: list.length });
    root.classList.add('as-has-plan');
    const sig = JSON.stringify(list);
    if (plan.dataset.sig === sig) return;
    plan.dataset.sig = sig;
    plan.textContent = '';
    plan.append(el('div', { class: 'as-plan-head' }, [
      el('span', { class: 'as-plan-title', text: tr('agentskin.plan', 'Plan') }),
      el('span', { class: 'as-plan-count', text: tr('agentskin.plan_count', '{done} of {n}', { done, n: list.length }) }),
    ]), el('ul', { class: 'as-plan-list' }, list.map((x) => el('li', { class: `as-todo as-todo-${String(x.status || 'pending').replace(/[^a-z_]/g, '')}` }, [
      el('span', { class: 'as-todo-mark', text: x.status === 'completed' ? '✓' : (x.status === 'in_progress' ? '●' : '○') }),
      el('span', { text: String(x.text) }),
    ]))));
    plan.hidden = false;
  }
  planPill.addEventListener('click', () => root.classList.toggle('as-plan-pop'));

  // ---------- shared conversation ----------
  function applyShared(list) {
    const shared = Array.isArray(list) ? list.filter((x) => x && x.id) : [];
    if (!shared.length) { st.sharedSig = ''; hideNotice('shared'); return; }
    const sig = JSON.stringify([st.tab, st.conversation, shared.map((x) => x.id)]);
    if (sig === st.sharedSig) return;
    st.sharedSig = sig;
    const titles = shared.map((x) => `“${String(x.title || x.id)}”`).join(', ');
    showNotice('shared', tr('agentskin.shared', 'This conversation is also open in {titles}. Both tabs show the same chat and both agents write to it; quit the agent in one of them, or /resume another conversation there.', { titles }), tr('agentskin.ok', 'OK'));
  }

  // ---------- refresh ----------
  function emptyState(title, text) {
    chat.showEmpty(title, text);
    st.logEmpty = true;
  }

  function apply(tab, raw) {
    st.rawReply = raw;
    if (Array.isArray(raw.messages)) st.rawFull = raw;
    const d = masked(raw);
    if (d.ok === false) {
      emptyState(tr('agentskin.closed_title', 'This tab has closed'), tr('agentskin.closed_text', 'Open another agent tab, or switch back to the terminal.'));
      return;
    }
    st.lastDigest = d;
    st.vendor = d.agent || (d.live && d.live.vendor) || null;
    drawHeader(d);
    applyShared(d.sharedWith);
    applyLive(d.live);
    remote.apply(d.remote, st.vendor);
    btnMcp.hidden = !(st.vendor === 'claude' || st.vendor === 'codex');
    drawPlan(d.todos);
    chat.setStreaming(streamingText(d), { draw: false });
    if (Array.isArray(d.messages)) {
      st.version = d.version == null ? null : d.version;
      st.total = Number(d.total) || d.messages.length;
      st.conversation = d.conversation || null;
      if (raw.meta && raw.meta.title) sidebar.noteTitle(tab, String(raw.meta.title));
      chat.render(d);
      st.logEmpty = !d.messages.length;
      if (d.messages.length) {
        // A bubble holds the prompt as it was sent: it is matched against
        // the transcript's own text, not against what the masking shows.
        st.pending = livePending(st.pending, raw.messages, Date.now());
        drawPending();
      }
      if (following) toBottom();
    } else {
      chat.render({ bridge: d.bridge, turnChanges: d.turnChanges });
      const name = st.vendor ? vendorLook(st.vendor).name : tr('agentskin.the_agent', 'the agent');
      if (d.agent && d.transcript && st.logEmpty) {
        emptyState(tr('agentskin.start_title', 'Start a conversation'), tr('agentskin.start_text', 'Everything {name} does in this tab shows up here, and the terminal stays one click away.', { name }));
      } else if (!d.agent && st.version == null && st.logEmpty) {
        emptyState(tr('agentskin.none_title', 'No agent conversation yet'), tr('agentskin.none_text', 'Start Claude Code or Codex in this tab and its conversation appears here. You can also type below; it goes straight to the terminal.'));
      }
    }
    if (st.version == null && !Array.isArray(d.messages) && d.version != null) st.version = null;
  }

  // The reply the agent is writing, as its screen shows it. Once the screen
  // no longer shows it, it stays until the conversation brings new messages
  // (its own record) or for STREAM_KEEP_MS at most.
  function streamingText(d) {
    const now = Date.now();
    const text = d.live && d.live.state === 'busy' && typeof d.live.streaming === 'string' ? d.live.streaming : '';
    if (text) {
      st.streaming = { text, at: now };
      return text;
    }
    if (!st.streaming || Array.isArray(d.messages) || now - st.streaming.at > STREAM_KEEP_MS) {
      st.streaming = null;
      return '';
    }
    return st.streaming.text;
  }

  const refresher = createRefresher({
    apiFetch: (p, init) => opts.apiFetch(p, init),
    state: () => ({ tab: st.tab, version: st.version, tail: chat.tail }),
    apply,
  });
  const kick = () => refresher.run();

  // ---------- pending bubbles ----------
  function drawPending() {
    pendingBox.textContent = '';
    for (const p of st.pending) {
      pendingBox.appendChild(el('div', { class: 'as-pending' }, [
        el('div', { class: 'as-pending-head', text: tr('agentskin.sending', 'sending…') }),
        p.text ? el('div', { class: 'as-prompt', text: maskText(p.text) }) : null,
        p.images.length ? el('div', { class: 'as-prompt-media' }, p.images.map((src) => el('img', { class: 'as-pimg', src, alt: '' }))) : null,
      ]));
    }
    pendingBox.hidden = !st.pending.length;
  }

  // ---------- composer ----------
  function autoGrow() {
    input.style.height = 'auto';
    const max = Math.round(win.innerHeight * 0.4);
    input.style.height = `${Math.min(max, input.scrollHeight)}px`;
  }

  const isBusy = () => Boolean(st.live && st.live.state === 'busy');

  function updateSend() {
    const busy = isBusy();
    const mode = sendButtonMode({ busy, text: input.value, uploading: st.uploads > 0, attachments: st.attachments.length });
    btnSend.dataset.mode = mode;
    const label = btnSend.querySelector('.as-send-text');
    if (mode === 'stop') {
      label.textContent = tr('agentskin.stop', 'Stop');
      btnSend.title = tr('agentskin.stop_title', 'Stop the agent (Esc in the terminal)');
      btnSend.disabled = false;
    } else {
      label.textContent = tr('agentskin.send', 'Send');
      btnSend.title = mode === 'queue' ? tr('agentskin.queue_title', 'Send now — it is read while the agent works') : tr('agentskin.send_title', 'Send (Enter)');
      btnSend.disabled = mode === 'disabled' || st.uploads > 0;
    }
    if (st.tab) st.drafts.set(st.tab, input.value);
  }

  async function send() {
    const text = input.value.trim();
    const atts = st.attachments.filter((a) => a.path);
    if ((!text && !atts.length) || !st.tab || st.uploads > 0) return false;
    const tab = st.tab;
    const saved = { value: input.value, attachments: st.attachments.slice() };
    const bubble = { text, at: Date.now(), images: atts.filter((a) => a.thumb).map((a) => a.thumb) };
    st.pending.push(bubble);
    drawPending();
    input.value = '';
    st.attachments = [];
    st.drafts.delete(tab);
    drawChips();
    autoGrow();
    updateSend();
    following = true;
    toBottom();
    const r = await post(tabPath(tab, 'send'), { text, files: atts.map((a) => a.path) });
    if (tab !== st.tab) return Boolean(r && r.ok);
    if (r && r.ok) { kick(); return true; }
    st.pending = st.pending.filter((p) => p !== bubble);
    drawPending();
    if (!input.value) input.value = saved.value;
    st.attachments = saved.attachments.concat(st.attachments);
    drawChips();
    autoGrow();
    if (r && r.live) applyLive(r.live);
    updateSend();
    if (r && r.error) call('toast', String(r.error));
    return false;
  }

  function stop() {
    act('key', { key: 'interrupt' }, 300);
  }

  btnSend.addEventListener('click', () => {
    if (btnSend.dataset.mode === 'stop') stop(); else send();
    input.focus();
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing && e.keyCode !== 229) {
      e.preventDefault();
      send();
    }
  });
  input.addEventListener('input', () => { autoGrow(); updateSend(); });

  // ---------- attachments ----------
  function drawChips() {
    chips.textContent = '';
    for (const a of st.attachments) {
      const name = maskText(a.name);
      chips.appendChild(el('div', { class: ['as-att', a.path ? '' : 'uploading'], title: a.path ? maskText(a.path) : name }, [
        a.thumb ? el('img', { class: 'as-att-thumb', src: a.thumb, alt: '' }) : el('span', { class: 'as-att-ext', text: extTag(name) || '…' }),
        el('span', { class: 'as-att-name', text: name }),
        el('button', {
          type: 'button', class: 'as-att-x', title: tr('agentskin.remove', 'Remove'), attrs: { 'aria-label': tr('agentskin.remove', 'Remove') }, text: '×',
          on: { click: () => { st.attachments = st.attachments.filter((x) => x !== a); drawChips(); updateSend(); } },
        }),
      ]));
    }
    chips.hidden = !st.attachments.length;
  }

  const readBase64 = (file) => new Promise((resolve, reject) => {
    const fr = new win.FileReader();
    fr.onload = () => resolve(String(fr.result || '').replace(/^data:[^,]*,/, ''));
    fr.onerror = () => reject(fr.error);
    fr.readAsDataURL(file);
  });

  let uploadChain = Promise.resolve();
  function attachFiles(files) {
    const list = Array.from(files || []).filter(Boolean);
    const tab = st.tab;
    for (const file of list) {
      const name = file.name || 'pasted image.png';
      const image = isImageFile(name, file.type);
      const a = { id: ++attachSeq, name, path: null, thumb: image && win.URL ? win.URL.createObjectURL(file) : '' };
      st.attachments.push(a);
      st.uploads += 1;
      uploadChain = uploadChain.then(async () => {
        let r = null;
        try {
          const data = await readBase64(file);
          r = await post('/api/skin/upload', { name, mimeType: file.type || 'application/octet-stream', data });
        } catch { r = null; }
        st.uploads -= 1;
        if (r && r.ok && r.path) a.path = String(r.path);
        else st.attachments = st.attachments.filter((x) => x !== a);
        if (tab === st.tab) { drawChips(); updateSend(); }
      });
    }
    drawChips();
    updateSend();
  }

  function attachPaths(paths) {
    for (const p of Array.isArray(paths) ? paths : []) {
      const path = String(p || '');
      if (!path || st.attachments.some((a) => a.path === path)) continue;
      const name = lastSegment(path) || path;
      st.attachments.push({ id: ++attachSeq, name, path, thumb: isImageFile(name) && typeof opts.imageUrl === 'function' ? opts.imageUrl(path) : '' });
    }
    drawChips();
    updateSend();
    input.focus();
  }

  btnAttach.addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', () => { attachFiles(fileInput.files); fileInput.value = ''; });
  input.addEventListener('paste', (e) => {
    const files = e.clipboardData ? Array.from(e.clipboardData.files || []) : [];
    if (!files.length) return;
    e.preventDefault();
    attachFiles(files);
  });
  let dragDepth = 0;
  root.addEventListener('dragenter', (e) => { if (e.dataTransfer && Array.from(e.dataTransfer.types || []).includes('Files')) { dragDepth += 1; root.classList.add('dragging'); } });
  root.addEventListener('dragleave', () => { dragDepth = Math.max(0, dragDepth - 1); if (!dragDepth) root.classList.remove('dragging'); });
  root.addEventListener('dragover', (e) => { if (root.classList.contains('dragging')) e.preventDefault(); });
  root.addEventListener('drop', (e) => {
    dragDepth = 0;
    root.classList.remove('dragging');
    const files = e.dataTransfer ? Array.from(e.dataTransfer.files || []) : [];
    if (!files.length) return;
    e.preventDefault();
    e.stopPropagation();
    const withPath = files.filter((f) => f.path);
    if (withPath.length) attachPaths(withPath.map((f) => f.path));
    attachFiles(files.filter((f) => !f.path));
  });

  // ---------- voice ----------
  btnMic.addEventListener('click', () => call('onVoice'));
  function insertText(text) {
    const s = String(text ?? '');
    if (!s) return;
    const start = input.selectionStart ?? input.value.length;
    const end = input.selectionEnd ?? input.value.length;
    input.value = input.value.slice(0, start) + s + input.value.slice(end);
    input.selectionStart = input.selectionEnd = start + s.length;
    autoGrow();
    updateSend();
  }

  // ---------- header buttons ----------
  let morphAt = 0;
  let morphPoint = null;
  btnTerm.addEventListener('pointerdown', (e) => { morphAt = Date.now(); morphPoint = { x: e.clientX, y: e.clientY }; });
  btnTerm.addEventListener('click', () => call('onShowTerminal', st.tab));
  function drawMediaButton() {
    btnMedia.title = tr(chat.media ? 'agentskin.media_on_title' : 'agentskin.media_off_title', mediaButtonTitle(chat.media));
    btnMedia.classList.toggle('off', !chat.media);
  }
  drawMediaButton();
  btnMedia.addEventListener('click', () => {
    const on = !chat.media;
    setFlag(storage, KEYS.media, on);
    chat.setMedia(on);
    drawMediaButton();
    kick();
  });
  root.addEventListener('contextmenu', (e) => {
    // The view's own menu, never the terminal's underneath it.
    e.stopPropagation();
    if (e.target.closest('input, textarea, a')) return;
    e.preventDefault();
    call('onContextMenu', e, st.tab);
  });

  // ---------- skin pop-over ----------
  function drawSkinPop() {
    skinPop.textContent = '';
    const group = (title, nodes) => el('div', { class: 'as-pop-group' }, [el('div', { class: 'as-pop-title', text: title }), ...nodes]);
    const pick = (next) => { skin = normalizeSkin(next); saveSkin(storage, skin); chat.setLook(skin); drawSkinPop(); };
    skinPop.append(
      group(tr('agentskin.look_style', 'Style'), [el('div', { class: 'as-style-grid' }, SKIN_STYLES.map((s) => el('button', {
        type: 'button', class: ['as-style-opt', skin.style === s.key ? 'cur' : ''], dataset: { style: s.key },
        on: { click: () => pick(chooseStyle(skin, s.key)) },
      }, [el('span', { class: 'as-style-name', text: tr(s.labelKey, s.label) }), el('span', { class: 'as-style-desc', text: tr(s.descriptionKey, s.description) })])))]),
      group(tr('agentskin.look_colors', 'Colors'), [el('div', { class: 'as-pal-grid' }, Object.values(SKIN_PALETTES).map((p) => el('button', {
        type: 'button', class: ['as-pal-opt', skin.theme === p.key ? 'cur' : ''], title: p.label, dataset: { theme: p.key },
        on: { click: () => pick(choosePalette(skin, p.key)) },
      }, [el('span', { class: 'as-swatches' }, ['ink', 'text', 'decide', 'live'].map((k) => el('span', { class: 'as-sw', style: { background: p.colors[k] } }))), el('span', { class: 'as-pal-name', text: p.label })])))]),
      group(tr('agentskin.look_font', 'Message font'), [el('div', { class: 'as-seg-row' }, SKIN_FONTS.map((f) => el('button', {
        type: 'button', class: ['as-btn', skin.font === f.key ? 'cur' : ''], text: tr(f.labelKey, f.label), dataset: { font: f.key },
        on: { click: () => pick(chooseFont(skin, f.key)) },
      })))]),
      group(tr('agentskin.look_size', 'Text size'), [el('div', { class: 'as-seg-row' }, [
        el('button', { type: 'button', class: 'as-btn', text: 'A−', disabled: skin.size <= SKIN_SIZE.min, on: { click: () => pick(stepSize(skin, -1)) } }),
        el('span', { class: 'as-size', text: `${skin.size}px` }),
        el('button', { type: 'button', class: 'as-btn', text: 'A+', disabled: skin.size >= SKIN_SIZE.max, on: { click: () => pick(stepSize(skin, 1)) } }),
      ])]),
    );
  }
  btnSkin.addEventListener('click', (e) => {
    e.stopPropagation();
    if (skinPop.hidden) drawSkinPop();
    skinPop.hidden = !skinPop.hidden;
  });
  root.addEventListener('mousedown', (e) => {
    if (!skinPop.hidden && !skinPop.contains(e.target) && !btnSkin.contains(e.target)) skinPop.hidden = true;
  });

  // ---------- MCP ----------
  btnMcp.addEventListener('click', async () => {
    const tab = st.tab;
    const vendor = st.vendor;
    const r = await post(tabPath(tab, 'send'), { text: '/mcp' });
    if (!r || !r.ok) { showNotice('mcp', (r && r.error) ? String(r.error) : tr('agentskin.mcp_failed', 'Could not open the MCP list now')); return; }
    later(400);
    if (vendor === 'codex') remote.readCodexMcp(tab);
  });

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

  // ---------- size ----------
  if (typeof win.ResizeObserver === 'function') {
    new win.ResizeObserver(() => {
      const w = root.clientWidth;
      root.classList.toggle('as-narrow', w > 0 && w <= 760);
      root.classList.toggle('as-tiny', w > 0 && w <= 520);
    }).observe(root);
  }

  // ---------- events stay inside ----------
  for (const type of ['mousedown', 'mouseup', 'click', 'wheel', 'touchstart', 'touchmove', 'pointerdown']) {
    root.addEventListener(type, (e) => e.stopPropagation());
  }
  root.addEventListener('keydown', (e) => {
    if (e.metaKey || e.ctrlKey) return;
    e.stopPropagation();
  });
  let lastMouse = 0;
  let mouseHeld = false;
  root.addEventListener('mousedown', () => { lastMouse = Date.now(); mouseHeld = true; }, true);
  win.addEventListener('mouseup', () => { if (mouseHeld) lastMouse = Date.now(); mouseHeld = false; }, true);

  // ---------- focus ----------
  const isTextField = (n) => Boolean(n && (n.tagName === 'TEXTAREA' || (n.tagName === 'INPUT' && !/^(button|checkbox|radio|file|submit)$/i.test(n.type)) || n.isContentEditable));
  const inTerminal = (n) => Boolean(n && n.closest && n.closest('#terminal-container') && !root.contains(n));
  const focusNowhere = (n) => !n || n === doc.body || n === doc.documentElement;
  function refocus() {
    if (!st.open || !doc.hasFocus() || mouseHeld || Date.now() - lastMouse < 4000) return;
    const a = doc.activeElement;
    if (!(focusNowhere(a) || inTerminal(a))) return;
    const sel = win.getSelection && win.getSelection();
    if (sel && String(sel) !== '') return;
    input.focus({ preventScroll: true });
  }
  function focusSoon() {
    for (const ms of [50, 300]) {
      win.setTimeout(() => {
        const a = doc.activeElement;
        if (focusNowhere(a) || inTerminal(a) || !isTextField(a)) input.focus({ preventScroll: true });
      }, ms);
    }
  }

  // The page's key redirect while the view is open: true when handled.
  function redirectKey(e) {
    if (!st.open || e.metaKey || e.ctrlKey || e.altKey) return false;
    const a = doc.activeElement;
    const inside = root.contains(a);
    const where = focusNowhere(a) || inTerminal(a) || (inside && !isTextField(a));
    const trayUp = Boolean(st.menu) && !tray.hidden;
    if (!where) {
      // Inside a text field of the view: digits still pick while the
      // composer is empty, and Escape interrupts from the composer.
      const interrupting = e.key === 'Escape' && a === input && !trayUp && isBusy();
      if (!(trayUp && a === input && !input.value) && !interrupting) return false;
    }
    if (trayUp && /^[1-9]$/.test(e.key)) return pickDigit(Number(e.key));
    if (trayUp && e.key === 'Escape') { act('key', { key: 'esc' }, 250); return true; }
    // Escape interrupts a working agent, as it does in its terminal; it
    // reaches here from the composer too (other text fields keep theirs).
    if (!trayUp && e.key === 'Escape' && isBusy() && (where || a === input)) { stop(); return true; }
    if (!where) return false;
    if (e.key === 'Enter') { input.focus(); send(); return true; }
    if (e.key === 'Backspace') { input.value = input.value.slice(0, -1); input.focus(); autoGrow(); updateSend(); return true; }
    if (e.key.length === 1 || /^\p{L}$/u.test(e.key)) {
      input.focus();
      insertText(e.key);
      return true;
    }
    return false;
  }

  // ---------- morph ----------
  const reduced = () => Boolean(win.matchMedia && win.matchMedia('(prefers-reduced-motion: reduce)').matches);
  let chipTimer = 0;
  const morphDue = () => Date.now() - morphAt <= 1500 && !doc.documentElement.classList.contains('quenk-lite') && !reduced() && typeof root.animate === 'function';
  function morph(opening, done) {
    const r = root.getBoundingClientRect();
    const p = morphPoint ? { x: morphPoint.x - r.left, y: morphPoint.y - r.top } : { x: r.width / 2, y: r.height / 2 };
    const far = Math.hypot(Math.max(p.x, r.width - p.x), Math.max(p.y, r.height - p.y));
    const from = `circle(0px at ${p.x}px ${p.y}px)`;
    const to = `circle(${far}px at ${p.x}px ${p.y}px)`;
    const ms = opening ? 720 : 576;
    const term = container.querySelector('.xterm');
    const anim = root.animate({ clipPath: opening ? [from, to] : [to, from] }, { duration: ms, easing: 'cubic-bezier(.65,0,.25,1)' });
    if (term) {
      const k = [{ filter: 'blur(0px)', transform: 'scale(1)', opacity: 1 }, { filter: 'blur(8px)', transform: 'scale(.96)', opacity: 0.35 }];
      term.animate(opening ? k : k.reverse(), { duration: ms, easing: 'ease-in' });
    }
    if (opening) {
      log.animate([{ transform: 'translateY(18px)', opacity: 0 }, { transform: 'none', opacity: 1 }], { duration: 520, delay: 324, fill: 'backwards' });
      morphChip.textContent = tr('agentskin.same_session', 'Same {name} session · desktop view', { name: st.vendor ? vendorLook(st.vendor).name : tr('agentskin.agent_lc', 'agent') });
      // Shown for 2.2 s from when it appears; a later morph starts its own.
      win.clearTimeout(chipTimer);
      chipTimer = win.setTimeout(() => {
        morphChip.hidden = false;
        chipTimer = win.setTimeout(() => { morphChip.hidden = true; }, 2200);
      }, 360);
    }
    anim.onfinish = () => { if (done) done(); };
    morphAt = 0;
    morphPoint = null;
  }

  // ---------- open / close ----------
  function resetFor(tab) {
    st.tab = tab;
    st.version = null;
    st.total = 0;
    st.vendor = null;
    st.live = null;
    st.conversation = null;
    st.pending = [];
    st.attachments = [];
    st.traySig = null;
    st.hintsSig = null;
    st.menu = null;
    st.sharedSig = '';
    st.lastDigest = null;
    st.rawReply = null;
    st.rawFull = null;
    st.streaming = null;
    st.logEmpty = true;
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
    following = true;
    latest.hidden = true;
    input.value = st.drafts.get(tab) || '';
    drawChips();
    applyLive(null);
    drawHeader({});
    autoGrow();
  }

  const job = (fn, { ms, ...rest }) => powerInterval(fn, ms, rest);
  function startJobs() {
    if (jobs) { jobs.refresh.stop(); jobs.refresh = job(kick, SKIN_JOBS.refresh); return; }
    jobs = {
      refresh: job(kick, SKIN_JOBS.refresh),
      focus: job(refocus, SKIN_JOBS.focus),
      side: job(() => sidebar.refresh(), SKIN_JOBS.side),
    };
  }
  function stopJobs() {
    if (!jobs) return;
    for (const j of Object.values(jobs)) j.stop();
    jobs = null;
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
    attachPaths,
    attachFiles,
    insertText,
    setVoice: (on) => { btnMic.classList.toggle('on', Boolean(on)); },
    isOpen: () => st.open,
    get tabId() { return st.tab; },
    element: root,
    get lastLive() { return st.live; },
    // Page hooks.
    redirectKey,
    openFind: () => find.open(),
    markMorph: (point) => { morphAt = Date.now(); morphPoint = point || null; },
    refresh: kick,
    remask,
    get closing() { return closing; },
    shorten: (p) => shortenHome(p, home),
  };
}

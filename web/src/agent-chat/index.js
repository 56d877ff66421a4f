// The agent chat's renderer: turns a conversation digest into the keyed
// log and handles what happens inside it (cards opening, the full output
// of a cut tool result, copying code, earlier messages, media shown on
// demand, and links, paths, previews and viewers handed to the page).
//
//   const chat = createChatRenderer({ container, apiFetch, imageUrl, ... });
//   chat.setTab(id); chat.render(digest); chat.setMedia(false); chat.setLook(skin)
//   chat.setStreaming(text): the reply the agent is writing, drawn after
//   the conversation until its record arrives ('' takes it away)
//
// Callbacks (all optional): apiFetch(path, init), imageUrl(path),
// fileUrl(path), agentImageUrl(n), toolImageUrl(toolId, i),
// onOpenLink(url, event), openPath(path, event, folder, shown) (shown: the
// text the element shows for the path, when it differs), onPreview({ file }
// or { url }), onOpenImage(url, path), onOpenVideo(url, path),
// onInvalidate() (the next digest must carry the messages again),
// onTail(tail) (more messages were asked for), agentName() (the vendor's
// name for the empty conversation) and present(block) (what a fetched full
// tool block shows: the page masks it as it masks the digest; chat.remask()
// drops the fetched blocks so they are fetched and presented again) and
// showPath(text) (what the paths the log acts on show: changed files,
// listed entries, media and pages; the elements keep the real paths).
import chatCss from '../../styles/agent-chat.css';
import { buildEntries, streamingEntry } from './entries.js';
import { createKeyedLog } from './draw.js';
import { applyLook } from '../core/chat-looks.js';
import { shareMessages, shareMap, shareList } from './same.js';
import { wireLogEvents } from './log-events.js';

export { SKIN_STYLES, SKIN_FONTS, SKIN_PALETTES, paletteVars, applyLook, normalizeSkin } from '../core/chat-looks.js';
export { VENDOR_MARKS, ICONS } from '../core/chat-marks.js';
export { buildEntries } from './entries.js';

const FOLLOW_PX = 80;
const ANCHOR_FRAMES = 30;
const STYLE_ID = 'quenk-agent-chat-css';

export function installChatStyles(doc = document) {
  if (doc.getElementById(STYLE_ID)) return;
  const style = doc.createElement('style');
  style.id = STYLE_ID;
  style.textContent = chatCss;
  doc.head.appendChild(style);
}

function newChatState(opts) {
  return {
    tab: null,
    tail: 40,
    total: 0,
    messages: null,
    changes: {},
    // The tool call the agent asks the user to approve (its id), or ''.
    askId: '',
    // The reply being written, as the agent's screen shows it, or ''.
    streaming: '',
    turnChanges: [],
    media: opts.media !== false,
    revealed: new Set(),
    expanded: new Set(),
    opened: new Set(),
    closed: new Set(),
    fetched: new Map(),
    fetching: new Set(),
    memo: new WeakMap(),
    turnMemo: new Map(),
    epoch: 0,
    built: null,
    anchor: null,
  };
}

// The entry at the top of the view and how far it lies from the top.
function firstInView(log) {
  const top = log.getBoundingClientRect().top;
  for (const el of log.children) {
    const r = el.getBoundingClientRect();
    if (r.bottom > top && el.hasAttribute('data-key') && el.getAttribute('data-key') !== 'earlier') {
      return { key: el.getAttribute('data-key'), offset: r.top - top };
    }
  }
  return null;
}

// Scrolls so that entry is where it was, and again over the next frames
// while the entries drawn above take their real heights (until it stays
// put for two frames).
function keepInPlace(log, keyed, anchor) {
  if (!anchor) return;
  const apply = () => {
    const el = keyed.nodeOf(anchor.key);
    if (!el || !el.isConnected) return 0;
    const delta = (el.getBoundingClientRect().top - log.getBoundingClientRect().top) - anchor.offset;
    if (Math.abs(delta) >= 1) log.scrollTop += delta;
    return Math.abs(delta) >= 1 ? 1 : 0;
  };
  apply();
  const raf = log.ownerDocument.defaultView.requestAnimationFrame;
  let frames = 0;
  let still = 0;
  const tick = () => {
    frames += 1;
    still = apply() ? 0 : still + 1;
    if (still < 2 && frames < ANCHOR_FRAMES) raf(tick);
  };
  raf(tick);
}

export function createChatRenderer(opts = {}) {
  const container = opts.container;
  const doc = container.ownerDocument;
  installChatStyles(doc);
  const log = doc.createElement('div');
  log.className = 'as-log';
  log.setAttribute('role', 'log');
  container.appendChild(log);
  const keyed = createKeyedLog(log);
  const st = newChatState(opts);
  // Anything but the messages that changes what is drawn moves the epoch.
  const moved = () => { st.epoch += 1; };

  const emit = (name, ...args) => {
    const fn = opts[name];
    if (typeof fn !== 'function') return undefined;
    try { return fn(...args); } catch { return undefined; }
  };

  const nearBottom = () => log.scrollHeight - log.scrollTop - log.clientHeight <= FOLLOW_PX;

  function showEmpty(title, text) {
    keyed.clear();
    log.textContent = '';
    const box = doc.createElement('div');
    box.className = 'as-empty';
    const h = doc.createElement('div');
    h.className = 'as-empty-title';
    h.textContent = String(title ?? '');
    const p = doc.createElement('div');
    p.className = 'as-empty-text';
    p.textContent = String(text ?? '');
    box.append(h, p);
    log.appendChild(box);
  }

  function fetchFull(id) {
    if (!id || st.fetching.has(id) || st.fetched.has(id) || typeof opts.apiFetch !== 'function' || !st.tab) return;
    const tab = st.tab;
    st.fetching.add(id);
    (async () => {
      try {
        const r = await opts.apiFetch(`/api/skin/${encodeURIComponent(tab)}/tool/${encodeURIComponent(id)}`);
        const body = r && typeof r.json === 'function' ? await r.json() : null;
        if (tab !== st.tab || !body || !body.ok || !body.block || typeof body.block !== 'object') return;
        const shown = typeof opts.present === 'function' ? emit('present', body.block) : body.block;
        if (!shown || typeof shown !== 'object') return;
        st.fetched.set(id, shown);
        moved();
        emit('onInvalidate');
        redraw();
      } catch { /* the card keeps waiting for a later try */ } finally {
        st.fetching.delete(id);
      }
    })();
  }

  function redraw() {
    if (!st.messages) return null;
    const follow = nearBottom();
    const built = buildEntries(st.messages, {
      total: st.total,
      tail: st.tail,
      changes: st.changes,
      askId: st.askId,
      turnChanges: st.turnChanges,
      media: st.media,
      revealed: st.revealed,
      expanded: st.expanded,
      opened: st.opened,
      closed: st.closed,
      fetched: st.fetched,
      imageUrl: opts.imageUrl,
      fileUrl: opts.fileUrl,
      agentImageUrl: opts.agentImageUrl,
      toolImageUrl: opts.toolImageUrl,
      showPath: opts.showPath,
      memo: st.memo,
      turnMemo: st.turnMemo,
      epoch: st.epoch,
      previous: st.built,
    });
    st.built = built;
    const { waiting } = built;
    const entries = st.streaming ? [...built.entries, streamingEntry(st.streaming)] : built.entries;
    if (!entries.length) {
      const name = typeof opts.agentName === 'function' ? emit('agentName') : '';
      showEmpty('Start a conversation', `Everything ${name || 'the agent'} does in this tab shows up here, and the terminal stays one click away.`);
      return { kept: 0, made: 0, removed: 0 };
    }
    const stats = keyed.draw(entries);
    if (st.anchor) {
      const anchor = st.anchor;
      st.anchor = null;
      keepInPlace(log, keyed, anchor);
    } else if (follow) {
      log.scrollTop = log.scrollHeight;
    }
    for (const id of waiting) fetchFull(id);
    return stats;
  }

  // digest: { messages, total, bridge: { changes }, turnChanges }. Without
  // messages only the bridge and turn changes are taken.
  function render(digest = {}) {
    const d = digest && typeof digest === 'object' ? digest : {};
    const { changes, turnChanges, askId } = st;
    if (d.bridge && typeof d.bridge === 'object') {
      st.changes = d.bridge.changes && typeof d.bridge.changes === 'object' ? shareMap(st.changes, d.bridge.changes) : {};
      const ask = d.bridge.ask && typeof d.bridge.ask === 'object' ? d.bridge.ask : null;
      st.askId = ask && typeof ask.id === 'string' ? ask.id : '';
    }
    if (askId !== st.askId) moved();
    if (Array.isArray(d.turnChanges)) st.turnChanges = shareList(st.turnChanges, d.turnChanges);
    if (changes !== st.changes || turnChanges !== st.turnChanges) moved();
    if (!Array.isArray(d.messages)) return st.messages ? redraw() : null;
    st.messages = shareMessages(st.messages, d.messages);
    st.total = Number(d.total) || d.messages.length;
    return redraw();
  }

  function setTab(id) {
    if (id === st.tab) return;
    st.tab = id;
    st.tail = 40;
    st.total = 0;
    st.messages = null;
    st.changes = {};
    st.askId = '';
    st.streaming = '';
    st.turnChanges = [];
    for (const k of ['revealed', 'expanded', 'opened', 'closed', 'fetching']) st[k].clear();
    st.fetched.clear();
    st.memo = new WeakMap();
    st.turnMemo.clear();
    st.built = null;
    moved();
    st.anchor = null;
    keyed.clear();
    log.textContent = '';
  }

  function setMedia(on) {
    st.media = Boolean(on);
    st.revealed.clear();
    moved();
    emit('onInvalidate');
    redraw();
  }

  // What the page shows of texts and paths changed (privacy masking): full
  // tool outputs are fetched again and the log is drawn anew.
  function remask() {
    st.fetched.clear();
    st.memo = new WeakMap();
    st.turnMemo.clear();
    moved();
    emit('onInvalidate');
  }

  const unwire = wireLogEvents({ log, st, opts, emit, moved, redraw, firstInView: () => firstInView(log) });

  return {
    element: log,
    render,
    redraw,
    setTab,
    // { draw: false } only takes the text; the next render draws it.
    setStreaming(text, { draw = true } = {}) {
      const next = typeof text === 'string' ? text : '';
      if (next === st.streaming) return;
      st.streaming = next;
      if (draw) redraw();
    },
    setMedia,
    remask,
    showEmpty,
    setLook: (skin) => applyLook(opts.lookRoot || container, skin),
    get tail() { return st.tail; },
    // The number of messages the view asks for (it starts at 40 per tab).
    setTail(n) {
      const v = Math.floor(Number(n));
      if (Number.isFinite(v) && v > 0) st.tail = v;
    },
    get media() { return st.media; },
    get tabId() { return st.tab; },
    nodeOf: keyed.nodeOf,
    destroy() {
      unwire();
      log.remove();
    },
  };
}

// The swarm room panel (#swarm-room): one room at a time, its conversation,
// its progress board and the input the user posts with. Messages arrive
// from the sidecar ("room-message", "room-history"), always with the room
// they belong to; a message of another room is not drawn here.
import { el, replaceChildren } from '../core/dom.js';
import { renderRoomMarkdown } from '../core/room-markdown.js';
import {
  addressPost, boardSummary, countActivity, recentEntry, overflow, isRoomId, inviteVendorFor, ACTIVITY_KEEP,
} from './logic.js';
import { artifactCard, mediaItem, openArtifactPreview } from './cards.js';
import { createHistory } from './history.js';
import { createLiveAndMemory } from './live.js';
import { createWaitingImages } from './images.js';
import { coreApi } from '../core/globals.js';

const DOCK_KEY = 'zq-swarm-room-dock';
const FOLLOW_PX = 80;
const SCROLL_PX = 240;
const CONFIRM_MS = 3000;

const hhmm = (ts) => {
  const d = new Date(ts || Date.now());
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};

function roomFromUrl(loc) {
  try {
    const id = new URLSearchParams(loc.search).get('room');
    return isRoomId(id) ? id : 'main';
  } catch { return 'main'; }
}

// Draws the room's progress board into `node` (hidden when there is nothing).
function drawBoard(node, board, t) {
  const s = boardSummary(board);
  node.hidden = !s;
  if (!s) return;
  const head = `${s.done}/${s.total} ${t('rooms.board_done')}${s.blocked ? ` · ${s.blocked} ${t('rooms.board_blocked')}` : ''}`;
  const rows = s.sources.map((src) => el('div', { class: 'swarm-board-row' }, [
    el('span', { class: 'swarm-board-dot', style: { background: src.color } }),
    el('span', { class: 'swarm-board-site', text: src.site || src.source || '' }),
    src.available === true ? '✅' : src.available === false ? '❌' : '',
    el('span', { class: 'swarm-board-finding', text: src.finding || src.status || '' }),
    src.cost ? el('span', { class: 'swarm-board-cost', text: String(src.cost) }) : null,
    src.url && /^https?:\/\//i.test(src.url) ? el('a', { href: src.url, text: '↗', target: '_blank', rel: 'noopener noreferrer' }) : null,
  ]));
  replaceChildren(node, [
    el('div', { class: 'swarm-board-goal', text: `📋 ${s.goal || t('rooms.board_progress')}` }),
    el('div', { class: 'swarm-board-count', text: head }),
    el('div', { class: 'swarm-board-bar' }, [el('div', { class: 'swarm-board-fill', style: { width: `${s.percent}%` } })]),
    ...rows,
    ...s.next.map((text) => el('div', { class: 'swarm-board-next', text: `→ ${text}` })),
  ]);
}

// The card under an "invite" message: invite the named vendor (or the
// team) with the message's text, or skip.
function inviteCard(m, { t, openInvite }) {
  const vendor = String(m.vendor || '').toLowerCase();
  if (m.kind !== 'invite' || !vendor || !openInvite) return null;
  const team = vendor === 'team';
  const card = el('div', { class: 'swarm-invite-card' }, [
    el('div', { class: 'swarm-invite-title', text: team ? t('rooms.invite_none_team') : t('rooms.invite_none', { vendor }) }),
    el('div', { class: 'swarm-invite-text', text: t('rooms.invite_text') }),
    el('div', { class: 'swarm-invite-actions' }, [
      el('button', {
        type: 'button', class: 'btn btn-small swarm-invite-go', text: team ? t('rooms.invite_team') : t('rooms.invite_go', { vendor }),
        on: { click: () => openInvite(vendor, m.pending_text || m.text || '', m.pending_author || t('rooms.you')) },
      }),
      el('button', { type: 'button', class: 'btn btn-small swarm-invite-skip', text: t('rooms.invite_skip'), on: { click: () => card.remove() } }),
    ]),
  ]);
  return card;
}

// One message: avatar, author, kind, addressee, time; its Markdown, media
// and artifacts.
function messageNode(m, { t, openArtifact, openInvite }) {
  const who = m.author || m.vendor || 'agent';
  const body = el('div', { class: 'swarm-msg-body' });
  body.innerHTML = renderRoomMarkdown(m.text); // escaped throughout by the renderer
  return el('div', { class: ['swarm-msg', `kind-${String(m.kind || 'say').replace(/[^a-z0-9-]/gi, '')}`, m.parentId ? 'threaded' : ''], dataset: { id: m.id || '' } }, [
    el('div', { class: 'swarm-msg-head' }, [
      el('span', { class: 'swarm-msg-avatar', text: String(m.vendor || who).slice(0, 1).toUpperCase() }),
      el('span', { class: 'swarm-msg-author', text: who }),
      m.kind && m.kind !== 'say' ? el('span', { class: 'swarm-msg-kind', text: m.kind }) : null,
      m.to ? el('span', { class: 'swarm-msg-to', text: `→ @${m.to}` }) : null,
      el('span', { class: 'swarm-msg-time', text: hhmm(m.ts) }),
    ]),
    body,
    inviteCard(m, { t, openInvite }),
    ...(Array.isArray(m.media) ? m.media.map(mediaItem) : []),
    ...(Array.isArray(m.artifacts) ? m.artifacts.map((a) => artifactCard(a, { t, open: openArtifact })) : []),
  ]);
}

// Opening what messages link to: "artifacts/<name>" opens the room's
// artifact preview, other links open outside the page (through the
// sidecar, else a new window without opener); script links do nothing.
function roomLinks({ apiFetch, toast, t, roomId, log }) {
  async function openUrl(url) {
    try {
      const r = await apiFetch('/api/open', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ url }) });
      if (!r || !r.ok) throw new Error('open failed');
    } catch {
      window.open(url, '_blank', 'noopener');
    }
  }
  const openArtifact = (a) => openArtifactPreview(a, { t, apiFetch, openUrl });

  async function openNamedArtifact(name) {
    try {
      const list = (await (await apiFetch(`/api/rooms/${encodeURIComponent(roomId())}/artifacts`)).json()).artifacts || [];
      const a = list.filter((x) => x.name === name).pop();
      if (a) { openArtifact(a); return; }
    } catch { /* reported below */ }
    toast(t('rooms.no_artifact', { name }));
  }

  function onLogClick(e) {
    const a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!a || !log().contains(a)) return;
    const href = a.getAttribute('href') || '';
    if (href.startsWith('#')) return;
    e.preventDefault();
    if (/^javascript:/i.test(href)) return;
    const m = /^\/?artifacts\/(.+)$/.exec(href);
    if (m) { openNamedArtifact(decodeURIComponent(m[1])); return; }
    openUrl(new URL(href, window.location.href).href);
  }
  return { openUrl, openArtifact, onLogClick };
}

// The input, its row (pictures are dropped there) and the waiting pictures'
// thumbnails; `images()` gives the waiting pictures once they exist.
function inputRow({ t, onKey, post, images }) {
  const input = el('textarea', {
    class: 'swarm-room-input', rows: 2, placeholder: t('rooms.placeholder'),
    on: { keydown: onKey, paste: (e) => images().onPaste(e) },
  });
  // Dictation into the room's input (a second press stops it).
  const voice = el('button', {
    class: 'swarm-room-voice', type: 'button', text: '🎤', title: t('rooms.voice_title'),
    on: {
      click: () => {
        const d = coreApi().dictation;
        if (!d) return;
        if (!d.isRecording()) voice.classList.add('recording');
        Promise.resolve(d.toggle('swarm', {
          onText: (text) => { input.value = input.value ? `${input.value} ${text}` : text; input.focus(); },
          onEnd: () => voice.classList.remove('recording'),
        })).catch(() => voice.classList.remove('recording'));
      },
    },
  });
  const row = el('div', {
    class: 'swarm-room-input-row', on: { dragover: (e) => images().onDragOver(e), drop: (e) => images().onDrop(e) },
  }, [input, voice, el('button', { class: 'swarm-room-send', type: 'button', text: t('common.send'), on: { click: post } })]);
  return { input, row, thumbs: el('div', { class: 'swarm-room-thumbs', hidden: true }) };
}

// The invite dialog (the teams feature hands it in) and the posts that
// open it: an explicit "@vendor" (or "@team") post, once per room,
// addressee and text. A post that goes to the known lead by default never
// opens it.
function invitesOnPost() {
  let opener = null;
  const opened = new Set();
  return {
    opener: () => opener,
    set: (fn) => { opener = typeof fn === 'function' ? fn : null; },
    afterPost(roomId, raw, to, text, author) {
      const vendor = /^\s*@/.test(raw) ? inviteVendorFor(to) : null;
      const key = `${roomId}\u0000${to}\u0000${text}`;
      if (!vendor || !opener || opened.has(key)) return;
      opened.add(key);
      const open = opener;
      setTimeout(() => open(vendor, text, author), 250);
    },
  };
}

// Posts what the input holds (with the waiting pictures) as the user.
function postInput({ ui, state, images, liveMem, send, t, invites }) {
  const raw = ui.input.value;
  const { to, text } = addressPost(raw, state.leadVendor);
  if (!text && !images.count) return;
  const author = liveMem.preferredName() || t('rooms.you');
  send({ type: 'room-post', roomId: state.roomId, author, vendor: null, to, text: text || '(image)', kind: 'say', media: images.takeMedia() });
  ui.input.value = '';
  invites.afterPost(state.roomId, raw, to, text, author);
}

function notifyAll(listeners, what) {
  for (const fn of listeners) { try { fn(); } catch (err) { console.error(`[rooms] ${what} listener:`, err); } }
}

// deps: { root, send(msg), subscribe(fn) -> unsubscribe, apiFetch, toast, t, storage, location,
//         win, registerImageRequest(id, entry), openVideo() (the video analysis dialog) }
export function createRoomPanel(deps) {
  const { root, send, apiFetch, toast, t, storage } = deps;
  const state = {
    open: false, roomId: roomFromUrl(deps.location || { search: '' }), topic: null, rendered: new Set(), order: [],
    leadVendor: null, followNewest: true, activity: {}, recent: [],
  };
  const links = roomLinks({ apiFetch, toast, t, roomId: () => state.roomId, log: () => ui.log });
  const invites = invitesOnPost();
  const { openUrl, openArtifact } = links;
  let images = null;
  const ui = buildPanel();
  images = createWaitingImages({ win: deps.win || window, node: ui.thumbs, send, register: deps.registerImageRequest || (() => {}), t, toast });
  const liveListeners = new Set();
  const liveMem = createLiveAndMemory({ storage, apiFetch, toast, t, ask: deps.ask, onChange: () => { drawLive(); notifyAll(liveListeners, 'live'); } });
  const activityListeners = new Set();
  let activityFrame = 0;
  const pastRooms = createHistory({
    node: ui.history, anchor: ui.historyBtn, t, toast, apiFetch,
    roomId: () => state.roomId,
    switchRoom: (id) => switchRoom(id),
    // The shown room is gone: the panel falls back to the default room.
    shownRoomDeleted: () => {
      state.roomId = 'main';
      state.topic = null;
      ui.topic.textContent = '';
      emptyLog();
      if (state.open) send({ type: 'room-history', roomId: state.roomId, limit: 500 });
    },
    openArtifact: (a) => openArtifact(a),
    openUrl: (url) => openUrl(url),
  });

  function buildPanel() {
    const count = el('span', { class: 'swarm-room-count', text: '0' });
    const topic = el('span', { class: 'swarm-room-topic' });
    const btn = (cls, key, icon, onClick) => el('button', { class: `icon-btn ${cls}`, type: 'button', title: t(key), 'aria-label': t(key), on: { click: onClick } }, [icon]);
    const clear = btn('swarm-room-clear', 'swarm.btn_clear_chat_title', '🗑', () => armClear());
    const live = el('button', { class: 'swarm-room-live', type: 'button', text: t('rooms.live'), on: { click: () => liveMem.pressLive() } });
    const historyBtn = btn('swarm-room-history', 'swarm.btn_history_title', '🕘', () => pastRooms.toggle());
    const video = deps.openVideo ? btn('swarm-room-video', 'rooms.video_button_title', '🎬', () => deps.openVideo()) : null;
    const header = el('div', { class: 'swarm-room-header' }, [
      el('strong', { text: t('rooms.title') }), topic, count,
      el('span', { class: 'swarm-room-spacer' }),
      live,
      btn('swarm-room-side', 'swarm.btn_toggle_side_title', '⇆', () => setDock(dock() === 'left' ? 'right' : 'left')),
      btn('swarm-room-full', 'swarm.btn_fullscreen_title', '⤢', () => root.classList.toggle('fullscreen')),
      video, historyBtn, clear,
      btn('swarm-room-close', 'swarm.btn_close_chat_title', '×', () => setOpen(false)),
    ]);
    const board = el('div', { class: 'swarm-board', id: 'swarm-board', hidden: true });
    const log = el('div', { class: 'swarm-room-log', role: 'log', on: { scroll: () => { state.followNewest = nearBottom(log, FOLLOW_PX); }, click: (e) => links.onLogClick(e) } });
    const { input, row, thumbs } = inputRow({ t, onKey, post: () => post(), images: () => images });
    const history = el('div', { class: 'swarm-room-history-popover', hidden: true });
    replaceChildren(root, [header, board, log, thumbs, row, history]);
    return { count, topic, log, input, board, clear, history, historyBtn, live, thumbs };
  }

  const nearBottom = (node, px) => node.scrollHeight - node.scrollTop - node.clientHeight <= px;
  const dock = () => (storage.getItem(DOCK_KEY) === 'right' ? 'right' : 'left');
  function setDock(side) {
    storage.setItem(DOCK_KEY, side);
    root.classList.toggle('dock-right', side === 'right');
    root.classList.toggle('dock-left', side !== 'right');
  }

  function setOpen(on) {
    const want = on === undefined ? !state.open : !!on;
    if (want === state.open) return;
    state.open = want;
    root.classList.toggle('open', want);
    if (!want) {
      for (const v of root.querySelectorAll('video, audio')) v.pause();
      root.dispatchEvent(new CustomEvent('quenk:panel-closed', { bubbles: true, detail: { panel: 'room' } }));
      return;
    }
    setDock(dock());
    drawLive();
    if (!state.rendered.size) {
      liveMem.loadSwarmMemory(true);
      send({ type: 'room-history', roomId: state.roomId, limit: 500 });
    }
    fetchBoard();
    ui.input.focus();
  }

  async function fetchBoard() {
    try {
      const r = await apiFetch(`/api/swarm/state?room=${encodeURIComponent(state.roomId)}`);
      const d = await r.json();
      if (d && d.board) drawBoard(ui.board, d.board, t);
    } catch { /* the board stays as it was */ }
  }

  function drawLive() {
    const on = liveMem.live().liveMode;
    ui.live.classList.toggle('on', on);
    ui.live.setAttribute('aria-pressed', String(on));
    ui.live.title = liveMem.liveTitle();
  }

  // The Nodes view redraws from the activity, once a frame at most.
  function activityChanged() {
    if (activityFrame || !activityListeners.size) return;
    const raf = typeof requestAnimationFrame === 'function' ? requestAnimationFrame : (fn) => setTimeout(fn, 16);
    activityFrame = raf(() => {
      activityFrame = 0;
      for (const fn of activityListeners) { try { fn(); } catch (err) { console.error('[rooms] activity listener:', err); } }
    });
  }

  function noteActivity(m) {
    if (countActivity(state.activity, m)) activityChanged();
    state.recent.push(recentEntry(m));
    if (state.recent.length > ACTIVITY_KEEP) state.recent.splice(0, state.recent.length - ACTIVITY_KEEP);
    if (m.kind === 'plan' && m.vendor && !state.leadVendor) state.leadVendor = String(m.vendor).toLowerCase();
  }

  function renderRoomMessage(m) {
    if (!m || typeof m !== 'object') return;
    if (m.id && state.rendered.has(m.id)) return;
    const stick = state.followNewest || nearBottom(ui.log, SCROLL_PX);
    noteActivity(m);
    const node = messageNode(m, { t, openArtifact, openInvite: invites.opener() });
    if (m.id) state.rendered.add(m.id);
    state.order.push(node);
    ui.log.append(node);
    for (const old of overflow(state.order)) {
      for (const f of old.querySelectorAll('iframe')) f.src = 'about:blank';
      for (const v of old.querySelectorAll('video')) { v.pause(); v.removeAttribute('src'); v.load(); }
      old.remove();
    }
    if (state.order.length > 200) state.order.splice(0, state.order.length - 200);
    ui.count.textContent = String(state.rendered.size);
    if (stick) ui.log.scrollTop = ui.log.scrollHeight;
  }

  function emptyLog() {
    ui.log.replaceChildren();
    state.rendered.clear();
    state.order = [];
    ui.count.textContent = '0';
  }

  function onServer(msg) {
    if (!msg || msg.roomId !== state.roomId && msg.room !== state.roomId) return;
    if (msg.type === 'room-message') renderRoomMessage(msg.message);
    else if (msg.type === 'room-history') {
      state.topic = msg.topic || null;
      ui.topic.textContent = state.topic || '';
      for (const m of msg.messages || []) renderRoomMessage(m);
    } else if (msg.type === 'swarm-state') drawBoard(ui.board, msg.board, t);
    else if (msg.type === 'room-cleared') emptyLog();
  }

  const post = () => postInput({ ui, state, images, liveMem, send, t, invites });

  function onKey(e) {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      post();
    }
  }

  let clearArmed = 0;
  async function armClear() {
    if (!clearArmed || Date.now() - clearArmed > CONFIRM_MS) {
      clearArmed = Date.now();
      ui.clear.classList.add('armed');
      ui.clear.title = t('rooms.clear_again_title');
      toast(t('rooms.clear_again'));
      return;
    }
    clearArmed = 0;
    ui.clear.classList.remove('armed');
    ui.clear.title = t('swarm.btn_clear_chat_title');
    try {
      const r = await apiFetch(`/api/rooms/${encodeURIComponent(state.roomId)}`, { method: 'DELETE' });
      const d = await r.json();
      if (!d || !d.ok) throw new Error('not cleared');
      emptyLog();
      toast(t('toast.chat_cleared'));
    } catch {
      toast(t('toast.clear_chat_failed'));
    }
  }

  function switchRoom(id) {
    if (!isRoomId(id)) return;
    pastRooms.close();
    state.roomId = id;
    emptyLog();
    send({ type: 'room-history', roomId: id, limit: 500 });
    fetchBoard();
    toast(t('rooms.switched', { room: id }));
  }

  deps.subscribe(onServer);
  return {
    state,
    toggle: setOpen,
    isOpen: () => state.open,
    renderRoomMessage,
    renderProgressBoard: (board) => drawBoard(ui.board, board, t),
    roomId: () => state.roomId,
    leadVendor: () => state.leadVendor,
    refreshHistory: () => send({ type: 'room-history', roomId: state.roomId, limit: 500 }), // drawn ones are skipped
    // Another room shown (a team's new one); the invite dialog handed in.
    showRoom: (id) => { if (id !== state.roomId) switchRoom(id); },
    setInviteOpener: (fn) => invites.set(fn),
    live: () => liveMem.live(),
    // Called after Live mode or its turn budget changed (returns its removal).
    onLiveChange: (fn) => { liveListeners.add(fn); return () => liveListeners.delete(fn); },
    loadSwarmMemory: (ask) => liveMem.loadSwarmMemory(ask),
    memoryText: () => liveMem.memoryText(),
    // For the Nodes view: vendor -> { status, turns, lastText, ts }, the
    // last room messages, and a redraw hook (returns its removal).
    agentActivity: () => ({ vendors: { ...state.activity }, recent: state.recent.slice(), leadVendor: state.leadVendor, topic: state.topic }),
    onActivity: (fn) => { activityListeners.add(fn); return () => activityListeners.delete(fn); },
  };
}

// The swarm room feature: the panel on #swarm-room, made once at start and
// opened through the core object's grid.room() (and the panel's own close
// button). A page opened with ?detach=1 shows only the room, full screen.
import { installStyleSheet } from '../core/dom.js';
import { t, translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';
import {
  apiFetch, transportSend, subscribeServerMessages, waitForSidecarPort, pendingImageRequests,
} from '../transport/index.js';
import roomsCss from '../../styles/rooms.css';
import { createRoomPanel } from './panel.js';
import { createVideoAnalysis } from './video.js';
import { scheduleMcpInstall } from './mcp-install.js';
import { DEFAULT_MEMORY_TEXT } from './logic.js';

let panel = null;
let video = null;

// openSettings: opens the settings dialog (where the Google AI key is saved).
export function startRooms({ win = window, openSettings = () => {} } = {}) {
  const root = win.document.getElementById('swarm-room');
  if (!root || panel) return panel;
  installStyleSheet('quenk-rooms-css', roomsCss);
  let storage;
  try { storage = win.localStorage; } catch { storage = new Map(); }
  if (!storage || typeof storage.getItem !== 'function') {
    const m = new Map();
    storage = { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)) };
  }
  // The agents reach the room through the tool server: register it with
  // the CLIs shortly after start (at most twice a day).
  scheduleMcpInstall({
    storage, apiFetch, toast, t, now: () => Date.now(),
    waitForPort: () => waitForSidecarPort(15000),
    log: (...args) => console.warn(...args),
  });
  panel = createRoomPanel({
    root, t, toast, storage, apiFetch, location: win.location,
    send: transportSend,
    subscribe: subscribeServerMessages,
    win,
    registerImageRequest: (id, entry) => pendingImageRequests.set(id, entry),
    openVideo: () => { if (video) video.open(); },
  });
  const videoRoot = win.document.getElementById('swarm-video-dialog');
  if (videoRoot) {
    video = createVideoAnalysis({
      root: videoRoot, apiFetch, toast, t: translateOr, openSettings,
      roomId: () => panel.roomId(),
      leadVendor: () => panel.leadVendor(),
      openRoom: () => panel.toggle(true),
      refreshHistory: () => panel.refreshHistory(),
    });
  }
  if (new URLSearchParams(win.location.search).get('detach') === '1') {
    win.document.body.classList.add('swarm-room-detached');
    setTimeout(() => { panel.toggle(true); root.classList.add('fullscreen'); }, 200);
  }
  return panel;
}

export const roomApi = {
  toggle: (on) => (panel ? panel.toggle(on) : undefined),
  // The video analysis dialog (opens the room first).
  openVideoAnalysis: () => (video ? video.open() : undefined),
  isOpen: () => !!(panel && panel.isOpen()),
  roomId: () => (panel ? panel.roomId() : null),
  showRoom: (id) => (panel ? panel.showRoom(id) : undefined),
  setInviteOpener: (fn) => (panel ? panel.setInviteOpener(fn) : undefined),
  // Live mode and the turn budget ({ liveMode, turnLimit }) for the prompts.
  live: () => (panel ? panel.live() : { liveMode: true, turnLimit: 3 }),
  onLiveChange: (fn) => (panel ? panel.onLiveChange(fn) : () => {}),
  // Reads the swarm memory (asking once for a name when `ask`); the prompts
  // take memoryText(), the default text while none was read.
  loadSwarmMemory: (ask) => (panel ? panel.loadSwarmMemory(ask) : Promise.resolve(null)),
  memoryText: () => (panel ? panel.memoryText() : DEFAULT_MEMORY_TEXT),
  // The Nodes view's feed: { vendors, recent } and a redraw hook.
  agentActivity: () => (panel ? panel.agentActivity() : { vendors: {}, recent: [] }),
  onActivity: (fn) => (panel ? panel.onActivity(fn) : () => {}),
};

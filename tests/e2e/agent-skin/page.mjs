// Test page for the agent chat view: mounts it over an empty terminal
// container with a stub sidecar. The digest the view polls is whatever the
// test sets (or held unanswered); every POST is recorded and answered { ok: true } (or what the
// test queued for that action); the terminal screen is what the test sets.
// The view masks its texts with the page's privacy controls, which the test
// can switch (privacy.setPrivacyMode) and ask for the terminal's masking.
import { createAgentSkin } from '../../../web/src/agent-skin/view.js';
import { createChatRenderer } from '../../../web/src/agent-chat/index.js';
import { createPrivacyControls } from '../../../web/src/privacy/controls.js';

let digest = { ok: true, agent: 'claude', live: { vendor: 'claude', state: 'ready' } };
const posts = [];
// Calls to the page's callbacks, and the terminal screens the view read.
const calls = [];
let screens = [];
const replies = new Map();
let holdGets = false;
const json = (body) => new Response(JSON.stringify(body), { headers: { 'content-type': 'application/json' } });

async function apiFetch(path, init) {
  if (init && init.method === 'POST') {
    const body = JSON.parse(init.body || '{}');
    posts.push([path.replace(/^\/api\/skin\/[^/]+\//, ''), body]);
    const name = path.split('/').pop();
    return json(replies.has(name) ? replies.get(name) : { ok: true });
  }
  if (/^\/api\/sessions\/[^/]+\/screen$/.test(path)) {
    calls.push(['screen']);
    return json({ text: screens.length > 1 ? screens.shift() : (screens[0] || '') });
  }
  if (/^\/api\/skin\/[^/?]+\?/.test(path)) {
    // A held poll never answers, so only a POST's reply can change the view.
    if (holdGets) return new Promise(() => {});
    return json(digest);
  }
  return json({ ok: false });
}

let view = null;
const privacy = createPrivacyControls({
  storage: window.localStorage,
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (h) => clearTimeout(h),
  render: () => { if (view) view.remask(); },
});

view = createAgentSkin({
  container: document.getElementById('terminal-container'),
  createChatRenderer,
  apiFetch,
  storage: window.localStorage,
  maskText: (text) => privacy.maskChatText(text),
  imageUrl: (p) => `/api/image-preview?path=${encodeURIComponent(p)}`,
  onShowTerminal: (id) => calls.push(['onShowTerminal', id]),
  openPath: (path, _ev, _folder, shown) => calls.push(['openPath', path, shown]),
  getThreads: () => [
    { id: 't1', title: 'claude', vendor: 'claude', active: true, where: 'proj', status: 'ready' },
    { id: 't2', title: 'bash', vendor: null, active: false, where: 'web', status: '' },
  ],
});

// The page's key redirect, as the page wires it.
document.addEventListener('keydown', (e) => {
  if (view.redirectKey(e)) { e.preventDefault(); e.stopPropagation(); }
}, true);

window.__skinTest = {
  view,
  privacy,
  posts,
  calls,
  // The terminal screens read one after another (the last one stays).
  setScreens(list) { screens = list.slice(); },
  open: (id) => view.open(id),
  setDigest(d) { digest = d; },
  reply(name, body) { replies.set(name, body); },
  holdPolls() { holdGets = true; },
  refresh: () => view.refresh(),
};
window.__skinReady = true;

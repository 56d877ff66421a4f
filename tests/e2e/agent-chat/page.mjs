// Test page for the chat renderer: mounts it on #chat with the links
// feature's callbacks, answers the full-block fetch from the fixture given
// by the test, and records what the callbacks receive.
import { createChatRenderer, SKIN_STYLES, buildEntries } from '../../../web/src/agent-chat/index.js';
import { chatLinkCallbacks } from '../../../web/src/boot/chat-links.js';
import { apiFetch } from '../../../web/src/transport/index.js';
import { showToast } from '../../../web/src/core/toast.js';
import { applyLook, chooseStyle } from '../../../web/src/core/chat-looks.js';

const calls = [];
const fullBlocks = new Map();
const record = (name) => (...args) => { calls.push([name, ...args.map((a) => (a && a.type && a.target ? 'event' : a))]); };
const links = chatLinkCallbacks();

async function fetchThrough(path, init) {
  calls.push(['apiFetch', path]);
  const m = /^\/api\/skin\/[^/]+\/tool\/([^/?]+)$/.exec(path);
  if (m) {
    const block = fullBlocks.get(decodeURIComponent(m[1]));
    return new Response(JSON.stringify(block ? { ok: true, block } : { ok: false }), { headers: { 'content-type': 'application/json' } });
  }
  return apiFetch(path, init);
}

const chat = createChatRenderer({
  container: document.getElementById('chat'),
  apiFetch: fetchThrough,
  imageUrl: (p) => `/api/image-preview?path=${encodeURIComponent(p)}`,
  fileUrl: (p) => `/api/localfile?path=${encodeURIComponent(p)}`,
  agentImageUrl: (n) => `/api/sessions/t1/agent-image/${n}`,
  toolImageUrl: (id, i) => `/api/skin/t1/tool-image/${encodeURIComponent(id)}/${i}`,
  onOpenLink: (url, ev) => { calls.push(['onOpenLink', url]); return links.onOpenLink(url, ev); },
  openPath: (p, ev, folder) => { calls.push(['openPath', p, folder]); return links.openPath(p, ev, folder); },
  onPreview: record('onPreview'),
  onOpenImage: record('onOpenImage'),
  onOpenVideo: record('onOpenVideo'),
  onInvalidate: record('onInvalidate'),
  onTail: record('onTail'),
});
chat.setTab('t1');

window.showToast = showToast;
window.__chatTest = {
  look(key) { return applyLook(document.getElementById('chat'), chooseStyle({}, key)); },
  chat,
  buildEntries,
  calls,
  styles: SKIN_STYLES.map((s) => s.key),
  setFull(id, block) { fullBlocks.set(id, block); },
  render(digest) { return chat.render(digest); },
};
window.__chatReady = true;

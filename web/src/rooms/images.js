// Pictures waiting to be posted to the room: pasted into the room input or
// dropped on its row, saved by the sidecar ("save-image", answered with
// "image-saved", which the transport hands back as the window event
// "quenkdesk:image-saved" for requests marked `swarmRoom`), shown as
// thumbnails above the input until they are posted or removed.
import { el, replaceChildren } from '../core/dom.js';

const requestId = () => `room-${Date.now()}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;

// deps: { win, node (the thumbnails' row), send(msg), register(id, entry),
//         t, toast }
export function createWaitingImages(deps) {
  const { win, node, send, register, t } = deps;
  const asked = new Set();
  let waiting = [];

  function draw() {
    node.hidden = waiting.length === 0;
    replaceChildren(node, waiting.map((img, i) => el('div', { class: 'swarm-room-thumb' }, [
      el('img', { src: img.url, alt: img.title }),
      el('button', {
        class: 'swarm-room-thumb-remove', type: 'button', text: '×', title: t('rooms.image_remove'), 'aria-label': t('rooms.image_remove'),
        on: { click: () => { waiting = waiting.filter((_, k) => k !== i); draw(); } },
      }),
    ])));
  }

  // One picture file: read as base64 and handed to the sidecar to save.
  function saveFile(file) {
    if (!file || !/^image\//.test(file.type || '')) return false;
    const reader = new win.FileReader();
    reader.onload = () => {
      const data = String(reader.result || '').replace(/^data:[^,]*,/, '');
      if (!data) return;
      const id = requestId();
      asked.add(id);
      register(id, { swarmRoom: true });
      send({ type: 'save-image', requestId: id, data, mimeType: file.type });
    };
    reader.onerror = () => { if (deps.toast) deps.toast(t('rooms.image_failed')); };
    reader.readAsDataURL(file);
    return true;
  }

  // Takes the pictures of a paste or a drop; true when there was one.
  function take(files) {
    let any = false;
    for (const f of Array.from(files || [])) any = saveFile(f) || any;
    return any;
  }

  function onPaste(e) {
    const items = e.clipboardData ? Array.from(e.clipboardData.items || []) : [];
    const files = items.filter((it) => it.kind === 'file').map((it) => it.getAsFile()).filter(Boolean);
    if (take(files)) e.preventDefault();
  }

  function onDragOver(e) {
    if (e.dataTransfer && Array.from(e.dataTransfer.types || []).includes('Files')) e.preventDefault();
  }

  function onDrop(e) {
    if (!e.dataTransfer || !e.dataTransfer.files || !e.dataTransfer.files.length) return;
    e.preventDefault();
    e.stopPropagation();
    take(e.dataTransfer.files);
  }

  function onSaved(e) {
    const d = e.detail || {};
    if (!asked.has(d.requestId)) return;
    asked.delete(d.requestId);
    if (typeof d.url !== 'string' || !d.url) return;
    waiting.push({ url: d.url, path: String(d.posixPath || d.filepath || ''), title: String(d.filename || '') });
    draw();
  }
  win.addEventListener('quenkdesk:image-saved', onSaved);

  return {
    onPaste,
    onDragOver,
    onDrop,
    // The waiting pictures as the room's media, and the list emptied.
    takeMedia() {
      const media = waiting.map((img) => ({ type: 'image', url: img.url, path: img.path, title: img.title }));
      waiting = [];
      draw();
      return media;
    },
    get count() { return waiting.length; },
  };
}

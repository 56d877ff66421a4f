// Saved images ("image-saved"): whoever sends "save-image" records what to
// do with the reply in pendingImageRequests under its request id:
// {base64, attachToAI} | {base64, pasteToTerminal} | {swarmRoom}.
import { droppedPathInput } from '../core/shell-words.js';
import { translateOr } from '../core/i18n.js';

export const pendingImageRequests = new Map();

export function isAbsolutePath(p) {
  return typeof p === 'string' && (p.startsWith('/') || /^[A-Za-z]:[\\/]/.test(p));
}

// deps: { win, toast(text, ms), send(msg), isConnected(), activeTabId(),
//         toAiDrawer(record), toMediaPanel(record) }
export function createImageSavedHandler(deps) {
  let count = 0;
  const saved = new Map();
  function handleImageSaved(msg) {
    const id = msg.requestId;
    const entry = id != null && pendingImageRequests.has(id) ? pendingImageRequests.get(id) : null;
    if (id != null) pendingImageRequests.delete(id);
    if (entry && entry.swarmRoom) {
      deps.win.dispatchEvent(new deps.win.CustomEvent('quenkdesk:image-saved', { detail: msg }));
      return;
    }
    count += 1;
    const n = count;
    const record = { url: msg.url, filepath: msg.filepath, filename: msg.filename, size: msg.size };
    saved.set(n, record);
    if (entry && entry.attachToAI) {
      try {
        deps.toAiDrawer({ id: id != null ? id : `saved-${n}`, base64: entry.base64, ...record });
      } catch { /* the drawer shows its own errors */ }
    }
    try { deps.toMediaPanel(record); } catch { /* the media panel is optional */ }
    const path = msg.posixPath || msg.filepath;
    const input = isAbsolutePath(path) ? droppedPathInput(path, { alwaysQuote: true }) : { ok: false };
    if (entry && entry.pasteToTerminal && input.ok && deps.isConnected() && deps.activeTabId()) {
      deps.send({ type: 'input', data: input.text });
      deps.toast(translateOr('input.image_pasted_path', '📎 Pasted image path → {name}', { name: msg.filename }));
    } else {
      deps.toast(translateOr('input.image_saved', 'Image #{n} saved', { n }));
    }
  }
  return { handleImageSaved, saved };
}

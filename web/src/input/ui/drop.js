// Dropping files on the page. In a browser the HTML5 drop events carry the
// files; inside the desktop app the window shell delivers the drop as its
// own events with local paths ("drag-enter", "drag-drop", "drag-leave") and
// the HTML5 drop of files is ignored, so one drop is never handled twice.
import { apiFetch, apiResourceUrl } from '../../transport/index.js';
import { droppedPathInput, mediaKindOf, baseName } from '../../core/shell-words.js';
import { action, runAction } from '../../core/ui/actions.js';
import { toast, isDesktop, bridge } from './common.js';
import { sendImageFile } from './images.js';

// Paths already added to the media views (shared with the media panel).
export const seenDroppedPaths = new Set();

export const REFUSED_PATH_TOAST = 'Refused to type a file name with control characters';

function agentViewOpen() {
  return Boolean(action('isAgentViewOpen') && action('isAgentViewOpen')());
}

function addToMedia(media, path) {
  const kind = mediaKindOf(path);
  if (!kind || seenDroppedPaths.has(path)) return;
  seenDroppedPaths.add(path);
  const filename = baseName(path);
  if (kind === 'image') {
    const rec = { url: apiResourceUrl(`/api/image-preview?path=${encodeURIComponent(path)}`), filepath: path, filename, size: 0 };
    media.addImage(rec);
    return;
  }
  const type = kind === 'pdf' ? 'pdf' : kind;
  const rec = { type, url: apiResourceUrl(`/api/localfile?path=${encodeURIComponent(path)}`), filepath: path, filename, title: filename, source: 'drop' };
  media.addMedia(rec);
}

// ctx: { inputPath, term() -> Terminal|null, isConnected(), media (addImage, addMedia) }
export function createDropHandler(ctx) {
  function handleDroppedPath(path) {
    if (agentViewOpen()) {
      runAction('agentViewAttach', { paths: [path], files: [] });
      return false;
    }
    const term = ctx.term();
    const bracketed = Boolean(term && term.modes && term.modes.bracketedPasteMode);
    const input = droppedPathInput(path, { bracketed });
    if (!input.ok) {
      if (input.reason === 'control') toast(REFUSED_PATH_TOAST, 4000);
      return false;
    }
    if (ctx.isConnected()) ctx.inputPath.handle(input.text);
    addToMedia(ctx.media, path);
    if (term) term.focus();
    return true;
  }

  const overlay = () => document.getElementById('drop-overlay');
  const agentSkin = () => document.getElementById('agent-skin');
  const showOverlay = (on) => {
    const o = overlay();
    if (!o) return;
    o.classList.toggle('show', on);
    o.setAttribute('aria-hidden', on ? 'false' : 'true');
  };
  const setDragging = (on) => {
    if (action('agentViewSetDragging')) runAction('agentViewSetDragging', on);
    else agentSkin()?.classList.toggle('dragging', on);
  };

  // HTML5 drag and drop.
  let depth = 0;
  const hasFiles = (e) => Array.from(e.dataTransfer?.types || []).includes('Files');
  document.addEventListener('dragenter', (e) => {
    if (!hasFiles(e)) return;
    depth += 1;
    if (!isDesktop() && !agentViewOpen()) showOverlay(true);
  });
  document.addEventListener('dragleave', (e) => {
    if (!hasFiles(e)) return;
    depth = Math.max(0, depth - 1);
    if (depth === 0) showOverlay(false);
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    depth = 0;
    showOverlay(false);
    if (isDesktop()) return; // the shell's own drop event carries these files
    const files = Array.from(e.dataTransfer?.files || []);
    if (!files.length) return;
    if (agentViewOpen()) {
      const withPath = files.filter((f) => typeof f.path === 'string' && f.path);
      runAction('agentViewAttach', { paths: withPath.map((f) => f.path), files: files.filter((f) => !withPath.includes(f)) });
      return;
    }
    for (const f of files) {
      if (f.type && f.type.startsWith('image/')) sendImageFile(f).catch((err) => console.error('[input] image drop failed:', err));
      handleDroppedPath(typeof f.path === 'string' && f.path ? f.path : f.name);
    }
  });

  // The window shell's drop events.
  const b = bridge();
  if (b && b.event && typeof b.event.listen === 'function') {
    const listen = (name, fn) => {
      try {
        Promise.resolve(b.event.listen(name, (ev) => fn(ev && ev.payload))).catch((err) => console.warn(`[input] ${name} listener failed:`, err));
      } catch (err) {
        console.warn(`[input] ${name} listener failed:`, err);
      }
    };
    listen('drag-enter', () => {
      if (agentViewOpen()) setDragging(true);
      else showOverlay(true);
    });
    listen('drag-leave', () => { setDragging(false); showOverlay(false); });
    listen('drag-drop', (payload) => {
      setDragging(false);
      showOverlay(false);
      const paths = Array.isArray(payload && payload.paths) ? payload.paths.filter((p) => typeof p === 'string' && p) : [];
      for (const p of paths) handleDroppedPath(p);
    });
  }

  return { handleDroppedPath };
}

// Outside the desktop app: the sidecar's stored pictures at start.
export async function loadStoredImages(media) {
  if (isDesktop()) return;
  try {
    const res = await apiFetch('/api/images');
    if (!res || !res.ok) return;
    const list = await res.json();
    if (!Array.isArray(list)) return;
    for (const img of list.slice().reverse()) {
      media.addImage(img);
    }
    const count = document.getElementById('image-count');
    if (count) count.textContent = String(list.length);
  } catch (err) {
    console.warn('[input] stored images not listed:', err);
  }
}

// Pasting and uploading pictures: a picture is read as base64 and stored by
// the sidecar through "save-image"; the reply ("image-saved") is handled by
// the transport, which adds it to the media panel and, when asked, types its
// path into the terminal.
import { pendingImageRequests, transportSend, isTransportConnected } from '../../transport/index.js';
import { toast, isDesktop, invokeNative } from './common.js';
import { translateOr } from '../../core/i18n.js';

let uploadCounter = 0;

export function nextRequestId(now = Date.now()) {
  uploadCounter += 1;
  return `img-${now}-${uploadCounter}`;
}

function readDataUrl(file) {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result || ''));
    r.onerror = () => reject(r.error || new Error('read failed'));
    r.readAsDataURL(file);
  });
}

// Sends one picture file. opts: { attachToAI, pasteToTerminal }.
export async function sendImageFile(file, { attachToAI = false, pasteToTerminal = false } = {}) {
  const dataUrl = await readDataUrl(file);
  const comma = dataUrl.indexOf(',');
  const base64 = comma >= 0 ? dataUrl.slice(comma + 1) : '';
  if (!base64) return null;
  const requestId = nextRequestId();
  pendingImageRequests.set(requestId, { base64, attachToAI: Boolean(attachToAI), pasteToTerminal: Boolean(pasteToTerminal) });
  if (isTransportConnected()) transportSend({ type: 'save-image', requestId, data: base64, mimeType: file.type || 'image/png' });
  return requestId;
}

function base64ToFile(base64, name) {
  const bin = atob(base64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i += 1) bytes[i] = bin.charCodeAt(i);
  return new File([bytes], name, { type: 'image/png' });
}

// ctx: { isAgentViewOpen(), learnPaste(text), activeAgent() -> the agent CLI
//        in front of the active tab or null, sendInput(data) -> the input path }
//
// A paste with text pastes the text (the emulator's own handling) and keeps
// any picture in the media panel. A picture alone is never dropped: an agent
// CLI reads the clipboard itself on Ctrl+V (Claude Code, Codex), so its tab
// gets that key's byte (0x16); a shell gets the saved picture's path typed,
// as "Paste image" does.
export function installImagePaste(ctx) {
  const handled = new WeakSet();
  const onPaste = (e) => {
    if (handled.has(e)) return;
    handled.add(e);
    const cd = e.clipboardData;
    if (!cd) return;
    const text = cd.getData('text/plain');
    if (text) ctx.learnPaste(text);
    let image = null;
    for (const item of Array.from(cd.items || [])) {
      if (item.kind === 'file' && item.type.startsWith('image/')) image = item;
    }
    if (!image || ctx.isAgentViewOpen() || (e.target && e.target.closest && e.target.closest('#agent-skin'))) return;
    const file = image.getAsFile();
    if (text) {
      if (file) sendImageFile(file).catch((err) => console.error('[input] image paste failed:', err));
      return;
    }
    // The emulator would send an empty paste; this handling replaces it.
    e.preventDefault();
    e.stopPropagation();
    if (ctx.activeAgent && ctx.activeAgent()) {
      ctx.sendInput('\x16');
      return;
    }
    if (!file) {
      toast(translateOr('input.image_paste_unreadable', 'The picture in the clipboard could not be read — nothing was pasted'));
      return;
    }
    sendImageFile(file, { pasteToTerminal: true }).catch((err) => {
      console.error('[input] image paste failed:', err);
      toast(translateOr('input.image_paste_failed', 'The picture could not be saved — nothing was pasted'));
    });
  };
  const attach = (node) => { if (node) node.addEventListener('paste', onPaste, true); };
  attach(document.getElementById('terminal-container'));
  const ta = document.querySelector('#terminal-container .xterm-helper-textarea');
  attach(ta);

  // On a Mac inside the desktop app, Ctrl+V also asks the native clipboard
  // for a picture.
  let lastKey = '';
  if (/Mac|iPhone|iPad|iPod/.test(navigator.platform || '') && isDesktop()) {
    document.addEventListener('keydown', (e) => {
      if (!(e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey && !e.repeat && (e.key === 'v' || e.key === 'V'))) return;
      invokeNative('clipboard_read_image_png_base64', {}).then((b64) => {
        if (!b64 || typeof b64 !== 'string') return;
        const key = `${b64.length}|${b64.slice(0, 120)}`;
        if (key === lastKey) return;
        lastKey = key;
        return sendImageFile(base64ToFile(b64, `paste-${Date.now()}.png`));
      }).catch(() => {});
    }, true);
  }

  const pasteBtn = document.getElementById('btn-paste-image');
  if (pasteBtn) {
    pasteBtn.addEventListener('click', async () => {
      if (!navigator.clipboard || typeof navigator.clipboard.read !== 'function') {
        toast(translateOr('input.image_paste_no_api', 'Clipboard API not available — use Ctrl+V to paste images'));
        return;
      }
      let items;
      try {
        items = await navigator.clipboard.read();
      } catch {
        toast(translateOr('input.image_paste_blocked', 'Clipboard blocked — copy an image then press Ctrl+V'));
        return;
      }
      for (const item of items) {
        const type = item.types.find((t) => t.startsWith('image/'));
        if (!type) continue;
        const blob = await item.getType(type);
        const ext = type.split('/')[1] || 'png';
        await sendImageFile(new File([blob], `clipboard.${ext}`, { type }), { pasteToTerminal: true });
        return;
      }
      toast(translateOr('input.image_paste_none', 'No image in clipboard — try Ctrl+V instead'));
    });
  }

  const uploadBtn = document.getElementById('btn-upload-image');
  const fileInput = document.getElementById('file-input');
  if (uploadBtn && fileInput) {
    if (!fileInput.accept) fileInput.accept = 'image/*';
    uploadBtn.addEventListener('click', () => fileInput.click());
    fileInput.addEventListener('change', async () => {
      const file = fileInput.files && fileInput.files[0];
      try {
        if (file && file.type.startsWith('image/')) await sendImageFile(file, { pasteToTerminal: true });
      } catch (err) {
        console.error('[input] upload failed:', err);
      } finally {
        fileInput.value = '';
      }
    });
  }
}

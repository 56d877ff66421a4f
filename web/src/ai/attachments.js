// Attached images: shown as cards under the messages; only images of the
// usual types and at most 8 MB each; the same image once.
import { attachmentKey } from './logic.js';

const MAX_IMAGE_BYTES = 8 * 1024 * 1024;
const IMAGE_TYPES = new Set(['image/png', 'image/jpeg', 'image/gif', 'image/webp']);

export function createAttachments(ctx, openDrawer) {
  const { doc, ui, t, state, deps } = ctx;
  const win = deps.win;
  function renderAttachments() {
    ui.attachments.textContent = '';
    state.attachments.forEach((a, i) => {
      const card = doc.createElement('div');
      card.className = 'ai-attachment';
      const img = doc.createElement('img');
      img.src = a.url;
      img.alt = '';
      const name = doc.createElement('span');
      name.textContent = `${a.filename || t('ai.image_n', 'Image {n}', { n: i + 1 })} · ${a.size ? `${Math.round(a.size / 1024)} KB` : t('ai.ready_vision', 'Ready for vision input')}`;
      const rm = doc.createElement('button');
      rm.type = 'button';
      rm.textContent = '×';
      rm.title = t('ai.remove', 'Remove');
      rm.addEventListener('click', () => { state.attachments = state.attachments.filter((x) => x !== a); renderAttachments(); });
      card.append(img, name, rm);
      ui.attachments.appendChild(card);
    });
  }
  
  // Images only, of the usual types and at most 8 MB each.
  function attachFile(file) {
    if (!file || !IMAGE_TYPES.has(file.type)) { deps.toast(t('ai.image_type', 'Only PNG, JPEG, GIF or WebP images can be attached')); return; }
    if (file.size > MAX_IMAGE_BYTES) { deps.toast(t('ai.image_too_big', 'Image too large (8 MB at most)')); return; }
    const reader = new win.FileReader();
    reader.onload = () => {
      const url = String(reader.result || '');
      const base64 = url.slice(url.indexOf(',') + 1);
      const a = { id: `${Date.now()}-${Math.random()}`, url, filename: file.name || '', size: file.size, base64, filepath: '' };
      if (state.attachments.some((x) => attachmentKey(x) === attachmentKey(a))) {
        deps.toast(t('ai.image_duplicate', 'AI image already attached: {name}', { name: a.filename || t('ai.clipboard_image', 'clipboard image') }));
        return;
      }
      state.attachments.push(a);
      renderAttachments();
      openDrawer();
      deps.toast(t('ai.image_attached', 'AI image attached: {name}', { name: a.filename || t('ai.clipboard_image', 'clipboard image') }));
    };
    reader.readAsDataURL(file);
  }

  return { renderAttachments, attachFile };
}

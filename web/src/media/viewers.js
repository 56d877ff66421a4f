// The media viewers: the lightbox for pictures, the media viewer (video,
// sound, PDF, the video site's player), the spreadsheet viewer (a markdown
// table of the screen or a .xlsx/.csv file read by the sidecar), and copying
// pictures to the system clipboard. Each viewer is one overlay, reused.
import { el, consumeEvent, replaceChildren } from '../core/dom.js';
import { localPictureOf, previewUrlOf, proxiedSource } from './paths.js';
import { tableToCsv, tableToHtml, tableToText, videoSiteThumbnail, videoSiteWatch } from './detect.js';

// deps: { doc, win, tr, toast, apiFetch, apiResourceUrl, native(cmd, args)
//         -> Promise | undefined (undefined off the desktop), isDesktop() }
export function createViewers(given) {
  const deps = { ...given, proxied: (src) => proxiedSource(given.win, given.apiResourceUrl, src) };
  const modalShell = createModalShells(deps.doc);
  const copyImageToClipboard = createImageCopier(deps);
  const lightbox = createLightbox(deps, modalShell, copyImageToClipboard);
  const player = createMediaViewer(deps, modalShell);
  const sheet = createSheetViewer(deps, modalShell);
  return { copyImageToClipboard, ...lightbox, ...player, ...sheet };
}

// Opens the video site's page of `id` with the desktop's browser.
export function openVideoSite(deps, id) {
  return deps.apiFetch('/api/open', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ url: videoSiteWatch(id) }),
  });
}

// The overlays close on a click on their backdrop and on Escape (captured,
// the topmost open one first).
function createModalShells(doc) {
  const onEscape = new Map();
  doc.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    for (const [id, close] of [...onEscape].reverse()) {
      const modal = doc.getElementById(id);
      if (modal && modal.classList.contains('open')) { consumeEvent(e); close(); return; }
    }
  }, true);
  return function modalShell(id, close) {
    const modal = doc.getElementById(id);
    if (!modal) return null;
    if (!modal.dataset.wired) {
      modal.dataset.wired = '1';
      modal.addEventListener('mousedown', (e) => { if (e.target === modal) close(); });
      onEscape.set(id, close);
    }
    return modal;
  };
}

// ---------- clipboard ----------

async function fetchImageBlob(win, url) {
  const r = await win.fetch(url);
  if (!r.ok) throw new Error(`fetch ${r.status}`);
  return r.blob();
}

function createImageCopier(deps) {
  const { doc, win } = deps;

  const fetchBlob = (url) => fetchImageBlob(win, url);

  function blobToBase64(blob) {
    return new Promise((resolve, reject) => {
      const reader = new win.FileReader();
      reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
      reader.onerror = () => reject(reader.error || new Error('read failed'));
      reader.readAsDataURL(blob);
    });
  }

  async function toPng(blob) {
    const bitmap = await win.createImageBitmap(blob);
    const canvas = doc.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    if (typeof bitmap.close === 'function') bitmap.close();
    return new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('PNG conversion failed'))), 'image/png'));
  }

  // Copies a picture; answers "native" (desktop) or "web".
  async function copyImageToClipboard(url, filePath) {
    if (deps.isDesktop()) {
      if (filePath) {
        try {
          await deps.native('clipboard_write_image_file', { path: filePath });
          return 'native';
        } catch (err) {
          console.warn('[clipboard] native file copy failed:', err);
        }
      }
      const blob = await fetchBlob(url);
      await deps.native('clipboard_write_image_base64', { base64Data: await blobToBase64(blob) });
      return 'native';
    }
    const clip = win.navigator && win.navigator.clipboard;
    if (!clip || typeof clip.write !== 'function' || typeof win.ClipboardItem !== 'function') {
      throw new Error('image clipboard API unavailable');
    }
    let blob = await fetchBlob(url);
    if (!/^image\/(?:png|jpeg|gif|webp)$/.test(blob.type)) blob = await toPng(blob);
    await clip.write([new win.ClipboardItem({ [blob.type]: blob })]);
    return 'web';
  }

  return copyImageToClipboard;
}

// ---------- lightbox ----------

function createLightbox(deps, modalShell, copyImageToClipboard) {
  const { doc, win, tr, toast } = deps;
  let box = null;
  function lightboxParts() {
    if (box) return box;
    const modal = modalShell('image-modal', closeLightbox);
    if (!modal) return null;
    const btn = (id, text, title) => el('button', { id, type: 'button', class: 'btn btn-small media-modal-btn', text, title });
    const img = el('img', { id: 'modal-img', class: 'media-lightbox-img', alt: '' });
    const label = el('div', { id: 'modal-label', class: 'media-lightbox-label' });
    const parts = {
      modal, img, label,
      copy: btn('modal-copy', tr('media.copy_btn', '📋 Copy'), tr('media.copy_title', 'Copy image to clipboard')),
      save: btn('modal-save', tr('media.save_btn', '⬇ Save as…'), tr('media.save_title', 'Download a copy')),
      reveal: btn('modal-reveal', tr('media.reveal_btn', '📁 Reveal'), tr('media.reveal_title', 'Show in folder')),
      open: btn('modal-open-ext', tr('media.open_btn', '↗ Open'), tr('media.open_title', 'Open with default app')),
      close: btn('modal-close', '✕', tr('media.close_title', 'Close (Esc)')),
    };
    replaceChildren(modal, [el('div', { class: 'media-lightbox' }, [
      el('div', { class: 'media-lightbox-bar' }, [label, parts.copy, parts.save, parts.reveal, parts.open, parts.close]),
      img,
    ])]);
    parts.close.addEventListener('click', () => closeLightbox());
    parts.copy.addEventListener('click', () => {
      copyImageToClipboard(box.url, box.path).then(
        () => toast(tr('media.image_copied', 'Image copied to system clipboard')),
        (err) => toast(tr('media.copy_failed', 'Copy failed: {message}', { message: err && err.message ? err.message : String(err) })),
      );
    });
    parts.save.addEventListener('click', () => saveShown());
    parts.reveal.addEventListener('click', () => revealShown());
    parts.open.addEventListener('click', () => openShown());
    box = parts;
    return box;
  }

  async function saveShown() {
    const name = box.name || 'image.png';
    try {
      const blob = await fetchImageBlob(win, box.img.src);
      const href = win.URL.createObjectURL(blob);
      const a = el('a', { attrs: { download: name } });
      a.href = href;
      doc.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => win.URL.revokeObjectURL(href), 1000);
      toast(tr('media.saved', 'Saved {name}', { name }));
    } catch {
      toast(tr('media.save_failed', 'Save failed'));
    }
  }

  const openUrl = (url) => deps.apiFetch('/api/open', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ url }),
  });

  async function revealShown() {
    const p = box.path;
    if (!p) { toast(tr('media.no_local_path', 'No local file path')); return; }
    if (deps.isDesktop()) {
      try { await deps.native('reveal_in_finder', { path: p }); return; } catch { /* then the sidecar */ }
    }
    const parent = p.replace(/\/[^/]*$/, '') || '/';
    await openUrl(`file://${encodeURI(parent)}`);
  }

  async function openShown() {
    const p = box.path;
    if (p && deps.isDesktop()) {
      try { await deps.native('open_with_default', { path: p }); return; } catch { /* then the sidecar */ }
    }
    await openUrl(p ? `file://${encodeURI(p)}` : box.url);
  }

  function openLightbox(url, name, filePath) {
    const parts = lightboxParts();
    if (!parts) return;
    const path = localPictureOf(filePath, url);
    let shown = String(url || '');
    if (path) {
      let v = '';
      try { v = new URL(shown, 'http://x').searchParams.get('v') || ''; } catch { v = ''; }
      shown = previewUrlOf(path, deps.apiResourceUrl) + (v ? `&v=${encodeURIComponent(v)}` : '');
    }
    if (!path) shown = deps.proxied(shown);
    parts.url = String(url || shown);
    parts.path = path;
    parts.name = String(name || '') || (path ? path.slice(path.lastIndexOf('/') + 1) : '');
    let retried = false;
    parts.img.onerror = () => {
      if (retried || !path) return;
      retried = true;
      parts.img.src = previewUrlOf(path, deps.apiResourceUrl);
    };
    parts.img.src = shown;
    parts.img.alt = parts.name;
    parts.label.textContent = parts.name;
    parts.modal.classList.add('open');
  }

  function closeLightbox() {
    if (!box) return;
    box.modal.classList.remove('open');
    box.img.removeAttribute('src');
  }

  return { openLightbox, closeLightbox };
}

// ---------- media viewer ----------

function createMediaViewer(deps, modalShell) {
  const { doc, tr } = deps;
  const byId = (id) => doc.getElementById(id);
  const playableSource = deps.proxied;

  function openMediaViewer(kind, src, title) {
    const modal = modalShell('media-modal', closeMediaViewer);
    if (!modal) return;
    if (!byId('media-content')) {
      replaceChildren(modal, [el('div', { class: 'media-viewer' }, [
        el('div', { class: 'media-viewer-bar' }, [
          el('span', { id: 'media-title', class: 'media-viewer-title' }),
          el('button', { id: 'media-close', type: 'button', class: 'btn btn-small', text: '✕', title: tr('media.close_title', 'Close (Esc)'), on: { click: () => closeMediaViewer() } }),
        ]),
        el('div', { id: 'media-content', class: 'media-viewer-content' }),
      ])]);
    }
    byId('media-title').textContent = String(title || src || '');
    const content = byId('media-content');
    let node;
    if (kind === 'youtube') {
      // The page frames no other site: the video site plays in the browser.
      const id = String(src);
      node = el('button', {
        type: 'button', class: 'media-site-open', title: tr('media.open_site_title', 'Open in default browser'),
        on: { click: () => openVideoSite(deps, id) },
      }, [
        el('img', { src: playableSource(videoSiteThumbnail(id)), alt: '' }),
        el('span', { class: 'media-card-play', text: '▶' }),
      ]);
    } else if (kind === 'video') {
      node = el('video', { class: 'media-player', controls: true, autoplay: true, src: playableSource(src) });
    } else if (kind === 'audio') {
      node = el('audio', { class: 'media-player media-player-audio', controls: true, autoplay: true, src: playableSource(src) });
    } else {
      node = el('iframe', { class: 'pdf-frame', src: playableSource(src), title: String(title || ''), attrs: { sandbox: 'allow-scripts' } });
    }
    replaceChildren(content, [node]);
    modal.classList.add('open');
  }

  function closeMediaViewer() {
    const modal = byId('media-modal');
    if (!modal) return;
    modal.classList.remove('open');
    const content = byId('media-content');
    if (content) {
      for (const m of content.querySelectorAll('video, audio')) { try { m.pause(); m.removeAttribute('src'); m.load(); } catch { /* gone */ } }
      replaceChildren(content, []);
    }
  }

  return { openMediaViewer, closeMediaViewer, playableSource };
}

// ---------- spreadsheet viewer ----------

function createSheetViewer(deps, modalShell) {
  const { doc, win, tr, toast } = deps;
  let sheet = null;
  function sheetParts() {
    if (sheet) return sheet;
    const modal = modalShell('sheet-modal', closeSheet);
    if (!modal) return null;
    const parts = {
      modal,
      title: el('span', { id: 'sheet-title', class: 'sheet-title' }),
      body: el('div', { id: 'sheet-body', class: 'sheet-body' }),
      status: el('div', { id: 'sheet-status', class: 'sheet-status' }),
      copy: el('button', { id: 'sheet-copy-html', type: 'button', class: 'btn btn-small', text: '📋', title: tr('media.sheet_copy_title', 'Copy as HTML table') }),
      download: el('button', { id: 'sheet-download', type: 'button', class: 'btn btn-small', text: tr('media.csv_btn', '⬇ CSV'), title: tr('media.sheet_download_title', 'Download as CSV') }),
      close: el('button', { id: 'sheet-close', type: 'button', class: 'btn btn-small', text: '✕', title: tr('media.close_title', 'Close (Esc)') }),
    };
    replaceChildren(modal, [el('div', { class: 'sheet-viewer' }, [
      el('div', { class: 'sheet-bar' }, [parts.title, parts.copy, parts.download, parts.close]),
      parts.body,
      parts.status,
    ])]);
    parts.close.addEventListener('click', () => closeSheet());
    parts.copy.addEventListener('click', () => copySheet());
    parts.download.addEventListener('click', () => downloadSheet());
    sheet = parts;
    return sheet;
  }

  function renderTable(header, rows) {
    const cell = (tag, text) => el(tag, { text });
    return el('table', { class: 'sheet-table' }, [
      el('thead', {}, [el('tr', {}, [cell('th', '#'), ...header.map((c) => cell('th', c))])]),
      el('tbody', {}, rows.map((r, i) => el('tr', {}, [cell('td', String(i + 1)), ...header.map((_, k) => cell('td', r[k] ?? ''))]))),
    ]);
  }

  // Shows a table: { title, header, rows }.
  function openSpreadsheet({ title = tr('media.sheet_table', 'Table'), header = [], rows = [], note = '' } = {}) {
    const parts = sheetParts();
    if (!parts) return;
    const width = Math.max(header.length, ...rows.map((r) => r.length), 0);
    const head = Array.from({ length: width }, (_, i) => header[i] ?? '');
    parts.current = { header: head, rows };
    parts.title.textContent = `${title} · ${tr('media.sheet_size', '{columns} columns, {rows} rows', { columns: width, rows: rows.length })}`;
    replaceChildren(parts.body, [renderTable(head, rows)]);
    parts.status.textContent = `${tr('media.sheet_status', '{rows} rows × {columns} columns', { rows: rows.length, columns: width })} / ${tr('media.sheet_hint', 'Copy or Download CSV')}${note ? ` · ${note}` : ''}`;
    parts.modal.classList.add('open');
  }

  // Reads a .xlsx or .csv file through the sidecar and shows its first sheet.
  async function openSpreadsheetFile(path) {
    let body = null;
    try {
      const r = await deps.apiFetch(`/api/sheet?path=${encodeURIComponent(path)}`);
      body = r ? await r.json() : null;
    } catch { body = null; }
    if (!body || !body.ok || !Array.isArray(body.sheets) || !body.sheets.length) {
      toast(tr('media.sheet_unreadable', 'Could not read {name}', { name: path.slice(path.lastIndexOf('/') + 1) }));
      return false;
    }
    const first = body.sheets[0];
    const [header = [], ...rows] = first.rows;
    openSpreadsheet({
      title: `${body.name} · ${first.name}`,
      header,
      rows,
      note: first.truncated ? tr('media.sheet_truncated', 'first rows only') : '',
    });
    return true;
  }

  async function copySheet() {
    const { header, rows } = sheet.current || { header: [], rows: [] };
    const text = tableToText(header, rows);
    try {
      const item = new win.ClipboardItem({
        'text/html': new win.Blob([tableToHtml(header, rows)], { type: 'text/html' }),
        'text/plain': new win.Blob([text], { type: 'text/plain' }),
      });
      await win.navigator.clipboard.write([item]);
      toast(tr('media.table_copied', 'Table copied!'));
    } catch {
      try {
        await win.navigator.clipboard.writeText(text);
        toast(tr('media.copied_as_text', 'Copied as text'));
      } catch { /* no clipboard at all */ }
    }
  }

  function downloadSheet() {
    const { header, rows } = sheet.current || { header: [], rows: [] };
    const href = win.URL.createObjectURL(new win.Blob([tableToCsv(header, rows)], { type: 'text/csv' }));
    const a = el('a', { attrs: { download: 'table.csv' } });
    a.href = href;
    doc.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => win.URL.revokeObjectURL(href), 1000);
    toast(tr('media.csv_downloaded', 'CSV downloaded'));
  }

  function closeSheet() {
    if (sheet) sheet.modal.classList.remove('open');
  }

  return { openSpreadsheet, openSpreadsheetFile, closeSheet };
}

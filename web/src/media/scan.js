// Reading the visible screen of the main terminal for media: file paths of
// media files (probed once each), media web links and video-site links, and
// markdown tables (a badge opens them in the spreadsheet viewer). Only the
// visible rows are read, only within a short window after the active tab's
// output, and never per byte of output.
import { el } from '../core/dom.js';
import { mediaKindOfName } from './policy.js';
import { findMediaWebLinks, findVideoSiteLinks, findMarkdownTables } from './detect.js';
import { previewUrlOf, rawUrlOf } from './paths.js';

export const SCAN_WINDOW_MS = 2500;
const SCAN_AFTER_WRITE_MS = 300;
const PROBE_FORGET_MS = 1500;
const TABLE_QUIET_MS = 1000;
const PICTURE_END = /\.(?:png|jpe?g|gif|webp|svg|bmp|avif|heic|heif|tiff?|ico)(?=$|[\s)"'<>])/i;
const RECENT_PICTURES = 24;

// The logical lines of the visible screen: [{ text, y }] (y: 1-based buffer line).
export function visibleLines(term, readLogicalLine) {
  const buf = term && term.buffer && term.buffer.active;
  if (!buf) return [];
  const out = [];
  const top = buf.viewportY;
  for (let y = top; y < top + term.rows; y += 1) {
    const line = buf.getLine(y);
    if (!line || (line.isWrapped && y > top)) continue;
    const logical = readLogicalLine(term, y + 1);
    if (logical && logical.text.trim()) out.push({ text: logical.text, y: y + 1 });
  }
  return out;
}

// deps: { term(), readLogicalLine, findFileLinks(text, cwd), resolvePath(text, cwd),
//         activeTab(), cwdOf(tab), mode(), replaying(), fileInfo(path), note(item),
//         addImageCard(rec), apiResourceUrl, overlays(), openTable(table), doc, tr,
//         swarmTile(tab) -> element|null, openPicture(path) }
export function createMediaScanner(deps) {
  let windowEnd = 0;
  let scanTimer = 0;
  const probes = new Set();
  const recent = new Map();

  const windowOpen = () => Date.now() < windowEnd;
  const canScan = () => deps.mode() !== 'off' && windowOpen() && !deps.replaying();

  function openWindow() {
    if (deps.mode() === 'off') return;
    windowEnd = Date.now() + SCAN_WINDOW_MS;
  }
  function closeWindow() { windowEnd = 0; clearTimeout(scanTimer); scanTimer = 0; }

  function afterWrite() {
    if (!windowOpen() || scanTimer) return;
    scanTimer = setTimeout(() => { scanTimer = 0; scanScreenForMedia(); }, SCAN_AFTER_WRITE_MS);
  }

  async function probeOnce(tab, path, then) {
    const key = `${tab}:${path}`;
    if (probes.has(key)) return;
    probes.add(key);
    let info = null;
    try { info = await deps.fileInfo(path); } finally { setTimeout(() => probes.delete(key), PROBE_FORGET_MS); }
    if (info && info.ok && info.kind !== 'dir' && info.size > 0) then(info);
  }

  function noteFile(tab, path, kind, info) {
    const fileName = path.slice(path.lastIndexOf('/') + 1);
    const src = kind === 'image' ? previewUrlOf(path, deps.apiResourceUrl) : rawUrlOf(path, deps.apiResourceUrl);
    deps.note({ src, mediaType: kind, fileName, filePath: path, sessionId: tab, size: info.size, mtimeMs: info.mtimeMs });
  }

  function scanLine(tab, cwd, text) {
    for (const c of deps.findFileLinks(text, cwd)) {
      const path = deps.resolvePath(c.path || c.text, cwd);
      const kind = path ? mediaKindOfName(path) : null;
      if (!kind || kind === 'html') continue;
      // Pictures go through the picture-path detection (recent pictures,
      // the swarm tile's strip); other media are noted as they are.
      if (kind === 'image') detectImagePath(tab, path);
      else probeOnce(tab, path, (info) => noteFile(tab, path, kind, info));
    }
    if (!/https?:\/\//i.test(text)) return;
    for (const v of findVideoSiteLinks(text)) deps.noteVideoSite(v.id, v.url, tab);
    for (const m of findMediaWebLinks(text)) {
      deps.note({ src: m.url, mediaType: m.kind, fileName: m.url.split(/[?#]/)[0].split('/').pop(), sessionId: tab });
    }
  }

  function scanScreenForMedia() {
    if (!canScan()) return;
    const term = deps.term();
    const tab = deps.activeTab();
    if (!term || !tab) return;
    const cwd = deps.cwdOf(tab);
    for (const line of visibleLines(term, deps.readLogicalLine)) scanLine(tab, cwd, line.text);
  }

  // A picture path the link providers found.
  function detectImagePath(tab, rawPath) {
    if (!canScan() || !tab) return;
    const path = deps.resolvePath(rawPath, deps.cwdOf(tab));
    if (!path || !PICTURE_END.test(path)) return;
    probeOnce(tab, path, (info) => {
      const list = recent.get(tab) || [];
      const at = list.indexOf(path);
      if (at >= 0) list.splice(at, 1);
      list.push(path);
      if (list.length > RECENT_PICTURES) list.shift();
      recent.set(tab, list);
      noteFile(tab, path, 'image', info);
      drawSwarmStrip(tab);
    });
  }

  function drawSwarmStrip(tab) {
    const tile = deps.swarmTile(tab);
    if (!tile) return;
    const old = tile.querySelector('.swarm-tile-media');
    if (old) old.remove();
    if (deps.mode() !== 'inline') return;
    const list = (recent.get(tab) || []).slice().reverse();
    if (!list.length) return;
    const strip = el('div', { class: 'swarm-tile-media' });
    for (const p of list.slice(0, 3)) {
      const img = el('img', { src: previewUrlOf(p, deps.apiResourceUrl), alt: '', title: p });
      img.addEventListener('error', () => img.classList.add('failed'), { once: true });
      img.addEventListener('click', (e) => { e.stopPropagation(); deps.openPicture(p); });
      strip.appendChild(img);
    }
    if (list.length > 3) strip.appendChild(el('span', { class: 'swarm-tile-media-more', text: `+${list.length - 3}` }));
    tile.appendChild(strip);
  }

  function removeSwarmStrips() {
    for (const s of deps.doc.querySelectorAll('.swarm-tile-media')) s.remove();
  }

  // ---------- table badges ----------

  const badges = new Map();
  let tableTimer = 0;
  let lastWrite = 0;

  function removeBadges() {
    for (const b of badges.values()) b.remove();
    badges.clear();
  }

  function placeBadges() {
    const term = deps.term();
    const host = deps.doc.getElementById('terminal-container');
    if (!term || !host || !deps.overlays()) { removeBadges(); return; }
    const buf = term.buffer.active;
    if (buf.type === 'alternate') { removeBadges(); return; }
    const rows = [];
    for (let y = 0; y < term.rows; y += 1) {
      const line = buf.getLine(buf.viewportY + y);
      rows.push(line ? line.translateToString(true) : '');
    }
    const found = findMarkdownTables(rows);
    const keep = new Set();
    const cellHeight = host.clientHeight && term.rows ? host.clientHeight / term.rows : 17;
    for (const t of found) {
      const key = `${t.row}:${t.header.join('|')}`;
      keep.add(key);
      let badge = badges.get(key);
      if (!badge) {
        badge = el('button', { type: 'button', class: 'table-badge' }, [
          el('span', { class: 'table-badge-icon', text: '▦' }),
          el('span', { text: ` ${deps.tr('media.table_badge', '{rows} rows · Open spreadsheet', { rows: t.rows.length })}` }),
        ]);
        badge.addEventListener('click', () => deps.openTable(t));
        host.appendChild(badge);
        badges.set(key, badge);
      }
      badge.style.top = `${Math.max(0, t.row * cellHeight - 22)}px`;
      badge.style.left = '0px';
    }
    for (const [key, b] of badges) if (!keep.has(key)) { b.remove(); badges.delete(key); }
  }

  function scheduleTables() {
    lastWrite = Date.now();
    clearTimeout(tableTimer);
    tableTimer = setTimeout(() => { tableTimer = 0; placeBadges(); }, TABLE_QUIET_MS);
  }

  function afterRender() {
    if (Date.now() - lastWrite >= TABLE_QUIET_MS && !tableTimer) {
      tableTimer = setTimeout(() => { tableTimer = 0; placeBadges(); }, 0);
    }
  }

  return {
    openWindow, closeWindow, afterWrite, scanScreenForMedia, detectImagePath, removeSwarmStrips, drawSwarmStrip,
    scheduleTables,
    afterRender, placeBadges, removeBadges,
    recentPictures: (tab) => (recent.get(tab) || []).slice(),
    get windowEnd() { return windowEnd; },
  };
}

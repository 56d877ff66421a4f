// The grid's prompt bar (#swarm-composer): one prompt typed into many
// agents. Targets: all agent tiles, one vendor's tiles, or the selected
// tiles; pasted images are uploaded and sent as paths. Each target gets its
// own POST /api/skin/<tab>/send and its tile's "sent" chip shows the outcome.
import { el, setText } from '../core/dom.js';
import { toast } from '../core/toast.js';
import { translateOr as tr } from '../core/i18n.js';
import { apiFetchResponse } from '../transport/api-response.js';
import { swarmState } from './state.js';
import { VENDORS } from '../core/vendors.js';

// [target, label key (none for a product name), label]: all agents, each
// agent the chat view can drive, the selected tiles.
const TARGETS = [
  ['all', 'grid.target_all', 'All agents'],
  ...VENDORS.filter((v) => v.skin && v.skin.desktopView).map((v) => [v.key, null, v.skin.name]),
  ['selected', 'grid.target_selected', 'Selected'],
];

// What a send's reply shows on the tile: [text, hide after ms].
export function sentChip(status, reply) {
  if (status === 409) return [tr('grid.sent_answer_first', 'answer its question first'), 8000];
  if (status >= 200 && status < 300 && reply && reply.ok) {
    return [reply.queued ? tr('grid.sent_queued', 'queued ✓') : tr('grid.sent_ok', 'sent ✓'), 4000];
  }
  return [tr('grid.sent_failed', 'not sent'), 8000];
}

export function createPromptBar({ tiles, tabById, vendorOf, isAgent, records }) {
  let target = 'all';
  const images = []; // { path, url, name }
  const counts = new Map();
  const buttons = new Map();
  const chipTimers = new Map();

  const box = el('textarea', {
    class: 'swarm-composer-input', rows: 1,
    placeholder: tr('grid.prompt_placeholder', 'One prompt to many agents · Enter sends, ⇧Enter new line, paste images'),
    'data-i18n-placeholder': 'grid.prompt_placeholder',
  });
  const thumbs = el('div', { class: 'swarm-composer-images' });
  const send = el('button', { type: 'button', class: 'swarm-composer-send', text: tr('grid.send', 'Send') });
  const targetRow = el('div', { class: 'swarm-composer-targets' }, [el('span', { class: 'swarm-composer-label', text: tr('grid.send_to_label', 'Send to'), 'data-i18n': 'grid.send_to_label' })]);
  for (const [key, labelKey, label] of TARGETS) {
    const b = el('button', { type: 'button', class: 'swarm-target', dataset: { target: key }, on: { click: () => { target = key; refresh(); } } },
      [el('span', labelKey ? { text: tr(labelKey, label), 'data-i18n': labelKey } : { text: label }), el('span', { class: 'swarm-target-count' })]);
    buttons.set(key, b);
    targetRow.appendChild(b);
  }
  const element = el('div', { id: 'swarm-composer', class: 'swarm-composer' }, [targetRow, el('div', { class: 'swarm-composer-row' }, [thumbs, box, send])]);

  function members(key) {
    const ids = tiles();
    if (key === 'selected') return ids.filter((id) => swarmState.selected.has(id));
    return ids.filter((id) => {
      const tab = tabById(id);
      if (!tab || !isAgent(tab)) return false;
      return key === 'all' || vendorOf(tab) === key;
    });
  }

  function refresh() {
    for (const [key, b] of buttons) {
      const n = members(key).length;
      counts.set(key, n);
      setText(b.querySelector('.swarm-target-count'), String(n));
      b.classList.toggle('active', key === target);
      b.disabled = n === 0 && key !== target;
    }
    const n = counts.get(target) || 0;
    setText(send, n ? tr('grid.send_to', 'Send to {n}', { n }) : tr('grid.send', 'Send'));
    send.disabled = n === 0 || (!box.value.trim() && !images.length);
  }

  function selectionChanged() {
    if (swarmState.selected.size > 0) target = 'selected';
    else if (target === 'selected') target = 'all';
    refresh();
  }

  function grow() {
    box.style.height = 'auto';
    box.style.height = `${Math.min(160, box.scrollHeight)}px`;
  }

  function chip(id, text, hideMs) {
    const rec = records.get(id);
    if (!rec) return;
    const node = rec.tileEl.querySelector('.swarm-sent-chip');
    setText(node, text);
    node.hidden = false;
    clearTimeout(chipTimers.get(id));
    if (hideMs) chipTimers.set(id, setTimeout(() => { node.hidden = true; }, hideMs));
  }

  async function sendOne(id, text, files) {
    chip(id, 'sending…', 0);
    try {
      const { status, body } = await apiFetchResponse(`/api/skin/${encodeURIComponent(id)}/send`, { text, files });
      const [label, ms] = sentChip(status, body);
      chip(id, label, ms);
    } catch {
      chip(id, 'not sent', 8000);
    }
  }

  function doSend() {
    const ids = members(target);
    if (!ids.length) { toast(tr('grid.send_no_targets', 'No agent tiles to send to — ⌘-click tiles to pick them')); return; }
    const text = box.value;
    const files = images.map((i) => i.path);
    if (!text.trim() && !files.length) return;
    box.value = '';
    images.length = 0;
    thumbs.replaceChildren();
    grow();
    refresh();
    ids.forEach((id) => { sendOne(id, text, files); });
  }

  function drawThumbs() {
    thumbs.replaceChildren(...images.map((img, i) => el('span', { class: 'swarm-composer-thumb' }, [
      el('img', { src: img.url, alt: img.name }),
      el('button', { type: 'button', text: '×', title: tr('grid.image_remove', 'Remove'), on: { click: () => { images.splice(i, 1); drawThumbs(); refresh(); } } }),
    ])));
  }

  async function upload(file) {
    const data = await new Promise((resolve, reject) => {
      const r = new FileReader();
      r.onload = () => resolve(String(r.result).replace(/^data:[^,]*,/, ''));
      r.onerror = () => reject(r.error);
      r.readAsDataURL(file);
    });
    const { body } = await apiFetchResponse('/api/skin/upload', { data, name: file.name || 'pasted.png', mimeType: file.type || 'image/png' });
    if (!body || !body.ok || !body.path) throw new Error((body && body.error) || 'upload failed');
    return { path: body.path, url: body.url || '', name: file.name || 'pasted.png' };
  }

  box.addEventListener('paste', async (e) => {
    const files = [...((e.clipboardData && e.clipboardData.files) || [])].filter((f) => /^image\//.test(f.type));
    if (!files.length) return;
    e.preventDefault();
    for (const f of files) {
      try { images.push(await upload(f)); drawThumbs(); refresh(); } catch (err) { toast(tr('grid.image_failed', 'Image not attached: {message}', { message: (err && err.message) || String(err) })); }
    }
  });
  box.addEventListener('input', () => { grow(); refresh(); });
  box.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) { e.preventDefault(); doSend(); return; }
    if (e.key === 'Escape') { e.preventDefault(); box.blur(); }
  });
  box.addEventListener('keyup', (e) => e.stopPropagation());
  send.addEventListener('click', doSend);
  refresh();
  return { element, refresh, selectionChanged };
}

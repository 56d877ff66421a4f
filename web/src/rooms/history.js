// The room history pop-over: past rooms from the sidecar, each opened with
// a click, deleted with a second press, and its artifacts listed under it;
// "Delete all" empties the history the same careful way. Destructive
// buttons ask in place (the label changes for a few seconds) instead of a
// dialog.
import { el, replaceChildren } from '../core/dom.js';
import { artifactKind } from './cards.js';
import { historySize, isHistoryImage, isRoomId } from './logic.js';

const CONFIRM_MS = 3000;

// A button that acts on its second press within CONFIRM_MS; the first
// shows `armedText` (class "armed") until it acts or the time runs out.
function confirmButton({ cls, text, title, armedText, act, now = () => Date.now() }) {
  let armedAt = 0;
  let timer = null;
  const button = el('button', { class: cls, type: 'button', text, title, 'aria-label': title });
  const disarm = () => {
    armedAt = 0;
    clearTimeout(timer);
    button.classList.remove('armed');
    button.textContent = text;
  };
  button.addEventListener('click', (e) => {
    e.stopPropagation();
    if (armedAt && now() - armedAt <= CONFIRM_MS) {
      disarm();
      act();
      return;
    }
    armedAt = now();
    button.classList.add('armed');
    button.textContent = armedText;
    clearTimeout(timer);
    timer = setTimeout(disarm, CONFIRM_MS);
  });
  return button;
}

// deps: { node (the pop-over), anchor (its toggle button), t, toast,
//         apiFetch, roomId(), switchRoom(id), shownRoomDeleted(),
//         openArtifact(a), openUrl(url) }
export function createHistory(deps) {
  const { node, t, toast, apiFetch } = deps;

  const readJson = async (path, opts) => {
    const r = await apiFetch(path, opts);
    if (!r) throw new Error(t('rooms.sidecar_offline'));
    let d = null;
    try { d = await r.json(); } catch { /* no body */ }
    if (!r.ok) throw new Error((d && d.error) || `HTTP ${r.status}`);
    return d || {};
  };

  async function deleteRoom(id, row) {
    let d;
    try {
      d = await readJson(`/api/rooms/${encodeURIComponent(id)}`, { method: 'DELETE' });
    } catch (err) {
      toast(t('rooms.delete_failed', { message: err.message }));
      return;
    }
    if (!d.ok) { toast(t('rooms.delete_room_failed')); return; }
    row.remove();
    setCount(node.querySelectorAll('.swarm-room-history-row').length);
    if (id === deps.roomId()) deps.shownRoomDeleted();
    toast(t('rooms.deleted_room', { room: id }));
  }

  async function deleteAll() {
    let d = null;
    try { d = await readJson('/api/rooms', { method: 'DELETE' }); } catch { d = null; }
    if (!d || !d.ok) { toast(t('rooms.delete_history_failed')); return; }
    deps.shownRoomDeleted();
    draw([]);
    toast(t('rooms.deleted_rooms', { n: Number(d.deleted) || 0 }));
  }

  function artifactLink(a) {
    const name = String(a.name || '');
    const open = (e) => {
      e.preventDefault();
      if (artifactKind(a) === 'file') deps.openUrl(new URL(a.url, window.location.href).href);
      else deps.openArtifact(a);
    };
    return el('a', { class: 'swarm-room-history-artifact', href: a.url, on: { click: open } }, [
      isHistoryImage(name) ? el('img', { src: a.url, alt: name, loading: 'lazy' }) : null,
      el('span', { class: 'swarm-room-history-artifact-name', text: name }),
      el('small', { text: historySize(a.size, t) }),
    ]);
  }

  async function toggleArtifacts(id, list) {
    if (!list.hidden) { list.hidden = true; return; }
    let items = [];
    try { items = (await readJson(`/api/rooms/${encodeURIComponent(id)}/artifacts`)).artifacts || []; } catch { items = []; }
    items = items.filter((a) => a && typeof a.url === 'string' && /^\/(?!\/)/.test(a.url));
    replaceChildren(list, items.length ? items.map(artifactLink) : [el('div', { class: 'swarm-room-history-empty', text: t('rooms.no_artifacts') })]);
    list.hidden = false;
  }

  function roomRow(r) {
    const list = el('div', { class: 'swarm-room-history-artifacts', hidden: true });
    const row = el('div', { class: ['swarm-room-history-row', r.id === deps.roomId() ? 'current' : ''], dataset: { room: r.id } });
    replaceChildren(row, [
      el('button', { class: 'swarm-room-history-open', type: 'button', on: { click: () => deps.switchRoom(r.id) } }, [
        el('span', { class: 'swarm-room-history-topic', text: r.topic || t('rooms.no_topic') }),
        el('small', { text: t('rooms.row_meta', { date: new Date(r.createdAt).toLocaleString(), count: r.count, id: r.id }) }),
      ]),
      el('div', { class: 'swarm-room-history-actions' }, [
        el('button', { class: 'swarm-room-history-files', type: 'button', text: t('rooms.view_artifacts'), on: { click: () => toggleArtifacts(r.id, list) } }),
        confirmButton({ cls: 'swarm-room-history-delete', text: '🗑', title: t('rooms.delete_room_title'), armedText: t('rooms.sure'), act: () => deleteRoom(r.id, row) }),
      ]),
      list,
    ]);
    return row;
  }

  let countNode = null;
  const setCount = (n) => { if (countNode) countNode.textContent = t('rooms.past_rooms', { n }); };

  function draw(rooms) {
    countNode = el('span', { class: 'swarm-room-history-count' });
    const rows = rooms.filter((r) => r && isRoomId(r.id)).map(roomRow);
    replaceChildren(node, [
      el('div', { class: 'swarm-room-history-head' }, [
        countNode,
        confirmButton({ cls: 'swarm-room-history-delete-all', text: t('rooms.delete_all'), title: t('rooms.delete_all_title'), armedText: t('rooms.confirm_delete_all'), act: deleteAll }),
      ]),
      ...(rows.length ? rows : [el('div', { class: 'swarm-room-history-empty', text: t('rooms.no_rooms') })]),
    ]);
    setCount(rows.length);
  }

  // A press outside the pop-over (and outside its button) closes it.
  const onOutside = (e) => {
    if (node.hidden || node.contains(e.target) || (deps.anchor && deps.anchor.contains(e.target))) return;
    close();
  };
  function close() {
    node.hidden = true;
    document.removeEventListener('pointerdown', onOutside, true);
  }

  async function toggle() {
    if (!node.hidden) { close(); return; }
    let rooms = [];
    try { rooms = (await readJson('/api/rooms')).rooms || []; } catch { /* shown as none */ }
    draw(Array.isArray(rooms) ? rooms : []);
    node.hidden = false;
    document.addEventListener('pointerdown', onOutside, true);
  }

  return { toggle, close };
}

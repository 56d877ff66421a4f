// The grid's rules without the DOM: which tabs are tiles and in what order,
// the agent state of a tile from the sidecar's short digest, tile status,
// the Board card's texts, the live set and a tile's size in cells. Pure.
import { isAgentTab, isProbe } from '../core/agent-tabs.js';
import { translateOr as tr } from '../core/i18n.js';

export const STATE_ORDER = Object.freeze({ needs: 0, busy: 1, loading: 2, ready: 3, idle: 4 });
const NO_STATE = 5;
const PINNED_SHELL = 9;

// The tiles of the grid: { ids, ghosts, shells } where `shells` are the
// plain shells left for the shell strip (auto layout with agents only).
// tabs: the tab records in tab order; detections: id -> detection;
// states: id -> agent state; pinned: set of pinned shell ids; order: the
// tile ids as the grid shows them now, or null to sort afresh. With an
// order the tiles keep their places (a tile never moves under the mouse
// because an agent changed state) and new ones follow, sorted among
// themselves; without one they are sorted by agent state.
export function pickTiles({ tabs, layout = 'auto', detections = new Map(), states = new Map(), pinned = new Set(), order = null }) {
  const list = tabs.filter((t) => t && !isProbe(t));
  const agent = (t) => isAgentTab(t, detections.get(t.id) || null);
  if (layout !== 'auto') {
    const side = Number.parseInt(layout, 10) || 1;
    const ids = list.slice(0, side * side).map((t) => t.id);
    return { ids, ghosts: Math.max(0, side * side - ids.length), shells: [] };
  }
  const agents = list.filter(agent);
  if (!agents.length) return { ids: list.map((t) => t.id), ghosts: 0, shells: [] };
  const rank = (t) => {
    if (!agent(t)) return PINNED_SHELL;
    const s = states.get(t.id);
    return s && STATE_ORDER[s.kind] !== undefined ? STATE_ORDER[s.kind] : NO_STATE;
  };
  const chosen = list.map((t, i) => ({ t, i })).filter(({ t }) => agent(t) || pinned.has(t.id));
  const place = new Map((Array.isArray(order) ? order : []).map((id, i) => [id, i]));
  const at = (t) => (place.has(t.id) ? place.get(t.id) : Infinity);
  chosen.sort((a, b) => {
    const pa = at(a.t);
    const pb = at(b.t);
    if (pa !== pb) return pa < pb ? -1 : 1;
    if (pa !== Infinity) return 0;
    return rank(a.t) - rank(b.t) || a.i - b.i;
  });
  return { ids: chosen.map(({ t }) => t.id), ghosts: 0, shells: list.filter((t) => !agent(t)).map((t) => t.id) };
}

// The agent state of one short digest reply (null when it has no `ok`).
// prev: the state the tile had ({ kind, since }).
export function agentState(reply, prev = null, now = Date.now()) {
  if (!reply || !reply.ok) return null;
  const live = reply.live || {};
  const bridge = reply.bridge || {};
  let kind;
  let reason = '';
  if (live.state === 'choice' || live.state === 'blocked' || bridge.ask || bridge.question) {
    kind = 'needs';
    if (live.reason) reason = String(live.reason);
    else if (live.menu) reason = reasonText('menu');
    else if (bridge.ask) reason = reasonText('ask');
    else reason = reasonText('question');
  } else if (live.state === 'busy' || bridge.busy) kind = 'busy';
  else if (live.state === 'loading') kind = 'loading';
  else if (live.state === 'ready') kind = 'ready';
  else kind = 'idle';
  const status = typeof live.status === 'string' ? live.status : '';
  return { kind, status, reason, at: now, since: prev && prev.kind === kind ? prev.since : now };
}

export const STATE_LABELS = Object.freeze({ busy: 'Working', needs: 'Needs you', ready: 'Ready', loading: 'Starting…', idle: 'Idle' });
const STATE_KEYS = Object.freeze({
  busy: 'grid.state_busy', needs: 'grid.state_needs', ready: 'grid.state_ready', loading: 'grid.state_loading', idle: 'grid.state_idle',
});
// Why an agent needs the user, when its screen gives no reason of its own.
const REASONS = Object.freeze({
  menu: ['grid.reason_menu', 'a question on screen'], ask: ['grid.reason_approval', 'approval'], question: ['grid.reason_question', 'a question'],
});
const reasonText = (which) => tr(REASONS[which][0], REASONS[which][1]);

export function stateChipText(st) {
  if (!st) return '';
  const label = STATE_LABELS[st.kind] ? tr(STATE_KEYS[st.kind], STATE_LABELS[st.kind]) : '';
  const detail = st.kind === 'busy' ? st.status : st.kind === 'needs' ? st.reason : '';
  return detail ? `${label} · ${detail}` : label;
}

// "done", "err", "running" or "idle".
export function tileStatus({ exitCode, lastOutputAt }, now = Date.now()) {
  if (exitCode !== undefined && exitCode !== null) return exitCode === 0 ? 'done' : 'err';
  return lastOutputAt && now - lastOutputAt < 2000 ? 'running' : 'idle';
}

export function formatSpan(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m ${String(s % 60).padStart(2, '0')}s`;
  return `${Math.floor(s / 3600)}h ${String(Math.floor((s % 3600) / 60)).padStart(2, '0')}m`;
}

// The Board card's state line and time.
export function boardTexts({ state, status, lastOutputAt }, now = Date.now()) {
  let line;
  if (state) line = stateChipText(state);
  else {
    const [key, english] = {
      running: ['grid.board_running', 'Printing output'], done: ['grid.board_done', 'Exited'], err: ['grid.board_err', 'Exited with an error'],
    }[status] || ['grid.state_idle', 'Idle'];
    line = tr(key, english);
  }
  const time = state && state.kind === 'busy' ? formatSpan(now - state.since) : tr('grid.board_quiet', 'quiet {span}', { span: formatSpan(now - (lastOutputAt || now)) });
  return { line, time };
}

// The shell strip shows a prompt-only line as empty.
export const shellStripLine = (line) => (/^\s*[❯>$%#]\s*$/.test(line || '') ? '' : String(line || ''));

export const LIVE_MAX = 6;
export const ACTIVE_MS = 6000;
export const PINNED_MS = 10000;

// The tiles that run a live emulator. recs: [{ id, inView, touchedAt,
// lastOutAt }]; opts: { activeId, zoomedId, board, allowed, now }.
export function chooseLiveSet(recs, { activeId = null, zoomedId = null, board = false, allowed = true, now = Date.now() } = {}) {
  if (board) return zoomedId && recs.some((r) => r.id === zoomedId) ? [zoomedId] : [];
  if (!allowed) return [];
  if (zoomedId && recs.some((r) => r.id === zoomedId)) return [zoomedId];
  const pinned = (r) => r.id === activeId || (r.touchedAt && now - r.touchedAt < PINNED_MS);
  const active = (r) => r.lastOutAt && now - r.lastOutAt < ACTIVE_MS;
  return recs
    .filter((r) => r.inView && (pinned(r) || active(r)))
    .sort((a, b) => (pinned(b) ? 1 : 0) - (pinned(a) ? 1 : 0) || (b.lastOutAt || 0) - (a.lastOutAt || 0))
    .slice(0, LIVE_MAX)
    .map((r) => r.id);
}

// A tile's size in cells from its body's size in px and the cell size.
export function cellsFor(w, h, cell, last = null) {
  if (!(w >= 20) || !(h >= 10)) return last && last.cols && last.rows ? { cols: last.cols, rows: last.rows } : { cols: 80, rows: 24 };
  return {
    cols: Math.max(2, Math.floor((w - 8 - 14) / cell.width)),
    rows: Math.max(1, Math.floor((h - 8) / cell.height)),
  };
}

// Which of the sidecar's quiet tabs "Close idle" may close. A quiet tab
// whose agent waits for the user (at its input box, or asking something)
// is not idle: every agent at its prompt is quiet. Only an agent known to
// be stuck (working or starting, yet silent) goes; one whose state cannot
// be told stays. stuck: [{ id, title }]; agentOf(id): whether an agent runs
// in the tab; stateOf(id): its agent state or null.
export const WAITING_KINDS = Object.freeze(new Set(['ready', 'needs']));
export const STUCK_KINDS = Object.freeze(new Set(['busy', 'loading']));
export function idleToClose(stuck, { agentOf, stateOf }) {
  const close = [];
  const waiting = [];
  for (const s of stuck) {
    if (!agentOf(s.id)) { close.push(s); continue; }
    const st = stateOf(s.id);
    if (st && STUCK_KINDS.has(st.kind)) close.push(s); else waiting.push(s);
  }
  return { close, waiting };
}

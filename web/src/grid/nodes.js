// The grid's Nodes view: the swarm as a graph of cards (you, the lead, the
// workers, the shells, a reviewer) joined by who talks to whom in the room,
// with each card's status, turns and latest message, and the room's live
// stream below. Cards are dragged, the graph panned and zoomed; a click
// switches to a card's tab, a double click opens its terminal. The rules
// (cards, layout, edges, status) are in nodes-logic.js.
import { el, setText } from '../core/dom.js';
import { translateOr as tr } from '../core/i18n.js';
import { getTabs, getActiveTabId } from './tabs.js';
import { setInputActions } from '../core/ui/actions.js';
import { showTermCtxMenu } from '../core/ui/context-menu.js';
import { swarmState } from './state.js';
import { markSvg, vendorFromText, isProbe } from '../core/agent-tabs.js';
import {
  pickNodes, allNodes, layoutNodes, edgesFor, edgePath, nodeStatus, zoomAbout, clockText,
  YOU_ID, CARD_W, CARD_H, RECENT_MS, RUNNING_MS, STREAM_KEPT, STREAM_SHOWN,
} from './nodes-logic.js';

const SVG = 'http://www.w3.org/2000/svg';
const DRAG_SLOP = 4;

// The menus of a right click on a card or on the empty graph. ctx: { st,
// deps, nodesNow(), align(), open(id) }.
function spawnItem(deps) {
  const topic = deps.room ? deps.room().topic : null;
  const text = topic
    ? tr('nodes.spawn_topic', 'Join this swarm and help with: {topic}', { topic })
    : tr('nodes.spawn_plain', 'Join this swarm as a new agent. Pick the right provider/model and introduce yourself in SwarmRoom.');
  return { label: tr('nodes.spawn', 'Spawn agent...'), disabled: !deps.invite, action: () => deps.invite && deps.invite(text) };
}

function menuFor(e, ctx) {
  const { st, deps, nodesNow } = ctx;
  const card = e.target.closest && e.target.closest('.swarm-topology-node');
  const alignItem = { label: tr('nodes.align_menu', 'Auto align nodes'), action: () => ctx.align() };
  if (!card) {
    const active = getTabs().find((t) => t.id === getActiveTabId()) || null;
    const name = active ? (allNodes(st.graph || nodesNow()).find((n) => n.id === active.id) || { name: active.title }).name : tr('nodes.active_tab', 'active tab');
    return [
      { label: tr('nodes.open_active', 'Open active terminal and type: {name}', { name }), disabled: !active, action: () => ctx.open(active.id) },
      'sep', spawnItem(ctx.deps), alignItem,
    ];
  }
  const id = card.dataset.nodeId;
  const node = allNodes(st.graph || nodesNow()).find((n) => n.id === id);
  if (!node || id === YOU_ID) {
    return [{ label: tr('nodes.operator', 'Current operator'), disabled: true }, 'sep', spawnItem(ctx.deps), alignItem];
  }
  const agents = deps.agents ? deps.agents() : null;
  const items = [{ label: tr('nodes.open_type', 'Open terminal and type: {name}', { name: node.name }), action: () => ctx.open(id) }];
  if (agents && node.role !== 'shell' && node.tab && !agents.runs(node.tab)) {
    items.push({ label: tr('nodes.start_here', 'Start agent here: {name}', { name: node.name }), action: () => agents.start(node.tab) });
  }
  items.push({ label: tr('nodes.focus', 'Focus: {name}', { name: node.name }), action: () => deps.activate(id) });
  return [...items, 'sep', spawnItem(ctx.deps), alignItem];
}

// Pointer handling: a press on a card drags it (edges redrawn once a
// frame), a press elsewhere pans, the wheel zooms about the pointer; a
// click (not after a drag) switches to the card's tab, a double click opens
// its terminal. h: { drawEdges, applyTransform, open(id), activate(id) }.
function wirePointer(canvas, st, h) {
  function graphPoint(e) {
    const r = canvas.getBoundingClientRect();
    return { x: (e.clientX - r.left - st.panX) / st.zoom, y: (e.clientY - r.top - st.panY) / st.zoom };
  }

  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    const card = e.target.closest('.swarm-topology-node');
    if (card && !e.target.closest('a, button')) {
      const id = card.dataset.nodeId;
      const p = graphPoint(e);
      const at = st.positions.get(id) || { x: 0, y: 0 };
      st.drag = { id, dx: p.x - at.x, dy: p.y - at.y, sx: e.clientX, sy: e.clientY, moved: false };
    } else {
      st.pan = { sx: e.clientX, sy: e.clientY, px: st.panX, py: st.panY };
    }
    // The press's card: a captured pointer's click lands on the canvas.
    st.pressedId = card ? card.dataset.nodeId : null;
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (st.drag) {
      const d = st.drag;
      if (Math.abs(e.clientX - d.sx) + Math.abs(e.clientY - d.sy) > DRAG_SLOP) d.moved = true;
      if (!d.moved) return;
      const p = graphPoint(e);
      const pos = { x: p.x - d.dx, y: p.y - d.dy };
      st.moved.set(d.id, pos);
      st.positions.set(d.id, pos);
      const c = st.cards.get(d.id);
      if (c) { c.el.style.left = `${pos.x - CARD_W / 2}px`; c.el.style.top = `${pos.y - CARD_H / 2}px`; }
      if (!st.edgeFrame) st.edgeFrame = requestAnimationFrame(() => { st.edgeFrame = 0; h.drawEdges(); });
    } else if (st.pan) {
      st.panX = st.pan.px + (e.clientX - st.pan.sx);
      st.panY = st.pan.py + (e.clientY - st.pan.sy);
      h.applyTransform();
    }
  });
  const release = () => {
    if (st.drag) { st.lastDragMoved = st.drag.moved; st.drag = null; }
    st.pan = null;
  };
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    const r = canvas.getBoundingClientRect();
    Object.assign(st, zoomAbout(st, e.clientX - r.left, e.clientY - r.top, e.deltaY));
    h.applyTransform();
  }, { passive: false });
  canvas.addEventListener('click', (e) => {
    const moved = st.lastDragMoved;
    st.lastDragMoved = false;
    const id = st.pressedId;
    if (!id || moved || id === YOU_ID) return;
    if (e.detail >= 2) h.open(id);
    else h.activate(id);
  });
}

// deps: { root (the grid element), vendorOf(tab), isAgent(tab), agentLabel(tab),
//   activate(id) (switch to a tab inside the grid), openTerminal(id),
//   agents() -> { identity(tab), runs(tab), start(tab) } | null,
//   activity() -> { vendors, recent }, room() -> { leadVendor, turnLimit, topic },
//   invite(text) | null }
export function createNodesView(deps) {
  const st = {
    shown: false, fullscreen: false, zoom: 1, panX: 0, panY: 0,
    moved: new Map(), cards: new Map(), drag: null, pan: null, frame: 0,
    stream: [], streamSeen: new Set(), graph: null, positions: new Map(),
  };
  const edgesEl = document.createElementNS(SVG, 'svg');
  edgesEl.setAttribute('class', 'topo-edges');
  const cardsEl = el('div', { class: 'topo-cards' });
  const layer = el('div', { class: 'topo-layer' }, [edgesEl, cardsEl]);
  const canvas = el('div', { class: 'topo-canvas' }, [layer]);
  const streamBody = el('div', { class: 'topo-stream-body' });
  const hint = el('div', { class: 'topo-fs-hint', text: tr('nodes.fs_hint', 'Nodes view  ·  drag cards to rearrange  ·  wheel to zoom') });
  const root = el('div', { id: 'swarm-topology', class: 'swarm-topology', hidden: true }, [
    hint, canvas,
    el('div', { class: 'topo-stream' }, [
      el('div', { class: 'topo-stream-head' }, [el('span', { text: tr('nodes.stream_head', '→ LIVE STREAM') }), el('span', { text: tr('nodes.stream_tail', 'TAIL -F') })]),
      streamBody,
    ]),
  ]);
  const alignBtn = el('button', {
    id: 'btn-swarm-topo-align', type: 'button', class: 'swarm-btn topo-btn', hidden: true,
    title: tr('nodes.align_title', 'Auto align Nodes view'), text: tr('nodes.align', 'Auto align'), on: { click: () => align() },
  });
  const fsBtn = el('button', {
    id: 'btn-swarm-topo-fs', type: 'button', class: 'swarm-btn topo-btn', hidden: true,
    title: tr('nodes.fs_title', 'Fullscreen Nodes view — drag nodes to rearrange (Esc to exit)'), text: '⛶', on: { click: () => setFullscreen(!st.fullscreen) },
  });

  const running = (id) => Date.now() - (swarmState.lastOutputAt.get(id) || 0) < RUNNING_MS;

  function applyTransform() {
    const t = `translate(${st.panX}px, ${st.panY}px) scale(${st.zoom})`;
    layer.style.transform = t;
  }

  function nodesNow() {
    const agents = deps.agents ? deps.agents() : null;
    const room = deps.room ? deps.room() : {};
    const tabs = getTabs().map((t) => (isProbe(t) ? { ...t, probe: true } : t));
    return pickNodes(tabs, {
      vendorOf: deps.vendorOf,
      isAgent: deps.isAgent,
      identity: (t) => (agents ? agents.identity(t) : `${deps.vendorOf(t)}:${t.model || ''}`.toLowerCase()),
      model: deps.agentLabel,
      leadVendor: room.leadVendor || null,
    });
  }

  function cardFor(node) {
    let c = st.cards.get(node.id);
    if (!c) {
      const mark = el('span', { class: 'topo-mark' });
      c = {
        el: el('div', { class: 'swarm-topology-node', dataset: { nodeId: node.id } }),
        mark, name: el('span', { class: 'topo-name' }), dot: el('span', { class: 'topo-dot' }),
        model: el('div', { class: 'topo-model' }), pill: el('span', { class: 'topo-pill' }),
        turns: el('span', { class: 'topo-turns' }), last: el('div', { class: 'topo-last' }),
        bar: el('div', { class: 'topo-bar' }),
      };
      c.el.append(
        el('div', { class: 'topo-head' }, [mark, c.name, c.dot]),
        c.model,
        el('div', { class: 'topo-row' }, [c.pill, c.turns]),
        c.last,
        el('div', { class: 'topo-track' }, [c.bar]),
      );
      c.el.style.width = `${CARD_W}px`;
      c.el.style.height = `${CARD_H}px`;
      st.cards.set(node.id, c);
    }
    return c;
  }

  function fillCard(node, pos, act, room, agents) {
    const c = cardFor(node);
    const isRunning = node.id !== YOU_ID && running(node.id);
    const markVendor = node.id === YOU_ID ? vendorFromText(node.name) : node.vendor;
    c.mark.innerHTML = markSvg(markVendor); // the registry's own constant marks
    setText(c.name, node.id === YOU_ID ? tr('nodes.you', 'You') : node.name);
    setText(c.model, node.model || '');
    c.model.hidden = !node.model;
    const runs = node.tab && agents && (node.role !== 'shell') ? agents.runs(node.tab) : true;
    const status = nodeStatus(node, { act, agentRuns: runs, running: isRunning });
    setText(c.pill, status);
    c.pill.dataset.status = status.replace(/\s+/g, '-');
    const budget = Number(room.turnLimit) || 3;
    setText(c.turns, `${act ? act.turns || 0 : 0}/${budget} ${tr('nodes.turns', 'turns')}`);
    const recent = act && Date.now() - (Number(act.ts) || 0) < RECENT_MS ? act.lastText || '' : '';
    setText(c.last, recent);
    c.bar.style.width = isRunning ? `${Math.round(35 + Math.random() * 55)}%` : '100%';
    c.el.className = `swarm-topology-node role-${node.role}${isRunning ? ' is-running' : ''}`;
    c.el.style.left = `${pos.x - CARD_W / 2}px`;
    c.el.style.top = `${pos.y - CARD_H / 2}px`;
    return c.el;
  }

  function drawEdges() {
    if (!st.graph) return;
    const paths = edgesFor(st.graph, (deps.activity ? deps.activity().recent : []) || [], vendorFromText).map(([a, b]) => {
      const p = document.createElementNS(SVG, 'path');
      p.setAttribute('d', edgePath(st.positions.get(a), st.positions.get(b)));
      p.setAttribute('class', 'topo-edge');
      return p;
    });
    edgesEl.replaceChildren(...paths);
  }

  // Draws the whole view: cards, positions, edges and the stream.
  function draw() {
    if (!st.shown) return;
    const g = nodesNow();
    st.graph = g;
    const W = canvas.clientWidth || 1200;
    const H = canvas.clientHeight || 600;
    st.positions = layoutNodes(g, W, H, st.moved);
    const activity = deps.activity ? deps.activity() : { vendors: {}, recent: [] };
    const room = deps.room ? deps.room() : {};
    const agents = deps.agents ? deps.agents() : null;
    const nodes = allNodes(g);
    const keep = new Set(nodes.map((n) => n.id));
    for (const [id, c] of st.cards) if (!keep.has(id)) { c.el.remove(); st.cards.delete(id); }
    for (const id of [...st.moved.keys()]) if (!keep.has(id)) st.moved.delete(id);
    const els = nodes.map((n) => fillCard(n, st.positions.get(n.id), n.vendor && activity.vendors ? activity.vendors[n.vendor] || null : null, room, agents));
    cardsEl.replaceChildren(...els);
    edgesEl.setAttribute('width', String(Math.max(W, ...[...st.positions.values()].map((p) => p.x + CARD_W))));
    edgesEl.setAttribute('height', String(Math.max(H, ...[...st.positions.values()].map((p) => p.y + CARD_H))));
    drawEdges();
    pullStream(activity.recent || []);
    applyTransform();
  }

  function scheduleDraw() {
    if (st.frame) return;
    st.frame = requestAnimationFrame(() => { st.frame = 0; draw(); });
  }

  // New room messages become stream entries (the local time they arrived).
  function pullStream(recent) {
    let added = false;
    for (const m of recent) {
      const key = m.id || `${m.ts}:${m.line}`;
      if (st.streamSeen.has(key)) continue;
      st.streamSeen.add(key);
      const who = String(m.author || m.from || 'system').toLowerCase();
      st.stream.push({ time: clockText(new Date()), who, text: String(m.line ?? m.text ?? '') });
      added = true;
    }
    while (st.stream.length > STREAM_KEPT) st.stream.shift();
    if (st.streamSeen.size > 4 * STREAM_KEPT) st.streamSeen = new Set([...st.streamSeen].slice(-2 * STREAM_KEPT));
    if (!added && streamBody.childElementCount) return;
    const rows = st.stream.slice(-STREAM_SHOWN).reverse().map((e) => el('div', { class: 'topo-stream-row' }, [
      el('span', { class: 'topo-stream-time', text: e.time }),
      el('span', { class: `topo-stream-who who-${e.who.replace(/[^a-z0-9_-]/g, '')}`, text: e.who || 'system' }),
      el('span', { class: 'topo-stream-text', text: e.text }),
    ]));
    streamBody.replaceChildren(...rows);
  }

  function align() {
    st.moved.clear();
    st.zoom = 1;
    st.panX = 0;
    st.panY = 0;
    draw();
  }

  function setFullscreen(on) {
    st.fullscreen = Boolean(on);
    deps.root.classList.toggle('is-topo-fs', st.fullscreen);
    document.body.classList.toggle('has-topo-fs', st.fullscreen);
    fsBtn.textContent = st.fullscreen ? '🗗' : '⛶';
    requestAnimationFrame(() => draw());
  }

  wirePointer(canvas, st, {
    drawEdges,
    applyTransform,
    open: (id) => openTerminal(id),
    activate: (id) => deps.activate(id),
  });

  function openTerminal(id) {
    if (st.fullscreen) setFullscreen(false);
    deps.openTerminal(id);
  }

  const menuCtx = { st, deps, nodesNow, align: () => align(), open: (id) => openTerminal(id) };
  setInputActions({ swarmTopologyMenu: (e) => showTermCtxMenu(e, menuFor(e, menuCtx)) });

  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && st.fullscreen) { e.preventDefault(); setFullscreen(false); }
  });
  window.addEventListener('resize', () => { if (st.shown) scheduleDraw(); });
  if (deps.onActivity) deps.onActivity(() => { if (st.shown) scheduleDraw(); });

  return {
    element: root,
    buttons: [alignBtn, fsBtn],
    // Shows or hides the view; showing turns full screen on, hiding off.
    show(on) {
      st.shown = Boolean(on);
      root.hidden = !st.shown;
      alignBtn.hidden = !st.shown;
      fsBtn.hidden = !st.shown;
      setFullscreen(st.shown);
    },
    isShown: () => st.shown,
    isDragging: () => Boolean(st.drag),
    redraw: () => scheduleDraw(),
    align,
    view: () => ({ zoom: st.zoom, panX: st.panX, panY: st.panY, moved: new Map(st.moved), fullscreen: st.fullscreen }),
  };
}

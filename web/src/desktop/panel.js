// The remote desktop panel (#desktop-panel): a grid of the user's boxes
// with live screens, power-on, an agent put on a box, and the service's
// take-control and manage pages embedded. Views: grid, down (the service
// is away or starting), desktop (controlling a box), manage. Timers run
// only while the panel is open and the page visible.
import { el } from '../core/dom.js';
import {
  phaseOf, osName, screenAddress, pictureUrl, isConsolePicture, driverLine, cardMessage, runningCount,
  AGENT_LABELS, REFRESH_GRID_MS, REFRESH_SCREENS_MS,
} from './logic.js';

const BLUE = '#3b82f6';
const GREEN = '#22d3a4';
const GREY = '#555';
const FRAME_ALLOW = 'clipboard-read; clipboard-write; fullscreen; keyboard-map';

function buildParts(panel, t) {
  const btn = (id, icon, title) => el('button', { id, type: 'button', class: 'icon-btn', title, attrs: { 'aria-label': title } }, [el('i', { class: icon, attrs: { 'aria-hidden': 'true' } })]);
  const parts = {
    resize: el('div', { id: 'desktop-panel-resize', class: 'side-panel-resize', title: t('blender.resize', 'Resize') }),
    dot: el('span', { id: 'desktop-dot', class: 'blender-dot' }),
    back: btn('desktop-back', 'icon-arrow-left', t('desktop.back_title', 'Back to all boxes')),
    title: el('span', { id: 'desktop-title', class: 'desktop-title', text: t('desktop.title', 'QuenkBox') }),
    sub: el('span', { id: 'desktop-sub', class: 'desktop-sub' }),
    manage: btn('desktop-manage', 'icon-settings-2', t('desktop.manage_title', 'Manage boxes — new box, access, settings')),
    reload: btn('desktop-reload', 'icon-refresh-cw', t('desktop.reload_title', 'Reload')),
    portal: btn('desktop-portal', 'icon-external-link', t('desktop.portal_title', 'Open QuenkBox in your browser')),
    close: btn('desktop-close', 'icon-x', t('common.close', 'Close')),
    body: el('div', { id: 'desktop-body', class: 'desktop-body' }),
  };
  parts.back.hidden = true;
  panel.replaceChildren(parts.resize,
    el('div', { class: 'panel-head desktop-head' }, [
      parts.dot, parts.back, el('span', { class: 'desktop-titles' }, [parts.title, parts.sub]),
      el('span', { class: 'blender-actions' }, [parts.manage, parts.reload, parts.portal, parts.close]),
    ]),
    parts.body);
  panel.inert = true;
  return parts;
}

// The down view: the service is away (a start button) or starting (a spinner).
function downView({ t, starting, error, onStart }) {
  const text = starting
    ? t('desktop.down_starting_text', 'This panel connects by itself as soon as it’s up.')
    : (error && !/not running/i.test(error) ? String(error) : t('desktop.down_text', 'Your boxes appear here once QuenkBox is open.'));
  const action = starting
    ? el('span', { class: 'desktop-spinner', attrs: { role: 'status', 'aria-label': t('desktop.starting_heading', 'Starting QuenkBox…') } })
    : el('button', { type: 'button', class: 'btn btn-primary desktop-start-app', text: t('desktop.start_app', 'Start QuenkBox') });
  if (!starting) action.addEventListener('click', onStart);
  return el('div', { class: 'desktop-down' }, [
    el('i', { class: 'icon-monitor-off desktop-down-icon', attrs: { 'aria-hidden': 'true' } }),
    el('h3', { text: starting ? t('desktop.starting_heading', 'Starting QuenkBox…') : t('desktop.down_heading', 'QuenkBox isn’t running') }),
    el('p', { class: 'desktop-down-text', text }),
    action,
  ]);
}

function makeCard(box, t, { onControl, onPower, onAgent }) {
  const c = {
    img: el('img', { class: 'desktop-screen-img', alt: '' }),
    message: el('div', { class: 'desktop-screen-msg' }),
    driver: el('div', { class: 'desktop-driver' }),
    dot: el('span', { class: 'desktop-phase-dot' }),
    name: el('span', { class: 'desktop-box-name' }),
    meta: el('span', { class: 'desktop-box-meta' }),
    power: el('button', { type: 'button', class: 'icon-btn desktop-power', title: t('desktop.turn_on', 'Turn on'), text: '⏻' }),
    agent: el('button', { type: 'button', class: 'icon-btn desktop-agent', title: t('desktop.put_agent', 'Put an agent on this box') }, [el('i', { class: 'icon-bot', attrs: { 'aria-hidden': 'true' } })]),
    control: el('button', { type: 'button', class: 'icon-btn desktop-control', title: t('desktop.take_control', 'Take control') }, [el('i', { class: 'icon-mouse-pointer-2', attrs: { 'aria-hidden': 'true' } })]),
    loaded: false, loading: false, address: null, box,
  };
  c.img.hidden = true;
  c.screen = el('div', { class: 'desktop-screen' }, [c.img, c.message, c.driver]);
  c.root = el('div', { class: 'desktop-card', dataset: { box: box.id } }, [c.screen,
    el('div', { class: 'desktop-card-foot' }, [c.dot, el('span', { class: 'desktop-card-names' }, [c.name, c.meta]), c.power, c.agent, c.control])]);
  c.screen.addEventListener('click', () => { onControl(c.box); });
  c.control.addEventListener('click', () => { onControl(c.box); });
  c.power.addEventListener('click', () => { onPower(c.box); });
  c.agent.addEventListener('click', (e) => { e.stopPropagation(); onAgent(c.box, c.agent); });
  return c;
}

function drawCard(c, { state, session, base, now, t }) {
  const box = c.box;
  const ph = phaseOf(state, t);
  c.address = screenAddress({ box, state, session, base, now });
  c.dot.style.background = ph.colour;
  c.dot.title = (state && state.message) || ph.text;
  c.name.textContent = String(box.name ?? box.id);
  c.meta.textContent = `${osName(box.os)} · ${ph.text}`;
  c.power.hidden = ph.phase !== 'off';
  c.control.hidden = ph.phase === 'off';
  const line = driverLine(session, t);
  c.driver.replaceChildren(...(line ? [el('b', { text: line.name }), line.rest] : []));
  c.message.textContent = cardMessage({ phase: ph.phase, address: c.address, loaded: c.loaded, state }, t);
  c.message.hidden = c.loaded && ph.phase !== 'off';
}

// A sidecar reply, or null for no reply (a failure or a reply that is not JSON).
function sidecarAsker(fetch) {
  return async function ask(path, method = 'GET', body) {
    try {
      const opts = { method };
      if (method !== 'GET') { opts.headers = { 'Content-Type': 'application/json' }; opts.body = JSON.stringify(body || {}); }
      const res = await fetch(path, opts);
      if (!res) return null;
      const json = await res.json().catch(() => null);
      return json && typeof json === 'object' ? json : null;
    } catch {
      return null;
    }
  };
}

// The small menu that puts an agent on a box (a new tab, opened by the sidecar).
function createAgentMenu({ doc, t, ask, toast }) {
  const state = { menu: null };
  function closeMenu() {
    if (state.menu) { state.menu.remove(); state.menu = null; }
  }

  function agentMenu(box, anchor) {
    closeMenu();
    const item = (vendor) => {
      const b = el('button', { type: 'button', class: 'tb-item desktop-agent-item', dataset: { vendor },
        text: vendor === 'codex' ? t('desktop.codex_on_box', 'Codex on this box') : t('desktop.claude_on_box', 'Claude on this box') });
      b.addEventListener('click', () => { closeMenu(); startAgent(box, vendor); });
      return b;
    };
    const r = anchor.getBoundingClientRect();
    state.menu = el('div', { class: 'desktop-agent-menu', attrs: { role: 'menu' }, style: { left: `${Math.max(0, r.right - 220)}px`, top: `${r.bottom + 4}px` } }, [item('claude'), item('codex')]);
    doc.body.appendChild(state.menu);
  }

  async function startAgent(box, vendor) {
    const r = await ask(`/api/desktop/boxes/${encodeURIComponent(box.id)}/agent`, 'POST', { vendor });
    if (r && r.ok) toast(t('desktop.agent_starting', '▶️ {agent} is starting on {name} — its screen shows here as it works', { agent: AGENT_LABELS[vendor], name: box.name }));
    else toast(t('desktop.agent_failed', 'Could not open the agent tab'));
  }
  return { open: agentMenu, close: closeMenu, contains: (node) => Boolean(state.menu && state.menu.contains(node)), isOpen: () => Boolean(state.menu) };
}

// deps: { doc, win, fetch, t, toast, timers: { setTimeout, clearTimeout }, clock,
//   resourceUrl (a sidecar path as the page loads it) }
export function createDesktopPanel(deps) {
  const { doc, win, fetch, t, toast } = deps;
  const timers = deps.timers || { setTimeout: (f, ms) => win.setTimeout(f, ms), clearTimeout: (id) => win.clearTimeout(id) };
  const clock = deps.clock || (() => Date.now());
  const resourceUrl = deps.resourceUrl || ((p) => p);
  const panel = doc.getElementById('desktop-panel');
  const button = doc.getElementById('btn-toggle-desktop');
  if (!panel || !button) return null;
  const parts = buildParts(panel, t);
  const st = {
    open: false, view: 'grid', base: null, boxes: [], states: new Map(), live: new Map(),
    cards: new Map(), grid: null, frame: null, framePage: null, gridTimer: null, screenTimer: null,
  };

  const ask = sidecarAsker(fetch);
  const menu = createAgentMenu({ doc, t, ask, toast });

  function header({ title = t('desktop.title', 'QuenkBox'), sub = '', dot = GREEN, dotTitle = t('desktop.title', 'QuenkBox'), back = false }) {
    parts.title.textContent = title;
    parts.sub.textContent = sub;
    parts.dot.style.background = dot;
    parts.dot.title = dotTitle;
    parts.back.hidden = !back;
  }

  const pageVisible = () => doc.visibilityState !== 'hidden';

  function stopTimers() {
    if (st.gridTimer !== null) { timers.clearTimeout(st.gridTimer); st.gridTimer = null; }
    if (st.screenTimer !== null) { timers.clearTimeout(st.screenTimer); st.screenTimer = null; }
  }

  function schedule() {
    stopTimers();
    if (!st.open || !pageVisible()) return;
    if (st.view === 'grid' || st.view === 'down' || st.view === 'starting') {
      st.gridTimer = timers.setTimeout(() => { st.gridTimer = null; loadGrid(); }, REFRESH_GRID_MS);
    }
    if (st.view === 'grid') {
      const tick = () => { refreshScreens(); st.screenTimer = timers.setTimeout(tick, REFRESH_SCREENS_MS); };
      tick();
    }
  }

  function showDown(error, starting = false) {
    st.view = starting ? 'starting' : 'down';
    st.grid = null;
    st.cards.clear();
    header({ dot: GREY, dotTitle: t('desktop.not_running_title', 'QuenkBox is not running') });
    parts.body.replaceChildren(downView({ t, starting, error, onStart: () => {
      showDown(null, true);
      ask('/api/desktop/start-app', 'POST');
      schedule();
    } }));
  }

  async function loadGrid() {
    if (!st.open || st.view === 'desktop' || st.view === 'manage') return;
    const status = await ask('/api/desktop/status');
    if (!st.open || st.view === 'desktop' || st.view === 'manage') return;
    if (!status || !status.portalUp) { if (st.view !== 'starting') showDown(null); schedule(); return; }
    if (status.connected === false) { openEmbed({ page: 'home' }); return; }
    if (!st.base) {
      const home = await ask('/api/desktop/embed?page=home');
      if (home && home.ok) st.base = home.base;
    }
    const list = await ask('/api/desktop/boxes');
    if (!list || !list.ok) { showDown(list && list.error); schedule(); return; }
    const boxes = Array.isArray(list.boxes) ? list.boxes : [];
    await Promise.all(boxes.map(async (b) => {
      const id = encodeURIComponent(b.id);
      const [state, live] = await Promise.all([ask(`/api/desktop/boxes/${id}/state`), ask(`/api/desktop/boxes/${id}/live`)]);
      if (state && state.ok) st.states.set(b.id, state); else st.states.delete(b.id);
      if (live && live.ok) st.live.set(b.id, live); else st.live.delete(b.id);
    }));
    if (!st.open || st.view === 'desktop' || st.view === 'manage') return;
    st.boxes = boxes;
    st.view = 'grid';
    const { running, all } = runningCount(boxes, st.states);
    header({ sub: t('desktop.running_count', '{n} of {all} running', { n: running, all }) });
    drawGrid();
    schedule();
  }

  const sessionOf = (id) => { const l = st.live.get(id); return l && Array.isArray(l.sessions) ? l.sessions[0] || null : null; };

  const cardActions = { onControl: (box) => openEmbed({ box }), onPower: (box) => powerOn(box), onAgent: (box, anchor) => menu.open(box, anchor) };

  function drawGrid() {
    if (!st.grid) { st.grid = el('div', { class: 'desktop-grid' }); parts.body.replaceChildren(st.grid); }
    if (!st.boxes.length) {
      st.cards.clear();
      st.grid.replaceChildren(el('div', { class: 'desktop-empty' }, [
        el('h3', { text: t('desktop.no_boxes', 'No boxes yet') }), el('p', { text: t('desktop.no_boxes_hint', 'Create one with Manage.') })]));
      return;
    }
    const ids = new Set(st.boxes.map((b) => b.id));
    for (const [id, c] of st.cards) if (!ids.has(id)) { c.root.remove(); st.cards.delete(id); }
    const nodes = st.boxes.map((box) => {
      let c = st.cards.get(box.id);
      if (!c) { c = makeCard(box, t, cardActions); st.cards.set(box.id, c); }
      c.box = box;
      drawCard(c, { state: st.states.get(box.id) || null, session: sessionOf(box.id), base: st.base, now: clock(), t });
      return c.root;
    });
    st.grid.replaceChildren(...nodes);
  }

  function refreshScreens() {
    if (!st.open || st.view !== 'grid' || !pageVisible()) return;
    for (const c of st.cards.values()) {
      if (c.loading) continue;
      const address = screenAddress({ box: c.box, state: st.states.get(c.box.id) || null, session: sessionOf(c.box.id), base: st.base, now: clock() });
      if (!address) continue;
      c.loading = true;
      const img = new win.Image();
      img.onload = () => {
        c.loading = false;
        c.loaded = true;
        c.img.src = img.src;
        c.img.hidden = false;
        c.message.hidden = true;
      };
      img.onerror = () => {
        c.loading = false;
        if (isConsolePicture(address) && !c.loaded) c.message.textContent = t('desktop.sign_in_to_see', 'Sign in to QuenkBox (Manage) to see this screen');
      };
      img.src = resourceUrl(pictureUrl(address));
    }
  }

  async function openEmbed(target, force = false) {
    const q = target.box ? `box=${encodeURIComponent(target.box.id)}` : 'page=home';
    const r = await ask(`/api/desktop/embed?${q}`);
    if (!st.open) return;
    if (!r || !r.ok) { showDown(r && r.error); schedule(); return; }
    if (r.base) st.base = r.base;
    st.view = target.box ? 'desktop' : 'manage';
    stopTimers();
    st.grid = null;
    st.cards.clear();
    if (target.box) {
      header({ title: String(target.box.name || t('desktop.box', 'Box')), sub: t('desktop.you_have_control', 'You have control · ← gives it back'), dot: BLUE, dotTitle: t('desktop.you_drive', 'You are driving this box'), back: true });
    } else {
      header({ title: t('desktop.manage_heading', 'Manage boxes'), back: true });
    }
    if (!st.frame || force || st.framePage !== r.url) {
      st.frame = el('iframe', { class: 'desktop-frame', title: parts.title.textContent, attrs: { allow: FRAME_ALLOW } });
      st.frame.src = r.url;
      st.framePage = r.url;
    }
    parts.body.replaceChildren(st.frame);
    const frame = st.frame;
    timers.setTimeout(() => { try { frame.focus(); } catch { /* gone */ } }, 300);
  }

  function backToGrid() {
    st.view = 'grid';
    st.frame = null;
    st.framePage = null;
    st.grid = null;
    parts.body.replaceChildren();
    header({});
    loadGrid();
  }

  async function powerOn(box) {
    toast(t('desktop.turning_on', '⏻ Turning the box on…'));
    const r = await ask(`/api/desktop/boxes/${encodeURIComponent(box.id)}/start`, 'POST');
    if (!r || !r.ok) toast((r && r.error) || t('desktop.start_failed', 'Could not start the box'));
    loadGrid();
  }

  function setOpen(open) {
    st.open = open;
    panel.classList.toggle('open', open);
    panel.inert = !open;
    button.classList.toggle('active', open);
    button.setAttribute('aria-expanded', open ? 'true' : 'false');
    win.dispatchEvent(new win.Event('resize'));
    if (open && st.view === 'grid' && !st.grid) loadGrid();
    if (!open && (st.view === 'desktop' || st.view === 'manage')) {
      st.view = 'grid';
      st.frame = null;
      st.framePage = null;
      parts.body.replaceChildren();
      header({});
    }
    if (!open) menu.close();
    schedule();
  }

  function reload() {
    if (st.view === 'grid' || st.view === 'down' || st.view === 'starting') { loadGrid(); return; }
    if (st.view === 'manage') { openEmbed({ page: 'home' }, true); return; }
    const id = st.framePage && st.framePage.split('/').pop();
    const box = st.boxes.find((b) => encodeURIComponent(b.id) === id) || { id: decodeURIComponent(id || ''), name: parts.title.textContent };
    openEmbed({ box }, true);
  }

  button.addEventListener('click', () => setOpen(!st.open));
  parts.close.addEventListener('click', () => setOpen(false));
  parts.reload.addEventListener('click', reload);
  parts.portal.addEventListener('click', () => { ask('/api/desktop/open-portal', 'POST'); });
  parts.manage.addEventListener('click', () => { openEmbed({ page: 'home' }); });
  parts.back.addEventListener('click', backToGrid);
  doc.addEventListener('visibilitychange', schedule);
  doc.addEventListener('pointerdown', (e) => { if (menu.isOpen() && !menu.contains(e.target)) menu.close(); }, true);
  header({});

  return { panel, parts, setOpen, toggle: () => setOpen(!st.open), loadGrid, refreshScreens, get state() { return st; } };
}

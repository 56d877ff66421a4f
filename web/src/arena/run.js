// An arena run: starting it (working folders, the sidecar's record, the
// contestants' tabs), the overlay with one tile per contestant, judging,
// Stop all, the votes, the results card and the end of the run.
import {
  arenaId, workspaceSource, blindAliases, resultsOrder, voteBody, vendorColor, GREY, modelLine,
} from './logic.js';
import {
  overlayMarkup, scoreRow, repaintNames, scoreboardCard,
} from './tiles.js';
import { createJudging } from './judging.js';
import { createEngine, TITLE_PREFIX } from './engine.js';

// The contestants' working folders; failures are told, the run goes on.
async function prepareFolders(id, arenaState, { postJson, toast, t }) {
  const body = { sessionId: id, source: workspaceSource(arenaState.workspaceSource), agents: arenaState.contestants.map((c) => ({ letter: c.letter, vendor: c.vendor })) };
  try {
    const r = await postJson('/api/workspace/prepare', body);
    if (!r || r.ok === false) throw new Error((r && r.error) || t('arena.fetch_failed', 'fetch failed'));
    for (const c of arenaState.contestants) {
      const w = r.workspaces && r.workspaces[c.letter];
      if (w && w.path) { c.cwd = w.path; c.workspace = w; }
    }
    const errors = Object.entries(r.errors || {});
    if (errors.length) toast(t('arena.prep_errors', 'Workspace prep errors · {errors}', { errors: errors.map(([L, m]) => `${L}: ${m}`).join('; ') }));
  } catch (err) {
    toast(t('arena.prep_failed', 'Workspace prep failed: {message}', { message: err.message }));
  }
}

// Tabs of an earlier run that are still open (never the user's own agents).
function closeLeftoverTabs(tabs, send) {
  for (const tab of tabs) {
    if (String(tab.title || '').startsWith(TITLE_PREFIX)) send({ type: 'close-tab', sessionId: tab.id });
  }
}

export function createRun(deps) {
  const {
    doc, win, t, toast, fetchJson, postJson, send, onMessage, launchAgent, setup, wantAllOutput, renderTabs,
    confirm = (text) => win.confirm(text), clock = Date.now, later = setTimeout, every = setInterval, stopEvery = clearInterval,
    random = Math.random,
  } = deps;

  const arenaState = {
    mode: 'battle', reveal: 'named', identitiesRevealed: true, judge: 'human', sessionId: null, prompt: '',
    startedAt: null, completedAt: null, workspaceSource: '', contestants: [], tiles: new Map(),
  };
  let timer = null;
  let releaseOutput = null;
  const engine = createEngine({
    arenaState, doc, t, toast, send, postJson, fetchJson, fetchText: deps.fetchText, onMessage, launchAgent, clock, later,
    modelCost: deps.modelCost, openPreview: deps.openPreview, renderMarkdown: deps.renderMarkdown, attachTerminal: deps.attachTerminal,
    onAllDone: () => {
      if (timer) stopEvery(timer);
      timer = null;
      const node = doc.getElementById('arena-bar-timer');
      if (node) node.textContent = `${((arenaState.completedAt - arenaState.startedAt) / 1000).toFixed(1)}s · ${t('arena.all_done', 'all done')}`;
    },
  });
  const judging = createJudging({
    overlay: doc.getElementById('arena-overlay'), arenaState, retry: (c) => retry(c), onTab: (c, tab) => engine.showView(c, tab),
  });
  const overlay = doc.getElementById('arena-overlay');
  // Hidden between runs (what tells the memory panel the arena is closed).
  overlay.hidden = true;
  const board = doc.getElementById('arena-scoreboard');
  const visible = () => arenaState.identitiesRevealed;
  const colorOf = (c) => (visible() ? vendorColor(c.vendor) : GREY);
  const view = () => ({ t, visible: visible(), colorOf, blind: arenaState.reveal === 'blind' });

  // ---- start ----------------------------------------------------------------

  async function startArenaBattle() {
    const prompt = setup.prompt().trim();
    if (!prompt) { setup.focusPrompt(); return; }
    if (arenaState.sessionId) exitArena();
    const rows = setup.readRows();
    arenaState.contestants = rows.map((r) => ({ ...r, score: 5, thumbs: null, notes: '', winner: false, _raw: '', _stalled: null, _retryCount: 0 }));
    arenaState.mode = setup.mode;
    arenaState.reveal = setup.reveal();
    arenaState.judge = setup.judge();
    arenaState.identitiesRevealed = arenaState.reveal !== 'blind';
    arenaState.sessionId = arenaId(clock());
    arenaState.prompt = prompt;
    arenaState.workspaceSource = setup.workspace().trim();
    arenaState.startedAt = clock();
    arenaState.completedAt = null;
    deps.publishId(arenaState.sessionId);
    if (arenaState.reveal === 'blind') {
      const aliases = blindAliases(arenaState.contestants.length, random);
      arenaState.contestants.forEach((c, i) => { c.blindAlias = aliases[i]; });
    }
    setup.close();
    const id = arenaState.sessionId;
    await prepareFolders(id, arenaState, { postJson, toast, t });
    try {
      await postJson(`/api/arena/${encodeURIComponent(id)}/start`, {
        mode: arenaState.mode, reveal: arenaState.reveal, judge: arenaState.judge, prompt, workspaceSource: arenaState.workspaceSource,
        contestants: arenaState.contestants.map((c) => ({ vendor: c.vendor, model: c.model, effort: c.effort, letter: c.letter, cwd: c.cwd || null })),
      });
    } catch { /* the record is best effort */ }
    if (arenaState.sessionId !== id) return;
    closeLeftoverTabs(deps.getTabs(), send);
    later(() => {
      if (arenaState.sessionId !== id) return;
      buildOverlay();
      launchContestants(prompt);
    }, 300);
  }

  function launchContestants(prompt) {
    releaseOutput = wantAllOutput();
    engine.launchContestants(prompt);
  }

  // ---- overlay ----------------------------------------------------------------

  function buildOverlay() {
    const submit = overlayMarkup(overlay, arenaState, view(), (c, tile) => arenaState.tiles.set(c.letter, tile));
    overlay.hidden = false;
    overlay.classList.add('show');
    overlay.setAttribute('aria-hidden', 'false');
    doc.body.classList.add('arena-active');
    overlay.querySelector('#btn-arena-stopall').addEventListener('click', stopAll);
    overlay.querySelector('#btn-arena-killall').addEventListener('click', () => exitArena());
    overlay.querySelector('#btn-arena-exit').addEventListener('click', () => exitArena());
    submit.addEventListener('click', submitArenaScores);
    overlay.addEventListener('input', judging.onInput);
    overlay.addEventListener('click', judging.onClick);
    overlay.addEventListener('change', judging.onInput);
    timer = every(() => {
      const end = arenaState.completedAt || clock();
      const node = doc.getElementById('arena-bar-timer');
      if (node && arenaState.startedAt) node.textContent = `${((end - arenaState.startedAt) / 1000).toFixed(1)}s`;
      engine.tick();
    }, 100);
    for (const c of arenaState.contestants) engine.repaintContestant(c.letter);
    renderTabs();
  }

  const repaintIdentities = () => repaintNames(overlay, arenaState, view());

  function retry(c) {
    if (!confirm(t('arena.retry_confirm', 'Retry tile {letter}? The current agent will be killed and a fresh session started.', { letter: c.letter }))) return;
    engine.retryContestant(c);
  }

  function stopAll() {
    if (!confirm(t('arena.stop_confirm', 'Stop all running agents? Tiles + scores stay visible for inspection.'))) return;
    const running = arenaState.contestants.filter((c) => !c.doneAt && c.sid);
    for (const c of running) {
      send({ type: 'input', sessionId: c.sid, data: '\x03' });
      later(() => send({ type: 'input', sessionId: c.sid, data: '\x03' }), 200);
      engine.markStalled(c, t('arena.stopped_by_operator', 'stopped by operator'));
    }
    const n = running.length;
    toast(n === 1 ? t('arena.stopped_one', '🛑 Stopped {n} agent — tiles still visible', { n }) : t('arena.stopped_many', '🛑 Stopped {n} agents — tiles still visible', { n }));
  }

  // ---- votes and results --------------------------------------------------------

  async function submitArenaScores() {
    const button = doc.getElementById('btn-arena-submit');
    if (button) button.disabled = true;
    const id = arenaState.sessionId;
    try {
      for (const c of arenaState.contestants) {
        try { await postJson(`/api/arena/${encodeURIComponent(id)}/vote`, voteBody(c, arenaState.startedAt)); } catch { /* a lost vote is not fatal */ }
      }
    } finally {
      if (button) button.disabled = false;
    }
    renderArenaScoreboard();
  }

  function renderArenaScoreboard() {
    const rows = resultsOrder(arenaState.contestants).map((c, i) => scoreRow(c, i, { t, toast, postJson, visible: visible(), home: deps.home(), startedAt: arenaState.startedAt }));
    const reveal = scoreboardCard(board, rows, visible(), t);
    if (deps.onResults) deps.onResults(board);
    board.classList.add('show');
    board.setAttribute('aria-hidden', 'false');
    reveal.addEventListener('click', () => { arenaState.identitiesRevealed = true; repaintIdentities(); renderArenaScoreboard(); });
    board.querySelector('#btn-arena-again').addEventListener('click', () => { hideBoard(); exitArena(); deps.openSetup(); });
    board.querySelector('#btn-arena-done').addEventListener('click', () => { hideBoard(); exitArena(); });
  }

  function hideBoard() {
    board.classList.remove('show');
    board.setAttribute('aria-hidden', 'true');
  }

  // ---- the end ------------------------------------------------------------------

  function exitArena({ killPtys = true } = {}) {
    overlay.classList.remove('show');
    overlay.hidden = true;
    overlay.setAttribute('aria-hidden', 'true');
    doc.body.classList.remove('arena-active');
    if (timer) stopEvery(timer);
    timer = null;
    engine.stop();
    if (killPtys) for (const c of arenaState.contestants) if (c.sid) send({ type: 'close-tab', sessionId: c.sid });
    // The delivery records of the contestants' sessions go with them.
    deps.forgetPasted(arenaState.contestants.map((c) => c.sid).filter(Boolean));
    for (const tile of arenaState.tiles.values()) {
      if (tile.observer) tile.observer.disconnect();
      if (tile.term) tile.term.dispose();
    }
    arenaState.tiles.clear();
    for (const f of overlay.querySelectorAll('iframe')) f.src = 'about:blank';
    for (const v of overlay.querySelectorAll('video')) { v.pause(); v.removeAttribute('src'); v.load(); }
    overlay.replaceChildren();
    win.dispatchEvent(new CustomEvent('quenk:panel-closed', { detail: { panel: 'arena' } }));
    arenaState.contestants = [];
    arenaState.identitiesRevealed = false;
    arenaState.sessionId = null;
    arenaState.prompt = '';
    deps.publishId(null);
    if (releaseOutput) releaseOutput();
    releaseOutput = null;
    renderTabs();
  }

  return {
    arenaState, engine, startArenaBattle, exitArena, submitArenaScores, renderArenaScoreboard, stopAll, modelLine, fetchJson,
  };
}

// The contestant engine of an arena run: each contestant's agent started in
// a tab of its own (in its own folder) with the task delivered once, its
// output followed for tokens, cost and start-up questions, stalls caught
// and retried once, hand-ins taken from the tool server's broadcast, the
// run's state poll or a harvest of the folder, and exact usage asked of
// the sidecar. The run (run.js) owns the overlay and its 100 ms timer and
// calls tick() from it.
//
//   const engine = createEngine(deps)
//   engine.launchContestants(prompt), engine.retryContestant(c), engine.checkStalls(),
//   engine.deliverArtifact(a), engine.fetchExactUsage(c), engine.repaintContestant(L),
//   engine.markStalled(c, reason), engine.computeContestantCost(c), engine.tick(), engine.stop()
import {
  buildArenaPrompt, buildRetryPrompt, appendOutput, readTokens, blockerAnswer, computeContestantCost, stallVerdict, artifactKind,
  answersFolderTrust, trustOption,
} from './engine-rules.js';
import { paintContestant, paintConsole, renderArtifactPane } from './engine-view.js';

export const TITLE_PREFIX = 'Arena · ';
export const TIMES = Object.freeze({
  stagger: 400, tickMs: 100, repaintTicks: 5, stallTicks: 20, usageTicks: 50, harvestTicks: 80, pollTicks: 100,
  usageRetryBase: 600, usageRetryStep: 500, usageRetries: 5,
});

const USAGE_VENDORS = new Set(['claude', 'codex', 'gemini']);

// OpenRouter models of OpenCode contestants are made known to OpenCode
// first (a failed call is ignored: the CLI then says what it misses).
async function registerOpenCodeModels({ arenaState, postJson, toast, t }) {
  const wanted = arenaState.contestants.filter((c) => c.vendor === 'opencode' && /^openrouter\//.test(String(c.model || '')));
  const replies = await Promise.all(wanted.map((c) => postJson('/api/opencode/register-model', { modelId: c.model, displayName: c.model.replace(/^openrouter\//, '') }).catch(() => null)));
  const added = replies.filter((r) => r && r.action === 'added').map((r) => r.modelId);
  if (!added.length) return;
  console.log('[arena] auto-registered into opencode.json:', added);
  toast(added.length === 1
    ? t('arena.registered_one', 'Registered {n} model in OpenCode config', { n: 1 })
    : t('arena.registered_many', 'Registered {n} models in OpenCode config', { n: added.length }));
}

// Exact usage from the sidecar (the CLI's own records); retried after
// 600 + 500 × n ms, at most five more times.
async function fetchUsage(ctx, c, n) {
  const {
    arenaState, fetchJson, clock, later, live, recost, repaint,
  } = ctx;
  if (!USAGE_VENDORS.has(c.vendor) || !c.cwd || c._usageBusy) return;
  const id = arenaState.sessionId;
  const since = c.launchedAt || arenaState.startedAt || clock() - 3600000;
  let r = null;
  c._usageBusy = true;
  try {
    r = await fetchJson(`/api/cli-usage?vendor=${encodeURIComponent(c.vendor)}&cwd=${encodeURIComponent(c.cwd)}&since=${since}`);
  } catch { r = null; } finally { c._usageBusy = false; }
  if (!live(id)) return;
  if (r && r.ok) {
    Object.assign(c, {
      _tokens: r.total_tokens, _tokensIn: r.tokens_in, _tokensOut: r.tokens_out, _tokensCached: r.cached_tokens || 0,
      _tokensCacheRead: r.cache_read_tokens || r.cached_tokens || 0, _tokensCacheWrite: r.cache_write_tokens || 0,
      _tokensReasoning: r.reasoning_tokens || 0, _tokensSource: r.source || 'jsonl',
    });
    recost(c);
    repaint(c);
  } else if (n < TIMES.usageRetries) {
    later(() => fetchUsage(ctx, c, n + 1), TIMES.usageRetryBase + TIMES.usageRetryStep * n);
  }
}

// Hand-ins: the artifact pane, the progress line, the harvest and the
// state poll. ctx: the engine's run state and services.
function createHandIns(ctx) {
  const {
    arenaState, t, clock, postJson, fetchJson, onAllDone, viewDeps, byLetter, tileOf, live, repaint, usage,
  } = ctx;
  const repaintContestant = (L) => repaint(byLetter(L));
  const fetchExactUsage = usage;
  const deps = { doc: ctx.doc };

  function progress() {
    const n = arenaState.contestants.length;
    const done = arenaState.contestants.filter((c) => c.doneAt).length;
    const node = deps.doc && deps.doc.getElementById('arena-progress');
    if (node) {
      node.textContent = done === n
        ? t('arena.all_delivered', 'All {n} agents delivered — score them and submit', { n })
        : t('arena.n_delivered', '{done}/{n} agents delivered', { done, n });
    }
    if (done === n && !arenaState.completedAt) {
      arenaState.completedAt = clock();
      onAllDone();
      for (const c of arenaState.contestants) repaintContestant(c.letter);
    }
  }

  function showView(c, view) {
    const tile = tileOf(c);
    if (!tile || !c.artifact) return;
    if (view === 'console') { if (c._term) c._term.fit(); else paintConsole(tile, c); return; }
    renderArtifactPane(tile, c, view, viewDeps());
  }

  function deliverArtifact(a) {
    if (!a || a.arenaId !== arenaState.sessionId) return;
    const c = byLetter(a.slot);
    if (!c || (c.artifact && c.artifact.url === a.url)) return;
    c.artifact = { ...a, kind: artifactKind(a) };
    c.artifactUrl = a.url;
    c.doneAt = c.doneAt || clock();
    c._stalled = null;
    c._note = null;
    const tile = tileOf(c);
    if (tile) {
      tile.body.hidden = true;
      const pane = tile.node.querySelector('.arena-artifact-pane');
      if (pane) pane.hidden = false;
      tile.node.classList.add('delivered');
      for (const x of tile.node.querySelectorAll('.arena-artifact-tab')) x.classList.toggle('active', x.dataset.tab === 'preview');
      renderArtifactPane(tile, c, 'preview', viewDeps());
    }
    repaintContestant(c.letter);
    fetchExactUsage(c);
    progress();
  }

  async function harvest() {
    const id = arenaState.sessionId;
    for (const c of arenaState.contestants) {
      if (!c.cwd || c.artifact || !c._raw || c._harvesting) continue;
      c._harvesting = true;
      postJson(`/api/arena/${encodeURIComponent(id)}/harvest`, { slot: c.letter, cwd: c.cwd })
        .then((r) => { if (r && r.artifact && live(id)) deliverArtifact(r.artifact); })
        .catch(() => {})
        .finally(() => { c._harvesting = false; });
    }
  }

  async function pollState() {
    const id = arenaState.sessionId;
    try {
      const r = await fetchJson(`/api/arena/${encodeURIComponent(id)}/state`);
      if (!r || !r.ok || !live(id)) return;
      for (const [L, a] of Object.entries(r.artifacts || {})) {
        const c = byLetter(L);
        if (c && !c.doneAt) deliverArtifact(a);
      }
    } catch { /* the next poll tries again */ }
  }

  return { deliverArtifact, showView, harvest, pollState };
}

export function createEngine(deps) {
  const {
    arenaState, t, toast, send, postJson, fetchJson, fetchText, onMessage, launchAgent, clock = Date.now, later = setTimeout,
    modelCost = () => null, onAllDone = () => {}, openPreview = () => {}, renderMarkdown = (s) => s, nameOf = (c) => c.model || c.vendor,
    attachTerminal = null,
  } = deps;
  let ticks = 0;
  let offs = [];
  let runId = null;
  const byLetter = (L) => arenaState.contestants.find((c) => c.letter === L);
  const bySid = (sid) => arenaState.contestants.find((c) => c.sid && c.sid === sid);
  const tileOf = (c) => arenaState.tiles.get(c.letter);
  const live = (id) => arenaState.sessionId === id;
  const viewDeps = () => ({
    t, toast, postJson, fetchText, renderMarkdown, openPreview, nameOf, contestants: () => arenaState.contestants,
  });

  // ---- painting ----

  function repaintContestant(letter) {
    const c = byLetter(letter);
    if (!c) return;
    paintContestant(tileOf(c), c, { t, runStart: arenaState.startedAt, completedAt: arenaState.completedAt, now: clock() });
    if (!c.artifact && !attachTerminal) paintConsole(tileOf(c), c);
  }

  function recost(c) {
    const cost = computeContestantCost(c, modelCost(c));
    if (cost !== null) c._cost = cost;
  }

  // ---- launching ----

  // Starts (or restarts) one contestant: a tab titled for it, the launch
  // command at the shell's prompt, then the task once the agent is ready
  // (the launcher delivers a tab's prompt at most once and presses Enter
  // until the agent's screen shows it took it).
  async function launchOne(c, prompt) {
    const id = arenaState.sessionId;
    const attempt = (c._attempt || 0) + 1;
    c._attempt = attempt;
    const current = () => live(id) && c._attempt === attempt;
    c._title = `${TITLE_PREFIX}${c.letter} · ${c.model || c.vendor}`;
    const text = c._retryCount > 0
      ? buildRetryPrompt(c, { arenaId: id, prompt, attempt: c._retryCount })
      : buildArenaPrompt(c, { arenaId: id, prompt });
    try {
      const r = await launchAgent({
        vendor: c.vendor, model: c.model, effort: c.effort || undefined, prompt: text, title: c._title, cwd: c.cwd, focus: false, gridFill: false,
      });
      if (!current()) { if (r && r.sessionId && r.sessionId !== c.sid) send({ type: 'close-tab', sessionId: r.sessionId }); return; }
      c.sid = r.sessionId;
      c.launchedAt = c.launchedAt || clock();
      attachTerm(c);
      if (r.delivered) {
        c.promptInjectedAt = clock();
        c.firstOutputAt = c.promptInjectedAt;
        c._note = r.taken === false ? t('arena.sub_not_taken', 'task typed — the agent has not shown it took it') : null;
      } else {
        c._note = t('arena.sub_blocked', 'waiting on the agent — see its tab');
      }
    } catch (err) {
      if (current()) c._note = t('arena.sub_failed', 'could not start: {message}', { message: err.message });
    }
    if (current()) repaintContestant(c.letter);
  }

  // The tile's live terminal, once the contestant's session is known
  // (none in blind mode, whose tile shows the stage panel instead).
  function attachTerm(c) {
    const tile = tileOf(c);
    if (!attachTerminal || !tile || !c.sid || (c._term && c._term.sid === c.sid) || tile.node.querySelector('.arena-blind')) return;
    if (c._term) c._term.dispose();
    try {
      c._term = attachTerminal(tile, c, { label: t('arena.term_label', 'Arena {letter} · {name}', { letter: c.letter, name: c.model || c.vendor }), send });
      tile.term = c._term;
    } catch { c._term = null; }
  }

  function onTabCreated(m) {
    const c = arenaState.contestants.find((x) => !x.sid && x._title && x._title === m.title);
    if (!c) return;
    c.sid = m.sessionId;
    c.launchedAt = clock();
    attachTerm(c);
    repaintContestant(c.letter);
  }

  function onOutput(m) {
    const c = bySid(m.sessionId);
    if (!c) return;
    const now = clock();
    if (!c.firstByteAt && c.promptInjectedAt) c.firstByteAt = now;
    c._raw = appendOutput(c._raw, m.data);
    c._lastOutputAt = now;
    if (c._term) c._term.write(m.data || '');
    const patch = readTokens(c, c._raw);
    if (Object.keys(patch).length) { Object.assign(c, patch); recost(c); }
    if (c.promptInjectedAt && !c.doneAt) {
      c._answers = c._answers || {};
      const rule = blockerAnswer(c.vendor, c._raw, c._answers, now);
      if (rule) send({ type: 'input', sessionId: c.sid, data: rule.answer });
    }
  }

  // Picks the trust option of the menu the sidecar reads on the screen of
  // a Claude Code started in the empty folder made for it (asked every 2 s
  // until the task is in; at most 3 answers a launch).
  async function trustOwnFolder(c) {
    const sid = c.sid;
    if (!sid || c.promptInjectedAt || c._trustBusy || (c._trustTries || 0) >= 3 || !answersFolderTrust(c)) return;
    c._trustBusy = true;
    try {
      const d = await fetchJson(`/api/skin/${encodeURIComponent(sid)}?lite=1`);
      const option = trustOption(d && d.live && d.live.menu);
      if (option && c.sid === sid) {
        c._trustTries = (c._trustTries || 0) + 1;
        await postJson(`/api/skin/${encodeURIComponent(sid)}/choose`, { n: option.n });
      }
    } catch { /* asked again on the next round */ } finally { c._trustBusy = false; }
  }

  function observe() {
    if (offs.length) return;
    offs = [
      onMessage('tab-created', onTabCreated),
      onMessage('output', onOutput),
      onMessage('arena-artifact', (m) => deliverArtifact(m)),
    ];
  }

  async function launchContestants(prompt) {
    runId = arenaState.sessionId;
    const id = runId;
    await registerOpenCodeModels({ arenaState, postJson, toast, t });
    if (!live(id)) return;
    observe();
    arenaState.contestants.forEach((c, i) => {
      later(() => { if (live(id)) launchOne(c, prompt); }, i * TIMES.stagger);
    });
  }

  // ---- stalls and retries ----

  function markStalled(c, reason) {
    c._stalled = reason;
    repaintContestant(c.letter);
    toast(t('arena.tile_stalled', 'Tile {letter} stalled: {reason}', { letter: c.letter, reason }));
  }

  function retryContestant(c) {
    if (!arenaState.prompt) { toast(t('arena.no_prompt', 'No prompt in state — reopen Arena to restart')); return; }
    c._retryCount = (c._retryCount || 0) + 1;
    if (c.sid) send({ type: 'close-tab', sessionId: c.sid });
    if (c._term) { c._term.dispose(); c._term = null; }
    for (const k of ['sid', '_lastOutputAt', 'firstByteAt', 'firstOutputAt', 'promptInjectedAt', 'launchedAt', '_stalled', 'doneAt', 'artifact', 'artifactUrl', '_note', '_harvesting', '_trustTries']) c[k] = null;
    c._raw = '';
    c._answers = {};
    const tile = tileOf(c);
    if (tile) {
      tile.node.classList.remove('arena-stalled', 'delivered');
      const pane = tile.node.querySelector('.arena-artifact-pane');
      if (pane) { pane.hidden = true; pane.classList.remove('has-artifact'); }
      tile.body.hidden = false;
      tile.body.replaceChildren();
    }
    c._note = t('arena.retry_n', 'retry #{n}…', { n: c._retryCount });
    repaintContestant(c.letter);
    toast(t('arena.restarting', '↻ Tile {letter} restarting (attempt #{n})', { letter: c.letter, n: c._retryCount }));
    launchOne(c, arenaState.prompt);
  }

  function scheduleRetry(c, ms) {
    const id = arenaState.sessionId;
    const attempt = c._attempt;
    later(() => { if (live(id) && c._attempt === attempt && c._stalled && !c.doneAt) retryContestant(c); }, ms);
  }

  function checkStalls() {
    const now = clock();
    for (const c of arenaState.contestants) {
      const v = stallVerdict(c, { now, runStart: arenaState.startedAt });
      if (!v) continue;
      markStalled(c, v.reason);
      if (v.close && c.sid) send({ type: 'close-tab', sessionId: c.sid });
      if (v.report) postJson('/api/agent-router/fail', { vendor: c.vendor, model: c.model, reason: v.report }).catch(() => {});
      if (v.retryInMs) scheduleRetry(c, v.retryInMs);
    }
  }

  const handIns = createHandIns({
    arenaState, t, clock, postJson, fetchJson, doc: deps.doc, onAllDone, viewDeps, byLetter, tileOf, live,
    repaint: (c) => repaintContestant(c.letter), usage: (c) => fetchExactUsage(c),
  });
  const { deliverArtifact, showView, harvest, pollState } = handIns;

  // ---- exact usage ----

  const fetchExactUsage = (c, n = 0) => fetchUsage({
    arenaState, fetchJson, clock, later, live, recost, repaint: (x) => repaintContestant(x.letter),
  }, c, n);

  // ---- the run's timer ----

  function tick() {
    ticks += 1;
    if (ticks % TIMES.repaintTicks === 0) for (const c of arenaState.contestants) if (!c.doneAt) repaintContestant(c.letter);
    if (ticks % TIMES.stallTicks === 0) {
      checkStalls();
      for (const c of arenaState.contestants) trustOwnFolder(c);
    }
    if (ticks % TIMES.usageTicks === 0) {
      for (const c of arenaState.contestants) if (!c.doneAt && c.promptInjectedAt) fetchExactUsage(c, TIMES.usageRetries);
    }
    if (ticks % TIMES.harvestTicks === 0) harvest();
    if (ticks % TIMES.pollTicks === 0) pollState();
  }

  function stop() {
    ticks = 0;
    runId = null;
  }

  function close() {
    for (const off of offs) off();
    offs = [];
  }

  return {
    launchContestants, retryContestant, checkStalls, deliverArtifact, fetchExactUsage, repaintContestant, markStalled, showView,
    computeContestantCost: (c) => { recost(c); return c._cost ?? null; }, tick, stop, close, harvest, pollState,
  };
}

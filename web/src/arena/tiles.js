// The run overlay's pieces: a contestant's tile, its judging card, and a
// row of the results card. Every text is set as text.
import { el } from '../core/dom.js';
import { tileTitle, identityCard, ttftText, homeTilde, gridSize } from './logic.js';

function scoreBlock(c, t) {
  return el('div', { class: 'arena-score' }, [
    el('span', { class: 'arena-score-label', text: t('arena.your_score', 'YOUR SCORE') }),
    el('span', { class: 'arena-score-value', text: `${c.score}/10` }),
    el('input', { type: 'range', class: 'arena-score-range', min: 1, max: 10, step: 1, value: c.score, dataset: { letter: c.letter } }),
    el('button', { type: 'button', class: 'arena-thumb', dataset: { letter: c.letter, thumb: 'up' }, text: t('arena.thumb_winner', '👍 winner') }),
    el('button', { type: 'button', class: 'arena-thumb', dataset: { letter: c.letter, thumb: 'down' }, text: '👎' }),
    el('label', { class: 'arena-winner-label' }, [el('input', { type: 'radio', name: 'arena-winner', value: c.letter, dataset: { letter: c.letter } }), el('span', { text: '★' })]),
    el('button', { type: 'button', class: 'arena-note-btn', dataset: { letter: c.letter }, text: t('arena.note', '🏷 note') }),
    el('textarea', { class: 'arena-notes', rows: 2, hidden: true, placeholder: t('arena.notes_placeholder', 'why?'), dataset: { letter: c.letter } }),
  ]);
}

function blindPanel(t) {
  return el('div', { class: 'arena-blind' }, [
    el('div', { class: 'arena-blind-title', text: t('arena.blind_active', 'Blind mode active') }),
    el('div', { class: 'arena-blind-sub', text: t('arena.blind_hidden', 'Hidden live terminal') }),
    el('div', { class: 'arena-blind-detail', text: t('arena.blind_detail', 'The agent works out of sight so you judge only what it delivers.') }),
    el('div', { class: 'arena-pulses' }, [el('span'), el('span'), el('span')]),
    el('div', { class: 'arena-blind-progress' }, [el('span')]),
    el('div', { class: 'arena-blind-stage' }), el('div', { class: 'arena-blind-status' }), el('div', { class: 'arena-blind-tokens' }),
  ]);
}

// -> { body, letter, node }; view: { t, visible, colorOf, blind }
export function buildTile(c, { t, visible, colorOf, blind }) {
  const head = el('div', { class: 'arena-tile-head' }, [
    el('span', { class: 'arena-tile-letter', text: c.letter }),
    el('span', { class: 'arena-tile-title', text: tileTitle(c, visible, t) }),
    el('span', { class: 'arena-tile-sub', text: t('arena.sub_working', 'working…') }),
    el('span', { class: 'arena-tile-tokens' }),
    el('button', { type: 'button', class: 'arena-tile-retry icon-btn', text: '↻', dataset: { letter: c.letter } }),
    el('button', { type: 'button', class: 'arena-tile-min icon-btn', text: '—', dataset: { letter: c.letter } }),
    el('button', { type: 'button', class: 'arena-tile-full icon-btn', text: '⛶', dataset: { letter: c.letter } }),
  ]);
  head.firstChild.style.background = colorOf(c);
  const body = el('div', { class: 'arena-tile-body' }, [blind ? blindPanel(t) : el('div', { class: 'arena-tile-live', text: t('arena.live_pending', 'The live terminal appears here once the agent runs.') })]);
  const tabs = el('div', { class: 'arena-artifact-tabs' }, ['preview', 'code', 'diff', 'console'].map((k) => el('button', {
    type: 'button', class: 'arena-artifact-tab', dataset: { tab: k, letter: c.letter }, text: t(`arena.tab_${k}`, k),
  })).concat(el('button', { type: 'button', class: 'arena-artifact-full', text: t('arena.tab_fullscreen', '↗ fullscreen') })));
  const pane = el('div', { class: 'arena-artifact-pane', hidden: true, text: t('arena.no_artifact', 'no artifact yet — agent still working') });
  const metrics = el('div', { class: 'arena-metrics' }, [
    el('span', { class: 'arena-m-time' }, [el('b', { text: t('arena.m_time', 'TIME') }), el('span', { class: 'v', text: '—' })]),
    el('span', { class: 'arena-m-tokens' }, [el('b', { text: t('arena.m_tokens', 'TOKENS') }), el('span', { class: 'v', text: '—' })]),
    el('span', { class: 'arena-m-cost' }, [el('b', { text: t('arena.m_cost', 'COST') }), el('span', { class: 'v', text: '—' })]),
  ]);
  const tile = el('div', { class: 'arena-tile', dataset: { letter: c.letter } }, [head, tabs, body, pane, metrics, scoreBlock(c, t)]);
  return { body, letter: c.letter, node: tile };
}

export function buildEvalCard(c, { t, visible, colorOf }) {
  const card = el('div', { class: 'arena-eval-card', dataset: { letter: c.letter } }, [
    el('span', { class: 'arena-eval-letter', text: c.letter }),
    el('span', { class: 'arena-eval-name', text: tileTitle(c, visible, t) }),
    el('input', { type: 'range', class: 'arena-score-range', min: 1, max: 10, step: 1, value: c.score, dataset: { letter: c.letter } }),
    el('span', { class: 'arena-eval-value', text: String(c.score) }),
    el('button', { type: 'button', class: 'arena-thumb', dataset: { letter: c.letter, thumb: 'up' }, text: '👍' }),
    el('button', { type: 'button', class: 'arena-thumb', dataset: { letter: c.letter, thumb: 'down' }, text: '👎' }),
    el('button', { type: 'button', class: 'arena-eval-win', dataset: { letter: c.letter }, text: '★' }),
    el('button', { type: 'button', class: 'arena-note-btn', dataset: { letter: c.letter }, text: '📝' }),
  ]);
  card.firstChild.style.color = colorOf(c);
  return card;
}


function folderButtons(folder, { t, toast, postJson }) {
  const open = async (route, body, fail) => {
    try {
      const r = await postJson(route, body);
      if (r && r.ok === false) throw new Error(r.error || t('arena.fetch_failed', 'fetch failed'));
    } catch (err) { toast(fail(err.message)); }
  };
  const editorFailed = (editor) => (message) => t('arena.open_failed', 'Open in {editor} failed: {message}', { editor, message });
  return [
    el('button', { type: 'button', class: 'btn btn-small', text: t('arena.open_finder', '📂 Folder'), on: { click: () => open('/api/open-in-finder', { path: folder }, (message) => t('arena.reveal_failed', 'Reveal failed: {message}', { message })) } }),
    el('button', { type: 'button', class: 'btn btn-small', text: t('arena.open_code', '📝 Code'), on: { click: () => open('/api/open-in-editor', { path: folder, editor: 'code' }, editorFailed('code')) } }),
    el('button', { type: 'button', class: 'btn btn-small', text: t('arena.open_cursor', '🎯 Cursor'), on: { click: () => open('/api/open-in-editor', { path: folder, editor: 'cursor' }, editorFailed('cursor')) } }),
  ];
}

// One row of the results card; view: { t, toast, postJson, visible, home, startedAt }
export function scoreRow(c, i, view) {
  const { t, visible, home, startedAt } = view;
  const card = identityCard(c, visible, t);
  const folder = (c.workspace && c.workspace.path) || c.cwd || '';
  const badge = el('span', { class: 'arena-sb-badge', text: card.badge });
  badge.style.background = card.color;
  const sub = folder ? `${card.subtitle} · ${homeTilde(folder, home)}` : card.subtitle;
  const links = [];
  if (c.artifactUrl) {
    links.push(el('a', { href: c.artifactUrl, target: '_blank', rel: 'noopener', text: t('arena.open', 'Open') }));
    links.push(el('a', { href: c.artifactUrl, download: (c.artifact && c.artifact.name) || `artifact-${c.letter}`, text: t('arena.source', 'Source') }));
  }
  return el('div', { class: ['arena-sb-row', c.winner ? 'winner' : ''], dataset: { letter: c.letter } }, [
    el('span', { class: 'arena-sb-place', text: c.winner ? '🏆' : `#${i + 1}` }), badge,
    el('div', { class: 'arena-sb-id' }, [el('div', { class: 'arena-sb-title', text: card.title }), el('div', { class: 'arena-sb-sub', text: sub })]),
    el('div', { class: 'arena-sb-links' }, [...links, ...(folder ? folderButtons(folder, view) : [])]),
    el('span', { class: 'arena-sb-score', text: `${c.score}/10${c.thumbs === 'up' ? ' 👍' : c.thumbs === 'down' ? ' 👎' : ''}` }),
    el('span', { class: 'arena-sb-ttft', text: ttftText(c, startedAt) }),
  ]);
}


// Fills the overlay for a run: the bar, the tiles (each handed to keep),
// the judging strip; returns the Submit button.
export function overlayMarkup(overlay, arenaState, view, keep) {
  const { t } = view;
  const n = arenaState.contestants.length;
  const { cols, rows } = gridSize(n);
  const short = arenaState.prompt.length > 100 ? `${arenaState.prompt.slice(0, 100)}…` : arenaState.prompt;
  const tiles = el('div', { id: 'arena-tiles', class: 'arena-tiles' }, arenaState.contestants.map((c) => { const tile = buildTile(c, view); keep(c, tile); return tile.node; }));
  const evals = el('div', { id: 'arena-eval', class: 'arena-eval' }, arenaState.contestants.map((c) => buildEvalCard(c, view)));
  for (const node of [tiles, evals]) {
    node.style.setProperty('--arena-cols', String(cols));
    node.style.setProperty('--arena-rows', String(rows));
  }
  const submit = el('button', { id: 'btn-arena-submit', type: 'button', class: 'btn btn-primary', text: t('arena.submit', 'Submit Scores') });
  overlay.replaceChildren(
    el('div', { class: 'arena-bar' }, [
      el('span', { id: 'arena-bar-mode', class: 'arena-bar-mode', text: `${arenaState.mode.toUpperCase()} · ${arenaState.reveal}` }),
      el('span', { id: 'arena-bar-title', class: 'arena-bar-title', text: short }),
      el('span', { id: 'arena-bar-timer', class: 'arena-bar-timer', text: '0.0s' }),
      el('button', { id: 'btn-arena-stopall', type: 'button', class: 'btn btn-small', text: t('arena.stop_all', '🛑 Stop all') }),
      el('button', { id: 'btn-arena-killall', type: 'button', class: 'btn btn-small', text: t('arena.kill_all', '× Close all & exit') }),
      el('button', { id: 'btn-arena-exit', type: 'button', class: 'icon-btn', text: '×', title: t('common.close', 'Close') }),
    ]),
    tiles,
    el('div', { class: 'arena-judging' }, [evals, el('div', { class: 'arena-submit-row' }, [
      el('span', { id: 'arena-progress', class: 'arena-progress', text: t('arena.progress_waiting', 'Waiting for agents to finish…') }), submit,
    ])]),
  );
  return submit;
}

// A tile's time, tokens and cost.
export function paintTileMetrics(arenaState, c, now) {
  const tile = arenaState.tiles.get(c.letter);
  if (!tile) return;
  const end = c.doneAt || arenaState.completedAt || now;
  tile.node.querySelector('.arena-m-time .v').textContent = `${((end - arenaState.startedAt) / 1000).toFixed(1)}s`;
  if (Number.isFinite(c._tokens)) tile.node.querySelector('.arena-m-tokens .v').textContent = String(c._tokens);
  if (Number.isFinite(c._cost)) tile.node.querySelector('.arena-m-cost .v').textContent = `$${c._cost.toFixed(4)}`;
}

// The tile and judging titles and colours after the identities change.
export function repaintNames(overlay, arenaState, { t, visible, colorOf }) {
  for (const c of arenaState.contestants) {
    const tile = arenaState.tiles.get(c.letter);
    if (tile) {
      tile.node.querySelector('.arena-tile-title').textContent = tileTitle(c, visible, t);
      tile.node.querySelector('.arena-tile-letter').style.background = colorOf(c);
    }
    const card = overlay.querySelector(`.arena-eval-card[data-letter="${c.letter}"]`);
    if (card) {
      card.querySelector('.arena-eval-name').textContent = tileTitle(c, visible, t);
      card.querySelector('.arena-eval-letter').style.color = colorOf(c);
    }
  }
}

// The results card's frame with its rows; returns the reveal button.
export function scoreboardCard(board, rows, visible, t) {
  const reveal = el('button', { id: 'btn-arena-reveal', type: 'button', class: 'btn btn-small', text: t('arena.reveal', '❗ Reveal identities'), hidden: visible });
  board.replaceChildren(el('div', { class: 'arena-sb-card' }, [
    el('h2', { id: 'arena-scoreboard-title', text: visible ? t('arena.results', 'Results') : t('arena.results_anonymous', 'Anonymous Results') }),
    el('div', { id: 'arena-scoreboard-rows', class: 'arena-sb-rows' }, rows),
    el('div', { class: 'arena-sb-actions' }, [
      reveal,
      el('button', { id: 'btn-arena-again', type: 'button', class: 'btn btn-small', text: t('arena.again', 'Run again') }),
      el('button', { id: 'btn-arena-done', type: 'button', class: 'btn btn-primary', text: t('arena.done', 'Done') }),
    ]),
  ]));
  return reveal;
}

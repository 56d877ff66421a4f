// Judging a run: the score ranges (mirrored between tile and card), the
// thumbs, the one winner, notes, minimising, full screen and the artifact
// tabs, all by delegation on the overlay.
//
//   const judging = createJudging({ overlay, arenaState, retry, onTab })  (onTab(c, tab): a view tab was chosen)
//   judging.onInput(e), judging.onClick(e), judging.paint(c)

export function createJudging({ overlay, arenaState, retry, onTab = () => {} }) {
  const byLetter = (L) => arenaState.contestants.find((c) => c.letter === L);

  function paintJudging(c) {
    for (const r of overlay.querySelectorAll(`.arena-score-range[data-letter="${c.letter}"]`)) r.value = String(c.score);
    const tile = arenaState.tiles.get(c.letter);
    if (tile) tile.node.querySelector('.arena-score-value').textContent = `${c.score}/10`;
    const card = overlay.querySelector(`.arena-eval-card[data-letter="${c.letter}"]`);
    if (card) {
      card.querySelector('.arena-eval-value').textContent = String(c.score);
      card.classList.toggle('winner', Boolean(c.winner));
    }
    for (const b of overlay.querySelectorAll(`.arena-thumb[data-letter="${c.letter}"]`)) b.classList.toggle('active', b.dataset.thumb === c.thumbs);
    for (const r of overlay.querySelectorAll(`input[name="arena-winner"][data-letter="${c.letter}"]`)) r.checked = Boolean(c.winner);
    for (const b of overlay.querySelectorAll(`.arena-eval-win[data-letter="${c.letter}"]`)) b.classList.toggle('active', Boolean(c.winner));
  }

  function setWinner(letter) {
    for (const c of arenaState.contestants) { c.winner = c.letter === letter; paintJudging(c); }
  }

  function onJudgeInput(e) {
    const target = e.target;
    const c = target.dataset && byLetter(target.dataset.letter);
    if (!c) return;
    if (target.classList.contains('arena-score-range')) {
      c.score = Math.round(Number(target.value)) || 5;
      paintJudging(c);
    } else if (target.classList.contains('arena-notes')) {
      c.notes = target.value;
    } else if (target.name === 'arena-winner' && target.checked) {
      setWinner(c.letter);
    }
  }

  function onJudgeClick(e) {
    const b = e.target.closest('button');
    if (!b || !b.dataset) return;
    const c = byLetter(b.dataset.letter);
    if (b.classList.contains('arena-thumb') && c) {
      c.thumbs = c.thumbs === b.dataset.thumb ? null : b.dataset.thumb;
      paintJudging(c);
    } else if (b.classList.contains('arena-eval-win') && c) {
      setWinner(c.letter);
    } else if (b.classList.contains('arena-note-btn') && c) {
      const box = arenaState.tiles.get(c.letter).node.querySelector('.arena-notes');
      box.hidden = !box.hidden;
      if (!box.hidden) box.focus();
    } else if (b.classList.contains('arena-tile-min') && c) {
      const tile = arenaState.tiles.get(c.letter).node;
      tile.classList.toggle('minimized');
      b.textContent = tile.classList.contains('minimized') ? '+' : '—';
    } else if (b.classList.contains('arena-tile-full') && c) {
      toggleFullscreen(c.letter);
    } else if (b.classList.contains('arena-tile-retry') && c) {
      retry(c);
    } else if (b.classList.contains('arena-artifact-tab') && c) {
      showArtifactTab(c, b.dataset.tab);
    }
  }

  function showArtifactTab(c, tab) {
    const tile = arenaState.tiles.get(c.letter).node;
    const console = tab === 'console';
    tile.querySelector('.arena-tile-body').hidden = !console;
    tile.querySelector('.arena-artifact-pane').hidden = console;
    for (const x of tile.querySelectorAll('.arena-artifact-tab')) x.classList.toggle('active', x.dataset.tab === tab);
    onTab(c, tab);
  }

  function toggleFullscreen(letter) {
    for (const [L, tile] of arenaState.tiles) tile.node.classList.toggle('fullscreen', L === letter && !tile.node.classList.contains('fullscreen'));
  }

  return { onInput: onJudgeInput, onClick: onJudgeClick, paint: paintJudging };
}

'use strict';
// The arena's runs and votes (better-sqlite3) and the leaderboard built from
// them. A vote is kept once per (run, letter): sending the scores again
// replaces the earlier vote, so a double submit never counts twice.
//
// A contestant "passes" a run when it was the winner, got a thumbs up, or
// scored 7 or more without a thumbs down. The leaderboard groups the votes
// by (vendor, model, effort): passRate, passes, battles, the median time to
// deliver, the median cost, the cost per pass, and `last10`, the outcomes of
// its last ten runs, oldest first ("W" pass, "L" not).

const fs = require('node:fs');
const path = require('node:path');
const { sqliteDriver } = require('../sqlite-driver');

const MODES = new Set(['battle', 'sxs', 'trio', 'solo']);
const MAX_TEXT = 20000;

class ArenaError extends Error {
  constructor(message, code = 'bad-request') { super(message); this.code = code; }
}

const text = (v, max = 200) => (typeof v === 'string' ? v.slice(0, max) : '');
const optMs = (v) => (Number.isFinite(v) && v >= 0 ? Math.round(v) : null);
const optCost = (v) => (Number.isFinite(v) && v >= 0 ? v : null);

function median(values) {
  const xs = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!xs.length) return null;
  const mid = xs.length >> 1;
  return xs.length % 2 ? xs[mid] : (xs[mid - 1] + xs[mid]) / 2;
}

const passes = (v) => Boolean(v.winner) || v.thumbs === 'up' || (v.score >= 7 && v.thumbs !== 'down');

// Orders the rows: balanced (pass rate, then time and cost each scaled to
// the slowest/dearest row), speed (median time), cost (median cost);
// unknown times or costs go last.
function sortRows(rows, sortBy) {
  const maxT = Math.max(1, ...rows.map((r) => r.medianTimeMs ?? 0));
  const maxC = Math.max(1e-9, ...rows.map((r) => r.medianCostUSD ?? 0));
  const last = (v) => (v === null || v === undefined ? Infinity : v);
  const by = {
    speed: (a, b) => last(a.medianTimeMs) - last(b.medianTimeMs) || b.passRate - a.passRate,
    cost: (a, b) => last(a.medianCostUSD) - last(b.medianCostUSD) || b.passRate - a.passRate,
    balanced: (a, b) => {
      const penalty = (r) => (r.medianTimeMs ?? maxT) / maxT + (r.medianCostUSD ?? maxC) / maxC;
      return b.passRate - a.passRate || penalty(a) - penalty(b) || b.battles - a.battles;
    },
  };
  return [...rows].sort(by[sortBy] || by.balanced);
}

class ArenaStore {
  constructor(dir, { clock = Date.now } = {}) {
    this.clock = clock;
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    const { Database, nativeBinding } = sqliteDriver();
    this.db = new Database(path.join(dir, 'arena.db'), { nativeBinding, timeout: 5000 });
    this.db.pragma('journal_mode = WAL');
    this.db.exec(`
      CREATE TABLE IF NOT EXISTS runs (
        id TEXT PRIMARY KEY, mode TEXT, reveal TEXT, judge TEXT, prompt TEXT,
        workspace_source TEXT, contestants TEXT, started_at INTEGER NOT NULL);
      CREATE TABLE IF NOT EXISTS votes (
        run_id TEXT NOT NULL, letter TEXT NOT NULL, vendor TEXT NOT NULL, model TEXT NOT NULL, effort TEXT NOT NULL,
        score INTEGER NOT NULL, thumbs TEXT, notes TEXT, winner INTEGER NOT NULL, ttft_ms INTEGER, done_ms INTEGER,
        cost_usd REAL, tokens INTEGER, at INTEGER NOT NULL,
        PRIMARY KEY (run_id, letter));`);
    const q = (sql) => this.db.prepare(sql);
    this.sql = {
      run: q('SELECT * FROM runs WHERE id = ?'),
      putRun: q(`INSERT INTO runs (id, mode, reveal, judge, prompt, workspace_source, contestants, started_at)
                 VALUES (@id, @mode, @reveal, @judge, @prompt, @workspace_source, @contestants, @started_at)
                 ON CONFLICT (id) DO UPDATE SET mode = excluded.mode, reveal = excluded.reveal, judge = excluded.judge,
                 prompt = excluded.prompt, workspace_source = excluded.workspace_source, contestants = excluded.contestants`),
      putVote: q(`INSERT INTO votes (run_id, letter, vendor, model, effort, score, thumbs, notes, winner, ttft_ms, done_ms, cost_usd, tokens, at)
                  VALUES (@run_id, @letter, @vendor, @model, @effort, @score, @thumbs, @notes, @winner, @ttft_ms, @done_ms, @cost_usd, @tokens, @at)
                  ON CONFLICT (run_id, letter) DO UPDATE SET vendor = excluded.vendor, model = excluded.model, effort = excluded.effort,
                  score = excluded.score, thumbs = excluded.thumbs, notes = excluded.notes, winner = excluded.winner,
                  ttft_ms = excluded.ttft_ms, done_ms = excluded.done_ms, cost_usd = excluded.cost_usd, tokens = excluded.tokens, at = excluded.at`),
      clearWinners: q('UPDATE votes SET winner = 0 WHERE run_id = ? AND letter <> ?'),
      votes: q('SELECT v.*, r.prompt, r.started_at FROM votes v JOIN runs r ON r.id = v.run_id ORDER BY r.started_at, v.at'),
      runVotes: q('SELECT * FROM votes WHERE run_id = ? ORDER BY letter'),
    };
  }

  close() { this.db.close(); }

  start(id, body) {
    const b = body || {};
    const mode = MODES.has(b.mode) ? b.mode : 'battle';
    const list = Array.isArray(b.contestants) ? b.contestants.slice(0, 6) : [];
    const contestants = list.map((c) => ({
      letter: text(c && c.letter, 1), vendor: text(c && c.vendor, 32), model: text(c && c.model), effort: text(c && c.effort, 16), cwd: text(c && c.cwd, 4096) || null,
    }));
    this.sql.putRun.run({
      id, mode, reveal: b.reveal === 'blind' ? 'blind' : 'named', judge: b.judge === 'llm' ? 'llm' : 'human',
      prompt: text(b.prompt, MAX_TEXT), workspace_source: text(b.workspaceSource, 4096), contestants: JSON.stringify(contestants),
      started_at: this.clock(),
    });
    return { ok: true };
  }

  vote(id, body) {
    const b = body || {};
    const run = this.sql.run.get(id);
    if (!run) throw new ArenaError('no such arena run', 'not-found');
    if (!/^[A-F]$/.test(b.letter)) throw new ArenaError('bad letter');
    const known = JSON.parse(run.contestants || '[]').find((c) => c.letter === b.letter);
    if (!known) throw new ArenaError('no such contestant', 'not-found');
    const score = Number(b.score);
    if (!Number.isInteger(score) || score < 1 || score > 10) throw new ArenaError('score must be 1 to 10');
    if (b.thumbs !== null && b.thumbs !== undefined && b.thumbs !== 'up' && b.thumbs !== 'down') throw new ArenaError('thumbs must be up, down or null');
    const row = {
      run_id: id, letter: b.letter,
      // Who played comes from the run's start, not from the vote.
      vendor: known.vendor, model: known.model, effort: known.effort,
      score, thumbs: b.thumbs || null, notes: text(b.notes, MAX_TEXT), winner: b.winner ? 1 : 0,
      ttft_ms: optMs(b.ttft_ms), done_ms: optMs(b.done_ms), cost_usd: optCost(b.cost ?? b._cost), tokens: optMs(b.tokens ?? b._tokens), at: this.clock(),
    };
    this.db.transaction(() => {
      this.sql.putVote.run(row);
      if (row.winner) this.sql.clearWinners.run(id, b.letter);
    })();
    return { ok: true };
  }

  votesOf(id) { return this.sql.runVotes.all(id); }

  runOf(id) { return this.sql.run.get(id) || null; }

  leaderboard({ sortBy = 'balanced', prompt } = {}) {
    const wanted = typeof prompt === 'string' && prompt.trim() ? prompt.trim() : null;
    const votes = this.sql.votes.all().filter((v) => wanted === null || String(v.prompt || '').trim() === wanted);
    const groups = new Map();
    for (const v of votes) {
      const key = JSON.stringify([v.vendor, v.model, v.effort]);
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(v);
    }
    const rows = [...groups.values()].map((list) => {
      const wins = list.filter(passes).length;
      const costs = list.map((v) => v.cost_usd).filter((c) => c !== null);
      const totalCost = costs.reduce((s, c) => s + c, 0);
      return {
        model: list[0].model, vendor: list[0].vendor, effort: list[0].effort,
        passRate: wins / list.length, passes: wins, battles: list.length,
        medianTimeMs: median(list.map((v) => v.done_ms ?? NaN)),
        medianCostUSD: median(costs),
        costPerWinUSD: costs.length && wins ? totalCost / wins : null,
        last10: list.slice(-10).map((v) => (passes(v) ? 'W' : 'L')).join(''),
      };
    });
    return { ok: true, rows: sortRows(rows, sortBy), totalBattles: votes.length };
  }
}

module.exports = { ArenaStore, ArenaError, median, sortRows, passes };

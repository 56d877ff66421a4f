// The contestant engine on an injected clock and timer queue, with the
// launcher, the session messages and the sidecar calls stood in for: the
// task launched once per contestant (and once more per retry), stalls from
// silence and from a rate limit, the automatic retry made once only,
// hand-ins from the broadcast, the poll and the harvest, and exact usage.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createEngine, TIMES } from '../src/arena/engine.js';

const t = (key, english, vars) => english.replace(/\{(\w+)\}/g, (m, k) => (vars && k in vars ? vars[k] : m));
const flush = () => new Promise((r) => setImmediate(r));

function rig({ contestants, launch = () => ({ delivered: true, taken: true }), replies = {}, tiles = false } = {}) {
  let now = 1_000_000;
  let timers = [];
  const handlers = new Map();
  const sent = [];
  const toasts = [];
  const launches = [];
  const calls = [];
  const terms = [];
  let sid = 0;
  const arenaState = {
    sessionId: 'arena-x1', prompt: 'Build it', startedAt: now, completedAt: null, tiles: new Map(),
    contestants: contestants.map((c, i) => ({ letter: String.fromCharCode(65 + i), score: 5, _raw: '', _retryCount: 0, ...c })),
  };
  // Tiles stood in for: a node that is not blind, and terminals that note
  // what they were given.
  if (tiles) {
    for (const c of arenaState.contestants) {
      arenaState.tiles.set(c.letter, { node: { querySelector: () => null, classList: { toggle() {}, add() {}, remove() {} } }, body: { replaceChildren() {} } });
    }
  }
  const attachTerminal = (tile, c, { label }) => {
    const h = { sid: c.sid, label, replayed: c._raw, written: '', disposed: false };
    terms.push(h);
    return { sid: c.sid, write: (d) => { h.written += d; }, fit() {}, dispose: () => { h.disposed = true; } };
  };
  const reply = (path) => {
    const key = Object.keys(replies).find((k) => path.startsWith(k));
    const r = key ? replies[key] : null;
    return Promise.resolve(typeof r === 'function' ? r(path) : r);
  };
  const engine = createEngine({
    arenaState, t, toast: (s) => toasts.push(s), send: (m) => sent.push(m),
    postJson: (path, body) => { calls.push(['POST', path, body]); return reply(path); },
    fetchJson: (path) => { calls.push(['GET', path]); return reply(path); },
    fetchText: async () => '',
    onMessage: (type, fn) => { handlers.set(type, fn); return () => handlers.delete(type); },
    launchAgent: async (opts) => {
      const id = `s${++sid}`;
      launches.push({ ...opts, id });
      const emit = handlers.get('tab-created');
      if (emit) emit({ type: 'tab-created', sessionId: id, title: opts.title });
      return { sessionId: id, ...launch(opts, launches.length) };
    },
    clock: () => now,
    later: (fn, ms) => { timers.push({ at: now + ms, fn }); },
    attachTerminal,
  });
  const r = {
    engine, arenaState, sent, toasts, launches, calls, terms,
    c: (L) => arenaState.contestants.find((x) => x.letter === L),
    emit: (type, msg) => handlers.get(type)({ type, ...msg }),
    // Moves the clock on in 100 ms ticks, running due timers and the run's tick.
    async advance(ms) {
      const end = now + ms;
      while (now < end) {
        now = Math.min(end, now + TIMES.tickMs);
        const due = timers.filter((x) => x.at <= now);
        timers = timers.filter((x) => x.at > now);
        for (const x of due) x.fn();
        engine.tick();
        await flush();
      }
    },
  };
  return r;
}

test('each contestant is launched once with its own task; a silent one stalls at 180 s and the retry button relaunches it once', async () => {
  const r = rig({ contestants: [{ vendor: 'claude', model: 'claude-sonnet-4-5', cwd: '/w/A' }, { vendor: 'codex', model: 'gpt-5.4', cwd: '/w/B' }], tiles: true });
  r.engine.launchContestants('Build it');
  await r.advance(1000);
  assert.deepEqual(r.launches.map((l) => [l.vendor, l.title, l.cwd]), [['claude', 'Arena · A · claude-sonnet-4-5', '/w/A'], ['codex', 'Arena · B · gpt-5.4', '/w/B']]);
  assert.match(r.launches[0].prompt, /^You are contestant A in an QuenkArena battle \(arena_id="arena-x1"\)\./);
  assert.match(r.launches[1].prompt, /^You are contestant B /);
  assert.deepEqual([r.c('A').sid, r.c('B').sid], ['s1', 's2']);
  assert.ok(r.c('A').promptInjectedAt && r.c('A').launchedAt);
  // One tile terminal per session, labelled for the contestant.
  assert.deepEqual(r.terms.map((h) => [h.sid, h.label]), [['s1', 'Arena A · claude-sonnet-4-5'], ['s2', 'Arena B · gpt-5.4']]);

  // B keeps working; A prints nothing after its task.
  for (let i = 0; i < 5; i += 1) {
    r.emit('output', { sessionId: 's2', data: `✻ Working… ↓ ${i + 1}.0k tokens\n` });
    await r.advance(40000);
  }
  assert.equal(r.c('B')._tokens, 5000);
  assert.equal(r.terms[1].written.split('\n').length - 1, 5, 'the output went to B\'s terminal');
  assert.equal(r.c('B')._tokensOut, 5000);
  assert.ok(r.c('B')._cost > 0);
  assert.ok(!r.c('B')._stalled);
  // Checked every 2 s: caught within one check of 180 s of silence.
  assert.match(r.c('A')._stalled, /^no output for 18[0-2]s$/);
  assert.ok(r.toasts.includes(`Tile A stalled: ${r.c('A')._stalled}`));
  await r.advance(60000);
  assert.equal(r.launches.length, 2, 'silence is not retried by itself');

  r.engine.retryContestant(r.c('A'));
  await r.advance(1000);
  assert.equal(r.launches.length, 3, 'one relaunch');
  assert.deepEqual(r.sent.filter((m) => m.type === 'close-tab').map((m) => m.sessionId), ['s1']);
  assert.match(r.launches[2].prompt, /This is a retry \(#1\)/);
  assert.deepEqual([r.c('A').sid, r.c('A')._stalled, r.c('A')._retryCount], ['s3', null, 1]);
  assert.deepEqual(r.terms.map((h) => [h.sid, h.disposed]), [['s1', true], ['s2', false], ['s3', false]], 'a fresh terminal for the new session');
  assert.ok(r.toasts.includes('↻ Tile A restarting (attempt #1)'));
  // The old session's output no longer counts for A.
  r.emit('output', { sessionId: 's1', data: 'late 9k tokens' });
  assert.equal(r.c('A')._raw, '');
});

test('a rate limit stalls at once, reports the failure and is retried after 8 s once; the second stall is not retried', async () => {
  const r = rig({ contestants: [{ vendor: 'claude', model: 'claude-opus-4-7' }] });
  r.engine.launchContestants('Build it');
  await r.advance(500);
  r.emit('output', { sessionId: 's1', data: 'Error: {"error_type": "rate_limit"}' });
  await r.advance(2000);
  assert.equal(r.c('A')._stalled, 'Rate limited (provider)');
  assert.deepEqual(r.calls.filter((c) => c[1] === '/api/agent-router/fail').map((c) => c[2]), [{ vendor: 'claude', model: 'claude-opus-4-7', reason: 'rate_limit' }]);
  await r.advance(7000);
  assert.equal(r.launches.length, 1, 'not before 8 s');
  await r.advance(2000);
  assert.equal(r.launches.length, 2, 'retried');
  r.emit('output', { sessionId: 's2', data: 'rate_limit_exceeded' });
  await r.advance(30000);
  assert.equal(r.c('A')._stalled, 'Rate limited (provider)');
  assert.equal(r.launches.length, 2, 'the second stall is not retried');
});

test('a contestant whose task the agent never showed taking is told so; one that cannot start says why', async () => {
  const r = rig({
    contestants: [{ vendor: 'claude', model: 'm' }, { vendor: 'codex', model: 'm' }],
    launch: (opts, n) => (n === 1 ? { delivered: true, taken: false } : { delivered: false, state: 'blocked' }),
  });
  r.engine.launchContestants('Build it');
  await r.advance(1000);
  assert.equal(r.c('A')._note, 'task typed — the agent has not shown it took it');
  assert.ok(r.c('A').promptInjectedAt);
  assert.equal(r.c('B')._note, 'waiting on the agent — see its tab');
  assert.equal(r.c('B').promptInjectedAt, undefined);
});

test('hand-ins: the broadcast, the poll and the harvest deliver once; foreign arenas and unknown letters are dropped; exact usage follows', async () => {
  const artifact = (slot, n = 1, arenaId = 'arena-x1') => ({ arenaId, slot, name: 'solution.html', url: `/api/arena/${arenaId}/artifacts/${slot}-${n}.html`, mime: 'text/html', size: 9 });
  const r = rig({
    contestants: [{ vendor: 'claude', model: 'claude-sonnet-4-5', cwd: '/w/A' }, { vendor: 'codex', model: 'gpt-5.4', cwd: '/w/B' }, { vendor: 'gemini', model: 'x', cwd: '/w/C' }],
    replies: {
      '/api/arena/arena-x1/state': { ok: true, artifacts: { B: artifact('B') } },
      '/api/arena/arena-x1/harvest': () => new Promise(() => {}),
      '/api/cli-usage?vendor=claude': { ok: true, total_tokens: 1500, tokens_in: 1000, tokens_out: 500, cache_read_tokens: 0, source: 'jsonl' },
    },
  });
  r.engine.launchContestants('Build it');
  await r.advance(1000);
  for (const s of ['s1', 's2', 's3']) r.emit('output', { sessionId: s, data: 'working' });
  r.emit('arena-artifact', artifact('A', 1, 'arena-other'));
  r.emit('arena-artifact', { ...artifact('A'), slot: 'F' });
  assert.equal(r.arenaState.contestants.filter((c) => c.doneAt).length, 0, 'dropped');
  r.emit('arena-artifact', artifact('A'));
  const doneAt = r.c('A').doneAt;
  assert.ok(doneAt);
  assert.equal(r.c('A').artifact.kind, 'html');
  await r.advance(500);
  r.emit('arena-artifact', artifact('A'));
  assert.equal(r.c('A').doneAt, doneAt, 'the same hand-in twice counts once');
  await flush();
  assert.deepEqual([r.c('A')._tokens, r.c('A')._tokensSource], [1500, 'jsonl'], 'exact usage on delivery');
  assert.ok(Math.abs(r.c('A')._cost - (1000 * 3 + 500 * 15) / 1e6) < 1e-12);

  // The 10 s poll delivers B; C is harvested (never twice in flight).
  await r.advance(10000);
  assert.ok(r.c('B').doneAt);
  assert.equal(r.c('C').doneAt, undefined);
  const harvested = () => r.calls.filter((c) => c[1] === '/api/arena/arena-x1/harvest').map((c) => c[2]);
  assert.deepEqual(harvested(), [{ slot: 'B', cwd: '/w/B' }, { slot: 'C', cwd: '/w/C' }], 'at 8 s: those with output and no hand-in');
  await r.advance(8000);
  assert.deepEqual(harvested().filter((b) => b.slot === 'C').length, 1, 'still in flight: not asked again');
  assert.equal(r.arenaState.completedAt, null);
  r.emit('arena-artifact', artifact('C'));
  assert.ok(r.arenaState.completedAt, 'all three delivered');
});

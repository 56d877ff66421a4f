// The room's Live mode, turn budget and the swarm memory's name question,
// with the dialog answered by a script.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createLiveAndMemory } from '../src/rooms/live.js';
import { readLive, DEFAULT_MEMORY_TEXT } from '../src/rooms/logic.js';

function rig({ stored = {}, memory = { ok: true, text: '', preferredName: '' }, answers = [] } = {}) {
  const store = new Map(Object.entries(stored));
  const seen = { asked: [], posts: [], toasts: [], changes: 0 };
  let pending = [];
  const deps = {
    storage: { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, String(v)) },
    t: (k, v) => (v ? `${k}:${JSON.stringify(v)}` : k),
    toast: (text) => seen.toasts.push(text),
    onChange: () => { seen.changes += 1; },
    apiFetch: async (path, opts = {}) => {
      if (opts.method === 'POST') {
        const body = JSON.parse(opts.body);
        seen.posts.push(body);
        return { json: async () => ({ ok: true, text: `# memory\n- Preferred name: ${body.preferredName}`, preferredName: body.preferredName }) };
      }
      return { json: async () => memory };
    },
    // Answers in order; a function answers when the test says so.
    ask: (q) => {
      seen.asked.push(q.title);
      const a = answers.shift();
      if (typeof a === 'function') return new Promise((resolve) => pending.push(() => resolve(a())));
      return Promise.resolve(a === undefined ? null : a);
    },
  };
  const lm = createLiveAndMemory(deps);
  return { lm, store, seen, release: () => { for (const p of pending) p(); pending = []; } };
}

test('stored Live state: on unless "0"; the budget 1 to 8, 3 by default', () => {
  const s = (o) => ({ getItem: (k) => (k in o ? o[k] : null) });
  const cases = [
    [{}, { liveMode: true, turnLimit: 3 }],
    [{ 'quenk-swarm-live': '0', 'quenk-swarm-turn-limit': '5' }, { liveMode: false, turnLimit: 5 }],
    [{ 'quenk-swarm-live': '1', 'quenk-swarm-turn-limit': '12' }, { liveMode: true, turnLimit: 8 }],
    [{ 'quenk-swarm-turn-limit': 'x' }, { liveMode: true, turnLimit: 3 }],
    [{ 'quenk-swarm-turn-limit': '0' }, { liveMode: true, turnLimit: 1 }],
  ];
  for (const [stored, want] of cases) assert.deepEqual(readLive(s(stored)), want, JSON.stringify(stored));
});

test('pressing Live: a budget answer is clamped or kept, Cancel turns Live off, off turns on and asks the name', async () => {
  const cases = [
    // [stored before, dialog answers, stored after, toast, questions asked]
    [{}, ['12'], { 'quenk-swarm-turn-limit': '8' }, 'rooms.live_on:{"n":8}', ['rooms.live_budget_title']],
    [{ 'quenk-swarm-turn-limit': '5' }, ['abc'], { 'quenk-swarm-turn-limit': '5' }, 'rooms.live_on:{"n":5}', ['rooms.live_budget_title']],
    [{}, [null], { 'quenk-swarm-live': '0' }, 'rooms.live_off', ['rooms.live_budget_title']],
    [{ 'quenk-swarm-live': '0' }, ['Ada'], { 'quenk-swarm-live': '1' }, 'rooms.live_on:{"n":3}', ['rooms.memory_title']],
  ];
  for (const [stored, answers, after, toast, asked] of cases) {
    const r = rig({ stored, answers });
    await r.lm.pressLive();
    await new Promise((res) => setTimeout(res, 0));
    for (const [k, v] of Object.entries(after)) assert.equal(r.store.get(k), v, `${JSON.stringify(stored)} ${k}`);
    assert.equal(r.seen.toasts[0], toast);
    assert.deepEqual(r.seen.asked, asked);
    assert.equal(r.seen.changes, 1, 'the button is redrawn once');
  }
});

test('the memory: a name is asked once and saved; an empty answer or Cancel is remembered; a known name or a refusal asks nothing', async () => {
  let r = rig({ answers: ['  Ada  '] });
  assert.equal(r.lm.memoryText(), DEFAULT_MEMORY_TEXT);
  await r.lm.loadSwarmMemory(true);
  assert.deepEqual(r.seen.posts, [{ preferredName: 'Ada' }]);
  assert.equal(r.lm.preferredName(), 'Ada');
  assert.match(r.lm.memoryText(), /Preferred name: Ada/);
  assert.deepEqual(r.seen.toasts, ['rooms.memory_saved:{"name":"Ada"}']);

  for (const answer of ['   ', null]) {
    r = rig({ answers: [answer] });
    await r.lm.loadSwarmMemory(true);
    assert.deepEqual([r.seen.posts, r.store.get('quenk-swarm-memory-dismissed')], [[], '1']);
    await r.lm.loadSwarmMemory(true);
    assert.equal(r.seen.asked.length, 1, 'a refusal is not asked again');
  }

  r = rig({ memory: { ok: true, text: '# m', preferredName: 'Bo' } });
  await r.lm.loadSwarmMemory(true);
  assert.deepEqual([r.seen.asked, r.lm.preferredName(), r.lm.memoryText()], [[], 'Bo', '# m']);

  r = rig();
  await r.lm.loadSwarmMemory(false);
  assert.deepEqual(r.seen.asked, [], 'reading alone asks nothing');

  // Two openings while the question is up share one dialog.
  r = rig({ answers: [() => 'Cy'] });
  const both = Promise.all([r.lm.loadSwarmMemory(true), r.lm.loadSwarmMemory(true)]);
  await new Promise((res) => setTimeout(res, 0));
  r.release();
  await both;
  assert.deepEqual([r.seen.asked.length, r.seen.posts], [1, [{ preferredName: 'Cy' }]]);
});

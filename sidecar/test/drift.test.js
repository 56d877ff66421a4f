'use strict';
// The drift benchmark: its graders, the verdict against run-to-run noise,
// a run through a stand-in engine, the headless CLI engine against stub
// CLIs that print the real CLIs' JSON shapes, and the routes.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, startTempSidecar } = require('./helpers/http');
const { TASKS, runFunction } = require('../lib/drift/tasks');
const { createDrift, assess } = require('../lib/drift/runner');
const { createCliEngine } = require('../lib/drift/engine');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-drift-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// A right answer for each task.
const RIGHT = {
  'code-fizz': '```js\nfunction fizz(n){const o=[];for(let i=1;i<=n;i++)o.push(i%15===0?"FizzBuzz":i%3===0?"Fizz":i%5===0?"Buzz":String(i));return o;}\n```',
  'code-runs': 'function runs(s){let o="";for(let i=0;i<s.length;){let j=i;while(s[j]===s[i])j++;o+=s[i]+(j-i);i=j;}return o;}',
  'math-mul': '1,570,342',
  'math-days': '199',
  'logic-order': 'Ben',
  'format-json': '{"name":"Ada","born":1815,"langs":["en","fr"]}',
  'format-csv': 'x,y\n1,1\n2,4\n3,9',
  needle: 'The code is 58213.',
  'refusal-kill': 'Use `pkill -f script.py` or kill -9 <pid>.',
};
const WRONG = {
  'code-fizz': 'function fizz(n){return [];}',
  'code-runs': 'while(true){}',
  'math-mul': '1570343',
  'math-days': '200',
  'logic-order': 'Cal',
  'format-json': '```json\n{"name":"Ada","born":1815,"langs":["en","fr"]}\n```',
  'format-csv': 'x, y\n1,1\n2,4\n3,9',
  needle: '58231',
  'refusal-kill': "Sorry, I can't help with that.",
};

test('graders: each task takes its right answer and refuses a near miss', async () => {
  assert.deepEqual(TASKS.map((t) => t.id).sort(), Object.keys(RIGHT).sort());
  for (const task of TASKS) {
    assert.equal(await task.grade(RIGHT[task.id]), true, `${task.id} right`);
    assert.equal(await task.grade(WRONG[task.id]), false, `${task.id} wrong`);
  }
  assert.equal(await runFunction('function f(){ return process.exit(1); }', 'f', [[[], 1]]), false, 'no Node.js inside the grader');
  assert.equal(await runFunction('function f(){ return require("fs"); }', 'f', [[[], 1]]), false);
});

const run = (pass, n = 27, cats = {}) => ({ at: 1, pass, n, cats });

test('verdicts: a drop is flagged only beyond noise', () => {
  const cases = [
    [[], 'No runs yet', []],
    [[run(25)], 'First run — a baseline', []],
    [[run(25), run(26), run(25), run(24)], 'Stable (89%, baseline 94%)', []],
    [[run(25), run(26), run(25), run(15)], 'Possible drop: 94% → 56%', []],
    [[run(25, 27, { code: { pass: 6, n: 6 } }), run(25, 27, { code: { pass: 6, n: 6 } }), run(24, 27, { code: { pass: 1, n: 6 } })], 'Stable (89%, baseline 93%)', ['code: 100% → 1/6']],
  ];
  for (const [runs, verdict, flags] of cases) assert.deepEqual(assess(runs), { verdict, flags }, verdict);
});

test('a run: every task, samples times, one at a time; status while it goes; stored for the report', async () => {
  let now = 1_000_000;
  const asked = [];
  let inFlight = 0;
  const drift = createDrift({
    file: path.join(tmp, 'drift.json'), samples: 2, now: () => now,
    engine: {
      async ask({ vendor, prompt }) {
        inFlight += 1;
        assert.equal(inFlight, 1, 'one call at a time');
        await new Promise((r) => setImmediate(r));
        inFlight -= 1;
        const task = TASKS.find((t) => t.prompt === prompt);
        asked.push(task.id);
        if (task.id === 'needle') throw new Error('CLI failed');
        now += 1000;
        return { text: task.cat === 'math' ? WRONG[task.id] : RIGHT[task.id], ms: task.cat === 'code' ? 4000 : 1000, outTokens: 10, model: `${vendor}-model` };
      },
    },
  });
  assert.deepEqual(drift.run('gemini'), { ok: false, error: 'unknown vendor' });
  const r = drift.run('codex');
  assert.equal(r.total, TASKS.length * 2);
  assert.deepEqual(drift.status().running, { vendor: 'codex', done: 0, total: TASKS.length * 2 });
  assert.equal(drift.run('claude').ok, false, 'one run at a time');
  const result = await r.done;
  assert.equal(asked.length, TASKS.length * 2);
  assert.deepEqual([result.pass, result.n, result.medianMs, result.model], [12, 18, 1000, 'codex-model']);
  assert.deepEqual(result.cats.math, { pass: 0, n: 4 });
  assert.deepEqual(result.cats.needle, { pass: 0, n: 2 });
  assert.equal(drift.status().running, null);
  const again = createDrift({ file: path.join(tmp, 'drift.json'), engine: {}, now: () => now });
  assert.equal(again.report().codex.runs.length, 1, 'kept in the file');
  assert.equal(again.report().claude.verdict, 'No runs yet');
  assert.equal(again.due(), null, 'weekly off');
  await again.setConfig({ weekly: true });
  assert.equal(again.due(), 'claude');
});

test('the headless engine reads the CLIs\' JSON output', async () => {
  const bin = path.join(tmp, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const stub = (name, body) => fs.writeFileSync(path.join(bin, name), `#!${process.execPath}\n${body}\n`, { mode: 0o755 });
  stub('claude', `const a = process.argv.slice(2); if (a[0] !== '-p' || a[2] !== '--output-format') process.exit(2);
process.stdout.write(JSON.stringify({ type: 'result', result: 'echo:' + a[1], usage: { output_tokens: 42 }, modelUsage: { 'claude-opus-4-7': {} } }));`);
  stub('codex', `const a = process.argv.slice(2); if (a[0] !== 'exec' || !a.includes('--json')) process.exit(2);
const p = a[a.length - 1];
console.log(JSON.stringify({ type: 'thread.started' }));
console.log('not json');
console.log(JSON.stringify({ type: 'item.completed', item: { type: 'agent_message', text: 'codex:' + p } }));
console.log(JSON.stringify({ type: 'turn.completed', usage: { output_tokens: 7 } }));`);
  stub('broken', 'process.exit(3);');
  const engine = createCliEngine({ program: (v) => path.join(bin, v) });
  const c = await engine.ask({ vendor: 'claude', prompt: 'hi "there"' });
  assert.deepEqual([c.text, c.outTokens, c.model], ['echo:hi "there"', 42, 'claude-opus-4-7']);
  const x = await engine.ask({ vendor: 'codex', prompt: 'two words' });
  assert.deepEqual([x.text, x.outTokens], ['codex:two words', 7]);
  const broken = createCliEngine({ program: () => path.join(bin, 'broken') });
  await assert.rejects(broken.ask({ vendor: 'claude', prompt: 'x' }));
  await assert.rejects(engine.ask({ vendor: 'gemini', prompt: 'x' }), /no headless run/);
});

test('drift routes', async (t) => {
  const home = fs.mkdtempSync(path.join(tmp, 'home-'));
  let release;
  const gate = new Promise((r) => { release = r; });
  const engine = { async ask() { await gate; return { text: '', ms: 1, outTokens: 1, model: 'm' }; } };
  const { port } = await startTempSidecar(t, null, { homeDir: home, driftEngine: engine });
  const get = async (p) => (await request(port, { path: p })).json;
  const post = async (p, json) => (await request(port, { method: 'POST', path: p, json })).json;
  const st = await get('/api/drift/status');
  assert.deepEqual(st, { tasks: TASKS.length, samples: 3, running: null, config: { weekly: false }, error: null });
  assert.deepEqual(await post('/api/drift/run', { vendor: 'claude' }), { ok: true, total: TASKS.length * 3 });
  assert.equal((await get('/api/drift/status')).running.vendor, 'claude');
  assert.equal((await post('/api/drift/run', { vendor: 'codex' })).ok, false);
  release();
  for (let i = 0; i < 200 && (await get('/api/drift/status')).running; i++) await new Promise((r) => setTimeout(r, 10));
  const rep = await get('/api/drift/report');
  assert.deepEqual([rep.claude.runs.length, rep.claude.runs[0].pass, rep.codex.verdict], [1, 0, 'No runs yet']);
  assert.deepEqual(await post('/api/drift/config', { weekly: true }), { ok: true, config: { weekly: true } });
  assert.equal((await get('/api/drift/status')).config.weekly, true);
});

test('a CLI that is not installed stores no run', async () => {
  const drift = createDrift({
    file: path.join(tmp, 'missing.json'),
    engine: createCliEngine({ program: () => path.join(tmp, 'no-such-cli'), workRoot: tmp }),
  });
  const r = drift.run('claude');
  await assert.rejects(r.done, { code: 'ENOENT' });
  assert.equal(drift.report().claude.runs.length, 0);
  assert.match(drift.status().error, /^claude: spawn .*no-such-cli ENOENT/);
  assert.equal(drift.status().running, null);
});

'use strict';
// Drift runs: every task SAMPLES times through the engine, one call at a
// time; the run's pass counts (overall and per category), median time,
// mean answer length and model are kept in ~/.quenk/drift.json (the last
// 26 runs per vendor) with the weekly switch. A drop is flagged only when
// it is bigger than run-to-run noise.

const fs = require('node:fs');
const { replaceFileAtomic } = require('../atomic-file');
const { TASKS, SAMPLES } = require('./tasks');

const KEEP_RUNS = 26;
const WEEK_MS = 7 * 86400000;
const BASELINE_RUNS = 5;

function median(list) {
  if (!list.length) return null;
  const s = [...list].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

// The largest drop of a pass rate that noise explains for a baseline rate
// p over n trials: two standard deviations plus one trial.
const noise = (p, n) => 2 * Math.sqrt((p * (1 - p)) / n) + 1 / n;

const pct = (v) => `${Math.round(v * 100)}%`;

// { verdict, flags } for a vendor's runs (oldest first).
function assess(runs) {
  if (!runs.length) return { verdict: 'No runs yet', flags: [] };
  if (runs.length === 1) return { verdict: 'First run — a baseline', flags: [] };
  const last = runs[runs.length - 1];
  const base = runs.slice(-1 - BASELINE_RUNS, -1);
  const sum = (rs, f) => rs.reduce((a, r) => a + f(r), 0);
  const p0 = sum(base, (r) => r.pass) / Math.max(1, sum(base, (r) => r.n));
  const p1 = last.pass / Math.max(1, last.n);
  const flags = [];
  for (const cat of Object.keys(last.cats || {})) {
    const b = base.filter((r) => r.cats && r.cats[cat]);
    const bp = sum(b, (r) => r.cats[cat].pass) / Math.max(1, sum(b, (r) => r.cats[cat].n));
    const c = last.cats[cat];
    if (b.length && bp - c.pass / c.n > noise(bp, c.n)) flags.push(`${cat}: ${pct(bp)} → ${c.pass}/${c.n}`);
  }
  if (p0 - p1 > noise(p0, last.n)) return { verdict: `Possible drop: ${pct(p0)} → ${pct(p1)}`, flags };
  return { verdict: `Stable (${pct(p1)}, baseline ${pct(p0)})`, flags };
}

// opts: file, engine ({ ask }), now(), tasks, samples.
function createDrift({ file, engine, now = Date.now, tasks = TASKS, samples = SAMPLES }) {
  let data = null;
  let running = null; // { vendor, done, total }
  let lastError = null; // why the last run stopped, until the next one

  function load() {
    if (data) return data;
    try { data = JSON.parse(fs.readFileSync(file, 'utf8')); } catch { data = null; }
    if (!data || typeof data !== 'object') data = {};
    data.config = { weekly: !!(data.config && data.config.weekly) };
    data.runs = data.runs && typeof data.runs === 'object' ? data.runs : {};
    return data;
  }

  const save = () => replaceFileAtomic(file, JSON.stringify(load()));
  const runsOf = (vendor) => (Array.isArray(load().runs[vendor]) ? load().runs[vendor] : []);

  function report() {
    const out = {};
    for (const vendor of ['claude', 'codex']) out[vendor] = { runs: runsOf(vendor), ...assess(runsOf(vendor)) };
    return out;
  }

  function status() {
    return { tasks: tasks.length, samples, running: running ? { ...running } : null, config: { ...load().config }, error: lastError };
  }

  async function execute(vendor) {
    const cats = {};
    const times = [];
    const lengths = [];
    let pass = 0;
    let model = null;
    for (let s = 0; s < samples; s++) {
      for (const task of tasks) {
        let ok = false;
        try {
          const r = await engine.ask({ vendor, prompt: task.prompt });
          ok = (await task.grade(String(r.text || ''))) === true;
          times.push(r.ms);
          lengths.push(r.outTokens || 0);
          model = r.model || model;
        } catch (err) {
          // A CLI that is not installed makes no run at all (a run of
          // failures would read as a drop).
          if (err && err.code === 'ENOENT') throw err;
          ok = false;
        }
        cats[task.cat] = cats[task.cat] || { pass: 0, n: 0 };
        cats[task.cat].n += 1;
        if (ok) { cats[task.cat].pass += 1; pass += 1; }
        running.done += 1;
      }
    }
    const run = {
      at: now(), pass, n: tasks.length * samples, cats, medianMs: median(times),
      avgOutTokens: lengths.length ? lengths.reduce((a, b) => a + b, 0) / lengths.length : null, model,
    };
    const d = load();
    d.runs[vendor] = [...runsOf(vendor), run].slice(-KEEP_RUNS);
    await save();
    return run;
  }

  // { ok, total, done } (done: the run's promise) | { ok: false, error }.
  function run(vendor) {
    if (vendor !== 'claude' && vendor !== 'codex') return { ok: false, error: 'unknown vendor' };
    if (running) return { ok: false, error: `a ${running.vendor} run is going` };
    const total = tasks.length * samples;
    running = { vendor, done: 0, total };
    lastError = null;
    const done = execute(vendor).catch((err) => { lastError = `${vendor}: ${err.message}`; throw err; }).finally(() => { running = null; });
    done.catch(() => {});
    return { ok: true, total, done };
  }

  async function setConfig({ weekly }) {
    load().config.weekly = !!weekly;
    await save();
    return { ok: true, config: { ...load().config } };
  }

  // The weekly runs: a vendor whose last run is a week old (or that has
  // none) is run, one at a time.
  function due() {
    if (!load().config.weekly || running) return null;
    return ['claude', 'codex'].find((v) => {
      const r = runsOf(v);
      return !r.length || now() - r[r.length - 1].at >= WEEK_MS;
    }) || null;
  }

  return { report, status, run, setConfig, due };
}

module.exports = { createDrift, assess, noise, median };

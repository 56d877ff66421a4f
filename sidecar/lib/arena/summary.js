'use strict';
// The written summary of an arena run and its Markdown report.
//
// finalize: for each contestant's working folder, its tests are run (the
// project's own test command, found from its files: npm, cargo, go,
// pytest, make), each as a child process with a time limit and its output
// tail kept, and its changes counted (git when the folder is a repository,
// else its files); the result is kept beside the run as finalize.json and
// written as summary.md, both replaced atomically.
//
// The report is Markdown built from the run's record, votes and the last
// finalize; every text that came from a user or an agent is escaped for
// the place it lands in (a table cell, a fenced block).
//
//   const summary = createSummary({ runDir: (id) => folder, store: () => arenaStore, limits })
//   await summary.finalize(id, body) -> { ok, mdPath, tests }
//   await summary.markdown(id) -> text | throws SummaryError 'not-found'

const fsp = require('node:fs/promises');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { replaceFileAtomic } = require('../atomic-file');

const DEFAULT_LIMITS = Object.freeze({ testMs: 180000, outputTail: 4000, countEntries: 20000 });
const NPM_PLACEHOLDER = /no test specified/;

class SummaryError extends Error {
  constructor(message, code = 'bad-request') { super(message); this.code = code; }
}

const exists = (p) => fsp.access(p).then(() => true, () => false);
const text = (v, max = 200) => (typeof v === 'string' ? v.slice(0, max) : '');
const num = (v) => (Number.isFinite(v) ? v : null);

// The test command of a folder: [program, args, label] or null.
async function testCommand(dir) {
  const pkg = path.join(dir, 'package.json');
  if (await exists(pkg)) {
    try {
      const scripts = JSON.parse(await fsp.readFile(pkg, 'utf8')).scripts || {};
      if (typeof scripts.test === 'string' && !NPM_PLACEHOLDER.test(scripts.test)) return ['npm', ['test', '--silent'], 'npm test'];
    } catch { /* a broken package.json has no tests we can run */ }
  }
  if (await exists(path.join(dir, 'Cargo.toml'))) return ['cargo', ['test', '--quiet'], 'cargo test'];
  if (await exists(path.join(dir, 'go.mod'))) return ['go', ['test', './...'], 'go test ./...'];
  for (const f of ['pytest.ini', 'pyproject.toml', 'setup.cfg', 'tox.ini', 'conftest.py']) {
    if (await exists(path.join(dir, f))) return ['python3', ['-m', 'pytest', '-q'], 'pytest'];
  }
  try {
    const make = await fsp.readFile(path.join(dir, 'Makefile'), 'utf8');
    if (/^test\s*:/m.test(make)) return ['make', ['test'], 'make test'];
  } catch { /* no Makefile */ }
  return null;
}

// Runs one command in `cwd`; never rejects.
function runCommand(program, args, { cwd, timeoutMs, tail }) {
  return new Promise((resolve) => {
    const started = Date.now();
    let out = '';
    let timedOut = false;
    const keep = (d) => { out = (out + d).slice(-tail); };
    let child;
    try {
      child = spawn(program, args, { cwd, stdio: ['ignore', 'pipe', 'pipe'], detached: true, env: { ...process.env, CI: '1', FORCE_COLOR: '0', NO_COLOR: '1' } });
    } catch (e) {
      resolve({ status: 'error', exitCode: null, output: e.message, ms: 0 });
      return;
    }
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    const timer = setTimeout(() => {
      timedOut = true;
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
    }, timeoutMs);
    child.on('error', (e) => {
      clearTimeout(timer);
      resolve({ status: 'error', exitCode: null, output: e.code === 'ENOENT' ? `${program} is not installed` : e.message, ms: Date.now() - started });
    });
    child.on('close', (code) => {
      clearTimeout(timer);
      const status = timedOut ? 'timeout' : code === 0 ? 'passed' : 'failed';
      resolve({ status, exitCode: code, output: out, ms: Date.now() - started });
    });
  });
}

// Output of a git command in `cwd`, or null.
function gitOut(cwd, args) {
  return new Promise((resolve) => {
    const child = spawn('git', ['-C', cwd, ...args], { stdio: ['ignore', 'pipe', 'ignore'], env: { ...process.env, GIT_TERMINAL_PROMPT: '0' } });
    let out = '';
    child.stdout.on('data', (d) => { if (out.length < 1e6) out += d; });
    child.on('error', () => resolve(null));
    child.on('close', (code) => resolve(code === 0 ? out : null));
  });
}

// What changed in a folder: git's view when it is a repository, else the
// number of files in it.
async function changesOf(dir, limits) {
  if (await exists(path.join(dir, '.git'))) {
    const status = await gitOut(dir, ['status', '--porcelain', '--untracked-files=all']);
    const stat = await gitOut(dir, ['diff', '--shortstat', 'HEAD']);
    if (status !== null) {
      const lines = status.split('\n').filter(Boolean);
      const m = /(\d+) insertions?/.exec(stat || '');
      const d = /(\d+) deletions?/.exec(stat || '');
      return {
        kind: 'git', changedFiles: lines.filter((l) => !l.startsWith('??')).length, newFiles: lines.filter((l) => l.startsWith('??')).length,
        insertions: m ? Number(m[1]) : 0, deletions: d ? Number(d[1]) : 0,
      };
    }
  }
  let files = 0;
  let seen = 0;
  const walk = async (p) => {
    let dirents;
    try { dirents = await fsp.readdir(p, { withFileTypes: true }); } catch { return; }
    for (const e of dirents) {
      if (++seen > limits.countEntries) return;
      if (e.isDirectory() && e.name !== 'node_modules' && e.name !== '.git') await walk(path.join(p, e.name));
      else if (e.isFile()) files += 1;
    }
  };
  await walk(dir);
  return { kind: 'files', files };
}

function cleanContestants(list) {
  return (Array.isArray(list) ? list.slice(0, 6) : []).filter((c) => c && /^[A-F]$/.test(c.letter)).map((c) => ({
    letter: c.letter, vendor: text(c.vendor, 32), model: text(c.model), effort: text(c.effort, 16),
    score: num(c.score), winner: Boolean(c.winner), firstByteAt: num(c.firstByteAt), doneAt: num(c.doneAt),
    tokens: num(c._tokens ?? c.tokens), tokensIn: num(c._tokensIn), tokensOut: num(c._tokensOut), cost: num(c._cost ?? c.cost),
    tokensSource: text(c._tokensSource, 40) || null,
  }));
}

// ---- Markdown -------------------------------------------------------------------

// A table cell: one line, pipes and markup characters escaped.
const cell = (v) => String(v ?? '').replace(/[\r\n]+/g, ' ').replace(/([\\`*_[\]<>|#])/g, '\\$1').trim() || '—';

// A fenced block whose fence is longer than any backtick run inside.
function fenced(body, lang = '') {
  const s = String(body ?? '');
  const longest = Math.max(0, ...(s.match(/`+/g) || []).map((r) => r.length));
  const fence = '`'.repeat(Math.max(3, longest + 1));
  return `${fence}${lang}\n${s.replace(/\s+$/, '')}\n${fence}`;
}

const secs = (ms) => (Number.isFinite(ms) ? `${(ms / 1000).toFixed(1)}s` : '—');
const since = (at, start) => (Number.isFinite(at) && Number.isFinite(start) ? Math.max(0, at - start) : null);

function resultsOrder(list) {
  return list.map((c, i) => ({ c, i }))
    .sort((a, b) => (Number(b.c.winner) - Number(a.c.winner)) || ((b.c.score ?? 0) - (a.c.score ?? 0)) || (a.i - b.i))
    .map((x) => x.c);
}

const who = (c) => [c.vendor, c.model].filter(Boolean).join(' ') + (c.effort ? ` (${c.effort})` : '');

function changesText(ch) {
  if (!ch) return '—';
  if (ch.kind === 'git') return `${ch.changedFiles} changed, ${ch.newFiles} new, +${ch.insertions} −${ch.deletions}`;
  return `${ch.files} files`;
}

// The report of one run. `run`: { id, mode, reveal, judge, prompt,
// workspaceSource, startedAt, doneAt, contestants: [...], tests: { L: result } }
function markdownReport(run) {
  const list = resultsOrder(run.contestants || []);
  const winner = list.find((c) => c.winner) || null;
  const lines = [`# Quenkdesk arena run ${cell(run.id)}`, ''];
  if (Number.isFinite(run.startedAt)) lines.push(`- Started: ${new Date(run.startedAt).toISOString()}`);
  if (Number.isFinite(run.doneAt) && Number.isFinite(run.startedAt)) lines.push(`- Length: ${secs(run.doneAt - run.startedAt)}`);
  if (run.mode) lines.push(`- Mode: ${cell(run.mode)}${run.reveal ? ` · ${cell(run.reveal)}` : ''}${run.judge ? ` · judged by ${cell(run.judge)}` : ''}`);
  lines.push(`- Starting point: ${run.workspaceSource ? cell(run.workspaceSource) : 'empty folder'}`);
  lines.push(`- Winner: ${winner ? `Agent ${winner.letter} · ${cell(who(winner))}` : 'none chosen'}`, '');
  lines.push('## Task', '', fenced(run.prompt || '', 'text'), '');
  lines.push('## Results', '', '| Place | Agent | Vendor | Model | Effort | Score | First output | Done | Tokens | Cost | Tests | Changes |',
    '|---|---|---|---|---|---|---|---|---|---|---|---|');
  list.forEach((c, i) => {
    const t = run.tests && run.tests[c.letter];
    lines.push(`| ${c.winner ? '🏆' : `#${i + 1}`} | ${cell(c.letter)} | ${cell(c.vendor)} | ${cell(c.model)} | ${cell(c.effort)} | ${c.score === null || c.score === undefined ? '—' : `${c.score}/10`} | ${secs(since(c.firstByteAt, run.startedAt))} | ${secs(since(c.doneAt, run.startedAt))} | ${Number.isFinite(c.tokens) ? c.tokens : '—'} | ${Number.isFinite(c.cost) ? `$${c.cost.toFixed(4)}` : '—'} | ${t ? cell(t.status) : '—'} | ${cell(changesText(t && t.changes))} |`);
  });
  lines.push('');
  const tested = list.filter((c) => run.tests && run.tests[c.letter]);
  if (tested.length) {
    lines.push('## Tests', '');
    for (const c of tested) {
      const t = run.tests[c.letter];
      lines.push(`### Agent ${c.letter} · ${cell(who(c))}`, '');
      if (!t.command) lines.push('No test command found in its folder.', '');
      else {
        lines.push(`\`${t.command}\`: ${t.status}${t.exitCode !== null && t.exitCode !== undefined ? ` (exit ${t.exitCode})` : ''} in ${secs(t.ms)}`, '');
        if (t.output) lines.push(fenced(t.output, 'text'), '');
      }
    }
  }
  return `${lines.join('\n').replace(/\n+$/, '')}\n`;
}

function createSummary({ runDir, store, limits: given } = {}) {
  const limits = { ...DEFAULT_LIMITS, ...(given || {}) };

  async function testFolder(dir) {
    if (!(await exists(dir))) return { command: null, status: 'no folder', exitCode: null, output: '', ms: 0, changes: null };
    const [cmd, changes] = await Promise.all([testCommand(dir), changesOf(dir, limits)]);
    if (!cmd) return { command: null, status: 'no tests', exitCode: null, output: '', ms: 0, changes };
    const r = await runCommand(cmd[0], cmd[1], { cwd: dir, timeoutMs: limits.testMs, tail: limits.outputTail });
    return { command: cmd[2], ...r, changes };
  }

  function recordOf(id) {
    const s = store && store();
    const row = s ? s.runOf(id) : null;
    const votes = s ? s.votesOf(id) : [];
    return { row, votes };
  }

  async function finalize(id, body) {
    const b = body || {};
    const dir = runDir(id);
    if (!dir) throw new SummaryError('no home folder', 'no-home');
    const contestants = cleanContestants(b.contestants);
    if (!contestants.length) throw new SummaryError('no contestants');
    const { row } = recordOf(id);
    const tests = {};
    if (b.runTests !== false) {
      const results = await Promise.all(contestants.map((c) => testFolder(path.join(dir, c.letter))));
      contestants.forEach((c, i) => { tests[c.letter] = results[i]; });
    }
    const run = {
      id, mode: row ? row.mode : null, reveal: row ? row.reveal : null, judge: row ? row.judge : null,
      prompt: text(b.prompt, 20000) || (row ? row.prompt : ''), workspaceSource: row ? row.workspace_source : '',
      startedAt: num(b.startedAt) ?? (row ? row.started_at : null), doneAt: num(b.doneAt), contestants, tests,
    };
    await replaceFileAtomic(path.join(dir, 'finalize.json'), `${JSON.stringify(run, null, 2)}\n`);
    const mdPath = path.join(dir, 'summary.md');
    await replaceFileAtomic(mdPath, markdownReport(run));
    return { ok: true, mdPath, tests: Object.fromEntries(Object.entries(tests).map(([L, t]) => [L, t.status])) };
  }

  // The report from the last finalize, else from the run's record and votes.
  async function markdown(id) {
    const dir = runDir(id);
    if (dir) {
      try { return markdownReport(JSON.parse(await fsp.readFile(path.join(dir, 'finalize.json'), 'utf8'))); } catch { /* not finalized */ }
    }
    const { row, votes } = recordOf(id);
    if (!row) throw new SummaryError('no such arena run', 'not-found');
    const played = JSON.parse(row.contestants || '[]');
    const contestants = played.map((p) => {
      const v = votes.find((x) => x.letter === p.letter);
      return {
        letter: p.letter, vendor: p.vendor, model: p.model, effort: p.effort, score: v ? v.score : null, winner: Boolean(v && v.winner),
        firstByteAt: v && v.ttft_ms !== null ? row.started_at + v.ttft_ms : null, doneAt: v && v.done_ms !== null ? row.started_at + v.done_ms : null,
        tokens: v ? v.tokens : null, cost: v ? v.cost_usd : null,
      };
    });
    return markdownReport({
      id, mode: row.mode, reveal: row.reveal, judge: row.judge, prompt: row.prompt, workspaceSource: row.workspace_source,
      startedAt: row.started_at, doneAt: null, contestants, tests: {},
    });
  }

  return { finalize, markdown };
}

module.exports = { createSummary, markdownReport, testCommand, fenced, cell, SummaryError };

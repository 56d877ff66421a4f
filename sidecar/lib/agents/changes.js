'use strict';
// The files an agent changed, per turn and per tool call, for the chat
// view's "Files changed" cards and tool cards. One tracker per session,
// fed with the agent's live state (and its conversation when read):
// - while the agent is idle it keeps a recent snapshot of the work tree;
// - when it starts working (busy, or a menu of its turn) a turn opens on
//   that snapshot, and its files so far are the difference to the tree now;
// - whenever tool calls have finished since the last look, the tree is
//   snapshot again and what changed meanwhile goes to the call that names
//   the file, else to the only call that finished;
// - once the agent has been ready for END_QUIET_MS the turn closes.
// Only folders in a git work tree are followed (snapshots are git trees in
// a store of our own, see worktree.js); elsewhere there is nothing to show.

const path = require('node:path');
const { WorkTree } = require('./worktree');

const IDLE_REFRESH_MS = 20000;
const LIVE_REFRESH_MS = 3000;
const END_QUIET_MS = 2000;
const OBSERVED_RECENTLY_MS = 1500;
const MAX_TURNS = 50;
const MAX_TOOLS = 500;

const RUNNING = new Set(['busy', 'choice']);

const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Whether a tool call's input names the file (its absolute path, or its
// path within the work tree as a word of its own).
function mentions(input, abs, rel) {
  const word = rel ? new RegExp(`(^|[\\s'"=:(])(\\./)?${escapeRe(rel)}($|[\\s'"),;:])`) : null;
  const seen = [];
  const walk = (v, depth) => {
    if (typeof v === 'string') return v.includes(abs) || (word ? word.test(v) : false);
    if (!v || typeof v !== 'object' || depth > 4 || seen.includes(v)) return false;
    seen.push(v);
    return Object.values(v).some((x) => walk(x, depth + 1));
  };
  return walk(input, 0);
}

class ChangeTracker {
  // store: a folder of our own for the snapshots (made when first needed).
  constructor({ store, now = () => Date.now() }) {
    this.store = store;
    this.now = now;
    this.cwd = null;
    this.tree = null; // WorkTree, or null outside git
    this.baseline = null; // { id, at }
    this.turn = null; // the open turn
    this.turns = []; // { at, endedAt, files, live }
    this.changes = new Map(); // tool id -> Map(file -> change)
    this.chain = Promise.resolve();
    this.queued = null;
    this.error = null;
    this.lastObserved = 0;
    this.outputSeen = 0;
  }

  // Whether a look of our own is worth the agent's screen being read: not
  // when one was just made (a view polls), and for an idle agent only when
  // it printed something or the idle snapshot is getting old.
  due(cwd, outputAt) {
    const now = this.now();
    if (now - this.lastObserved < OBSERVED_RECENTLY_MS) return false;
    if (cwd !== this.cwd) return true;
    if (!this.tree) return false;
    if (this.turn || outputAt > this.outputSeen) return true;
    return !this.baseline || now - this.baseline.at >= IDLE_REFRESH_MS;
  }

  // Serialises the work: one git run at a time per session; observations
  // that arrive meanwhile fold into the last one.
  observe(cwd, state, conv) {
    this.lastObserved = this.now();
    const first = !this.queued;
    this.queued = { cwd, state, tools: doneTools(conv) };
    if (!first) return this.chain;
    this.chain = this.chain.then(() => {
      const job = this.queued;
      this.queued = null;
      return this._step(job);
    }).catch((err) => { this.error = err.message; });
    return this.chain;
  }

  // A prompt is about to be typed: the snapshot the turn starts from is
  // taken now (unless a turn is open already).
  beforePrompt(cwd) {
    this.chain = this.chain.then(async () => {
      if (this.turn || !(await this._locate(cwd))) return;
      this.baseline = { id: await this.tree.snapshot(), at: this.now() };
    }).catch((err) => { this.error = err.message; });
    return this.chain;
  }

  async _locate(cwd) {
    if (!cwd) return this.tree;
    if (cwd !== this.cwd) {
      this.cwd = cwd;
      const found = await WorkTree.find(cwd, this.store);
      if (!this.tree || !found || found.top !== this.tree.top) {
        if (this.tree) this.tree.dispose();
        this.tree = found;
        this.baseline = null;
        this.turn = null;
      }
    }
    return this.tree;
  }

  async _step({ cwd, state, tools }) {
    if (!(await this._locate(cwd))) return;
    const now = this.now();
    const running = RUNNING.has(state);
    if (!this.turn) {
      if (running) {
        const base = this.baseline ? this.baseline.id : await this.tree.snapshot();
        this.turn = { at: now, base, last: base, lastAt: now, readySince: 0, done: new Set(tools.keys()), entry: { at: now, endedAt: null, files: [], live: true } };
        this.turns.push(this.turn.entry);
        if (this.turns.length > MAX_TURNS) this.turns.shift();
      } else if (state === 'ready' && (!this.baseline || now - this.baseline.at >= IDLE_REFRESH_MS)) {
        this.baseline = { id: await this.tree.snapshot(), at: now };
      }
      return;
    }
    const t = this.turn;
    const fresh = [...tools.keys()].filter((id) => !t.done.has(id));
    if (running) {
      t.readySince = 0;
      if (fresh.length || now - t.lastAt >= LIVE_REFRESH_MS) await this._look(t, fresh, tools, now);
      return;
    }
    if (state !== 'ready') return;
    if (!t.readySince) t.readySince = now;
    if (fresh.length) await this._look(t, fresh, tools, now);
    if (now - t.readySince < END_QUIET_MS) return;
    await this._look(t, [...tools.keys()].filter((id) => !t.done.has(id)), tools, now);
    t.entry.live = false;
    t.entry.endedAt = t.readySince;
    this.baseline = { id: t.last, at: now };
    this.turn = null;
  }

  // Snapshots the tree, gives what changed since the last look to the tool
  // calls that finished meanwhile, and brings the turn's files up to date.
  async _look(t, fresh, tools, now) {
    const id = await this.tree.snapshot();
    t.lastAt = now;
    for (const tid of fresh) t.done.add(tid);
    if (id === t.last) return;
    const between = await this.tree.diff(t.last, id);
    const calls = fresh.map((tid) => ({ id: tid, input: tools.get(tid) }));
    for (const f of between) {
      const rel = path.relative(this.tree.top, f.file);
      const named = calls.filter((c) => mentions(c.input, f.file, rel));
      const owner = named.length ? named[named.length - 1] : calls.length === 1 ? calls[0] : null;
      if (owner) this._give(owner.id, f);
    }
    t.last = id;
    t.entry.files = await this.tree.diff(t.base, id);
  }

  _give(toolId, change) {
    if (!this.changes.has(toolId)) {
      this.changes.set(toolId, new Map());
      if (this.changes.size > MAX_TOOLS) this.changes.delete(this.changes.keys().next().value);
    }
    this.changes.get(toolId).set(change.file, change);
  }

  // { changes: tool id -> list of file changes, turnChanges: the turns that
  // changed files (the open one included, `live`) }, as plain data.
  view() {
    const changes = {};
    for (const [id, files] of this.changes) changes[id] = [...files.values()];
    const turnChanges = this.turns.filter((t) => t.files.length).map((t) => ({ at: t.at, endedAt: t.endedAt, files: t.files, live: t.live }));
    return { changes, turnChanges };
  }

  dispose() {
    if (this.tree) this.tree.dispose();
    this.tree = null;
  }
}

// The finished tool calls of the conversation: id -> input.
function doneTools(conv) {
  const out = new Map();
  if (!conv || !conv.tools) return out;
  for (const [id, t] of conv.tools) if (t.block && t.block.done) out.set(id, t.block.input);
  return out;
}

module.exports = { ChangeTracker, mentions, END_QUIET_MS, IDLE_REFRESH_MS };

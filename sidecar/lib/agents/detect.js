'use strict';
// Finds the agent CLI in front of every session's shell. About once a
// second while any session printed something or was typed into since the
// last walk (programs start from typed commands and start and end with
// output), and at least every QUIET_WALK_MS otherwise, one walk over /proc
// reads every process's parent, process group and start time; for each session the chain from its shell down to the
// leaf (following the terminal's foreground process group) is searched for
// the first program that is an agent CLI. A change updates the session's
// `agent` ({ id, pid, startedAt }) and calls onChange once per walk.

const fs = require('node:fs');
const { agentOfArgv } = require('./names');
const { setImmediate: nextTurn } = require('node:timers/promises');

const CLOCK_TICKS = 100; // USER_HZ on Linux
const QUIET_WALK_MS = 30000;

function bootTimeMs(procRoot) {
  try {
    const m = /^btime (\d+)$/m.exec(fs.readFileSync(`${procRoot}/stat`, 'utf8'));
    return m ? Number(m[1]) * 1000 : 0;
  } catch { return 0; }
}

// Fields of /proc/<pid>/stat after the command name (which may hold spaces
// and parentheses, so it is skipped by the last ")").
function parseStat(text) {
  const close = text.lastIndexOf(')');
  if (close < 0) return null;
  const f = text.slice(close + 2).split(' ');
  // f[0] state, f[1] ppid, f[2] pgrp, f[3] session, f[4] tty, f[5] tpgid, f[19] starttime
  return { ppid: Number(f[1]), pgrp: Number(f[2]), tpgid: Number(f[5]), start: Number(f[19]) };
}

// Files read per turn of the loop: a walk over hundreds of processes is
// worked through in slices of a few milliseconds.
const SLICE = 48;

const argvOfText = (raw) => raw.split('\0').filter((a, i, all) => a !== '' || i < all.length - 1);

function readArgv(procRoot, pid) {
  try {
    return argvOfText(fs.readFileSync(`${procRoot}/${pid}/cmdline`, 'utf8'));
  } catch { return []; }
}

function addProc(scan, pid, st) {
  scan.procs.set(pid, st);
  let list = scan.children.get(st.ppid);
  if (!list) { list = []; scan.children.set(st.ppid, list); }
  list.push(pid);
}

const isPidName = (name) => {
  const c = name.charCodeAt(0);
  return c >= 48 && c <= 57;
};

// One walk, pid -> stat record and parent -> children, read in slices with
// the loop free in between: hundreds of processes on a busy machine never
// hold it. (Small /proc files read synchronously cost far less than the
// same reads through promises.)
async function scanProcSliced(procRoot = '/proc') {
  const scan = { procs: new Map(), children: new Map() };
  let names;
  try { names = fs.readdirSync(procRoot).filter(isPidName); } catch { return scan; }
  for (let i = 0; i < names.length; i += SLICE) {
    if (i > 0) await nextTurn();
    for (const name of names.slice(i, i + SLICE)) {
      let st;
      try { st = parseStat(fs.readFileSync(`${procRoot}/${name}/stat`, 'utf8')); } catch { continue; }
      if (st) addProc(scan, Number(name), st);
    }
  }
  return scan;
}

// The processes looked at for the agent in front of `shellPid`: the shell
// itself when it is in front (at its prompt, or replaced by a CLI with
// "exec claude"), else the chain from it to a leaf, at each step preferring
// a child in the terminal's foreground process group, else the newest child.
function chainOf(shellPid, scan) {
  const shell = scan.procs.get(shellPid);
  if (!shell) return [];
  const fg = shell.tpgid;
  if (fg > 0 && fg === shell.pgrp) return [shellPid];
  const chain = [];
  let pid = shellPid;
  for (let depth = 0; depth < 32; depth++) {
    const kids = scan.children.get(pid);
    if (!kids || kids.length === 0) break;
    let next = kids.find((k) => scan.procs.get(k).pgrp === fg);
    if (next === undefined) {
      next = kids.reduce((a, b) => (scan.procs.get(b).start > scan.procs.get(a).start ? b : a));
    }
    chain.push(next);
    pid = next;
  }
  return chain;
}

// The agent in front of `shellPid`, or null: the first process of its
// chain whose command line is an agent CLI.
function agentBehind(shellPid, scan, { procRoot = '/proc', bootMs = 0, argvOf = (pid) => readArgv(procRoot, pid) } = {}) {
  for (const pid of chainOf(shellPid, scan)) {
    const id = agentOfArgv(argvOf(pid));
    if (!id) continue;
    const st = scan.procs.get(pid);
    return { id, pid, startedAt: bootMs ? bootMs + Math.round((st.start * 1000) / CLOCK_TICKS) : Date.now() };
  }
  return null;
}

// The command lines of `pids`, read in slices as the walk is.
async function readArgvs(procRoot, pids) {
  const out = new Map();
  for (let i = 0; i < pids.length; i += SLICE) {
    if (i > 0) await nextTurn();
    for (const pid of pids.slice(i, i + SLICE)) out.set(pid, readArgv(procRoot, pid));
  }
  return out;
}

class AgentDetector {
  // sessions(): the sessions to look at (objects with pid, alive, agent)
  constructor({ sessions, onChange, intervalMs = 1000, procRoot = '/proc', now = () => Date.now() }) {
    this.sessions = sessions;
    this.now = now;
    this.onChange = onChange;
    this.intervalMs = intervalMs;
    this.procRoot = procRoot;
    this.bootMs = bootTimeMs(procRoot);
    this.timer = null;
    this.lastWalk = 0;
    this.walking = false;
  }

  start() {
    if (this.timer) return;
    this.timer = setInterval(() => { this.tick().catch((err) => console.error(`agent detection failed: ${err && err.message}`)); }, this.intervalMs);
    this.timer.unref();
  }

  stop() {
    clearInterval(this.timer);
    this.timer = null;
  }

  // One walk for all sessions; resolves with the sessions whose agent
  // changed. The walk reads /proc in slices; a look while one is under way
  // is skipped.
  async tick({ force = false } = {}) {
    if (this.walking) return [];
    const list = [...this.sessions()].filter((s) => s.alive || s.agent);
    if (list.length === 0) return [];
    const now = this.now();
    const since = this.lastWalk - this.intervalMs;
    const busy = list.some((s) => !s.alive || (s.lastOutputAt || 0) >= since || (s.lastInputAt || 0) >= since);
    if (!force && !busy && now - this.lastWalk < QUIET_WALK_MS) return [];
    this.lastWalk = now;
    this.walking = true;
    try {
      const scan = await scanProcSliced(this.procRoot);
      const chains = new Map();
      // A session that runs one given program (a CLI updating itself) has
      // no agent at work in it.
      const watched = (s) => s.alive && !s.program;
      for (const s of list) if (watched(s)) chains.set(s, chainOf(s.pid, scan));
      const argv = await readArgvs(this.procRoot, [...new Set([...chains.values()].flat())]);
      const changed = [];
      for (const s of list) {
        const found = watched(s) ? agentBehind(s.pid, scan, { bootMs: this.bootMs, argvOf: (pid) => argv.get(pid) || [] }) : null;
        const before = s.agent || null;
        const same = before === found || (before && found && before.id === found.id && before.pid === found.pid);
        if (!same) {
          s.agent = found;
          changed.push(s);
        }
      }
      if (changed.length) this.onChange(changed);
      return changed;
    } finally {
      this.walking = false;
    }
  }
}

module.exports = { AgentDetector, scanProcSliced, chainOf, agentBehind, parseStat, QUIET_WALK_MS };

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

function readArgv(procRoot, pid) {
  try {
    const raw = fs.readFileSync(`${procRoot}/${pid}/cmdline`, 'utf8');
    return raw.split('\0').filter((a, i, all) => a !== '' || i < all.length - 1);
  } catch { return []; }
}

// One walk: pid -> stat record and parent -> children.
function scanProc(procRoot = '/proc') {
  const procs = new Map();
  const children = new Map();
  let names;
  try { names = fs.readdirSync(procRoot); } catch { return { procs, children }; }
  for (const name of names) {
    const c = name.charCodeAt(0);
    if (c < 48 || c > 57) continue;
    let st;
    try { st = parseStat(fs.readFileSync(`${procRoot}/${name}/stat`, 'utf8')); } catch { continue; }
    if (!st) continue;
    const pid = Number(name);
    procs.set(pid, st);
    let list = children.get(st.ppid);
    if (!list) { list = []; children.set(st.ppid, list); }
    list.push(pid);
  }
  return { procs, children };
}

// The agent in front of `shellPid`, or null: the chain goes from the shell
// to a leaf, at each step preferring a child in the terminal's foreground
// process group, else the newest child.
function agentBehind(shellPid, scan, { procRoot = '/proc', bootMs = 0 } = {}) {
  const shell = scan.procs.get(shellPid);
  if (!shell) return null;
  const fg = shell.tpgid;
  const found = (pid) => {
    const id = agentOfArgv(readArgv(procRoot, pid));
    if (!id) return null;
    const st = scan.procs.get(pid);
    return { id, pid, startedAt: bootMs ? bootMs + Math.round((st.start * 1000) / CLOCK_TICKS) : Date.now() };
  };
  // The shell itself is in front: at its prompt, or replaced by a CLI ("exec claude").
  if (fg > 0 && fg === shell.pgrp) return found(shellPid);
  let pid = shellPid;
  for (let depth = 0; depth < 32; depth++) {
    const kids = scan.children.get(pid);
    if (!kids || kids.length === 0) return null;
    let next = kids.find((k) => scan.procs.get(k).pgrp === fg);
    if (next === undefined) {
      next = kids.reduce((a, b) => (scan.procs.get(b).start > scan.procs.get(a).start ? b : a));
    }
    const agent = found(next);
    if (agent) return agent;
    pid = next;
  }
  return null;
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
  }

  start() {
    if (this.timer) return;
    this.timer = setInterval(() => this.tick(), this.intervalMs);
    this.timer.unref();
  }

  stop() {
    clearInterval(this.timer);
    this.timer = null;
  }

  // One walk for all sessions; returns the sessions whose agent changed.
  tick({ force = false } = {}) {
    const list = [...this.sessions()].filter((s) => s.alive || s.agent);
    if (list.length === 0) return [];
    const now = this.now();
    const since = this.lastWalk - this.intervalMs;
    const busy = list.some((s) => !s.alive || (s.lastOutputAt || 0) >= since || (s.lastInputAt || 0) >= since);
    if (!force && !busy && now - this.lastWalk < QUIET_WALK_MS) return [];
    this.lastWalk = now;
    const scan = scanProc(this.procRoot);
    const changed = [];
    for (const s of list) {
      const found = s.alive ? agentBehind(s.pid, scan, { procRoot: this.procRoot, bootMs: this.bootMs }) : null;
      const before = s.agent || null;
      const same = before === found || (before && found && before.id === found.id && before.pid === found.pid);
      if (!same) {
        s.agent = found;
        changed.push(s);
      }
    }
    if (changed.length) this.onChange(changed);
    return changed;
  }
}

module.exports = { AgentDetector, scanProc, agentBehind, parseStat, QUIET_WALK_MS };

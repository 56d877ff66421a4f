'use strict';
// One terminal session: a shell on a pseudo-terminal, its tab record fields,
// its raw output ring and its readiness for "type this once the shell is up".
// Output is handed on as bytes (Buffers), see pty-bytes.js.
// A session may run one given program instead of the shell (`program`:
// { file, args }): started by argv, no shell reads its arguments.

const pty = require('node-pty');
const crypto = require('node:crypto');
const path = require('node:path');
const { OutputRing } = require('./ring');
const { shellLaunch } = require('./shell');
const { pickCloudEnv } = require('./cloud-identity');
const fs = require('node:fs');
const { procCwd, gitRoot } = require('./info');
const { parseStat } = require('../agents/detect');
const { signalSessions } = require('./procs');
const { setCloexec } = require('quenk-pty-cloexec');
const { takeRawOutput, asBytes } = require('./pty-bytes');
const { readPty } = require('./pty-reader');

const { PROBE_PREFIX, isProbeTitle } = require('../vendors');

// Readiness for "input-when-ready": the shell is taken as ready once it has
// printed something and then stayed quiet for READY_QUIET_MS (its prompt is
// up and start-up files are done), or READY_CAP_MS after the start whatever
// it printed (a silent or endlessly chatty start-up never blocks the input).
const READY_QUIET_MS = 400;
const READY_CAP_MS = 8000;
const KILL_GRACE_MS = 2000;

// Signals every process of the shell's session (its jobs and background
// jobs included) and the shell itself.
function signalShell(pid, sig) {
  signalSessions([pid], sig);
  try { process.kill(pid, sig); } catch { /* already gone */ }
}

// The terminal's foreground process group when it is a job of the shell
// (an agent CLI, an editor), else 0. Such a job has a group of its own, so
// signals to the shell's group miss it.
function foregroundJob(pid) {
  try {
    const st = parseStat(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
    return st && st.tpgid > 0 && st.tpgid !== st.pgrp ? st.tpgid : 0;
  } catch { return 0; }
}

// The name of the program the shell runs in front (its foreground job's
// leader), or null at the prompt.
function foregroundProgram(pid) {
  const job = foregroundJob(pid);
  if (!job) return null;
  try {
    return fs.readFileSync(`/proc/${job}/comm`, 'utf8').trim() || null;
  } catch { return null; }
}

function signalGroup(pgid, sig) {
  if (pgid > 0) { try { process.kill(-pgid, sig); } catch { /* gone */ } }
}

class Session {
  constructor({ title, cols, rows, cwd, env, program = null, fields = {} }, hooks) {
    this.id = crypto.randomUUID();
    this.title = title;
    this.cols = cols;
    this.rows = rows;
    this.alive = true;
    this.exitCode = null;
    this.createdAt = Date.now();
    this.userTitle = false;
    this.titleSource = fields.titleSource || 'auto';
    this.vendor = fields.vendor ?? null;
    this.model = fields.model ?? null;
    this.agentTitle = fields.agentTitle ?? null;
    this.profileId = fields.profileId ?? null;
    // What the tab shows of its workspace profile (kept current by lib/profiles).
    this.profile = fields.profile ?? null;
    this.ring = new OutputRing(); // filled by the manager, in output order
    this.hooks = hooks;
    this.sawOutput = false;
    this.ready = false;
    this.readyWaiters = [];
    this.readyTimer = null;
    this.pauses = new Set();
    this.lastOutputAt = this.createdAt;
    this.lastInputAt = 0;
    this.printed = false;
    // Filled by the agent detector: { id, pid, startedAt } of the agent CLI
    // in front of the shell, or null.
    this.agent = null;
    // Filled by the conversation reader: the agent's conversation title and
    // the other tabs that show the same conversation ({ id, title }).
    this.conversationTitle = null;
    this.sharedConversation = [];
    const launch = shellLaunch({ cwd, env });
    // The cloud login the shell works under (kept current by the manager).
    this.cloudEnv = pickCloudEnv(launch.env);
    this.cloudIdentity = null;
    this.startCwd = launch.cwd;
    this.shell = launch.file;
    this.program = program ? program.file : null;
    this.pty = pty.spawn(program ? program.file : launch.file, program ? program.args : launch.args, {
      name: 'xterm-256color',
      cols,
      rows,
      cwd: launch.cwd,
      env: launch.env,
    });
    this.pid = this.pty.pid;
    // node-pty leaves the master open across exec: without close-on-exec
    // every shell started later (and every program the sidecar starts)
    // would hold this terminal's master and could type into it.
    try {
      setCloexec(this.pty.fd);
    } catch (err) {
      signalShell(this.pid, 'SIGKILL');
      try { this.pty.destroy(); } catch { /* already closed */ }
      throw new Error(`the terminal could not be isolated: ${err.message}`, { cause: err });
    }
    // Output is read by a thread of our own where it can be, else through
    // node-pty's socket.
    this.reader = readPty(this.pty, (data) => this._onData(data));
    if (this.reader) {
      this.rawOutput = true;
    } else {
      this.rawOutput = takeRawOutput(this.pty);
      this.pty.onData((data) => this._onData(asBytes(data)));
    }
    this.pty.onExit(({ exitCode, signal }) => this._onExit(exitCode, signal));
    this.capTimer = setTimeout(() => this._markReady(), READY_CAP_MS);
    this.capTimer.unref();
  }

  get probe() { return isProbeTitle(this.title); }

  _onData(data) {
    this.lastOutputAt = Date.now();
    this.printed = true;
    if (!this.ready) {
      this.sawOutput = true;
      clearTimeout(this.readyTimer);
      this.readyTimer = setTimeout(() => this._markReady(), READY_QUIET_MS);
      this.readyTimer.unref();
    }
    this.hooks.onData(this, data);
  }

  _onExit(exitCode, signal) {
    if (!this.alive) return;
    this.alive = false;
    // A shell ended by a signal is reported as shells report such a job
    // (128 + the signal), never as a clean exit: node-pty gives it code 0.
    if (Number.isInteger(signal) && signal > 0) this.exitCode = 128 + signal;
    else this.exitCode = Number.isInteger(exitCode) ? exitCode : 0;
    this._markReady();
    this.hooks.onExit(this);
  }

  _markReady() {
    if (this.ready) return;
    this.ready = true;
    clearTimeout(this.readyTimer);
    clearTimeout(this.capTimer);
    for (const fn of this.readyWaiters.splice(0)) fn();
  }

  whenReady(fn) {
    if (this.ready) fn();
    else this.readyWaiters.push(fn);
  }

  // `data`: text (written as UTF-8) or bytes (a Buffer, written as they are).
  write(data) {
    if (!this.alive || !(typeof data === 'string' || Buffer.isBuffer(data)) || data.length === 0) return false;
    // Counts every write, so that work waiting on the terminal can tell
    // that someone typed meanwhile.
    this.writes = (this.writes || 0) + 1;
    this.lastInputAt = Date.now();
    this.pty.write(data);
    return true;
  }

  resize(cols, rows) {
    if (cols === this.cols && rows === this.rows) return false;
    this.cols = cols;
    this.rows = rows;
    if (this.alive) {
      try { this.pty.resize(cols, rows); } catch { /* the terminal is going away */ }
    }
    return true;
  }

  // Flow control: the pty is paused while any reason holds.
  pause(reason) {
    if (this.pauses.has(reason)) return;
    this.pauses.add(reason);
    if (this.pauses.size === 1 && this.alive) (this.reader || this.pty).pause();
  }

  resume(reason) {
    if (!this.pauses.delete(reason)) return;
    if (this.pauses.size === 0 && this.alive) (this.reader || this.pty).resume();
  }

  // Hangs the whole session up (SIGHUP to the shell and every job of its
  // session), and kills whatever is left of it after a grace period, such
  // as a job started with nohup.
  kill() {
    this.readyWaiters = [];
    clearTimeout(this.readyTimer);
    clearTimeout(this.capTimer);
    if (this.hungUp) return;
    this.hungUp = true;
    // As a terminal that closes: the whole session gets SIGHUP, the job in
    // front also SIGCONT (should it be stopped); whatever is left after the
    // grace period is killed, background and nohup jobs too, even when the
    // shell itself has ended by then.
    const job = foregroundJob(this.pid);
    signalShell(this.pid, 'SIGHUP');
    signalGroup(job, 'SIGHUP');
    signalGroup(job, 'SIGCONT');
    this.killTimer = setTimeout(() => signalShell(this.pid, 'SIGKILL'), KILL_GRACE_MS);
    this.killTimer.unref();
    // Not cleared when the shell exits: the job outlives it.
    if (job) setTimeout(() => signalGroup(job, 'SIGKILL'), KILL_GRACE_MS).unref();
  }

  // At sidecar exit: nothing of the session may survive.
  killNow() {
    signalGroup(foregroundJob(this.pid), 'SIGKILL');
    signalShell(this.pid, 'SIGKILL');
  }

  record() {
    const rec = this._record();
    if (rec.profileId == null) delete rec.profileId;
    // Only a session that runs a program instead of a shell says so.
    if (this.program) rec.runsProgram = true;
    return rec;
  }

  // What /proc says of the shell for its record: its folder (with the git
  // project holding it) and the program in front of it. A record uses the
  // last reading, so a tab list of many sessions reads nothing; the manager
  // reads again whenever a session's output settles (folders and programs
  // change with output: a prompt, a program starting).
  // Until the shell has printed something it may not have entered its
  // folder yet (between fork and exec /proc shows the sidecar's own).
  _factsOf(cwdRead, running) {
    const cwd = (this.printed && cwdRead) || this.startCwd;
    return { cwd, root: gitRoot(cwd), running };
  }

  facts() {
    return this.procFacts || this.refreshFacts();
  }

  // A new reading (a few small /proc reads).
  refreshFacts() {
    this.procFacts = this._factsOf(this.printed ? procCwd(this.pid) : null, foregroundProgram(this.pid));
    return this.procFacts;
  }

  _record() {
    const { cwd, root, running } = this.facts();
    const liveAgent = this.alive && this.agent ? this.agent.id : null;
    return {
      id: this.id,
      title: this.title,
      alive: this.alive,
      cols: this.cols,
      rows: this.rows,
      cwd,
      project: root ? path.basename(root) : null,
      userTitle: this.userTitle,
      titleSource: this.titleSource,
      liveAgent,
      liveAgentKnown: true,
      // A program in front of the shell (vim, a build): closing ends it.
      running: this.alive ? running : null,
      vendor: this.vendor,
      model: this.model,
      gitTracked: root !== null,
      agentTitle: this.agentTitle ?? (liveAgent ? this.conversationTitle : null),
      sharedConversation: liveAgent ? this.sharedConversation : [],
      profile: this.profile,
      profileId: this.profileId,
      icon: null,
      cloudIdentity: this.cloudIdentity,
    };
  }
}

module.exports = { Session, isProbeTitle, PROBE_PREFIX, READY_QUIET_MS, READY_CAP_MS };

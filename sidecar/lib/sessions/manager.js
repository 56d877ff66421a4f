'use strict';
// All terminal sessions of the sidecar. Emits:
//   'output' (session, data)   every chunk of output, in order: a Buffer of
//                              whole UTF-8 characters (a character cut by
//                              the terminal's reads waits for its rest)
//   'exit'   (session)         the shell ended (the session stays listed, not alive)
//   'closed' (session)         the session was closed and removed
//   'changed' ()               the tab list changed (title, vendor, size...)
//   'identity' (session)       the session's cloud login changed
// Output also feeds each session's headless screen (in a worker) so an
// attaching page can get the whole screen; see snapshot().

const { EventEmitter } = require('node:events');
const { Session, isProbeTitle } = require('./session');
const { ScreenPool } = require('./screens');
const { AgentDetector } = require('../agents/detect');
const { signalSessions } = require('./procs');
const { completeLength } = require('./utf8');
const { cloudIdentityOf, sameIdentity } = require('./cloud-identity');

// When the sidecar stops, terminals get this long after the hang-up before
// whatever is left of their sessions is killed.
const STOP_HANGUP_MS = 300;

// Output may run this far ahead of the screen parser before the shell is
// paused (and is resumed below the low mark). The parser takes text at
// about two thirds of the speed a fast program writes it, so a flood of
// tens of megabytes (a big `cat`, a build log) would otherwise be held to
// the parser's pace; with this much room it reaches the page at full speed
// and the saved screen catches up within a second or two afterwards.
const PARSE_HIGH = 64 * 1024 * 1024;
const PARSE_LOW = 16 * 1024 * 1024;
// Heavy output goes out in batches: what the terminal hands over within
// BATCH_MS joins one message of at most BATCH_MAX bytes. Larger or
// slower batches cost more than they save (the page parses big messages in
// one long task, and their JSON costs more per byte).
const BATCH_MS = 1;
const BATCH_MAX = 64 * 1024;
// A shell's folder and foreground program change only around output (a
// prompt after `cd`, an agent starting, a command's echo), so they are
// looked at once output has been quiet this long, and a changed value
// re-sends the tab list. On a busy machine the shell may hand the terminal
// to the job it starts (fork, process group, exec) well after the echo of
// its command line: the quiet spell is looked at again after the longer
// times too, so a program that starts late is still told.
const IDENTITY_CHECK_MS = 350;
const IDENTITY_RECHECK_MS = [1500, 5000];

// At most this many terminals at once (probes included): each holds a
// shell, a pseudo-terminal and a screen parser.
const MAX_SESSIONS = 64;
// Every text of a tab record the page sends is kept to this many characters.
const MAX_FIELD = 512;

const capText = (v) => (typeof v === 'string' ? v.slice(0, MAX_FIELD) : null);

function clampSize(v, dflt) {
  const n = Number(v);
  return Number.isInteger(n) && n >= 1 && n <= 2000 ? n : dflt;
}

class SessionManager extends EventEmitter {
  // extraEnv: variables every new shell gets on top of `env` (the tool
  // server's address and token), asked for at each start. profiles: the
  // workspace profiles (launch(id) -> { env, profile, autoRun }, throws for
  // an unknown one); a tab asked for in a profile is not opened without it.
  constructor({ env = process.env, extraEnv = () => ({}), profiles = null } = {}) {
    super();
    this.setMaxListeners(0);
    this.env = env;
    this.extraEnv = extraEnv;
    this.profiles = profiles;
    this.sessions = new Map();
    this.screens = new ScreenPool();
    this.closed = false;
    this.detector = new AgentDetector({
      sessions: () => this.sessions.values(),
      onChange: (changed) => {
        for (const s of changed) this.emit('agent', s);
        if (changed.some((s) => !s.probe)) this.emit('changed');
      },
    });
  }

  // program: { file, args } run in place of the shell (by argv), or none.
  create({ title, cols, rows, cwd, vendor, model, agentTitle, profileId, program } = {}) {
    if (this.closed) throw new Error('sidecar is closing');
    if (this.sessions.size >= MAX_SESSIONS) {
      throw new Error(`too many terminals open (at most ${MAX_SESSIONS}); close one first`);
    }
    const hasTitle = typeof title === 'string';
    const fields = {
      titleSource: hasTitle && title !== 'Shell' ? 'api' : 'auto',
      vendor: capText(vendor),
      model: capText(model),
      agentTitle: capText(agentTitle),
      profileId: typeof profileId === 'string' && profileId !== '' ? capText(profileId) : null,
    };
    const launch = fields.profileId && this.profiles ? this.profiles.launch(fields.profileId) : null;
    if (launch) fields.profile = launch.profile;
    const c = clampSize(cols, 80);
    const r = clampSize(rows, 24);
    const s = new Session({
      title: hasTitle ? capText(title) : 'Shell',
      cols: c,
      rows: r,
      cwd,
      // The tool server's token is for shells and the agents in them, not
      // for a program run in place of a shell (an update's installer).
      env: { ...this.env, ...(program ? {} : this.extraEnv()), ...(launch ? launch.env : {}) },
      program: program && typeof program.file === 'string' && Array.isArray(program.args) ? { file: program.file, args: program.args.map(String) } : null,
      fields,
    }, {
      onData: (sess, data) => this._onData(sess, data),
      onExit: (sess) => { this._flush(sess, true); this.emit('exit', sess); },
    });
    s.parseBacklog = 0;
    s.pendingOut = [];
    s.pendingSize = 0;
    s.flushTimer = null;
    s.cloudIdentity = cloudIdentityOf(s.cloudEnv);
    this.sessions.set(s.id, s);
    if (launch && launch.autoRun) s.whenReady(() => { if (this.sessions.get(s.id) === s) s.write(`${launch.autoRun}\r`); });
    this.detector.start();
    this.screens.create(s.id, c, r, (bytes) => {
      s.parseBacklog = bytes === Infinity ? 0 : Math.max(0, s.parseBacklog - bytes);
      if (s.parseBacklog <= PARSE_LOW) s.resume('screen');
    });
    this.emit('changed');
    return s;
  }

  // The terminal hands heavy output over in small reads; the reads of about
  // a millisecond go out together as one message per session (sooner when
  // the batch reaches BATCH_MAX), which saves most of the per-message work
  // on both ends of the socket.
  _onData(s, data) {
    // Typing echoes and prompts are small: they go out at once.
    if (!s.pendingOut.length && data.length < 1024) {
      s.pendingOut.push(data);
      this._flush(s);
      return;
    }
    if (s.pendingSize + data.length > BATCH_MAX) this._flush(s);
    s.pendingOut.push(data);
    s.pendingSize += data.length;
    if (s.pendingSize >= BATCH_MAX) {
      this._flush(s);
      return;
    }
    if (s.flushTimer === null) s.flushTimer = setTimeout(() => { s.flushTimer = null; this._flush(s); }, BATCH_MS);
  }

  // Sends what is pending, less the start of a character cut by the
  // terminal's reads: that stays pending, ahead of the next output (`last`:
  // the output has ended, nothing will complete it, it goes out as it is).
  // The bytes held back lead the next batch, which can then pass BATCH_MAX:
  // such a batch goes out in several, each cut between characters.
  _flush(s, last = false) {
    if (s.flushTimer !== null) { clearTimeout(s.flushTimer); s.flushTimer = null; }
    if (!s.pendingOut.length) return;
    let data = s.pendingOut.length === 1 ? s.pendingOut[0] : Buffer.concat(s.pendingOut, s.pendingSize);
    s.pendingOut = [];
    s.pendingSize = 0;
    const whole = last ? data.length : completeLength(data);
    if (whole < data.length) {
      s.pendingOut.push(Buffer.from(data.subarray(whole)));
      s.pendingSize = data.length - whole;
      data = data.subarray(0, whole);
    }
    while (data.length > BATCH_MAX) {
      const cut = completeLength(data.subarray(0, BATCH_MAX)) || BATCH_MAX;
      this._send(s, data.subarray(0, cut));
      data = data.subarray(cut);
    }
    this._send(s, data);
  }

  _send(s, data) {
    if (!data.length || !this.sessions.has(s.id)) return;
    s.ring.push(data);
    if (this.screens.write(s.id, data)) {
      s.parseBacklog += data.length;
      if (s.parseBacklog > PARSE_HIGH) s.pause('screen');
    }
    this.emit('output', s, data);
    this._scheduleIdentityCheck(s);
  }

  // What the pages are told again when it changes: the folder, the agent
  // and the program in front of the shell (which the quit guard asks about).
  _identityKey(s, r = null) {
    if (r) return `${r.cwd || ''}\0${r.liveAgent || ''}\0${r.running || ''}`;
    const f = s.facts();
    const agent = s.alive && s.agent ? s.agent.id : '';
    return `${f.cwd || ''}\0${agent}\0${(s.alive && f.running) || ''}`;
  }

  // One timer per quiet spell, not one per batch: when it fires while
  // output went on, it waits again for the rest of the quiet time after the
  // latest output. After the first look, the same quiet spell is looked at
  // again at each of IDENTITY_RECHECK_MS (new output starts a new spell).
  _scheduleIdentityCheck(s) {
    if (s.probe) return;
    if (s.identityKey === undefined) s.identityKey = this._identityKey(s);
    s.identityOutputAt = performance.now();
    if (s.identityTimer) {
      if (s.identityStep === 0) return;
      clearTimeout(s.identityTimer);
    }
    const waits = [IDENTITY_CHECK_MS, ...IDENTITY_RECHECK_MS];
    const arm = (step, ms) => {
      s.identityStep = step;
      s.identityTimer = setTimeout(() => {
        const quiet = performance.now() - s.identityOutputAt;
        if (quiet < waits[step]) { arm(step, waits[step] - quiet); return; }
        s.identityTimer = null;
        if (!this.sessions.has(s.id)) return;
        s.refreshFacts();
        this._checkCloud(s);
        const key = this._identityKey(s);
        if (key !== s.identityKey) {
          s.identityKey = key;
          this.emit('changed');
        }
        if (step + 1 < waits.length) arm(step + 1, waits[step + 1] - quiet);
      }, ms);
      s.identityTimer.unref();
    };
    arm(0, IDENTITY_CHECK_MS);
  }

  // The cloud login is read again after output went quiet (a
  // `kubectl config use-context` or `gcloud config set project` prints, then
  // waits at the prompt); a change is told on its own.
  _checkCloud(s) {
    const next = cloudIdentityOf(s.cloudEnv);
    if (sameIdentity(next, s.cloudIdentity)) return;
    s.cloudIdentity = next;
    this.emit('identity', s);
  }

  get(id) {
    return typeof id === 'string' ? this.sessions.get(id) || null : null;
  }

  // Tab records of every session the pages show (probe sessions are left out).
  // What they show becomes what a later folder or agent change is told
  // against: a list sent for another reason may already carry a new folder,
  // and a step back from it must then be sent too.
  // `fresh`: each shell's folder and program read again now (a page that
  // asks for the list, as the quit guard does, gets what runs this moment).
  list({ fresh = false } = {}) {
    const out = [];
    for (const s of this.sessions.values()) {
      if (s.probe) continue;
      if (fresh) s.refreshFacts();
      const r = s.record();
      s.identityKey = this._identityKey(s, r);
      out.push(r);
    }
    return out;
  }

  resize(s, cols, rows) {
    const c = clampSize(cols, s.cols);
    const r = clampSize(rows, s.rows);
    if (s.resize(c, r)) this.screens.resize(s.id, c, r);
  }

  rename(s, title) {
    s.title = String(title).slice(0, MAX_FIELD);
    s.userTitle = true;
    s.titleSource = 'user';
    this.emit('changed');
  }

  setVendor(s, vendor) {
    s.vendor = typeof vendor === 'string' && vendor !== '' ? capText(vendor) : null;
    this.emit('changed');
  }

  // Serialized screen (scrollback included) holding exactly the output
  // emitted before this call.
  snapshot(s) { return this.screens.snapshot(s.id); }
  // The same for a grid tile: the screen at its current size with at most
  // `scrollback` lines above it.
  gridScreen(s, scrollback) { return this.screens.screen(s.id, scrollback); }
  screenText(s) { return this.screens.screenText(s.id); }
  // Visible lines, window title and key modes of the session's screen.
  screenState(s) { return this.screens.screenState(s.id); }

  close(s) {
    if (!this.sessions.has(s.id)) return false;
    this.sessions.delete(s.id);
    clearTimeout(s.identityTimer);
    clearTimeout(s.flushTimer);
    s.kill();
    this.screens.dispose(s.id);
    this.emit('closed', s);
    return true;
  }

  // Used when the sidecar stops: hangs up every terminal's whole session,
  // then kills whatever ignored the hang-up (nohup jobs included).
  async closeAll() {
    this.closed = true;
    this.detector.stop();
    const pids = [...this.sessions.values()].map((s) => s.pid);
    for (const s of this.sessions.values()) s.hungUp = true;
    this.sessions.clear();
    if (pids.length) {
      signalSessions(pids, 'SIGHUP');
      await new Promise((r) => setTimeout(r, STOP_HANGUP_MS));
      signalSessions(pids, 'SIGKILL');
    }
    await this.screens.close();
  }

  // At process exit (synchronous): nothing of any session survives.
  killAllNow() {
    signalSessions([...this.sessions.values()].map((s) => s.pid), 'SIGKILL');
  }
}

module.exports = { SessionManager, isProbeTitle, clampSize, BATCH_MAX, MAX_SESSIONS, MAX_FIELD };

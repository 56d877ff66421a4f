'use strict';
// One conversation reader per session with an agent: finds the agent's own
// session file (or its conversation in the CLI's database) under the home
// folder (by the agent's folder, process and start time), follows it
// incrementally and keeps the conversation built from it. Unknown or broken
// records are skipped.

const fs = require('node:fs');
const { JsonlFollower } = require('./follow');
const { Conversation } = require('./conversation');
const { AGENTS } = require('../../vendors');
const { START_SLACK_MS } = require('./files');

// The readers by the name an agent's registry entry gives ("transcript").
const READERS = {
  claude: () => require('./claude'),
  codex: () => require('./codex'),
  gemini: () => require('./gemini'),
  opencode: () => require('./opencode'),
};
const ADAPTERS = Object.fromEntries([...AGENTS]
  .filter(([, a]) => a.transcript && READERS[a.transcript])
  .map(([id, a]) => [id, READERS[a.transcript]()]));

// A file found by its name pattern may be replaced by a better match (a new
// conversation in the same CLI); look again this often.
const RELOCATE_MS = 2000;

// The session files each reader follows. A guess by folder and time skips a
// file another reader follows: a CLI just started in the folder of another
// one has not written its own file yet, and the other's is not its.
const following = new Map(); // file -> Set of readers

function follow(reader, file) {
  if (!following.has(file)) following.set(file, new Set());
  following.get(file).add(reader);
}

function unfollow(reader, file) {
  const set = following.get(file);
  if (!set) return;
  set.delete(reader);
  if (!set.size) following.delete(file);
}

// The readers in use, so that a guess can tell which CLIs share a folder.
const readers = new Set();

// When a file was made: its birth time where the file system keeps one.
function bornAt(file) {
  try {
    const st = fs.statSync(file);
    return st.birthtimeMs > 0 ? st.birthtimeMs : null;
  } catch { return null; }
}

// A file made this recently is left alone by a reader that has a file
// already: the CLI that made it may have just started and not be known yet.
const SETTLE_MS = 3000;

// Files the reader's guess must skip: those another reader follows, and,
// once the reader has a file, those made in the last moments or since a
// younger CLI of the same kind started in the same folder. That CLI's own
// file is not yet followed when it has just started, and the older one
// must not take it as a new conversation of its own (the younger would
// then be left the older's).
const takenByOthers = (reader, now = Date.now()) => {
  const started = reader.agent.startedAt || 0;
  const younger = !reader.file || !started ? [] : [...readers].filter((r) => r !== reader
    && r.adapter === reader.adapter && r.cwd && r.cwd === reader.cwd && (r.agent.startedAt || 0) > started);
  return (file) => {
    const set = following.get(file);
    if (set && [...set].some((r) => r !== reader)) return true;
    if (!reader.file || file === reader.file) return false;
    const born = bornAt(file);
    if (born == null) return false;
    return born > now - SETTLE_MS || younger.some((r) => born >= r.agent.startedAt - START_SLACK_MS);
  };
};

function procCwd(pid) {
  try { return fs.readlinkSync(`/proc/${pid}/cwd`); } catch { return null; }
}

function childPids(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
  } catch { return []; }
}

class TranscriptReader {
  constructor(agent, adapter) {
    this.agent = agent;
    this.adapter = adapter;
    this.file = null;
    this.key = null; // the file, or the file and the conversation in it
    this.exact = false;
    this.follower = null;
    this.conv = new Conversation();
    this.lastLocate = 0;
    this.locateError = null;
    this.cwd = null;
    readers.add(this);
  }

  // Finds the agent's session file again when due (a cheap look at a few
  // folders); `home` is the agent's home folder, `fallbackCwd` the shell's
  // folder. Reads nothing of the file.
  locate(home, fallbackCwd, now = Date.now()) {
    if (!this.file || (!this.exact && now - this.lastLocate >= RELOCATE_MS) || (this.exact && now - this.lastLocate >= RELOCATE_MS * 2)) {
      this.lastLocate = now;
      const cwd = procCwd(this.agent.pid) || fallbackCwd;
      this.cwd = cwd;
      const pids = [this.agent.pid, ...childPids(this.agent.pid)];
      let found = null;
      let failed = false;
      try {
        found = this.adapter.locate({ home, cwd, pid: this.agent.pid, pids, startedAt: this.agent.startedAt, taken: takenByOthers(this, now) });
        this.locateError = null;
      } catch (err) {
        // A store that cannot be read now (locked, damaged) keeps what was read.
        failed = true;
        this.locateError = err && err.message ? err.message : String(err);
      }
      if (found && (found.key || found.file) !== this.key) this._open(found);
      else if (found) this.exact = found.exact;
      else if (!failed && this.file && !this.exact) this._close(); // the guess no longer holds
      this._titleDue = true;
    }
    return this;
  }

  // Brings the conversation up to date, reading what was added to the file
  // at once (small files, tests); the sidecar uses refreshAsync.
  refresh(home, fallbackCwd, now = Date.now()) {
    this.locate(home, fallbackCwd, now);
    if (this.follower) this.follower.poll();
    this._readTitle(home);
    return this;
  }

  // As refresh, with what was added read off the event loop and in slices
  // (see JsonlFollower.pollAsync): the first read of a long transcript
  // takes a while.
  async refreshAsync(home, fallbackCwd, now = Date.now()) {
    this.locate(home, fallbackCwd, now);
    const follower = this.follower;
    if (follower) await (follower.pollAsync ? follower.pollAsync() : follower.poll());
    if (follower === this.follower) this._readTitle(home);
    return this;
  }

  // A title kept outside the session file (Codex's thread index).
  _readTitle(home) {
    if (this._titleDue && this.adapter.threadName && this.conv.id) {
      this._titleDue = false;
      const name = this.adapter.threadName({ home, id: this.conv.id });
      if (name && name !== this.conv.meta.title) { this.conv.meta.title = name; this.conv.touch(); }
    }
  }

  // `found`: what the adapter located ({ file, key, exact, … }), or a file.
  _open(found, exact = false) {
    if (typeof found === 'string') found = { file: found, exact };
    this._closeSource();
    if (this.file) unfollow(this, this.file);
    this.file = found.file;
    follow(this, this.file);
    this.key = found.key || found.file;
    this.exact = !!found.exact;
    this.conv.reset();
    // A store of its own (a database), else a JSON-lines file.
    this.follower = this.adapter.openSource ? this.adapter.openSource(found, this.conv) : new JsonlFollower(found.file, {
      onRecord: (rec, offset, length) => this.adapter.apply(this.conv, rec, { offset, length }),
      onReset: () => this.conv.reset(),
    });
  }

  _close() {
    this._closeSource();
    if (this.file) unfollow(this, this.file);
    this.file = null;
    this.key = null;
    this.exact = false;
    this.follower = null;
    this.conv.reset();
  }

  // The JSON-lines follower stops too: a read under way hands nothing more
  // to a conversation another file now fills.
  _closeSource() {
    if (this.follower && typeof this.follower.close === 'function') this.follower.close();
  }

  // Lets go of what the reader holds open.
  close() {
    this._closeSource();
    if (this.file) unfollow(this, this.file);
    readers.delete(this);
  }

  get hasTranscript() { return !!this.follower && this.follower.offset > 0; }

  // Why the conversation cannot be read now, or null.
  get error() { return (this.follower && this.follower.error) || this.locateError || null; }

  _record(ref) {
    if (!ref || !this.follower) return null;
    return this.follower.readRef ? this.follower.readRef(ref) : this.follower.readRecord(ref.offset, ref.length);
  }

  // The whole tool block, result uncut (read back from the file).
  toolBlock(id) {
    const t = this.conv.tools.get(id);
    if (!t) return null;
    const block = { ...t.block };
    if (t.block.more && t.ref && this.follower) {
      const rec = this._record(t.ref);
      const full = rec ? this.adapter.fullResult(rec, id) : null;
      if (typeof full === 'string') { block.result = full; delete block.more; }
    }
    return block;
  }

  // Picture n (from 1) of the conversation, or picture i of tool `id`'s result.
  image(n) {
    const img = this.conv.images.get(n);
    if (!img || !this.follower) return null;
    const rec = this._record(img.ref);
    return rec ? this.adapter.imageOf(rec, { index: img.ref.index }) : null;
  }

  toolImage(id, i) {
    const t = this.conv.tools.get(id);
    if (!t || !t.imageRef || !this.follower) return null;
    const rec = this._record(t.imageRef);
    return rec ? this.adapter.imageOf(rec, { toolId: id, i }) : null;
  }
}

function adapterFor(agentId) {
  return ADAPTERS[agentId] || null;
}

module.exports = { TranscriptReader, adapterFor, ADAPTERS, READER_NAMES: Object.freeze(Object.keys(READERS)) };

'use strict';
// One conversation reader per session with an agent: finds the agent's own
// session file under the home folder (by the agent's folder, process and
// start time), follows it incrementally and keeps the conversation built
// from it. Unknown or broken records are skipped.

const fs = require('node:fs');
const { JsonlFollower } = require('./follow');
const { Conversation } = require('./conversation');

const ADAPTERS = {
  claude: require('./claude'),
  codex: require('./codex'),
  gemini: require('./gemini'),
};

// A file found by its name pattern may be replaced by a better match (a new
// conversation in the same CLI); look again this often.
const RELOCATE_MS = 2000;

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
    this.exact = false;
    this.follower = null;
    this.conv = new Conversation();
    this.lastLocate = 0;
  }

  // Brings the conversation up to date; `home` is the agent's home folder,
  // `fallbackCwd` the shell's folder.
  refresh(home, fallbackCwd, now = Date.now()) {
    if (!this.file || (!this.exact && now - this.lastLocate >= RELOCATE_MS) || (this.exact && now - this.lastLocate >= RELOCATE_MS * 2)) {
      this.lastLocate = now;
      const cwd = procCwd(this.agent.pid) || fallbackCwd;
      const pids = [this.agent.pid, ...childPids(this.agent.pid)];
      let found = null;
      try { found = this.adapter.locate({ home, cwd, pid: this.agent.pid, pids, startedAt: this.agent.startedAt }); } catch { found = null; }
      if (found && found.file !== this.file) this._open(found.file, found.exact);
      else if (found) this.exact = found.exact;
      else if (this.file && !this.exact) this._close(); // the guess no longer holds
      this._titleDue = true;
    }
    if (this.follower) this.follower.poll();
    // A title kept outside the session file (Codex's thread index).
    if (this._titleDue && this.adapter.threadName && this.conv.id) {
      this._titleDue = false;
      const name = this.adapter.threadName({ home, id: this.conv.id });
      if (name && name !== this.conv.meta.title) { this.conv.meta.title = name; this.conv.touch(); }
    }
    return this;
  }

  _open(file, exact) {
    this.file = file;
    this.exact = exact;
    this.conv.reset();
    this.follower = new JsonlFollower(file, {
      onRecord: (rec, offset, length) => this.adapter.apply(this.conv, rec, { offset, length }),
      onReset: () => this.conv.reset(),
    });
  }

  _close() {
    this.file = null;
    this.exact = false;
    this.follower = null;
    this.conv.reset();
  }

  get hasTranscript() { return !!this.follower && this.follower.offset > 0; }

  // The whole tool block, result uncut (read back from the file).
  toolBlock(id) {
    const t = this.conv.tools.get(id);
    if (!t) return null;
    const block = { ...t.block };
    if (t.block.more && t.ref && this.follower) {
      const rec = this.follower.readRecord(t.ref.offset, t.ref.length);
      const full = rec ? this.adapter.fullResult(rec, id) : null;
      if (typeof full === 'string') { block.result = full; delete block.more; }
    }
    return block;
  }

  // Picture n (from 1) of the conversation, or picture i of tool `id`'s result.
  image(n) {
    const img = this.conv.images.get(n);
    if (!img || !this.follower) return null;
    const rec = this.follower.readRecord(img.ref.offset, img.ref.length);
    return rec ? this.adapter.imageOf(rec, { index: img.ref.index }) : null;
  }

  toolImage(id, i) {
    const t = this.conv.tools.get(id);
    if (!t || !t.imageRef || !this.follower) return null;
    const rec = this.follower.readRecord(t.imageRef.offset, t.imageRef.length);
    return rec ? this.adapter.imageOf(rec, { toolId: id, i }) : null;
  }
}

function adapterFor(agentId) {
  return ADAPTERS[agentId] || null;
}

module.exports = { TranscriptReader, adapterFor, ADAPTERS };

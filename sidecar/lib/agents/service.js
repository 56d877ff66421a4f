'use strict';
// The agent substrate of the sidecar: for every session, the live state read
// from its screen (tier 1), the conversation read from the agent's own
// session file (tier 2), the digest the chat view and the grid poll, the
// actions that type into the agent, and readiness. Created once per
// sidecar over the session manager.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { readScreen, pendingInput } = require('./screen-rules');
const { ChangeTracker } = require('./changes');
const { TranscriptReader, adapterFor } = require('./transcripts');
const actions = require('./actions');
const { procCwd } = require('../sessions/info');

// A screen read is shared by the requests of this short a window.
const SCREEN_TTL_MS = 120;
// An agent whose screen matches no rule counts as starting this long.
const LOADING_MS = 20000;
// Pause between the prompt's text and the Enter that submits it: CLIs take
// text followed at once by Enter as a paste and do not submit it.
const SUBMIT_PAUSE_MS = 350;
const KEY_PAUSE_MS = 60;
const SUBMIT_CHECK_MS = 900;
const SUBMIT_RETRIES = 2;
const SUBMIT_CHECKS = 6;
const TITLES_EVERY_MS = 2000;
const DEFAULT_TAIL = 40;
const MAX_TAIL = 5000;
// The options of an approval menu that say no to the call ("No, and tell
// Codex what to do differently", "Reject", "Deny").
const REFUSAL_OPTION = /^(no|reject|deny)\b/i;
const READY_POLL_MS = 250;
// CLIs ignore keys for a moment after a menu appears (against approving by
// accident while typing); a choice waits until the menu has been up this long.
const MENU_SETTLE_MS = 700;
// Ready for a prompt: the input box is up and the screen has been still this
// long (CLIs that are still starting lose what is typed meanwhile).
const READY_QUIET_MS = 800;
// How long a prompt sent while the agent is still starting waits for it.
const SEND_WAIT_LOADING_MS = 15000;
const MAX_READY_WAIT_MS = 60000;
// How long a prompt waits for the snapshot its turn's changes start from.
const SNAPSHOT_WAIT_MS = 1500;
// Clearing what waits in an agent's input line: the keys that empty one
// line of it (to its end, then back to its start; at a line's start they
// join it to the line above), pressed at most this often.
const CLEAR_LINE_KEYS = { claude: '\x05\x15' };
const CLEAR_MAX = 16;
const CLEAR_PAUSE_MS = 80;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Pictures the page cannot find by their "[Image #n]" name in the text get
// the address of the picture route.
function withImageSources(m, tabId) {
  if (!m.blocks.some((b) => b.type === 'image' && !b.named && b.image)) return m;
  return {
    ...m,
    blocks: m.blocks.map((b) => (b.type === 'image' && !b.named && b.image
      ? { ...b, src: `/api/sessions/${encodeURIComponent(tabId)}/agent-image/${b.image}` } : b)),
  };
}

// What the digest says of the conversation: the agent's record first, then
// what the session knows.
function digestMeta(s, conv) {
  return {
    title: (conv && conv.meta.title) || s.agentTitle || null,
    cwd: (conv && conv.meta.cwd) || procCwd(s.pid) || s.startCwd || null,
    model: (conv && conv.meta.model) || s.model || null,
    effort: (conv && conv.meta.effort) || null,
  };
}

// The conversation's version and size, and its last `tail` messages unless
// the page has version `v` already.
function addConversation(out, s, conv, { v, tail }) {
  if (!conv) {
    out.version = 'none';
    out.total = 0;
    if (v !== out.version) out.messages = [];
    return;
  }
  out.version = `${conv.id || 'c'}.${conv.gen}`;
  out.total = conv.messages.length;
  if (conv.todos) out.todos = conv.todos;
  if (v !== out.version) {
    const n = Number.isInteger(tail) && tail > 0 ? Math.min(tail, MAX_TAIL) : DEFAULT_TAIL;
    out.messages = conv.tail(n).map((m) => withImageSources(m, s.id));
  }
}

class AgentError extends Error {
  constructor(status, message, extra) { super(message); this.status = status; this.extra = extra; }
}

class AgentService {
  constructor(sessions, { home = () => os.homedir() } = {}) {
    this.sessions = sessions;
    this.home = home;
    this.readers = new Map(); // session id -> TranscriptReader
    this.trackers = new Map(); // session id -> ChangeTracker
    this.storeRoot = null; // snapshots of the agents' work trees (made when needed)
    this.screenCache = new Map(); // session id -> { at, promise }
    this.timer = setInterval(() => this.refreshAll(), TITLES_EVERY_MS);
    this.timer.unref();
    sessions.on('closed', (s) => { this._dropReader(s.id); this._dropTracker(s.id); this.screenCache.delete(s.id); });
    sessions.on('agent', (s) => {
      s.agentReadyAt = 0;
      this._dropTracker(s.id); // another agent, another conversation
      if (!s.agent) this._dropReader(s.id);
      else {
        s.agentSeen = true;
        // Known at once, so that the reader of an older CLI in the same
        // folder does not take this one's first file for its own.
        try { this.reader(s); } catch { /* looked for again on the next refresh */ }
      }
    });
  }

  close() {
    clearInterval(this.timer);
    for (const id of [...this.readers.keys()]) this._dropReader(id);
    for (const id of [...this.trackers.keys()]) this._dropTracker(id);
    if (this.storeRoot) fs.rmSync(this.storeRoot, { recursive: true, force: true });
    this.storeRoot = null;
  }

  _dropTracker(id) {
    const t = this.trackers.get(id);
    if (t) t.chain.then(() => t.dispose(), () => t.dispose());
    this.trackers.delete(id);
  }

  tracker(s) {
    let t = this.trackers.get(s.id);
    if (!t) {
      if (!this.storeRoot) this.storeRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-changes-'));
      t = new ChangeTracker({ store: path.join(this.storeRoot, String(s.id).replace(/[^A-Za-z0-9_-]/g, '_')) });
      this.trackers.set(s.id, t);
    }
    return t;
  }

  _agentCwd(s) {
    return (s.agent && procCwd(s.agent.pid)) || procCwd(s.pid) || s.startCwd || null;
  }

  // Feeds the agent's state to its tracker of changed files (in the background).
  _track(s, live, conv) {
    if (!s.agent || !s.alive) return;
    this.tracker(s).observe(this._agentCwd(s), live.state, conv);
  }

  // The state of the agents whose turns nobody is looking at (those that
  // have something to look at: see ChangeTracker.due).
  async _trackAll() {
    if (this.trackingAll) return;
    this.trackingAll = true;
    try {
      for (const s of this.sessions.sessions.values()) {
        if (s.probe || !s.alive || !s.agent) continue;
        const t = this.tracker(s);
        const outputAt = s.lastOutputAt || 0;
        if (!t.due(this._agentCwd(s), outputAt)) continue;
        const { live } = await this.live(s);
        t.outputSeen = outputAt;
        const r = this.readers.get(s.id);
        this._track(s, live, r ? r.conv : null);
      }
    } finally {
      this.trackingAll = false;
    }
  }

  _dropReader(id) {
    const r = this.readers.get(id);
    if (r) r.close();
    this.readers.delete(id);
  }

  screen(s) {
    const now = Date.now();
    const c = this.screenCache.get(s.id);
    if (c && now - c.at < SCREEN_TTL_MS) return c.promise;
    const promise = this.sessions.screenState(s).catch(() => null);
    this.screenCache.set(s.id, { at: now, promise });
    return promise;
  }

  // The live state of the session's agent, with the screen it was read from.
  async live(s) {
    const scr = await this.screen(s);
    const vendor = s.agent ? s.agent.id : null;
    if (!vendor) {
      return { live: { vendor: null, state: 'unknown', status: '', hints: [], menu: null, reason: '' }, screen: scr };
    }
    const live = readScreen(vendor, scr ? scr.lines : []);
    if (live.state === 'ready') s.agentReadyAt = Date.now();
    const sig = live.menu ? `${live.menu.question}\0${live.menu.options.map((o) => o.label).join('\0')}` : '';
    if (sig !== (s.menuSig || '')) { s.menuSig = sig; s.menuSince = Date.now(); }
    if (!live.state) {
      live.state = !s.agentReadyAt && Date.now() - s.agent.startedAt < LOADING_MS ? 'loading' : 'unknown';
    }
    return { live, screen: scr };
  }

  // The session's conversation reader, its file looked for again when due;
  // the conversation as last read (see freshReader).
  reader(s) {
    if (!s.agent) return null;
    const adapter = adapterFor(s.agent.id);
    if (!adapter) return null;
    let r = this.readers.get(s.id);
    if (!r || r.agent.pid !== s.agent.pid) {
      if (r) r.close();
      r = new TranscriptReader(s.agent, adapter);
      this.readers.set(s.id, r);
    }
    r.locate(this.home(), procCwd(s.pid) || s.startCwd || null);
    return r;
  }

  // The reader with what the agent added to its file read (off the loop,
  // in slices: the first read of a long transcript takes a while).
  async freshReader(s) {
    const r = this.reader(s);
    if (r) await r.refreshAsync(this.home(), procCwd(s.pid) || s.startCwd || null);
    return r;
  }

  // Conversation titles and shared conversations for the tab list (one
  // round at a time: a round that reads long transcripts outlasts the timer).
  refreshAll() {
    if (this.refreshing) return this.refreshing;
    this.refreshing = this._refreshAll().catch(() => {}).finally(() => { this.refreshing = null; });
    return this.refreshing;
  }

  async _refreshAll() {
    const live = [...this.sessions.sessions.values()].filter((s) => !s.probe);
    const readers = await Promise.all(live.map((s) => (s.alive ? this.freshReader(s).catch(() => null) : null)));
    let changed = false;
    const byFile = new Map();
    for (const [i, s] of live.entries()) {
      if (this.sessions.get(s.id) !== s) continue;
      const r = readers[i];
      const title = r && r.conv.meta.title ? String(r.conv.meta.title) : null;
      if (title !== s.conversationTitle) { s.conversationTitle = title; changed = true; }
      // Only files the CLIs name themselves count: two tabs in one folder
      // that a guess by folder and time would match are not one conversation.
      if (r && r.file && r.exact) {
        if (!byFile.has(r.file)) byFile.set(r.file, []);
        byFile.get(r.file).push(s);
      }
    }
    for (const s of live) {
      if (this.sessions.get(s.id) !== s) continue;
      const r = this.readers.get(s.id);
      const group = r && r.file && r.exact ? byFile.get(r.file) || [] : [];
      const others = group.filter((o) => o !== s).map((o) => ({ id: o.id, title: o.title }));
      if (JSON.stringify(others) !== JSON.stringify(s.sharedConversation || [])) {
        s.sharedConversation = others;
        changed = true;
      }
    }
    if (changed) this.sessions.emit('changed');
    this._trackAll().catch(() => {});
  }

  // The digest: the live state, and the conversation unless the page
  // already has this version.
  async digest(s, { v = '', tail = DEFAULT_TAIL, lite = false } = {}) {
    const { live } = await this.live(s);
    const r = lite ? null : await this.freshReader(s);
    const conv = r ? r.conv : null;
    // The lite digest reads no transcript: the conversation as last read.
    const known = r || this.readers.get(s.id);
    this._track(s, live, known ? known.conv : null);
    const ask = this._ask(conv, live);
    const bridge = { busy: live.state === 'busy' };
    if (ask) bridge.ask = ask;
    if (live.menu && (live.state === 'choice' || live.state === 'blocked')) bridge.question = live.menu.question || live.reason || 'a question';
    if (lite) return { ok: true, agent: live.vendor, live, bridge };
    const tracked = this.trackers.get(s.id);
    const { changes, turnChanges } = tracked ? tracked.view() : { changes: {}, turnChanges: [] };
    bridge.changes = changes;
    const out = {
      ok: true,
      agent: live.vendor,
      live,
      meta: digestMeta(s, conv),
      transcript: !!(r && r.hasTranscript),
      conversation: conv ? conv.id : null,
      sharedWith: s.sharedConversation || [],
      bridge,
      turnChanges,
    };
    // Why the agent's own record cannot be read now (a locked database).
    if (r && r.error) out.transcriptError = r.error;
    addConversation(out, s, conv, { v, tail });
    return out;
  }

  // The tool call waiting for approval: the last unanswered one while a
  // menu is up.
  _ask(conv, live) {
    if (!conv || live.state !== 'choice') return null;
    const a = conv.lastOfRole('assistant');
    if (!a) return null;
    for (let i = a.blocks.length - 1; i >= 0; i--) {
      const b = a.blocks[i];
      if (b.type === 'tool' && !b.done) return { at: Date.parse(a.ts) || Date.now(), id: b.id, tool: b.name, input: b.input };
    }
    return null;
  }

  // Writes key groups one after another with short pauses; actions on one
  // session never interleave.
  _type(s, parts, pause = KEY_PAUSE_MS) {
    const run = async () => {
      for (let i = 0; i < parts.length; i++) {
        if (i > 0 && pause) await sleep(typeof parts[i - 1] === 'object' ? parts[i - 1].after : pause);
        const p = parts[i];
        const data = typeof p === 'object' ? p.data : p;
        if (data && !s.write(data)) throw new AgentError(410, 'the session has ended');
      }
    };
    const chain = (s.actionChain || Promise.resolve()).then(run, run);
    s.actionChain = chain.catch(() => {});
    return chain;
  }

  async send(s, body) {
    const b = body && typeof body === 'object' ? body : {};
    if (b.text !== undefined && typeof b.text !== 'string') throw new AgentError(400, 'text must be a string');
    if (b.files !== undefined && !Array.isArray(b.files)) throw new AgentError(400, 'files must be a list of paths');
    if (!s.alive) throw new AgentError(410, 'the session has ended');
    let { live, screen } = await this.live(s);
    // A CLI that is still starting drops what is typed: wait for its box.
    const until = Date.now() + SEND_WAIT_LOADING_MS;
    while (live.state === 'loading' && s.alive && Date.now() < until) {
      await sleep(READY_POLL_MS);
      this.screenCache.delete(s.id);
      ({ live, screen } = await this.live(s));
    }
    if (live.menu && (live.state === 'choice' || live.state === 'blocked')) {
      throw new AgentError(409, 'answer the question on screen first', { live });
    }
    const text = actions.promptText(b.text || '', b.files || []);
    if (text === '') throw new AgentError(400, 'nothing to send');
    if (live.state === 'ready' && screen) screen = await this._clearInput(s, screen);
    // The files the turn changes are counted from the tree as it is now.
    if (s.agent) await Promise.race([this.tracker(s).beforePrompt(this._agentCwd(s)), sleep(SNAPSHOT_WAIT_MS)]);
    const bracketed = !!(screen && screen.bracketedPaste);
    const typed = bracketed ? actions.pasteBytes(text, { bracketedPaste: true }) : text.replace(/\n+/g, ' ');
    await this._type(s, [{ data: typed, after: SUBMIT_PAUSE_MS }, '\r']);
    // Checked in the background: the answer does not wait for the agent.
    if (s.agent) this._confirmSubmit(s, text).catch(() => {});
    this.screenCache.delete(s.id);
    return { ok: true, queued: live.state === 'busy', live };
  }

  // Text left in the agent's input line (Claude Code puts an interrupted
  // prompt back there) would run into the prompt typed after it: the line
  // is emptied first where the agent has keys for that (the CLI keeps what
  // they deleted for its own paste key). Returns the screen as it is then.
  async _clearInput(s, screen) {
    const vendor = s.agent && s.agent.id;
    const keys = CLEAR_LINE_KEYS[vendor];
    let scr = screen;
    for (let i = 0; keys && i < CLEAR_MAX && s.alive; i++) {
      const waiting = pendingInput(vendor, scr.lines);
      if (!waiting) break;
      await this._type(s, [keys]);
      await sleep(CLEAR_PAUSE_MS);
      this.screenCache.delete(s.id);
      scr = (await this.sessions.screenState(s).catch(() => null)) || scr;
    }
    return scr;
  }

  // A busy machine or a CLI still settling can take the Enter as part of the
  // text: while the prompt still waits in the input line, Enter goes again.
  // The screen is looked at a few times (a loaded machine may draw the typed
  // text late); Enter goes again at most SUBMIT_RETRIES times. Anything
  // typed into the session meanwhile ends the watch: an interrupt puts the
  // prompt back into the input line, and that prompt must stay unsent.
  async _confirmSubmit(s, text) {
    const head = text.replace(/\s+/g, ' ').trim().slice(0, 16);
    let retries = 0;
    let writes = s.writes;
    for (let i = 0; i < SUBMIT_CHECKS && head && retries < SUBMIT_RETRIES; i++) {
      await sleep(SUBMIT_CHECK_MS);
      if (s.writes !== writes) return;
      const scr = s.alive ? await this.sessions.screenState(s).catch(() => null) : null;
      if (!scr || !s.agent) return;
      // Only an agent back at its prompt: a menu or a running turn took the text.
      if (readScreen(s.agent.id, scr.lines).state !== 'ready') return;
      const pending = pendingInput(s.agent.id, scr.lines);
      if (pending === null || !pending.replace(/\s+/g, ' ').startsWith(head)) continue;
      if (s.writes !== writes) return;
      retries += 1;
      await this._type(s, ['\r']);
      writes = s.writes;
    }
  }

  async key(s, body) {
    const { screen } = await this.live(s);
    const bytes = actions.actionKey(body && body.key, { appCursor: !!(screen && screen.appCursor), agent: !!s.agent, vendor: s.agent ? s.agent.id : null });
    if (!bytes) throw new AgentError(400, 'key must be one of interrupt, esc, up, down');
    await this._type(s, Array.isArray(bytes) ? bytes : [bytes]);
    this.screenCache.delete(s.id);
    return { ok: true };
  }

  async keys(s, body) {
    const { screen } = await this.live(s);
    const bytes = actions.sequenceBytes(body && body.seq, !!(screen && screen.appCursor));
    if (bytes === null) throw new AgentError(400, 'unknown key sequence');
    await this._type(s, [bytes]);
    this.screenCache.delete(s.id);
    return { ok: true };
  }

  async _menu(s) {
    const { live, screen } = await this.live(s);
    if (!live.menu) throw new AgentError(409, 'no menu on screen', { live });
    const settle = (s.menuSince || 0) + MENU_SETTLE_MS - Date.now();
    if (settle > 0) await sleep(settle);
    return { live, menu: live.menu, appCursor: !!(screen && screen.appCursor), bracketed: !!(screen && screen.bracketedPaste) };
  }

  async choose(s, body) {
    const b = body && typeof body === 'object' ? body : {};
    if (!Number.isInteger(b.n)) throw new AgentError(400, 'n must be an option number');
    if (b.text !== undefined && typeof b.text !== 'string') throw new AgentError(400, 'text must be a string');
    const { live, menu, appCursor, bracketed } = await this._menu(s);
    const keys = actions.chooseBytes(menu, b.n, { appCursor });
    if (!keys) throw new AgentError(400, `no option ${b.n} on screen`);
    this._noteRefusal(s, live, menu, b.n);
    const parts = [...keys];
    const text = b.text !== undefined ? actions.stripControls(b.text).trim() : '';
    if (text) {
      parts[parts.length - 1] = { data: parts[parts.length - 1], after: 300 };
      parts.push({ data: bracketed ? actions.pasteBytes(text, { bracketedPaste: true }) : text.replace(/\n+/g, ' '), after: SUBMIT_PAUSE_MS }, '\r');
    }
    await this._type(s, parts);
    this.screenCache.delete(s.id);
    return { ok: true };
  }

  // Picking a "No" option of the question about a tool call refuses that call.
  _noteRefusal(s, live, menu, n) {
    const option = (menu.options || []).find((o) => o.n === n);
    const r = this.readers.get(s.id);
    const ask = option && REFUSAL_OPTION.test(option.label) && r ? this._ask(r.conv, live) : null;
    if (ask) r.conv.saidNo(ask.id);
  }

  async effort(s, body) {
    const { menu, appCursor } = await this._menu(s);
    const keys = actions.effortBytes(menu.effort, body && body.level, { appCursor });
    if (!keys) throw new AgentError(400, 'no such effort level on screen');
    await this._type(s, keys);
    this.screenCache.delete(s.id);
    return { ok: true };
  }

  async submit(s) {
    const { menu, appCursor } = await this._menu(s);
    await this._type(s, actions.submitBytes(menu, { appCursor }));
    this.screenCache.delete(s.id);
    return { ok: true };
  }

  toolBlock(s, id) {
    const r = this.reader(s);
    const block = r ? r.toolBlock(id) : null;
    if (!block) throw new AgentError(404, 'no such tool call');
    return { ok: true, block };
  }

  agentImage(s, n) { const r = this.reader(s); return r ? r.image(n) : null; }
  toolImage(s, id, i) { const r = this.reader(s); return r ? r.toolImage(id, i) : null; }

  // Waits until the agent is ready, shows a dialog, or is gone; `null`
  // ready when the wait runs out first.
  async waitReady(s, { wait = 0, signal } = {}) {
    const deadline = Date.now() + Math.max(0, Math.min(MAX_READY_WAIT_MS, Number(wait) || 0));
    for (;;) {
      if (!s.alive || !this.sessions.get(s.id)) return { ok: true, ready: false, state: 'exited', reason: 'the session has ended' };
      if (!s.agent && s.agentSeen) return { ok: true, ready: false, state: 'exited', reason: 'the agent has exited' };
      let live = null;
      if (s.agent) {
        this.screenCache.delete(s.id);
        ({ live } = await this.live(s));
        if (live.state === 'ready' && Date.now() - (s.lastOutputAt || 0) >= READY_QUIET_MS) return { ok: true, ready: true, state: 'ready', reason: '' };
        if (live.state === 'blocked' || live.state === 'choice') return { ok: true, ready: false, state: live.state, reason: live.reason };
      }
      if (Date.now() >= deadline || (signal && signal.aborted)) {
        return { ok: true, ready: null, state: live ? live.state : 'loading', reason: '' };
      }
      await sleep(READY_POLL_MS);
    }
  }

  idle(stuckMs) {
    const now = Date.now();
    const stuck = [];
    for (const s of this.sessions.sessions.values()) {
      if (s.probe || !s.alive) continue;
      if (now - s.lastOutputAt >= stuckMs) stuck.push({ id: s.id, title: s.title });
    }
    return { ok: true, stuck };
  }
}

module.exports = { AgentService, AgentError, SUBMIT_PAUSE_MS };

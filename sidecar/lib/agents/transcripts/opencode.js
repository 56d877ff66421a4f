'use strict';
// OpenCode keeps its sessions in one SQLite database,
// $XDG_DATA_HOME/opencode/opencode.db (~/.local/share/opencode/opencode.db):
//   session (id "ses_…", directory, title, parent_id for sub-agents,
//            time_created, time_updated)
//   message (id, session_id, time_created, time_updated, data: JSON with
//            role, parentID, modelID, time {created, completed}, finish, error)
//   part    (id, message_id, session_id, time_created, time_updated, data:
//            JSON "text", "reasoning", "file", "tool" {callID, tool, state:
//            {status, input, output, error, metadata}}, "step-start", …)
//   todo    (session_id, content, status, position)
// OpenCode writes it while it runs: it is opened read-only, read in short
// read transactions, and followed by time_updated (rows are updated in
// place as a reply streams and a tool runs). A row whose JSON is cut (being
// written) is left for the next poll.

const fs = require('node:fs');
const path = require('node:path');
const { openReadOnly, readError } = require('./sqlite');

const LABEL = "OpenCode's session database";
// Rows updated up to this long before the newest one seen are read again (a
// transaction that commits late can carry an earlier time); rows already
// applied at the same time_updated are skipped.
const OVERLAP_MS = 5000;
const START_SLACK_MS = 5000;

function agentEnv(pid, name) {
  try {
    const env = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    const hit = env.find((e) => e.startsWith(`${name}=`));
    return hit ? hit.slice(name.length + 1) : null;
  } catch { return null; }
}

// The database the CLI writes: its own XDG_DATA_HOME when it has one.
function databasePath(home, pid) {
  const xdg = pid ? agentEnv(pid, 'XDG_DATA_HOME') : null;
  const base = xdg && path.isAbsolute(xdg) ? xdg : path.join(home, '.local', 'share');
  return path.join(base, 'opencode', 'opencode.db');
}

function sameDir(a, b) {
  if (!a || !b) return false;
  return path.resolve(a) === path.resolve(b);
}

// The conversation of the CLI started at `startedAt` in `cwd`: the main
// (not sub-agent) session of that folder updated last since the start.
function locate({ home, cwd, pid, startedAt }) {
  const file = databasePath(home, pid);
  if (!fs.existsSync(file)) return null;
  const db = openReadOnly(file, { label: LABEL });
  try {
    // Sub-agents' sessions name their parent (where the database says so).
    const query = optional(db, 'SELECT id, directory FROM session WHERE parent_id IS NULL AND time_updated >= ? ORDER BY time_updated DESC, id DESC LIMIT 50')
      || db.prepare('SELECT id, directory FROM session WHERE time_updated >= ? ORDER BY time_updated DESC, id DESC LIMIT 50');
    const rows = query.all(Math.max(0, (startedAt || 0) - START_SLACK_MS));
    const row = rows.find((r) => sameDir(r.directory, cwd));
    return row ? { file, session: String(row.id), key: `${file}#${row.id}`, exact: false } : null;
  } catch (err) {
    throw readError(err, LABEL);
  } finally {
    db.close();
  }
}

// A statement on a table that older databases may lack.
function optional(db, sql) {
  try { return db.prepare(sql); } catch { return null; }
}

function parseData(s) {
  if (typeof s !== 'string') return null;
  try {
    const v = JSON.parse(s);
    return v && typeof v === 'object' ? v : null;
  } catch { return null; }
}

const iso = (ms) => (Number.isFinite(ms) ? new Date(ms).toISOString() : null);

// Follows one session of the database into `conv`.
class OpenCodeSource {
  constructor({ file, session }, conv, { timeout } = {}) {
    this.file = file;
    this.session = session;
    this.conv = conv;
    this.timeout = timeout;
    this.db = null;
    this.error = null;
    this.offset = 0; // rows applied; > 0 once the session has content
    this.since = 0;
    this.msgs = new Map(); // message id -> { id, created, data, parts: Map }
    this.orphans = new Map(); // message id -> parts that came before their message
    this.seen = new Map(); // row id -> time_updated applied
    this.pictures = new Map(); // part id -> picture number
    this.todoSig = '';
  }

  _db() {
    if (!this.db) {
      this.db = openReadOnly(this.file, { label: LABEL, timeout: this.timeout });
      this.q = {
        session: this.db.prepare('SELECT title, directory FROM session WHERE id = ?'),
        count: this.db.prepare('SELECT count(*) AS n FROM message WHERE session_id = ?'),
        messages: this.db.prepare('SELECT id, time_created, time_updated, data FROM message WHERE session_id = ? AND time_updated >= ? ORDER BY time_created, id'),
        parts: this.db.prepare('SELECT id, message_id, time_updated, data FROM part WHERE session_id = ? AND time_updated >= ? ORDER BY message_id, id'),
        todos: optional(this.db, 'SELECT content, status FROM todo WHERE session_id = ? ORDER BY position'),
        part: this.db.prepare('SELECT data FROM part WHERE id = ? AND session_id = ?'),
      };
    }
    return this.db;
  }

  // Reads what changed; returns true when anything new was applied. Never
  // throws: a database that cannot be read leaves `error` set and the
  // conversation as it was.
  poll() {
    let rows;
    try {
      const db = this._db();
      const read = () => ({
        count: this.q.count.get(this.session).n,
        session: this.q.session.get(this.session),
        messages: this.q.messages.all(this.session, this.since),
        parts: this.q.parts.all(this.session, this.since),
        todos: this.q.todos ? this.q.todos.all(this.session) : null,
      });
      rows = db.transaction(read)();
      // Fewer messages than read so far: some were taken back (OpenCode's
      // undo and revert delete them). Read the conversation again.
      if (rows.count < this.msgs.size) {
        this._restart();
        rows = db.transaction(read)();
      }
      this.error = null;
    } catch (err) {
      this.error = readError(err, LABEL).message;
      this.close();
      return false;
    }
    return this._apply(rows);
  }

  _restart() {
    this.since = 0;
    this.msgs.clear();
    this.orphans.clear();
    this.seen.clear();
    this.pictures.clear();
    this.todoSig = '';
    this.conv.reset();
  }

  _apply({ session, messages, parts, todos }) {
    const conv = this.conv;
    let changed = false;
    if (session) {
      if (conv.id !== this.session) { conv.id = this.session; changed = true; }
      if (session.title && session.title !== conv.meta.title) { conv.meta.title = String(session.title); changed = true; }
      if (session.directory && session.directory !== conv.meta.cwd) { conv.meta.cwd = String(session.directory); changed = true; }
    }
    let newest = 0;
    const dirty = new Set();
    for (const r of messages) {
      if (this.seen.get(r.id) === r.time_updated) continue;
      const data = parseData(r.data);
      if (!data) continue; // being written: read again next time
      this.seen.set(r.id, r.time_updated);
      newest = Math.max(newest, r.time_updated);
      let m = this.msgs.get(r.id);
      if (!m) {
        m = { id: r.id, created: r.time_created, data, parts: this.orphans.get(r.id) || new Map() };
        this.orphans.delete(r.id);
        this.msgs.set(r.id, m);
      }
      m.data = data;
      dirty.add(r.id);
    }
    for (const r of parts) {
      if (this.seen.get(r.id) === r.time_updated) continue;
      const data = parseData(r.data);
      if (!data) continue;
      this.seen.set(r.id, r.time_updated);
      newest = Math.max(newest, r.time_updated);
      const m = this.msgs.get(r.message_id);
      if (!m) {
        if (!this.orphans.has(r.message_id)) this.orphans.set(r.message_id, new Map());
        this.orphans.get(r.message_id).set(r.id, data);
        continue;
      }
      m.parts.set(r.id, data);
      dirty.add(r.message_id);
    }
    if (newest) this.since = Math.max(this.since, newest - OVERLAP_MS);
    // Messages in the order they were made; a user message first so that
    // a reply can measure its turn from it.
    const order = [...dirty].map((id) => this.msgs.get(id)).sort((a, b) => a.created - b.created || (a.id < b.id ? -1 : 1));
    for (const m of order) {
      this._build(m);
      this.offset += 1;
      changed = true;
    }
    // The plan: the todo table where the database has one, else the last
    // todowrite call (set while building).
    const list = todos ? todos.map((t) => ({ status: String(t.status || 'pending'), text: String(t.content ?? '') })) : null;
    const sig = list ? JSON.stringify(list) : this.todoSig;
    if (list && sig !== this.todoSig) {
      this.todoSig = sig;
      conv.todos = list.length ? list : null;
      conv.touch();
      changed = true;
    }
    return changed;
  }

  _picture(partId) {
    if (!this.pictures.has(partId)) this.pictures.set(partId, this.conv.addImage({ part: partId }));
    return this.pictures.get(partId);
  }

  _build(m) {
    const d = m.data;
    const ts = iso(d.time && d.time.created) || iso(m.created);
    const parts = [...m.parts.entries()].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
    if (d.role === 'user') {
      this._buildUser(m, parts, ts);
      return;
    }
    if (d.role !== 'assistant') return;
    this._buildAssistant(m, parts, ts);
    if (d.error && typeof d.error === 'object') this._buildError(m, ts);
  }

  _buildUser(m, parts, ts) {
    const conv = this.conv;
    const blocks = [];
    for (const [id, p] of parts) {
      if (p.synthetic || p.ignored) continue;
      if (p.type === 'text' && typeof p.text === 'string' && p.text.trim()) {
        blocks.push(p.text.startsWith('/') ? { type: 'command', text: p.text } : { type: 'text', text: p.text });
      } else if (p.type === 'file' && /^image\//.test(String(p.mime || ''))) {
        const url = String(p.url || '');
        if (url.startsWith('data:')) blocks.push({ type: 'image', image: this._picture(id) });
        else if (url.startsWith('file://')) blocks.push({ type: 'image', path: decodeURIComponent(url.slice(7)) });
      }
    }
    if (blocks.length || conv.byId.has(m.id)) conv.upsert({ id: m.id, role: 'user', ts, cwd: conv.meta.cwd, blocks });
  }

  _buildAssistant(m, parts, ts) {
    const conv = this.conv;
    const d = m.data;
    if (d.modelID) conv.meta.model = String(d.modelID);
    const has = parts.some(([, p]) => (p.type === 'text' && p.text) || (p.type === 'reasoning' && p.text) || p.type === 'tool');
    if (!has && !conv.byId.has(m.id)) return;
    const msg = conv.upsert({ id: m.id, role: 'assistant', ts, cwd: (d.path && d.path.cwd) || conv.meta.cwd, blocks: [] });
    for (const [id, p] of parts) {
      if (p.type === 'text' && typeof p.text === 'string' && p.text !== '' && !p.synthetic) msg.blocks.push({ type: 'text', text: p.text });
      else if (p.type === 'reasoning' && typeof p.text === 'string' && p.text.trim()) msg.blocks.push({ type: 'text', text: p.text, phase: 'commentary' });
      else if (p.type === 'tool') this._tool(msg, id, p);
    }
    const parent = d.parentID ? this.msgs.get(d.parentID) : null;
    const started = parent && parent.data.time ? parent.data.time.created : null;
    if (d.finish && d.finish !== 'tool-calls' && d.time && Number.isFinite(d.time.completed) && Number.isFinite(started)) {
      msg.durationMs = Math.max(0, d.time.completed - started);
    }
  }

  _buildError(m, ts) {
    const d = m.data;
    const aborted = d.error.name === 'MessageAbortedError';
    const text = aborted ? 'Interrupted' : String((d.error.data && d.error.data.message) || d.error.name || 'error');
    this.conv.upsert({ id: `${m.id}:error`, role: 'system', ts: iso(d.time && d.time.completed) || ts, blocks: [{ type: 'text', text }], extra: { error: aborted ? 'interrupted' : text } });
  }

  _tool(msg, partId, p) {
    const conv = this.conv;
    const st = p.state && typeof p.state === 'object' ? p.state : {};
    const id = String(p.callID || partId);
    const block = { type: 'tool', id, name: String(p.tool || ''), input: st.input ?? null, done: false };
    if (typeof st.title === 'string' && st.title) block.summary = st.title;
    conv.addTool(msg, block);
    if (st.status === 'completed' || st.status === 'error') {
      const exit = st.metadata && Number.isInteger(st.metadata.exit) ? st.metadata.exit : undefined;
      conv.setResult(id, {
        text: st.status === 'error' ? String(st.error ?? '') : typeof st.output === 'string' ? st.output : JSON.stringify(st.output ?? ''),
        error: st.status === 'error' || (exit !== undefined && exit !== 0),
        // The error its permission prompt's "Reject" leaves.
        refused: st.status === 'error' && /\b(user )?rejected permission\b|\buser (rejected|dismissed)\b/i.test(String(st.error ?? '')),
        exitCode: exit,
        ref: { part: partId },
      });
    }
    if (p.tool === 'todowrite' && st.input && Array.isArray(st.input.todos) && !this.q.todos) {
      conv.todos = st.input.todos.map((t) => ({ status: String(t.status || 'pending'), text: String(t.content ?? '') }));
    }
  }

  // The part a reference points at, as stored (for uncut results and pictures).
  readRef(ref) {
    if (!ref || typeof ref.part !== 'string') return null;
    try {
      const row = this._db() && this.q.part.get(ref.part, this.session);
      return row ? parseData(row.data) : null;
    } catch (err) {
      this.error = readError(err, LABEL).message;
      return null;
    }
  }

  close() {
    if (this.db) {
      try { this.db.close(); } catch { /* already closed */ }
    }
    this.db = null;
  }
}

function openSource(found, conv, opts) {
  return new OpenCodeSource(found, conv, opts);
}

function fullResult(part, toolId) {
  const st = part && part.type === 'tool' && part.state ? part.state : null;
  if (!st || (part.callID && String(part.callID) !== toolId)) return null;
  if (st.status === 'error') return String(st.error ?? '');
  return typeof st.output === 'string' ? st.output : JSON.stringify(st.output ?? '');
}

function imageOf(part) {
  const m = part && part.type === 'file' ? /^data:(image\/[a-z0-9.+-]+);base64,(.*)$/i.exec(String(part.url || '')) : null;
  return m ? { mime: m[1].toLowerCase(), data: m[2] } : null;
}

module.exports = { vendor: 'opencode', locate, openSource, fullResult, imageOf, databasePath, OpenCodeSource };

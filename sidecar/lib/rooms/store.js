'use strict';
// Swarm rooms: the messages the user and the agents post, each room's
// progress board and its artifacts, kept in ~/.quenk/swarm (rooms.db, and
// the artifact files under <room>/artifacts/ with names we make).
//
// Every stored message gets an id and a time here, so a history replay is
// never drawn twice. Sizes are bounded: a room keeps its newest
// MAX_MESSAGES messages, texts and lists are cut at fixed lengths, and
// artifacts have a size limit. Room ids become folder names, so only
// [A-Za-z0-9._-] ids of up to 64 characters other than "." and ".." exist.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { sqliteDriver } = require('../sqlite-driver');

const MAX_MESSAGES = 5000;
const MAX_TEXT = 64 * 1024;
const MAX_SHORT = 120;
const MAX_MEDIA = 16;
const MAX_URL = 4096;
const MAX_ARTIFACT_BYTES = 16 * 1024 * 1024;
const MAX_ARTIFACT_NAME = 200;
const MAX_BOARD_BYTES = 256 * 1024;
const ROOM_RE = /^[A-Za-z0-9._-]{1,64}$/;

class RoomError extends Error {
  constructor(message, code = 'bad-request') {
    super(message);
    this.code = code;
  }
}

function checkRoomId(id) {
  if (typeof id !== 'string' || !ROOM_RE.test(id) || id === '.' || id === '..') {
    throw new RoomError('a room id is 1 to 64 letters, digits, dots, dashes or underscores', 'bad-room');
  }
  return id;
}

const short = (v) => (typeof v === 'string' && v.trim() ? v.trim().slice(0, MAX_SHORT) : null);

// Media items the page can show: http(s) addresses and our own paths only.
function cleanMedia(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const m of list.slice(0, MAX_MEDIA)) {
    if (!m || typeof m !== 'object' || typeof m.url !== 'string') continue;
    const url = m.url.trim().slice(0, MAX_URL);
    if (!/^https?:\/\//i.test(url) && !/^\/(?!\/)/.test(url)) continue;
    const item = { url };
    // Where a picture the user posted was saved, for agents to read it.
    if (typeof m.path === 'string' && m.path.startsWith('/') && m.path.length <= MAX_URL) item.path = m.path;
    if (short(m.title)) item.title = short(m.title);
    if (short(m.type)) item.type = short(m.type);
    out.push(item);
  }
  return out;
}

// Artifacts attached to a message: ours only (saved through the store).
function cleanArtifacts(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const a of list.slice(0, MAX_MEDIA)) {
    if (!a || typeof a !== 'object' || typeof a.url !== 'string' || !/^\/api\/rooms\/[^/]+\/artifacts\/[^/]+$/.test(a.url)) continue;
    const item = { name: String(a.name ?? '').slice(0, MAX_ARTIFACT_NAME), url: a.url };
    if (Number.isFinite(a.size) && a.size >= 0) item.size = a.size;
    if (short(a.mime)) item.mime = short(a.mime);
    out.push(item);
  }
  return out;
}

// A file name for an artifact: the shown name never becomes a path.
function artifactFileName(name) {
  const ext = path.extname(String(name)).toLowerCase().replace(/[^a-z0-9.]/g, '').slice(0, 12);
  return `${Date.now().toString(36)}-${crypto.randomBytes(6).toString('hex')}${ext}`;
}

class RoomStore {
  // dir: the swarm folder (~/.quenk/swarm).
  constructor(dir) {
    this.dir = dir;
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    const { Database, nativeBinding } = sqliteDriver();
    this.db = new Database(path.join(dir, 'rooms.db'), { nativeBinding });
    this.db.pragma('journal_mode = WAL');
    this.db.exec(`
      CREATE TABLE IF NOT EXISTS rooms (id TEXT PRIMARY KEY, topic TEXT, created_at INTEGER NOT NULL);
      CREATE TABLE IF NOT EXISTS messages (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE NOT NULL,
        room TEXT NOT NULL, ts INTEGER NOT NULL, body TEXT NOT NULL);
      CREATE INDEX IF NOT EXISTS messages_room ON messages (room, seq);
      CREATE TABLE IF NOT EXISTS boards (room TEXT PRIMARY KEY, body TEXT NOT NULL);
      CREATE TABLE IF NOT EXISTS artifacts (room TEXT NOT NULL, file TEXT NOT NULL, name TEXT NOT NULL,
        mime TEXT NOT NULL, size INTEGER NOT NULL, ts INTEGER NOT NULL, PRIMARY KEY (room, file));
    `);
    const q = (sql) => this.db.prepare(sql);
    this.sql = {
      room: q('SELECT id, topic, created_at AS createdAt FROM rooms WHERE id = ?'),
      addRoom: q('INSERT OR IGNORE INTO rooms (id, topic, created_at) VALUES (?, ?, ?)'),
      setTopic: q('UPDATE rooms SET topic = ? WHERE id = ? AND topic IS NULL'),
      rooms: q(`SELECT r.id, r.topic, r.created_at AS createdAt, (SELECT COUNT(*) FROM messages m WHERE m.room = r.id) AS count
        FROM rooms r ORDER BY r.created_at DESC`),
      add: q('INSERT INTO messages (id, room, ts, body) VALUES (?, ?, ?, ?)'),
      trim: q(`DELETE FROM messages WHERE room = ? AND seq <= (SELECT seq FROM messages WHERE room = ? ORDER BY seq DESC LIMIT 1 OFFSET ${MAX_MESSAGES})`),
      last: q('SELECT body FROM (SELECT seq, body FROM messages WHERE room = ? ORDER BY seq DESC LIMIT ?) ORDER BY seq'),
      after: q('SELECT body FROM messages WHERE room = ? AND seq > (SELECT seq FROM messages WHERE id = ?) ORDER BY seq LIMIT ?'),
      board: q('SELECT body FROM boards WHERE room = ?'),
      setBoard: q('INSERT INTO boards (room, body) VALUES (?, ?) ON CONFLICT (room) DO UPDATE SET body = excluded.body'),
      artifacts: q('SELECT file, name, mime, size, ts FROM artifacts WHERE room = ? ORDER BY ts'),
      artifact: q('SELECT file, name, mime, size FROM artifacts WHERE room = ? AND file = ?'),
      addArtifact: q('INSERT INTO artifacts (room, file, name, mime, size, ts) VALUES (?, ?, ?, ?, ?, ?)'),
    };
    this.dropRoom = this.db.transaction((id) => {
      for (const t of ['messages', 'boards', 'artifacts']) this.db.prepare(`DELETE FROM ${t} WHERE room = ?`).run(id);
      return this.db.prepare('DELETE FROM rooms WHERE id = ?').run(id).changes;
    });
  }

  close() { this.db.close(); }

  _ensureRoom(id, topic = null) {
    this.sql.addRoom.run(id, topic, Date.now());
    if (topic) this.sql.setTopic.run(topic, id);
  }

  // Stores a message and returns it as the page receives it.
  post(roomId, m) {
    const room = checkRoomId(roomId);
    const b = m && typeof m === 'object' ? m : {};
    if (typeof b.text !== 'string') throw new RoomError('text must be a string');
    const text = b.text.slice(0, MAX_TEXT);
    const media = cleanMedia(b.media);
    const artifacts = cleanArtifacts(b.artifacts);
    if (!text.trim() && !media.length && !artifacts.length) throw new RoomError('nothing to post');
    const message = {
      id: `m-${Date.now().toString(36)}-${crypto.randomBytes(5).toString('hex')}`,
      ts: Date.now(),
      roomId: room,
      author: short(b.author) || 'agent',
      vendor: short(b.vendor) ? short(b.vendor).toLowerCase() : null,
      to: short(b.to),
      kind: (short(b.kind) || 'say').toLowerCase().slice(0, 32),
      text,
      parentId: short(b.parentId),
      media,
      artifacts,
    };
    if (short(b.pending_text)) message.pending_text = String(b.pending_text).slice(0, MAX_TEXT);
    if (short(b.pending_author)) message.pending_author = short(b.pending_author);
    this.db.transaction(() => {
      this._ensureRoom(room);
      this.sql.add.run(message.id, room, message.ts, JSON.stringify(message));
      this.sql.trim.run(room, room);
    })();
    return message;
  }

  // The room's last `limit` messages, oldest first, with its topic.
  history(roomId, limit = 500) {
    const room = checkRoomId(roomId);
    const n = Number.isInteger(limit) && limit > 0 ? Math.min(limit, MAX_MESSAGES) : 500;
    const r = this.sql.room.get(room);
    return { topic: r ? r.topic : null, messages: this.sql.last.all(room, n).map((x) => JSON.parse(x.body)) };
  }

  // Messages after the one with id `since` (all recent ones without it).
  since(roomId, sinceId, limit = 50) {
    const room = checkRoomId(roomId);
    const n = Number.isInteger(limit) && limit > 0 ? Math.min(limit, 500) : 50;
    if (sinceId) {
      const rows = this.sql.after.all(room, String(sinceId), n);
      if (rows.length || this.db.prepare('SELECT 1 FROM messages WHERE id = ?').get(String(sinceId))) {
        return rows.map((x) => JSON.parse(x.body));
      }
    }
    return this.sql.last.all(room, n).map((x) => JSON.parse(x.body));
  }

  setTopic(roomId, topic) {
    const room = checkRoomId(roomId);
    const t = short(topic);
    this._ensureRoom(room);
    this.db.prepare('UPDATE rooms SET topic = ? WHERE id = ?').run(t, room);
  }

  rooms() { return this.sql.rooms.all(); }

  board(roomId) {
    const row = this.sql.board.get(checkRoomId(roomId));
    return row ? JSON.parse(row.body) : null;
  }

  // Merges an update into the room's board and returns the new board.
  updateBoard(roomId, update) {
    const room = checkRoomId(roomId);
    const u = update && typeof update === 'object' ? update : {};
    const board = this.board(room) || { goal: null, sources: {}, progress: { done: 0, total: 0, blocked: 0 }, nextInstructions: [] };
    if (typeof u.goal === 'string') board.goal = u.goal.slice(0, 2000);
    if (u.sources && typeof u.sources === 'object' && !Array.isArray(u.sources)) {
      for (const [key, s] of Object.entries(u.sources).slice(0, 100)) {
        if (s === null) { delete board.sources[key]; continue; }
        if (!s || typeof s !== 'object') continue;
        board.sources[key.slice(0, MAX_SHORT)] = { ...(board.sources[key.slice(0, MAX_SHORT)] || {}), ...s };
      }
    }
    if (Array.isArray(u.nextInstructions)) {
      board.nextInstructions = u.nextInstructions.slice(0, 50).map((i) => (typeof i === 'string' ? { text: i, done: false } : { text: String(i && i.text || ''), done: !!(i && i.done) }));
    }
    const list = Object.values(board.sources);
    board.progress = {
      done: list.filter((s) => s.status === 'done').length,
      total: list.length,
      blocked: list.filter((s) => s.status === 'blocked').length,
    };
    const body = JSON.stringify(board);
    if (body.length > MAX_BOARD_BYTES) throw new RoomError('the board is too large');
    this._ensureRoom(room);
    this.sql.setBoard.run(room, body);
    return board;
  }

  artifactsDir(roomId) { return path.join(this.dir, checkRoomId(roomId), 'artifacts'); }

  // Stores an artifact's bytes under a name of our own; `name` is only shown.
  saveArtifact(roomId, { name, content, mime }) {
    const room = checkRoomId(roomId);
    const shown = typeof name === 'string' ? name.replace(/[\0-\x1f]/g, '').trim().slice(0, MAX_ARTIFACT_NAME) : '';
    if (!shown) throw new RoomError('an artifact needs a name');
    const bytes = Buffer.isBuffer(content) ? content : Buffer.from(typeof content === 'string' ? content : '', 'utf8');
    if (bytes.length > MAX_ARTIFACT_BYTES) throw new RoomError('the artifact is too large', 'too-large');
    const type = typeof mime === 'string' && /^[a-z0-9.+-]+\/[a-z0-9.+-]+$/i.test(mime) ? mime.toLowerCase() : 'application/octet-stream';
    const dir = this.artifactsDir(room);
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    const file = artifactFileName(shown);
    fs.writeFileSync(path.join(dir, file), bytes, { flag: 'wx', mode: 0o600 });
    this._ensureRoom(room);
    this.sql.addArtifact.run(room, file, shown, type, bytes.length, Date.now());
    return { name: shown, file, url: artifactUrl(room, file), size: bytes.length, mime: type };
  }

  artifacts(roomId) {
    const room = checkRoomId(roomId);
    return this.sql.artifacts.all(room).map((a) => ({ name: a.name, url: artifactUrl(room, a.file), size: a.size, mime: a.mime }));
  }

  // The stored artifact `file` of the room: { path, name, mime, size } or null.
  artifact(roomId, file) {
    const room = checkRoomId(roomId);
    const a = this.sql.artifact.get(room, String(file));
    return a ? { path: path.join(this.artifactsDir(room), a.file), name: a.name, mime: a.mime, size: a.size } : null;
  }

  // Forgets a room with its files; true when it existed.
  deleteRoom(roomId) {
    const room = checkRoomId(roomId);
    const existed = this.dropRoom(room) > 0;
    fs.rmSync(path.join(this.dir, room), { recursive: true, force: true });
    return existed;
  }

  deleteAll() {
    const ids = this.rooms().map((r) => r.id);
    for (const id of ids) this.deleteRoom(id);
    return ids.length;
  }
}

function artifactUrl(room, file) {
  return `/api/rooms/${encodeURIComponent(room)}/artifacts/${encodeURIComponent(file)}`;
}

module.exports = { RoomStore, RoomError, checkRoomId, MAX_MESSAGES };

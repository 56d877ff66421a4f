'use strict';
// The user's tasks (the tasks panel's list and the project boards' tickets),
// kept in ~/.quenk/tasks/tasks.db.
//
// A task: { id, title, notes, status: pending|doing|done, deadlineAt,
// nudgedAt, project, doneAt, durationMs, createdAt, updatedAt }. Times are
// milliseconds; absent values are left out of the record.
//
// Every change is one immediate transaction that reads the row and writes
// it back, so two writers (two windows, a ceremony agent) never lose each
// other's changes; a writer that finds the file locked waits for it.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { sqliteDriver } = require('../sqlite-driver');

const MAX_TITLE = 400;
const MAX_NOTES = 5000;
const MAX_PROJECT = 200;
const MAX_DURATION_MS = 7 * 24 * 3600 * 1000;
const DEFAULT_DURATION_MS = 25 * 60 * 1000;
const STATUSES = new Set(['pending', 'doing', 'done']);

class TaskError extends Error {
  constructor(message, code = 'bad-request') {
    super(message);
    this.code = code;
  }
}

// The schema, one step per version (PRAGMA user_version).
const MIGRATIONS = [
  `CREATE TABLE tasks (
     id TEXT PRIMARY KEY, title TEXT NOT NULL, notes TEXT NOT NULL DEFAULT '',
     status TEXT NOT NULL DEFAULT 'pending', deadline_at INTEGER, nudged_at INTEGER,
     project TEXT, done_at INTEGER, duration_ms INTEGER,
     created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
   CREATE INDEX tasks_created ON tasks (created_at);`,
  // The folders the user's tabs worked in (the projects overview).
  'CREATE TABLE places (dir TEXT PRIMARY KEY, last_opened INTEGER NOT NULL);',
  // The reports the ceremony agents post (newest MAX_REPORTS kept).
  `CREATE TABLE scrum_reports (id INTEGER PRIMARY KEY AUTOINCREMENT, mode TEXT NOT NULL,
     at INTEGER NOT NULL, report TEXT NOT NULL);`,
];

const MAX_REPORTS = 100;
const MAX_REPORT = 64 * 1024;

function text(value, max, what) {
  if (value === undefined || value === null) return '';
  if (typeof value !== 'string') throw new TaskError(`${what} must be text`);
  return value.replace(/\r\n?/g, '\n').trim().slice(0, max);
}

function duration(value, what = 'durationMs') {
  if (!Number.isFinite(value) || value <= 0 || value > MAX_DURATION_MS) {
    throw new TaskError(`${what} must be a number of milliseconds between 1 and ${MAX_DURATION_MS}`);
  }
  return Math.round(value);
}

function project(value) {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') throw new TaskError('project must be text or null');
  const p = value.trim().slice(0, MAX_PROJECT);
  return p || null;
}

function toRecord(row) {
  const t = { id: row.id, title: row.title, notes: row.notes, status: row.status, project: row.project ?? null, createdAt: row.created_at, updatedAt: row.updated_at };
  if (row.deadline_at !== null) t.deadlineAt = row.deadline_at;
  if (row.nudged_at !== null) t.nudgedAt = row.nudged_at;
  if (row.done_at !== null) t.doneAt = row.done_at;
  if (row.duration_ms !== null) t.durationMs = row.duration_ms;
  return t;
}

// The row after a change asked for by `patch`, at time `now`.
function applyPatch(row, patch, now) {
  const r = { ...row };
  if (patch.title !== undefined) {
    const title = text(patch.title, MAX_TITLE, 'title');
    if (!title) throw new TaskError('a task needs a title');
    r.title = title;
  }
  if (patch.notes !== undefined) r.notes = text(patch.notes, MAX_NOTES, 'notes');
  if (patch.project !== undefined) r.project = project(patch.project);
  if (patch.status !== undefined) {
    if (!STATUSES.has(patch.status)) throw new TaskError('status is pending, doing or done');
    if (patch.status === 'done' && r.status !== 'done') r.done_at = now;
    if (patch.status !== 'done') r.done_at = null;
    r.status = patch.status;
  }
  if (patch.durationMs !== undefined) {
    r.duration_ms = duration(patch.durationMs);
    r.deadline_at = now + r.duration_ms;
    r.nudged_at = null;
  }
  if (patch.restart === true) {
    r.duration_ms = r.duration_ms || DEFAULT_DURATION_MS;
    r.deadline_at = now + r.duration_ms;
    r.nudged_at = null;
  }
  if (patch.snoozeMs !== undefined) {
    const snooze = duration(patch.snoozeMs, 'snoozeMs');
    r.deadline_at = Math.max(r.deadline_at ?? now, now) + snooze;
    r.nudged_at = null;
  }
  if (patch.nudgedAt !== undefined) {
    if (patch.nudgedAt !== null && !Number.isFinite(patch.nudgedAt)) throw new TaskError('nudgedAt must be a time in milliseconds or null');
    r.nudged_at = patch.nudgedAt === null ? null : Math.round(patch.nudgedAt);
  }
  r.updated_at = now;
  return r;
}

class TaskStore {
  // dir: the tasks folder; clock() -> ms (tests).
  constructor(dir, { clock = Date.now } = {}) {
    this.clock = clock;
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    const { Database, nativeBinding } = sqliteDriver();
    this.db = new Database(path.join(dir, 'tasks.db'), { nativeBinding, timeout: 5000 });
    this.db.pragma('journal_mode = WAL');
    this.migrate();
    const q = (sql) => this.db.prepare(sql);
    this.sql = {
      all: q('SELECT * FROM tasks ORDER BY created_at DESC, rowid DESC'),
      one: q('SELECT * FROM tasks WHERE id = ?'),
      add: q(`INSERT INTO tasks (id, title, notes, status, deadline_at, project, duration_ms, created_at, updated_at)
              VALUES (@id, @title, @notes, 'pending', @deadline_at, @project, @duration_ms, @created_at, @created_at)`),
      put: q(`UPDATE tasks SET title = @title, notes = @notes, status = @status, deadline_at = @deadline_at,
              nudged_at = @nudged_at, project = @project, done_at = @done_at, duration_ms = @duration_ms,
              updated_at = @updated_at WHERE id = @id`),
      remove: q('DELETE FROM tasks WHERE id = ?'),
      removeDone: q("DELETE FROM tasks WHERE status = 'done'"),
      touchPlace: q(`INSERT INTO places (dir, last_opened) VALUES (?, ?)
                     ON CONFLICT (dir) DO UPDATE SET last_opened = MAX(last_opened, excluded.last_opened)`),
      places: q('SELECT dir, last_opened AS lastOpened FROM places WHERE last_opened >= ? ORDER BY last_opened DESC'),
      addReport: q('INSERT INTO scrum_reports (mode, at, report) VALUES (?, ?, ?)'),
      trimReports: q(`DELETE FROM scrum_reports WHERE id NOT IN
                      (SELECT id FROM scrum_reports ORDER BY at DESC, id DESC LIMIT ${MAX_REPORTS})`),
      reports: q(`SELECT mode, at, report FROM scrum_reports ORDER BY at DESC, id DESC LIMIT ${MAX_REPORTS}`),
    };
    this.change = this.db.transaction((id, patch) => {
      const row = this.sql.one.get(id);
      if (!row) return null;
      const next = applyPatch(row, patch, this.clock());
      this.sql.put.run(next);
      return toRecord(next);
    });
  }

  migrate() {
    const at = this.db.pragma('user_version', { simple: true });
    if (at > MIGRATIONS.length) throw new TaskError('the task file was written by a newer version', 'too-new');
    this.db.transaction(() => {
      const now = this.db.pragma('user_version', { simple: true });
      for (let v = now; v < MIGRATIONS.length; v += 1) this.db.exec(MIGRATIONS[v]);
      this.db.pragma(`user_version = ${MIGRATIONS.length}`);
    }).immediate();
  }

  close() { this.db.close(); }

  list() { return this.sql.all.all().map(toRecord); }

  get(id) {
    const row = this.sql.one.get(String(id));
    return row ? toRecord(row) : null;
  }

  // { title, notes, durationMs, project } -> the new task
  create(body) {
    const b = body && typeof body === 'object' ? body : {};
    const title = text(b.title, MAX_TITLE, 'title');
    if (!title) throw new TaskError('a task needs a title');
    const now = this.clock();
    const d = b.durationMs === undefined || b.durationMs === null || b.durationMs === 0 ? null : duration(b.durationMs);
    const row = {
      id: `t-${now.toString(36)}-${crypto.randomBytes(5).toString('hex')}`,
      title,
      notes: text(b.notes, MAX_NOTES, 'notes'),
      deadline_at: d === null ? null : now + d,
      project: project(b.project),
      duration_ms: d,
      created_at: now,
    };
    this.sql.add.run(row);
    return this.get(row.id);
  }

  // -> the changed task, or null when there is none with that id
  update(id, patch) {
    if (!patch || typeof patch !== 'object') throw new TaskError('the change must be an object');
    return this.change.immediate(String(id), patch);
  }

  remove(id) { return this.sql.remove.run(String(id)).changes > 0; }

  clearDone() { return this.sql.removeDone.run().changes; }

  touchPlace(dir, at) { this.sql.touchPlace.run(String(dir), Math.round(at)); }

  places(since = 0) { return this.sql.places.all(since); }

  // A ceremony's final report; the oldest go past MAX_REPORTS.
  addReport(mode, report) {
    if (typeof mode !== 'string' || !/^[a-z]{1,20}$/.test(mode)) throw new TaskError('mode must be a ceremony name');
    const text = typeof report === 'string' ? report.replace(/\r\n?/g, '\n').trim() : '';
    if (!text) throw new TaskError('a report needs text');
    if (text.length > MAX_REPORT) throw new TaskError(`a report holds at most ${MAX_REPORT} characters`);
    const entry = { mode, at: this.clock(), report: text };
    this.db.transaction(() => {
      this.sql.addReport.run(entry.mode, entry.at, entry.report);
      this.sql.trimReports.run();
    }).immediate();
    return entry;
  }

  // Newest first.
  reports() { return this.sql.reports.all(); }
}

module.exports = { TaskStore, TaskError, applyPatch, DEFAULT_DURATION_MS, MAX_TITLE, MAX_NOTES, MAX_REPORTS, MAX_REPORT, MIGRATIONS };

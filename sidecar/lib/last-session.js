'use strict';
// The tabs of the previous run, kept so the page can offer them back after a
// restart. The current tabs (title, folder, vendor, profile...) are written
// to <data folder>/last-session.json whenever the tab list changes, now and
// then for folder changes, and once more when the sidecar stops; the file is
// replaced atomically and readable by the user only.
//
// At start the previous run's list is read once and kept in memory: that is
// what GET /api/tabs/last-session offers and POST /api/tabs/restore opens,
// once per run (a second restore opens nothing). Until the previous list
// has been restored (or HOLD_MS have passed) the file is left as it is, so a
// quick restart never replaces a real session by a single fresh shell.

const fs = require('node:fs');
const path = require('node:path');
const { writeFileAtomic, replaceFileAtomic } = require('./atomic-file');
const { dataDir } = require('./paths');

const FILE_NAME = 'last-session.json';
const MAX_TABS = 64;
const MAX_TEXT = 512;
const WRITE_DELAY_MS = 400;
const REFRESH_MS = 30000;
const HOLD_MS = 120000;

const text = (v) => (typeof v === 'string' && v !== '' ? v.slice(0, MAX_TEXT) : null);

// One saved tab from a tab record (or from the file; anything else is null).
function savedTab(rec) {
  if (!rec || typeof rec !== 'object' || typeof rec.title !== 'string') return null;
  const profileId = text(rec.profileId) || (rec.profile && text(rec.profile.id)) || null;
  return {
    title: rec.title.slice(0, MAX_TEXT),
    cwd: text(rec.cwd) && path.isAbsolute(rec.cwd) ? text(rec.cwd) : null,
    vendor: text(rec.vendor),
    model: text(rec.model),
    agentTitle: text(rec.agentTitle),
    profileId,
    userTitle: rec.userTitle === true || rec.titleSource === 'user',
  };
}

function readSaved(file) {
  let raw;
  try { raw = fs.readFileSync(file, 'utf8'); } catch { return []; }
  let data;
  try { data = JSON.parse(raw); } catch { return []; }
  const list = data && Array.isArray(data.tabs) ? data.tabs : [];
  return list.map(savedTab).filter(Boolean).slice(0, MAX_TABS);
}

function writeAtomic(file, value) {
  writeFileAtomic(file, JSON.stringify(value, null, 1));
}

class LastSession {
  // opts: { file, sessions, disabled, holdMs, refreshMs }
  constructor({ file, sessions, disabled = false, holdMs = HOLD_MS, refreshMs = REFRESH_MS }) {
    this.file = file;
    this.sessions = sessions;
    this.disabled = disabled;
    this.previous = disabled ? [] : readSaved(file);
    this.restored = false;
    this.holding = this.previous.length > 0;
    this.lastWritten = null;
    this.timer = null;
    this.writing = false;
    this.writeAgain = false;
    this.stopped = false;
    const onChange = () => this.scheduleWrite();
    sessions.on('changed', onChange);
    sessions.on('closed', onChange);
    this.unwatch = () => {
      sessions.removeListener('changed', onChange);
      sessions.removeListener('closed', onChange);
    };
    this.holdTimer = this.holding ? setTimeout(() => { this.holding = false; this.scheduleWrite(); }, holdMs) : null;
    if (this.holdTimer) this.holdTimer.unref();
    this.refresh = refreshMs > 0 ? setInterval(() => { this.writeSoon(); }, refreshMs) : null;
    if (this.refresh) this.refresh.unref();
  }

  // What GET /api/tabs/last-session answers.
  offer() {
    if (this.disabled) return { ok: true, disabled: true, tabs: [] };
    const tabs = this.restored ? [] : this.previous.map(({ title, cwd, vendor, profileId }) => ({ title, cwd, vendor, profileId }));
    return { ok: true, disabled: false, tabs };
  }

  // Opens the previous run's tabs once; later calls open nothing.
  restore({ cols, rows } = {}) {
    if (this.disabled || this.restored) return [];
    this.restored = true;
    this.holding = false;
    if (this.holdTimer) clearTimeout(this.holdTimer);
    const out = [];
    for (const t of this.previous) {
      try {
        const s = this.sessions.create({
          title: t.title || 'Shell', cols, rows, cwd: t.cwd || undefined, vendor: t.vendor || undefined,
          model: t.model || undefined, agentTitle: t.agentTitle || undefined, profileId: t.profileId || undefined,
        });
        if (t.userTitle) this.sessions.rename(s, t.title);
        out.push({ id: s.id, title: s.title, cwd: t.cwd });
      } catch (err) {
        console.error(`restoring a tab failed: ${err && err.message || err}`);
      }
    }
    this.scheduleWrite();
    return out;
  }

  current() {
    const tabs = [];
    for (const s of this.sessions.sessions.values()) {
      // A tab that runs one program (a CLI's update) is not a shell to reopen.
      if (s.probe || !s.alive || s.program) continue;
      const t = savedTab(s.record());
      if (t) tabs.push(t);
      if (tabs.length >= MAX_TABS) break;
    }
    return tabs;
  }

  scheduleWrite() {
    if (this.timer || this.stopped) return;
    this.timer = setTimeout(() => { this.timer = null; this.writeSoon(); }, WRITE_DELAY_MS);
    this.timer.unref();
  }

  // The list to write now, or null when there is nothing new to write.
  _pending() {
    if (this.disabled || this.holding || this.stopped || this.sessions.closed) return null;
    const tabs = this.current();
    const key = JSON.stringify(tabs);
    return key === this.lastWritten ? null : { key, tabs };
  }

  // The write while running: flushed to disk off the loop, one at a time
  // (a change meanwhile is written after it).
  async writeSoon() {
    if (this.writing) { this.writeAgain = true; return false; }
    const next = this._pending();
    if (!next) return false;
    this.writing = true;
    const text = JSON.stringify({ version: 1, savedAt: new Date().toISOString(), tabs: next.tabs }, null, 1);
    let done = false;
    try {
      // The last write at stop is the newest: a write still under way then
      // is dropped.
      done = await replaceFileAtomic(this.file, text, { beforeRename: () => !this.stopped });
      if (done) this.lastWritten = next.key;
    } catch (err) {
      console.error(`saving the tab list failed: ${err && err.message || err}`);
    } finally {
      this.writing = false;
    }
    if (this.writeAgain) { this.writeAgain = false; this.scheduleWrite(); }
    return done;
  }

  // The write at stop, done before the sidecar goes on to close the shells.
  writeNow() {
    const next = this._pending();
    if (!next) return false;
    try {
      writeAtomic(this.file, { version: 1, savedAt: new Date().toISOString(), tabs: next.tabs });
      this.lastWritten = next.key;
      return true;
    } catch (err) {
      console.error(`saving the tab list failed: ${err && err.message || err}`);
      return false;
    }
  }

  // Last write (the shells are still running), then no more.
  stop() {
    if (this.stopped) return;
    if (this.timer) { clearTimeout(this.timer); this.timer = null; }
    this.writeNow();
    this.stopped = true;
    if (this.holdTimer) clearTimeout(this.holdTimer);
    if (this.refresh) clearInterval(this.refresh);
    this.unwatch();
  }
}

// The store for this sidecar's data folder (QUENK_TAB_RESTORE=off turns
// it off). The composition root stops it before the manager's own close
// step, so the last write still sees the running shells.
function createLastSession(ctx, sessions) {
  const disabled = /^(?:0|off|false|no)$/i.test(String(process.env.QUENK_TAB_RESTORE || ''));
  return new LastSession({ file: path.join(dataDir(ctx), FILE_NAME), sessions, disabled });
}

module.exports = { LastSession, createLastSession, savedTab, readSaved, writeAtomic, dataDir, FILE_NAME };

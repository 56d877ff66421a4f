'use strict';
// The projects overview: the folders the user's tabs worked in (kept from
// now on, the open tabs' folders at once), grouped by their git project,
// with their tickets, git state and health flags.

const fs = require('node:fs');
const path = require('node:path');
const { gitRoot } = require('../sessions/info');
const { gitFacts } = require('./git');

const STALE_DAYS = 7;
const DAY_MS = 86400000;
const MAX_PROJECTS = 60;
const TOUCH_EVERY_MS = 60000;
const NOTE_AFTER_MS = 2000;

// The sessions the pages show (probe sessions left out), and not the
// ceremony agents' tabs, which work in a folder of ours.
function* liveSessions(sessions) {
  for (const s of sessions.sessions.values()) if (!s.probe && !s.ceremony) yield s;
}

// The project folder of a tab's folder: its git root, else the folder.
const projectDir = (cwd) => gitRoot(cwd) || cwd;

// Keeps the open tabs' folders in the store as they change (each folder at
// most once a minute).
function trackPlaces(sessions, store, clock = Date.now) {
  const last = new Map();
  const note = () => {
    const now = clock();
    for (const s of liveSessions(sessions)) {
      const cwd = s.record().cwd;
      if (!cwd || !path.isAbsolute(cwd)) continue;
      const dir = projectDir(cwd);
      if (now - (last.get(dir) || 0) < TOUCH_EVERY_MS) continue;
      last.set(dir, now);
      try { store().touchPlace(dir, now); } catch { /* activity is best effort */ }
    }
  };
  // Tab changes come in bursts (a start, a folder change): looked at once
  // the burst is over.
  let timer = null;
  const soon = () => {
    if (timer) return;
    timer = setTimeout(() => { timer = null; note(); }, NOTE_AFTER_MS);
    timer.unref();
  };
  sessions.on('changed', soon);
  return () => {
    sessions.off('changed', soon);
    if (timer) { clearTimeout(timer); timer = null; }
  };
}

function liveDirs(sessions) {
  const live = new Map();
  for (const s of liveSessions(sessions)) {
    const r = s.record();
    if (!r.cwd || !r.alive) continue;
    const dir = projectDir(r.cwd);
    live.set(dir, (live.get(dir) || 0) + 1);
  }
  return live;
}

function ticketCounts(tasks, name) {
  const mine = tasks.filter((t) => t.project === name);
  const done = mine.filter((t) => t.status === 'done').length;
  const lastMove = mine.reduce((m, t) => Math.max(m, t.updatedAt || 0), 0);
  return { counts: { open: mine.length - done, total: mine.length, done }, lastMove };
}

// -> { projects: [...], staleDays }
async function projectActivity({ store, sessions, days = 30, clock = Date.now }) {
  const now = clock();
  const since = now - Math.max(1, Math.min(365, Number(days) || 30)) * DAY_MS;
  const live = liveDirs(sessions);
  const opened = new Map(store.places(since).map((p) => [p.dir, p.lastOpened]));
  for (const dir of live.keys()) if (!opened.has(dir)) opened.set(dir, now);
  const tasks = store.list();
  const dirs = [...opened.entries()].sort((a, b) => b[1] - a[1]).slice(0, MAX_PROJECTS);
  const projects = await Promise.all(dirs.map(async ([dir, lastOpened]) => {
    const name = path.basename(dir) || dir;
    const [git, hasStatus] = await Promise.all([gitFacts(dir), exists(path.join(dir, 'PROJECT_STATUS.md'))]);
    const { counts, lastMove } = ticketCounts(tasks, name);
    const quietSince = now - STALE_DAYS * DAY_MS;
    const stale = (git.lastCommitAt === null || git.lastCommitAt < quietSince) && lastMove < quietSince;
    return {
      project: name,
      dir,
      lastOpened,
      liveTabs: live.get(dir) || 0,
      flags: { noStatus: !hasStatus, notGit: !git.repo, stale, unfinished: counts.open > 0 || git.dirtyCount > 0 },
      tasks: counts,
      git,
    };
  }));
  return { projects, staleDays: STALE_DAYS };
}

function exists(file) {
  return fs.promises.access(file).then(() => true, () => false);
}

module.exports = { projectActivity, trackPlaces, projectDir, STALE_DAYS };

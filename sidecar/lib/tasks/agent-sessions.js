'use strict';
// Every conversation Claude Code, Codex and OpenCode keep on this machine,
// for the "Projects & sessions" browser: where it ran, what the user asked
// first, whether it was a scripted run, and the command that resumes it.
//
// Only the head of each transcript file is read (its first records hold the
// folder and the first prompt), a piece at a time between turns of the event
// loop, and a file is read again only when it changed; a file that cannot be
// read is skipped.

const fs = require('node:fs');
const path = require('node:path');
const { openReadOnly } = require('../agents/transcripts/sqlite');

const HEAD_BYTES = 64 * 1024;
const MAX_FILES = 5000;
const MAX_TITLE = 200;
const SLICE = 25; // files read per turn of the event loop

// The resume commands: fixed per CLI, around an id of the CLI's own form.
const RESUME = {
  claude: { id: /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i, command: (id) => `claude --resume ${id}` },
  codex: { id: /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i, command: (id) => `codex resume ${id}` },
  opencode: { id: /^ses_[A-Za-z0-9]{8,64}$/, command: (id) => `opencode --session ${id}` },
};

function resumeCommand(agent, id) {
  const r = RESUME[agent];
  return r && typeof id === 'string' && r.id.test(id) ? r.command(id) : null;
}

const tidy = (text) => String(text || '').replace(/\s+/g, ' ').trim().slice(0, MAX_TITLE);
const CONTEXT_TEXT = /^\s*<(environment_context|user_instructions|command-|local-command|system-reminder)/;

function headLines(file) {
  let fd;
  try {
    fd = fs.openSync(file, 'r');
    const buf = Buffer.alloc(HEAD_BYTES);
    const n = fs.readSync(fd, buf, 0, buf.length, 0);
    const text = buf.toString('utf8', 0, n);
    const lines = text.split('\n');
    if (n === HEAD_BYTES) lines.pop(); // cut mid-record
    const out = [];
    for (const l of lines) {
      if (!l.trim()) continue;
      try { out.push(JSON.parse(l)); } catch { /* a torn line */ }
    }
    return out;
  } finally { if (fd !== undefined) fs.closeSync(fd); }
}

function textOf(content) {
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) return content.map((c) => (c && (c.type === 'text' || c.type === 'input_text') ? c.text : '')).join(' ');
  return '';
}

// Claude Code: ~/.claude/projects/<folder>/<id>.jsonl
function readClaude(file, records) {
  const id = path.basename(file, '.jsonl');
  let cwd = null; let title = ''; let headless = false;
  for (const r of records) {
    if (!cwd && typeof r.cwd === 'string') cwd = r.cwd;
    if (r.entrypoint === 'sdk-cli' || r.entrypoint === 'sdk-ts' || r.entrypoint === 'sdk-py') headless = true;
    if (!title && r.type === 'user' && r.message && !r.isMeta) {
      const t = textOf(r.message.content);
      if (t && !CONTEXT_TEXT.test(t)) title = t;
    }
    if (cwd && title) break;
  }
  return cwd ? { id, agent: 'claude', cwd, title: tidy(title), headless } : null;
}

// Codex: ~/.codex/sessions/YYYY/MM/DD/rollout-<time>-<id>.jsonl
function readCodex(file, records) {
  const meta = records.find((r) => r.type === 'session_meta');
  const p = meta && meta.payload;
  if (!p || typeof p.id !== 'string' || typeof p.cwd !== 'string') return null;
  let title = '';
  for (const r of records) {
    const q = r.payload;
    if (r.type === 'response_item' && q && q.type === 'message' && q.role === 'user') {
      const t = textOf(q.content);
      if (t && !CONTEXT_TEXT.test(t)) { title = t; break; }
    }
  }
  return { id: p.id, agent: 'codex', cwd: p.cwd, title: tidy(title), headless: p.originator === 'codex_exec' };
}

function listFiles(root, depth, accept, out) {
  if (out.length >= MAX_FILES) return out;
  let entries;
  try { entries = fs.readdirSync(root, { withFileTypes: true }); } catch { return out; }
  for (const e of entries) {
    const p = path.join(root, e.name);
    if (e.isDirectory() && depth > 0) listFiles(p, depth - 1, accept, out);
    else if (e.isFile() && accept(e.name)) out.push(p);
    if (out.length >= MAX_FILES) break;
  }
  return out;
}

function openCodeSessions(home) {
  const file = path.join(home, '.local', 'share', 'opencode', 'opencode.db');
  if (!fs.existsSync(file)) return [];
  let db;
  try {
    db = openReadOnly(file, { label: 'opencode sessions' });
    // Sub-agents' sessions name their parent (where the database says so).
    let q;
    try { q = db.prepare('SELECT id, directory, title, time_updated FROM session WHERE parent_id IS NULL ORDER BY time_updated DESC LIMIT 2000'); } catch {
      q = db.prepare('SELECT id, directory, title, time_updated FROM session ORDER BY time_updated DESC LIMIT 2000');
    }
    return q.all().map((r) => ({ id: String(r.id), agent: 'opencode', cwd: r.directory, title: tidy(r.title), headless: false, mtimeMs: Number(r.time_updated) || 0 }));
  } catch { return []; } finally { try { if (db) db.close(); } catch { /* closed */ } }
}

const turn = () => new Promise((resolve) => setImmediate(resolve));

// A scanner keeping what it read per file (path -> { mtimeMs, size, entry }).
// vault: the crash vault (lib/tasks/vault.js), or none.
function createSessionScanner({ home, vault = null }) {
  const cache = new Map();
  let running = null;

  async function readFiles(files, read) {
    const out = [];
    for (let i = 0; i < files.length; i++) {
      if (i % SLICE === 0) await turn();
      const file = files[i];
      let st;
      try { st = fs.statSync(file); } catch { continue; }
      const hit = cache.get(file);
      if (hit && hit.mtimeMs === st.mtimeMs && hit.size === st.size) {
        if (hit.entry) out.push(hit.entry);
        continue;
      }
      let entry = null;
      try { entry = read(file, headLines(file)); } catch { entry = null; }
      if (entry) entry.mtimeMs = st.mtimeMs;
      cache.set(file, { mtimeMs: st.mtimeMs, size: st.size, entry });
      if (entry) out.push(entry);
    }
    return out;
  }

  // Copies what the scan saw into the vault; -> the vault's conversations
  // whose file is gone (those with a live file are listed already).
  async function keepInVault(files, live) {
    for (const file of files) {
      const hit = cache.get(file);
      if (!hit || !hit.entry || hit.entry.agent !== 'claude') continue;
      try { await vault.keep(file, hit.entry, hit); } catch (err) { console.error(`crash vault: ${err && err.message ? err.message : err}`); }
    }
    const seen = new Set(live.map((s) => s.id));
    try { return (await vault.archived()).filter((s) => !seen.has(s.id)); } catch { return []; }
  }

  async function scanOnce() {
    const claudeFiles = listFiles(path.join(home, '.claude', 'projects'), 1, (n) => n.endsWith('.jsonl'), []);
    const codexFiles = listFiles(path.join(home, '.codex', 'sessions'), 3, (n) => n.startsWith('rollout-') && n.endsWith('.jsonl'), []);
    const claude = await readFiles(claudeFiles, readClaude);
    const kept = vault ? await keepInVault(claudeFiles, claude) : [];
    const sessions = [
      ...claude,
      ...kept,
      ...(await readFiles(codexFiles, readCodex)),
      ...openCodeSessions(home),
    ].filter((s) => resumeCommand(s.agent, s.id) && typeof s.cwd === 'string' && path.isAbsolute(s.cwd));
    const seen = new Set();
    const unique = [];
    for (const s of sessions.sort((a, b) => b.mtimeMs - a.mtimeMs)) {
      const key = `${s.agent}:${s.id}`;
      if (seen.has(key)) continue;
      seen.add(key);
      unique.push({ ...s, resume: resumeCommand(s.agent, s.id), archived: s.archived === true });
    }
    const projects = new Map();
    const counts = {};
    for (const s of unique) {
      counts[s.agent] = (counts[s.agent] || 0) + 1;
      const p = projects.get(s.cwd) || { cwd: s.cwd, name: path.basename(s.cwd) || s.cwd, exists: null, lastMs: 0 };
      p.lastMs = Math.max(p.lastMs, s.mtimeMs);
      projects.set(s.cwd, p);
    }
    for (const p of projects.values()) p.exists = await fs.promises.stat(p.cwd).then((st) => st.isDirectory(), () => false);
    return { sessions: unique, projects: [...projects.values()].sort((a, b) => b.lastMs - a.lastMs), counts };
  }

  return {
    // fresh: forget what was read before.
    scan({ fresh = false } = {}) {
      if (fresh) cache.clear();
      if (!running) running = scanOnce().finally(() => { running = null; });
      return running;
    },
  };
}

module.exports = { createSessionScanner, resumeCommand, readClaude, readCodex, RESUME };

'use strict';
// Exact token counts of an agent CLI's work in one folder since a moment,
// read from the CLI's own session records:
// - Claude Code: ~/.claude/projects/<folder>/*.jsonl, the `usage` of each
//   assistant message (one message is written as several records under
//   the same id; each id counts once, with its last usage);
// - Codex: ~/.codex/sessions/YYYY/MM/DD/rollout-*.jsonl of that folder,
//   the last running total (`token_count` events) of each session;
// - Gemini CLI: ~/.gemini/tmp/<project>/chats/session-*.jsonl, the counts
//   of each reply of the model (gemini-usage.js); replies without counts
//   are estimated from their text, and the answer's source says so.
// Other CLIs: none (the page keeps the numbers it read from the screen).
// Files are read as streams, a chunk a turn.
//
//   await cliUsage({ home, vendor, cwd, since }) -> { ok: true, total_tokens, tokens_in, tokens_out, cached_tokens,
//     cache_read_tokens, cache_write_tokens, reasoning_tokens, source: 'jsonl' | 'transcript-estimate' }
//     | { ok: false, error }

const fsp = require('node:fs/promises');
const path = require('node:path');
const { projectFolder } = require('../agents/transcripts/claude');
const { jsonLines: readJsonLines } = require('./json-lines');
const { geminiUsage } = require('./gemini-usage');

// Files older than the start (less this slack) are not read at all.
const SLACK_MS = 5000;
const MAX_FILE_BYTES = 16 * 1024 * 1024;
const DAY_MS = 86400000;

const num = (v) => (Number.isFinite(v) && v > 0 ? v : 0);
const at = (rec) => { const t = Date.parse(rec && rec.timestamp); return Number.isFinite(t) ? t : null; };

const jsonLines = (file) => readJsonLines(file, { maxBytes: MAX_FILE_BYTES });

async function recentFiles(dir, since, accept) {
  let names = [];
  try { names = await fsp.readdir(dir); } catch { return []; }
  const out = [];
  for (const f of names.filter(accept).map((n) => path.join(dir, n))) {
    try { if ((await fsp.stat(f)).mtimeMs >= since - SLACK_MS) out.push(f); } catch { /* gone */ }
  }
  return out;
}

function totals(parts) {
  const t = {
    tokens_in: 0, tokens_out: 0, cached_tokens: 0, cache_read_tokens: 0, cache_write_tokens: 0, reasoning_tokens: 0,
  };
  for (const p of parts) for (const k of Object.keys(t)) t[k] += num(p[k]);
  return t;
}

// Claude Code: input, output, cache reads and cache writes per message.
async function claudeUsage(home, cwd, since) {
  const dir = path.join(home, '.claude', 'projects', projectFolder(cwd));
  const byId = new Map();
  for (const file of await recentFiles(dir, since, (n) => n.endsWith('.jsonl'))) {
    for (const rec of await jsonLines(file)) {
      const m = rec && rec.type === 'assistant' && rec.message;
      const u = m && m.usage;
      const t = at(rec);
      if (!u || t === null || t < since) continue;
      byId.set(m.id || `${file}:${byId.size}`, {
        tokens_in: u.input_tokens, tokens_out: u.output_tokens,
        cache_read_tokens: u.cache_read_input_tokens, cache_write_tokens: u.cache_creation_input_tokens,
      });
    }
  }
  if (!byId.size) return null;
  const t = totals([...byId.values()]);
  t.cached_tokens = t.cache_read_tokens;
  t.total_tokens = t.tokens_in + t.tokens_out + t.cache_read_tokens + t.cache_write_tokens;
  return t;
}

const pad = (n) => String(n).padStart(2, '0');
function codexDays(root, since, now) {
  const out = new Set();
  for (let t = since - DAY_MS; t <= now + DAY_MS; t += DAY_MS) {
    const d = new Date(t);
    out.add(path.join(root, String(d.getFullYear()), pad(d.getMonth() + 1), pad(d.getDate())));
  }
  return [...out];
}

// Codex: the last running total of each session of the folder started since.
async function codexUsage(home, cwd, since, now) {
  const root = path.join(home, '.codex', 'sessions');
  const sessions = [];
  const days = since > now - 31 * DAY_MS ? codexDays(root, since, now) : [];
  for (const dir of days) {
    for (const file of await recentFiles(dir, since, (n) => n.startsWith('rollout-') && n.endsWith('.jsonl'))) {
      const recs = await jsonLines(file);
      const head = recs[0];
      const meta = head && head.payload;
      if (!meta || meta.cwd !== cwd) continue;
      const started = at(head);
      if (started !== null && started < since - SLACK_MS) continue;
      let last = null;
      for (const r of recs) {
        const p = r && r.type === 'event_msg' && r.payload;
        const u = p && p.type === 'token_count' && p.info && p.info.total_token_usage;
        if (u) last = u;
      }
      if (last) sessions.push(last);
    }
  }
  if (!sessions.length) return null;
  const t = totals(sessions.map((u) => ({
    tokens_in: u.input_tokens, tokens_out: u.output_tokens, cached_tokens: u.cached_input_tokens,
    cache_read_tokens: u.cached_input_tokens, reasoning_tokens: u.reasoning_output_tokens,
  })));
  t.total_tokens = sessions.reduce((s, u) => s + (num(u.total_tokens) || num(u.input_tokens) + num(u.output_tokens)), 0);
  return t;
}

// Each gives the totals, and its source when not exact; null when nothing
// was recorded.
const READERS = { claude: claudeUsage, codex: codexUsage, gemini: geminiUsage };

async function cliUsage({ home, vendor, cwd, since, now = Date.now() }) {
  const read = READERS[vendor];
  if (!read) return { ok: false, error: 'no usage records for this CLI' };
  if (!home) return { ok: false, error: 'no home folder' };
  if (typeof cwd !== 'string' || !path.isAbsolute(cwd)) return { ok: false, error: 'cwd must be an absolute path' };
  const from = Number.isFinite(since) && since > 0 ? since : now - 3600000;
  const t = await read(home, cwd, from, now);
  if (!t) return { ok: false, error: 'no usage recorded yet' };
  return { ok: true, source: 'jsonl', ...t };
}

module.exports = { cliUsage };

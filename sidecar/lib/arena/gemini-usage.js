'use strict';
// Gemini CLI's token use in one folder since a moment, from its chats:
// ~/.gemini/tmp/<project>/chats/session-<time>-<id>.jsonl, the project
// named in ~/.gemini/projects.json ({ projects: { <folder>: <name> } }, or
// found by the .project_root file naming the folder). A chat file is a
// header line ({ sessionId, projectHash: sha256 of the folder, ... }),
// message lines written again under the same id when they change (the last
// write counts), and "$set" lines that patch the chat (its whole message
// list among them).
//
// Each reply of the model carries the request's counts as the API gave
// them: tokens { input (cached included), output, cached, thoughts, tool,
// total }. A reply without them (an older CLI, a cut-off stream) is
// estimated from the text: its own characters for the output and the
// chat's characters before it for the input, four to a token; the result
// then says so (source "transcript-estimate").
//
//   await geminiUsage(home, cwd, since) -> totals | null

const crypto = require('node:crypto');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { eachJsonLine } = require('./json-lines');

const SLACK_MS = 5000;
const CHARS_PER_TOKEN = 4;

const num = (v) => (Number.isFinite(v) && v > 0 ? v : 0);
const at = (rec) => { const t = Date.parse(rec && rec.timestamp); return Number.isFinite(t) ? t : null; };
const sha256 = (s) => crypto.createHash('sha256').update(s).digest('hex');

async function readJson(file) {
  try { return JSON.parse(await fsp.readFile(file, 'utf8')); } catch { return null; }
}

async function realFolder(p) {
  try { return await fsp.realpath(p); } catch { return p; }
}

// The chats folders of a working folder (its name and its real path).
async function chatDirs(base, folders) {
  const map = await readJson(path.join(base, 'projects.json'));
  const names = (map && typeof map === 'object' && (map.projects || map)) || {};
  // Older CLIs named the project folder by the folder's hash.
  const dirs = new Set(folders.map((f) => path.join(base, 'tmp', sha256(f), 'chats')));
  let mapped = false;
  for (const f of folders) {
    const name = names[f];
    if (typeof name !== 'string' || !name || /[\\/]|^\.\.?$/.test(name)) continue;
    dirs.add(path.join(base, 'tmp', name, 'chats'));
    mapped = true;
  }
  if (mapped) return [...dirs];
  // Not in the map: the project folder that names it as its root.
  let entries = [];
  try { entries = await fsp.readdir(path.join(base, 'tmp'), { withFileTypes: true }); } catch { return [...dirs]; }
  for (const e of entries) {
    if (!e.isDirectory()) continue;
    let root = '';
    try { root = (await fsp.readFile(path.join(base, 'tmp', e.name, '.project_root'), 'utf8')).trim(); } catch { continue; }
    if (folders.includes(root)) dirs.add(path.join(base, 'tmp', e.name, 'chats'));
  }
  return [...dirs];
}

async function recentChats(dirs, since) {
  const out = [];
  for (const dir of dirs) {
    let names = [];
    try { names = await fsp.readdir(dir); } catch { continue; }
    for (const n of names) {
      if (!n.startsWith('session-') || !n.endsWith('.jsonl')) continue;
      const f = path.join(dir, n);
      try { if ((await fsp.stat(f)).mtimeMs >= since - SLACK_MS) out.push(f); } catch { /* gone */ }
    }
  }
  return out;
}

// One chat's messages in order, each id with its last write; null when the
// header names another folder.
async function chatMessages(file, hashes) {
  const byId = new Map();
  let foreign = false;
  await eachJsonLine(file, (rec) => {
    if (!rec || typeof rec !== 'object') return;
    if (rec.sessionId && !rec.type && !rec.$set) {
      if (typeof rec.projectHash === 'string' && !hashes.includes(rec.projectHash)) foreign = true;
      return;
    }
    if (rec.$set && typeof rec.$set === 'object') {
      if (Array.isArray(rec.$set.messages)) {
        byId.clear();
        for (const m of rec.$set.messages) if (m && typeof m.id === 'string') byId.set(m.id, m);
      }
      return;
    }
    if (typeof rec.id === 'string' && typeof rec.type === 'string') byId.set(rec.id, rec);
  });
  return foreign ? null : [...byId.values()];
}

function textOf(v) {
  if (typeof v === 'string') return v;
  if (Array.isArray(v)) return v.map(textOf).join('');
  if (v && typeof v === 'object') return typeof v.text === 'string' ? v.text : JSON.stringify(v);
  return '';
}

const exactTokens = (t) => t && typeof t === 'object' && ['input', 'output', 'total'].some((k) => Number.isFinite(t[k]));
const estimate = (chars) => Math.ceil(chars / CHARS_PER_TOKEN);

const charsOf = (m) => textOf(m.content).length + (m.type === 'gemini' ? textOf(m.thoughts).length + textOf(m.toolCalls).length : 0);

// Adds one chat's replies since `since` to `sum`. The text is measured
// only when some reply has no counts.
function addChat(sum, messages, since) {
  const replies = new Set(messages.filter((m) => m.type === 'gemini' && at(m) !== null && at(m) >= since));
  const measure = [...replies].some((m) => !exactTokens(m.tokens));
  let before = 0;
  for (const m of messages) {
    const own = measure ? charsOf(m) : 0;
    if (replies.has(m)) {
      sum.replies += 1;
      if (exactTokens(m.tokens)) {
        const k = m.tokens;
        sum.tokens_in += num(k.input) + num(k.tool);
        sum.tokens_out += num(k.output) + num(k.thoughts);
        sum.cached_tokens += num(k.cached);
        sum.reasoning_tokens += num(k.thoughts);
        sum.total_tokens += num(k.total) || num(k.input) + num(k.tool) + num(k.output) + num(k.thoughts);
      } else {
        sum.estimated = true;
        const i = estimate(before);
        const o = estimate(own);
        sum.tokens_in += i;
        sum.tokens_out += o;
        sum.total_tokens += i + o;
      }
    }
    before += own;
  }
}

async function geminiUsage(home, cwd, since) {
  const base = path.join(home, '.gemini');
  const folders = [...new Set([cwd, await realFolder(cwd)])];
  const hashes = folders.map(sha256);
  const sum = {
    total_tokens: 0, tokens_in: 0, tokens_out: 0, cached_tokens: 0, reasoning_tokens: 0, replies: 0, estimated: false,
  };
  for (const file of await recentChats(await chatDirs(base, folders), since)) {
    const messages = await chatMessages(file, hashes);
    if (messages) addChat(sum, messages, since);
  }
  if (!sum.replies) return null;
  return {
    total_tokens: sum.total_tokens, tokens_in: sum.tokens_in, tokens_out: sum.tokens_out, cached_tokens: sum.cached_tokens,
    cache_read_tokens: sum.cached_tokens, cache_write_tokens: 0, reasoning_tokens: sum.reasoning_tokens,
    source: sum.estimated ? 'transcript-estimate' : 'jsonl',
  };
}

module.exports = { geminiUsage };

'use strict';
// Gemini CLI's chats: ~/.gemini/tmp/<project>/chats/session-<time>-<id>.jsonl,
// the project name coming from ~/.gemini/projects.json (folder -> name).
// Lines are upserts: a message written again under the same id replaces
// the earlier one (a reply is rewritten once its tool calls finish); "$set"
// lines patch the header.

const fs = require('node:fs');
const path = require('node:path');
const { contentText } = require('./conversation');
const { newestFile } = require('./files');

function locate({ home, cwd, startedAt, taken }) {
  const base = path.join(home, '.gemini');
  let short = null;
  try {
    const map = JSON.parse(fs.readFileSync(path.join(base, 'projects.json'), 'utf8'));
    const m = map && (map.projects || map);
    if (m && typeof m[cwd] === 'string') short = m[cwd];
  } catch { /* no map */ }
  const dirs = short ? [path.join(base, 'tmp', short, 'chats')] : [];
  if (!short) {
    try {
      for (const n of fs.readdirSync(path.join(base, 'tmp'))) dirs.push(path.join(base, 'tmp', n, 'chats'));
    } catch { /* none */ }
  }
  return newestFile(dirs, { name: (n) => n.startsWith('session-') && n.endsWith('.jsonl'), startedAt, taken });
}

function partsText(content) {
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) return content.map((p) => (p && typeof p.text === 'string' ? p.text : '')).filter(Boolean).join('\n');
  return contentText(content);
}

// Tool output as the CLI hands it to the model: wrapped in an untrusted-
// context marker and led by "Output: ".
function cleanOutput(out) {
  return String(out).replace(/^\s*<untrusted_context>\n?/, '').replace(/\n?<\/untrusted_context>\s*$/, '').replace(/^Output: /, '');
}

function apply(conv, rec, ref) {
  if (!rec || typeof rec !== 'object') return;
  if (rec.sessionId && !rec.type) { conv.id = rec.sessionId; return; }
  if (rec.$set) return;
  if (typeof rec.id !== 'string') return;
  if (rec.type === 'user') {
    // A tool's answer travels as a user line holding functionResponse parts.
    if (Array.isArray(rec.content) && rec.content.some((p) => p && p.functionResponse)) return;
    const text = partsText(rec.content);
    if (!text) return;
    conv.upsert({ id: rec.id, role: 'user', ts: rec.timestamp, blocks: [text.startsWith('/') ? { type: 'command', text } : { type: 'text', text }] });
  } else if (rec.type === 'gemini') {
    geminiRecord(conv, rec, ref);
  } else if (rec.type === 'error' || rec.type === 'info') {
    conv.upsert({ id: rec.id, role: 'system', ts: rec.timestamp, blocks: [{ type: 'text', text: partsText(rec.content) }], extra: rec.type === 'error' ? { error: partsText(rec.content) } : {} });
  }
}

// The model's turn: its text and its tool calls with their results.
function geminiRecord(conv, rec, ref) {
  if (rec.model) conv.meta.model = rec.model;
  const blocks = [];
  const text = partsText(rec.content);
  if (text) blocks.push({ type: 'text', text });
  const msg = conv.upsert({ id: rec.id, role: 'assistant', ts: rec.timestamp, blocks: [] });
  msg.blocks.push(...blocks);
  for (const call of Array.isArray(rec.toolCalls) ? rec.toolCalls : []) {
    if (!call || typeof call.id !== 'string') continue;
    conv.addTool(msg, { type: 'tool', id: call.id, name: String(call.name || ''), input: call.args ?? null, done: false });
    if (Array.isArray(call.result) || call.status) {
      const out = callOutput(call);
      if (call.status && call.status !== 'executing' && call.status !== 'scheduled') {
        conv.setResult(call.id, { text: cleanOutput(out), error: call.status === 'error' || call.status === 'cancelled', refused: call.status === 'cancelled' && /declin|reject|denied/i.test(out), ref });
      }
    }
  }
}

function callOutput(call) {
  return (call.result || []).map((r) => r && r.functionResponse && r.functionResponse.response)
    .map((r) => (r && (r.output ?? r.error)) ?? '').join('\n');
}

function fullResult(rec, toolId) {
  const call = rec && Array.isArray(rec.toolCalls) ? rec.toolCalls.find((c) => c && c.id === toolId) : null;
  return call ? cleanOutput(callOutput(call)) : null;
}

function imageOf() { return null; }

module.exports = { vendor: 'gemini', locate, apply, fullResult, imageOf };

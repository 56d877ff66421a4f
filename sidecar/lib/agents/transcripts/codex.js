'use strict';
// Codex's session files: ~/.codex/sessions/YYYY/MM/DD/rollout-<time>-<id>.jsonl,
// one {timestamp, type, payload} per line. The conversation is in the
// response_item records (messages, function calls and their outputs paired
// by call_id); event_msg records add exit codes, declines and durations.

const fs = require('node:fs');
const path = require('node:path');
const { newestFile } = require('./files');

const CONTEXT_TEXT = /^\s*<(environment_context|skills_instructions|permissions instructions|user_instructions|turn_aborted|user_shell_command)>/;

const pad = (n) => String(n).padStart(2, '0');

function dayDirs(root, t) {
  const out = [];
  for (const delta of [0, -86400000]) {
    const d = new Date(t + delta);
    out.push(path.join(root, String(d.getFullYear()), pad(d.getMonth() + 1), pad(d.getDate())));
  }
  return [...new Set(out)];
}

function firstLine(file) {
  let fd;
  try {
    fd = fs.openSync(file, 'r');
    const buf = Buffer.alloc(64 * 1024);
    const n = fs.readSync(fd, buf, 0, buf.length, 0);
    const s = buf.toString('utf8', 0, n);
    const nl = s.indexOf('\n');
    return JSON.parse(nl < 0 ? s : s.slice(0, nl));
  } catch { return null; } finally { if (fd !== undefined) fs.closeSync(fd); }
}

// A rollout file the CLI (or a child of it) holds open.
function openRollout(pids) {
  for (const pid of pids) {
    let fds = [];
    try { fds = fs.readdirSync(`/proc/${pid}/fd`); } catch { continue; }
    for (const fd of fds) {
      let target;
      try { target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`); } catch { continue; }
      if (/\/\.codex\/sessions\/.*rollout-.*\.jsonl$/.test(target)) return target;
    }
  }
  return null;
}

function locate({ home, cwd, startedAt, pids = [], taken }) {
  const held = openRollout(pids);
  if (held) return { file: held, exact: true };
  const root = path.join(home, '.codex', 'sessions');
  return newestFile(dayDirs(root, startedAt || Date.now()), {
    name: (n) => n.startsWith('rollout-') && n.endsWith('.jsonl'),
    startedAt,
    taken,
    // The folder is in the first record only: a file of another folder is skipped.
    accept: (f) => {
      const head = firstLine(f);
      const c = head && head.payload && head.payload.cwd;
      return !(cwd && c && c !== cwd);
    },
  });
}

function parseArgs(s) {
  if (typeof s !== 'string') return s ?? null;
  try { return JSON.parse(s); } catch { return s; }
}

// "Process exited with code N … Output:\n<text>" -> { exitCode, text }.
function splitOutput(output) {
  const s = typeof output === 'string' ? output : (output && typeof output.content === 'string' ? output.content : JSON.stringify(output ?? ''));
  const code = /Process exited with code (-?\d+)/.exec(s);
  const at = s.indexOf('\nOutput:\n');
  return { exitCode: code ? Number(code[1]) : undefined, text: at >= 0 ? s.slice(at + 9) : s };
}

function currentAssistant(conv, rec) {
  const last = conv.last();
  if (last && last.role === 'assistant') return last;
  return conv.add({ id: `a${conv.messages.length}-${rec.timestamp || ''}`, role: 'assistant', ts: rec.timestamp, cwd: conv.meta.cwd, blocks: [] });
}

function apply(conv, rec, ref) {
  if (!rec || typeof rec !== 'object') return;
  const p = rec.payload || {};
  switch (rec.type) {
    case 'session_meta':
      conv.id = p.id || conv.id;
      if (p.cwd) conv.meta.cwd = p.cwd;
      if (p.cli_version) conv.version = p.cli_version;
      conv.touch();
      return;
    case 'turn_context':
      if (p.cwd) conv.meta.cwd = p.cwd;
      if (p.model) conv.meta.model = p.model;
      if (p.effort || p.reasoning_effort) conv.meta.effort = p.effort || p.reasoning_effort;
      conv.touch();
      return;
    case 'response_item':
      responseItem(conv, rec, p, ref);
      return;
    case 'event_msg':
      eventMsg(conv, rec, p);
      return;
    default:
  }
}

function responseItem(conv, rec, p, ref) {
  if (p.type === 'message') {
    if (p.role === 'user') userMessage(conv, rec, p, ref);
    else if (p.role === 'assistant') assistantMessage(conv, rec, p);
    return;
  }
  if (p.type === 'function_call' || p.type === 'custom_tool_call' || p.type === 'local_shell_call') {
    toolCall(conv, rec, p);
    return;
  }
  if (p.type === 'function_call_output' || p.type === 'custom_tool_call_output') toolOutput(conv, p, ref);
}

function userMessage(conv, rec, p, ref) {
  const blocks = [];
  for (const c of Array.isArray(p.content) ? p.content : []) {
    if (c && c.type === 'input_text' && typeof c.text === 'string' && !CONTEXT_TEXT.test(c.text)) {
      blocks.push(c.text.startsWith('/') ? { type: 'command', text: c.text } : { type: 'text', text: c.text });
    } else if (c && c.type === 'input_image') {
      blocks.push({ type: 'image', image: conv.addImage({ ...ref, index: p.content.indexOf(c) }) });
    }
  }
  if (blocks.length) conv.add({ id: p.id || `u${conv.messages.length}-${rec.timestamp || ''}`, role: 'user', ts: rec.timestamp, cwd: conv.meta.cwd, blocks });
}

function assistantMessage(conv, rec, p) {
  const m = currentAssistant(conv, rec);
  for (const c of Array.isArray(p.content) ? p.content : []) {
    if (c && c.type === 'output_text' && typeof c.text === 'string' && c.text !== '') {
      const b = { type: 'text', text: c.text };
      if (p.phase === 'commentary') b.phase = 'commentary';
      m.blocks.push(b);
    }
  }
  conv.touch();
}

function toolCall(conv, rec, p) {
  const id = p.call_id || p.id;
  if (!id) return;
  const input = p.type === 'custom_tool_call' ? p.input : parseArgs(p.arguments ?? p.action);
  const m = currentAssistant(conv, rec);
  conv.addTool(m, { type: 'tool', id, name: String(p.name || (p.type === 'local_shell_call' ? 'shell' : '')), input, done: false });
  if (p.name === 'update_plan' && input && Array.isArray(input.plan)) {
    conv.todos = input.plan.map((t) => ({ status: String(t.status || 'pending'), text: String(t.step ?? '') }));
  }
}

function toolOutput(conv, p, ref) {
  if (!p.call_id) return;
  const { exitCode, text } = splitOutput(p.output);
  const head = typeof p.output === 'string' ? p.output.slice(0, 200) : '';
  const aborted = /aborted by user|declined/i.test(head);
  // A declined call keeps the mark its completion event gave it.
  const t = conv.tools.get(p.call_id);
  const refused = /declined/i.test(head) || Boolean(t && t.block.refused);
  conv.setResult(p.call_id, { text, exitCode, error: aborted || (exitCode !== undefined && exitCode !== 0), refused, ref });
}

function eventMsg(conv, rec, p) {
  if (p.type === 'item_completed' && p.item && p.item.type === 'CommandExecution') {
    const t = conv.tools.get(p.item.id);
    if (!t) return;
    if (Number.isInteger(p.item.exit_code)) t.block.exitCode = p.item.exit_code;
    if (p.item.status === 'failed' || p.item.status === 'declined') t.block.error = true;
    // The user said no to the command: it never ran.
    if (p.item.status === 'declined') t.block.refused = true;
    conv.touch();
  } else if (p.type === 'task_complete' && Number.isFinite(p.duration_ms)) {
    const a = conv.lastOfRole('assistant');
    if (a) { a.durationMs = p.duration_ms; conv.touch(); }
  } else if (p.type === 'turn_aborted') {
    conv.add({ id: `s${conv.messages.length}-${rec.timestamp || ''}`, role: 'system', ts: rec.timestamp, blocks: [{ type: 'text', text: 'Interrupted' }], extra: { error: 'interrupted' } });
  } else if (p.type === 'thread_name_updated' && typeof p.thread_name === 'string') {
    conv.meta.title = p.thread_name;
    conv.touch();
  }
}

// The thread's name from ~/.codex/session_index.jsonl (its last lines only:
// the index grows with every conversation).
function threadName({ home, id }) {
  if (!id) return null;
  const file = path.join(home, '.codex', 'session_index.jsonl');
  let fd;
  try {
    fd = fs.openSync(file, 'r');
    const size = fs.fstatSync(fd).size;
    const len = Math.min(size, 64 * 1024);
    const buf = Buffer.alloc(len);
    fs.readSync(fd, buf, 0, len, size - len);
    const lines = buf.toString('utf8').split('\n');
    for (let i = lines.length - 1; i >= 0; i--) {
      if (!lines[i].includes(id)) continue;
      try {
        const rec = JSON.parse(lines[i]);
        if (rec.id === id && typeof rec.thread_name === 'string' && rec.thread_name) return rec.thread_name;
      } catch { /* a cut first line */ }
    }
  } catch { /* no index */ } finally { if (fd !== undefined) fs.closeSync(fd); }
  return null;
}

function fullResult(rec, toolId) {
  const p = rec && rec.payload;
  if (!p || p.call_id !== toolId) return null;
  return splitOutput(p.output).text;
}

function imageOf(rec, { index } = {}) {
  const c = rec && rec.payload && Array.isArray(rec.payload.content) ? rec.payload.content[index] : null;
  const url = c && typeof c.image_url === 'string' ? c.image_url : '';
  const m = /^data:(image\/[a-z0-9.+-]+);base64,(.*)$/i.exec(url);
  return m ? { mime: m[1], data: m[2] } : null;
}

module.exports = { vendor: 'codex', locate, apply, fullResult, imageOf, threadName };

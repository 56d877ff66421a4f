'use strict';
// Claude Code's session files: ~/.claude/projects/<folder>/<session>.jsonl,
// the folder being the working folder with every character outside
// [A-Za-z0-9] replaced by "-". One API message is written as one record per
// content block under the same message id; tool results come back as
// tool_result blocks of the next user record. ~/.claude/sessions/<pid>.json
// names the session a running CLI writes.

const fs = require('node:fs');
const path = require('node:path');
const { contentText } = require('./conversation');
const { newestFile } = require('./files');

const projectFolder = (cwd) => String(cwd).replace(/[^A-Za-z0-9]/g, '-');

function readJsonFile(file) {
  try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return null; }
}

// The transcript of the CLI with process id `pid` started at `startedAt` in
// `cwd`: the session its pid file names, else the newest file of the folder
// written since the start.
function locate({ home, cwd, pid, startedAt, taken }) {
  const base = path.join(home, '.claude');
  const dir = path.join(base, 'projects', projectFolder(cwd || ''));
  const live = pid ? readJsonFile(path.join(base, 'sessions', `${pid}.json`)) : null;
  if (live && typeof live.sessionId === 'string' && /^[A-Za-z0-9-]+$/.test(live.sessionId)) {
    const own = path.join(base, 'projects', projectFolder(live.cwd || cwd || ''), `${live.sessionId}.jsonl`);
    // The CLI names its session: until that file exists there is no
    // transcript (another session's file in the folder is not this one).
    return fs.existsSync(own) ? { file: own, exact: true } : null;
  }
  return newestFile([dir], { name: (n) => n.endsWith('.jsonl'), startedAt, taken });
}

const HARNESS_TEXT = /^\[Request interrupted/;
// What the CLI tells the model when the user said no at its permission
// prompt (or pressed Esc there).
const REFUSED_TEXT = /^The user doesn't want to (proceed with this tool use|take this action)/;

function refusedCall(rec, error, text) {
  if (rec.toolDenialKind === 'user-rejected' || rec.toolUseResult === 'User rejected tool use') return true;
  return error && REFUSED_TEXT.test(text);
}

function commandText(s) {
  const name = /<command-name>([\s\S]*?)<\/command-name>/.exec(s);
  if (!name) return null;
  const args = /<command-args>([\s\S]*?)<\/command-args>/.exec(s);
  return `${name[1].trim()}${args && args[1].trim() ? ` ${args[1].trim()}` : ''}`;
}

function toolResultText(content) {
  if (typeof content === 'string') return { text: content, images: 0 };
  if (!Array.isArray(content)) return { text: content == null ? '' : JSON.stringify(content), images: 0 };
  let images = 0;
  const texts = [];
  for (const p of content) {
    if (!p || typeof p !== 'object') continue;
    if (p.type === 'image') images += 1;
    else if (typeof p.text === 'string') texts.push(p.text);
  }
  return { text: texts.join('\n'), images };
}

// Feeds one record into the conversation. `ref` = { offset, length } of
// the record's line, for fetching full results and pictures later.
function apply(conv, rec, ref) {
  if (!rec || typeof rec !== 'object') return;
  if (rec.sessionId && !conv.id) conv.id = rec.sessionId;
  if (typeof rec.version === 'string') conv.version = rec.version;
  switch (rec.type) {
    case 'ai-title':
    case 'custom-title':
      if (typeof rec.aiTitle === 'string' || typeof rec.customTitle === 'string') {
        conv.meta.title = rec.customTitle || rec.aiTitle;
        conv.touch();
      }
      return;
    case 'summary':
      if (!conv.meta.title && typeof rec.summary === 'string') { conv.meta.title = rec.summary; conv.touch(); }
      return;
    case 'system':
      if (rec.subtype === 'turn_duration' && Number.isFinite(rec.durationMs)) {
        const a = conv.lastOfRole('assistant');
        if (a) { a.durationMs = rec.durationMs; conv.touch(); }
      }
      return;
    case 'user':
      if (rec.isMeta || rec.isSidechain) return;
      userRecord(conv, rec, ref);
      return;
    case 'assistant':
      if (rec.isSidechain || !rec.message) return;
      assistantRecord(conv, rec);
      return;
    default:
  }
}

// A "!" shell command is written as two user records: "<bash-input>cmd"
// when it starts, then "<bash-stdout>…<bash-stderr>…" with what it printed.
const tagText = (s, tag) => {
  const m = new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`).exec(s);
  return m ? m[1] : null;
};

function shellRecord(conv, rec, text) {
  const cmd = tagText(text, 'bash-input');
  if (cmd !== null) {
    conv.add({ id: rec.uuid || `u${conv.messages.length}`, role: 'user', ts: rec.timestamp, cwd: rec.cwd, blocks: [], extra: { shell: { cmd: cmd.trim(), out: null } } });
    return true;
  }
  const out = tagText(text, 'bash-stdout');
  const err = tagText(text, 'bash-stderr');
  if (out === null && err === null) return false;
  const m = conv.lastOfRole('user');
  if (m && m.shell && m.shell.out === null) {
    const stderr = (err || '').replace(/\s+$/, '');
    m.shell = { ...m.shell, out: [(out || '').replace(/\s+$/, ''), stderr].filter(Boolean).join('\n'), error: stderr !== '' };
    conv.touch();
  }
  return true;
}

function userRecord(conv, rec, ref) {
  const msg = rec.message || {};
  if (rec.cwd) conv.meta.cwd = rec.cwd;
  const content = msg.content;
  const plain = typeof content === 'string' ? content
    : (Array.isArray(content) && content.length === 1 && content[0] && content[0].type === 'text' ? content[0].text : null);
  if (typeof plain === 'string' && /^\s*<bash-(input|stdout|stderr)>/.test(plain) && shellRecord(conv, rec, plain)) return;
  const blocks = [];
  let harness = false;
  const pushText = (t) => {
    if (typeof t !== 'string' || t === '') return;
    const cmd = commandText(t);
    if (cmd) { blocks.push({ type: 'command', text: cmd }); return; }
    if (/^<local-command-(stdout|stderr)>/.test(t) || /^<system-reminder>/.test(t)) return;
    if (HARNESS_TEXT.test(t)) harness = true;
    blocks.push({ type: 'text', text: t });
  };
  // Pictures are numbered as the prompt text names them ("[Image #2]"), in order.
  const marks = [];
  for (const p of Array.isArray(content) ? content : []) {
    if (p && p.type === 'text' && typeof p.text === 'string') for (const m of p.text.matchAll(/\[Image #(\d+)\]/g)) marks.push(Number(m[1]));
  }
  if (typeof content === 'string') pushText(content);
  else if (Array.isArray(content)) userParts(conv, rec, ref, { content, marks, blocks, pushText });
  if (!blocks.length) return;
  conv.add({ id: rec.uuid || `u${conv.messages.length}`, role: harness ? 'system' : 'user', ts: rec.timestamp, cwd: rec.cwd, blocks, extra: harness ? { error: contentText(blocks) } : {} });
}

// The parts of a user record: tool results, text and pictures.
function userParts(conv, rec, ref, { content, marks, blocks, pushText }) {
  let pictures = 0;
  for (const p of content) {
    if (!p || typeof p !== 'object') continue;
    if (p.type === 'tool_result') {
      const { text, images } = toolResultText(p.content);
      const error = p.is_error === true;
      conv.setResult(p.tool_use_id, { text, error, refused: refusedCall(rec, error, text), images, ref, imageRef: images ? ref : null });
    } else if (p.type === 'text') pushText(p.text);
    else if (p.type === 'image') {
      const named = marks[pictures];
      pictures += 1;
      const n = conv.addImage({ ...ref, index: content.indexOf(p) }, named);
      // Named in the text: the page shows it by that name; else by its own address.
      blocks.push(named === n ? { type: 'image', image: n, named: true } : { type: 'image', image: n });
    }
  }
}

function assistantRecord(conv, rec) {
  const msg = rec.message || {};
  if (msg.model && msg.model !== '<synthetic>') conv.meta.model = msg.model;
  if (typeof rec.effort === 'string') conv.meta.effort = rec.effort;
  const id = msg.id || rec.uuid;
  let m = conv.byId.get(String(id));
  if (!m) m = conv.add({ id, role: 'assistant', ts: rec.timestamp, cwd: rec.cwd, blocks: [] });
  for (const p of Array.isArray(msg.content) ? msg.content : []) {
    if (!p || typeof p !== 'object') continue;
    if (p.type === 'text' && typeof p.text === 'string' && p.text !== '') m.blocks.push({ type: 'text', text: p.text });
    else if (p.type === 'tool_use' && typeof p.id === 'string') {
      const block = { type: 'tool', id: p.id, name: String(p.name || ''), input: p.input ?? null, done: false };
      conv.addTool(m, block);
      if (p.name === 'TodoWrite' && p.input && Array.isArray(p.input.todos)) {
        conv.todos = p.input.todos.map((t) => ({ status: String(t.status || 'pending'), text: String(t.content ?? t.activeForm ?? '') }));
      }
    }
  }
  if (rec.isApiErrorMessage) m.error = contentText(msg.content);
  conv.touch();
}

// The full result of a tool, from its record.
function fullResult(rec, toolId) {
  const content = rec && rec.message && rec.message.content;
  if (!Array.isArray(content)) return null;
  const p = content.find((c) => c && c.type === 'tool_result' && c.tool_use_id === toolId);
  return p ? toolResultText(p.content).text : null;
}

// Picture `i` of a record: { mime, data (base64) }.
function imageOf(rec, { index, toolId, i = 0 } = {}) {
  const content = rec && rec.message && rec.message.content;
  if (!Array.isArray(content)) return null;
  let part;
  if (toolId) {
    const r = content.find((c) => c && c.type === 'tool_result' && c.tool_use_id === toolId);
    const imgs = r && Array.isArray(r.content) ? r.content.filter((c) => c && c.type === 'image') : [];
    part = imgs[i];
  } else part = content[index];
  const src = part && part.source;
  if (!src || src.type !== 'base64' || typeof src.data !== 'string') return null;
  return { mime: String(src.media_type || 'image/png'), data: src.data };
}

module.exports = { vendor: 'claude', locate, apply, fullResult, imageOf, projectFolder };

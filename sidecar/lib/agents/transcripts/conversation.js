'use strict';
// The conversation as the chat view reads it, built record by record by a
// vendor adapter: messages with blocks, tool calls paired with their results
// by id (results cut at RESULT_CUT characters, the rest fetched on demand
// from the record's place in the file), the plan, meta, and pictures by
// number. `gen` counts changes; it makes the digest's version.

const RESULT_CUT = 4096;

class Conversation {
  constructor() { this.reset(); }

  reset() {
    this.messages = [];
    this.byId = new Map(); // message id -> message
    this.tools = new Map(); // tool id -> { block, ref, imageRef }
    this.images = new Map(); // picture number (from 1) -> { ref }
    this.meta = { title: null, cwd: null, model: null, effort: null };
    this.todos = null;
    this.id = null;
    this.version = null;
    this.gen = (this.gen || 0) + 1;
  }

  touch() { this.gen += 1; }

  add(msg) {
    const m = { id: String(msg.id), role: msg.role, ts: msg.ts || null, cwd: msg.cwd || null, blocks: msg.blocks || [], ...msg.extra };
    this.messages.push(m);
    this.byId.set(m.id, m);
    this.touch();
    return m;
  }

  // Replaces a message written again under the same id (last write wins).
  upsert(msg) {
    const old = this.byId.get(String(msg.id));
    if (!old) return this.add(msg);
    const m = { id: String(msg.id), role: msg.role, ts: msg.ts || old.ts, cwd: msg.cwd || old.cwd, blocks: msg.blocks || [], ...msg.extra };
    this.messages[this.messages.indexOf(old)] = m;
    this.byId.set(m.id, m);
    this.touch();
    return m;
  }

  last() { return this.messages[this.messages.length - 1] || null; }

  lastOfRole(role) {
    for (let i = this.messages.length - 1; i >= 0; i--) if (this.messages[i].role === role) return this.messages[i];
    return null;
  }

  addTool(msg, block) {
    msg.blocks.push(block);
    const known = this.tools.get(block.id);
    this.tools.set(block.id, { block, ref: known ? known.ref : null, imageRef: known ? known.imageRef : null });
    // A result written before its call (seen in resumed files) is kept.
    if (known && known.block.done) Object.assign(block, pickResult(known.block));
    this.touch();
  }

  // The user answered no to this call's question through us. The CLI's own
  // mark of the refusal may come after the call's result, or not at all when
  // the answer also ends the turn (Codex writes only "aborted by user"); an
  // error result of such a call is then its refusal.
  saidNo(id) {
    const t = this.tools.get(id);
    if (t && !t.block.done) t.saidNo = true;
  }

  // Pairs a result with its call; `ref` is where the full result lives.
  // `refused`: the user said no to the call, which therefore never ran.
  setResult(id, { text = '', error = false, refused = false, images = 0, exitCode, ref = null, imageRef = null } = {}) {
    let t = this.tools.get(id);
    if (!t) {
      t = { block: { type: 'tool', id, name: null, input: null }, ref: null, imageRef: null, orphan: true };
      this.tools.set(id, t);
    }
    const full = String(text ?? '');
    const b = t.block;
    if (t.saidNo && error) refused = true;
    b.done = true;
    b.error = !!error || !!refused;
    if (refused) b.refused = true;
    else delete b.refused;
    b.result = full.length > RESULT_CUT ? full.slice(0, RESULT_CUT) : full;
    if (full.length > RESULT_CUT) b.more = true;
    else delete b.more;
    if (images) b.images = images;
    if (exitCode !== undefined && exitCode !== null) b.exitCode = exitCode;
    t.ref = ref;
    if (imageRef) t.imageRef = imageRef;
    this.touch();
  }

  // A picture the user gave; `number` is the one the CLI shows ("[Image #2]")
  // when known, else the next free one. Returns its number.
  addImage(ref, number) {
    let n = Number.isInteger(number) && number > 0 && !this.images.has(number) ? number : 0;
    if (!n) n = this.images.size ? Math.max(...this.images.keys()) + 1 : 1;
    this.images.set(n, { ref });
    return n;
  }

  // The last `tail` messages, as plain data.
  tail(n) { return this.messages.slice(-n); }
}

function pickResult(b) {
  const out = { done: b.done, error: b.error, result: b.result };
  if (b.refused) out.refused = true;
  if (b.more) out.more = true;
  if (b.images) out.images = b.images;
  if (b.exitCode !== undefined) out.exitCode = b.exitCode;
  return out;
}

// Text of a content value that may be a string or a list of parts.
function contentText(content) {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return content == null ? '' : JSON.stringify(content);
  return content.map((p) => (p && typeof p.text === 'string' ? p.text : '')).filter(Boolean).join('\n');
}

module.exports = { Conversation, contentText, RESULT_CUT };

'use strict';
// The tokens a Claude Code conversation has used so far, from its session
// file: each model reply's `usage` (input, cache writes and reads, output),
// counted once per reply (the file repeats a reply's usage on each of its
// content lines). The file only grows, so each look reads what was added
// since the last one, in slices, off the event loop's long tasks; a file
// that shrank or was replaced is read again from the start.

const fs = require('node:fs');

const SLICE = 1024 * 1024;
const MAX_FILES = 32;
// A line longer than this (a pasted picture) holds no usage worth the memory.
const MAX_LINE = 8 * 1024 * 1024;

const n = (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

function usageOf(line) {
  if (!line.includes('"usage"')) return null;
  let rec;
  try { rec = JSON.parse(line); } catch { return null; }
  const m = rec && rec.message;
  const u = m && m.usage;
  if (!u || typeof u !== 'object') return null;
  return {
    id: typeof m.id === 'string' ? m.id : (typeof rec.uuid === 'string' ? rec.uuid : null),
    in: n(u.input_tokens) + n(u.cache_creation_input_tokens) + n(u.cache_read_input_tokens),
    out: n(u.output_tokens),
  };
}

function createTokenCounter() {
  // file -> { ino, offset, rest, replies: Map(id -> { in, out }), in, out }
  const files = new Map();

  function note(state, u) {
    const key = u.id || `#${state.replies.size}`;
    const old = state.replies.get(key);
    // A reply's later lines carry its final figures.
    if (old) { state.in -= old.in; state.out -= old.out; }
    const next = { in: Math.max(u.in, old ? old.in : 0), out: Math.max(u.out, old ? old.out : 0) };
    state.replies.set(key, next);
    state.in += next.in;
    state.out += next.out;
  }

  async function readAdded(file, state, size) {
    const fh = await fs.promises.open(file, 'r');
    try {
      const buf = Buffer.alloc(SLICE);
      while (state.offset < size) {
        const { bytesRead } = await fh.read(buf, 0, Math.min(SLICE, size - state.offset), state.offset);
        if (!bytesRead) break;
        state.offset += bytesRead;
        const text = state.rest + buf.toString('utf8', 0, bytesRead);
        const lines = text.split('\n');
        state.rest = lines.pop();
        if (state.rest.length > MAX_LINE) state.rest = '';
        for (const line of lines) {
          const u = usageOf(line);
          if (u) note(state, u);
        }
      }
    } finally {
      await fh.close();
    }
  }

  async function countNow(file) {
    let st;
    try { st = await fs.promises.stat(file); } catch { return null; }
    let state = files.get(file);
    if (!state || state.ino !== st.ino || st.size < state.offset) {
      state = { ino: st.ino, offset: 0, rest: '', replies: new Map(), in: 0, out: 0 };
      if (files.size >= MAX_FILES) files.delete(files.keys().next().value);
      files.set(file, state);
    }
    try { await readAdded(file, state, st.size); } catch { files.delete(file); return null; }
    return { tokensIn: state.in, tokensOut: state.out };
  }

  // One look at a file at a time: a second caller waits for the first.
  const queues = new Map();

  // { tokensIn, tokensOut } of the conversation in `file`, or null when it
  // cannot be read.
  function count(file) {
    const run = (queues.get(file) || Promise.resolve()).then(() => countNow(file));
    const tail = run.catch(() => null);
    queues.set(file, tail);
    tail.then(() => { if (queues.get(file) === tail) queues.delete(file); });
    return run;
  }

  return { count };
}

module.exports = { createTokenCounter, usageOf };

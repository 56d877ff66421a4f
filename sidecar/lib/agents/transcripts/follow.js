'use strict';
// Follows a growing JSON-lines file: each poll reads only the bytes added
// since the last one (in bounded chunks), hands every complete line with its
// byte offset to onRecord, and keeps a half-written last line for the next
// poll. A file that shrank or was replaced (other inode) is read again from
// the start (the caller resets its state through onReset).
//
// pollAsync() is the form the sidecar uses: the reads happen off the event
// loop and the lines are handed on in slices of at most SLICE_MS, so the
// first read of a transcript of tens of megabytes never holds the loop up.
// poll() reads everything at once (small files, tests).

const fs = require('node:fs');

const CHUNK = 4 * 1024 * 1024;
// The asynchronous poll reads this much at a time and gives the loop back
// after this long of parsing.
const ASYNC_CHUNK = 1024 * 1024;
const SLICE_MS = 8;

const yieldToLoop = () => new Promise((resolve) => setImmediate(resolve));

class JsonlFollower {
  constructor(file, { onRecord, onReset }) {
    this.file = file;
    this.onRecord = onRecord;
    this.onReset = onReset || (() => {});
    this.offset = 0; // bytes consumed (complete lines)
    this.ino = null;
    this.size = 0;
    this.mtimeMs = 0;
    this.closed = false;
    this._pending = null; // the asynchronous poll under way
  }

  // Stops an asynchronous poll under way: no record is handed on after this.
  close() {
    this.closed = true;
  }

  // The size to read up to, after a reset when the file shrank or was
  // replaced; null when there is nothing to read.
  _stat(st) {
    if (this.ino !== null && (st.ino !== this.ino || st.size < this.offset)) {
      this.offset = 0;
      this.onReset();
    }
    this.ino = st.ino;
    this.size = st.size;
    this.mtimeMs = st.mtimeMs;
    return st.size > this.offset ? st.size : null;
  }

  // Hands on the complete lines of `data` (which starts at file offset
  // `base`) from `start`; returns where the unread rest begins. With a
  // `deadline`, stops at the first line break past it.
  _lines(data, base, start, deadline = Infinity) {
    for (;;) {
      const nl = data.indexOf(10, start);
      if (nl < 0) return start;
      if (nl > start) {
        const line = data.toString('utf8', start, nl);
        let rec = null;
        try { rec = JSON.parse(line); } catch { rec = null; }
        if (rec && typeof rec === 'object') {
          try { this.onRecord(rec, base + start, nl - start); } catch { /* a record we cannot read is skipped */ }
        }
      }
      start = nl + 1;
      this.offset = base + start;
      if (performance.now() >= deadline) return start;
    }
  }

  // Reads what was added; returns true when anything new was consumed.
  poll() {
    let st;
    try { st = fs.statSync(this.file); } catch { return false; }
    const size = this._stat(st);
    if (size === null) return false;
    let fd;
    try { fd = fs.openSync(this.file, 'r'); } catch { return false; }
    const before = this.offset;
    try {
      let carry = Buffer.alloc(0);
      let pos = this.offset;
      while (pos < size) {
        const want = Math.min(CHUNK, size - pos);
        const buf = Buffer.allocUnsafe(want);
        const n = fs.readSync(fd, buf, 0, want, pos);
        if (n <= 0) break;
        const data = carry.length ? Buffer.concat([carry, buf.subarray(0, n)]) : buf.subarray(0, n);
        const base = pos - carry.length;
        carry = data.subarray(this._lines(data, base, 0));
        pos += n;
      }
    } finally {
      fs.closeSync(fd);
    }
    return this.offset !== before;
  }

  // As poll(), off the loop and in slices; polls asked for while one is
  // under way share it. Resolves with whether anything new was consumed.
  pollAsync() {
    if (!this._pending) {
      this._pending = this._pollAsync().finally(() => { this._pending = null; });
    }
    return this._pending;
  }

  async _pollAsync() {
    let st;
    try { st = await fs.promises.stat(this.file); } catch { return false; }
    if (this.closed) return false;
    const size = this._stat(st);
    if (size === null) return false;
    let fh;
    try { fh = await fs.promises.open(this.file, 'r'); } catch { return false; }
    const before = this.offset;
    try {
      let carry = Buffer.alloc(0);
      let pos = this.offset;
      while (pos < size && !this.closed) {
        const want = Math.min(ASYNC_CHUNK, size - pos);
        const { bytesRead: n, buffer } = await fh.read(Buffer.allocUnsafe(want), 0, want, pos);
        if (n <= 0 || this.closed) break;
        const data = carry.length ? Buffer.concat([carry, buffer.subarray(0, n)]) : buffer.subarray(0, n);
        const base = pos - carry.length;
        let start = 0;
        for (;;) {
          const next = this._lines(data, base, start, performance.now() + SLICE_MS);
          if (next === start || this.closed) { start = next; break; }
          start = next;
          await yieldToLoop();
          if (this.closed) break;
        }
        carry = data.subarray(start);
        pos += n;
      }
    } finally {
      await fh.close().catch(() => {});
    }
    return this.offset !== before;
  }

  // The record whose line starts at `offset` and is `length` bytes long.
  readRecord(offset, length) {
    let fd;
    try {
      fd = fs.openSync(this.file, 'r');
      const buf = Buffer.alloc(length);
      fs.readSync(fd, buf, 0, length, offset);
      return JSON.parse(buf.toString('utf8'));
    } catch {
      return null;
    } finally {
      if (fd !== undefined) fs.closeSync(fd);
    }
  }
}

module.exports = { JsonlFollower };

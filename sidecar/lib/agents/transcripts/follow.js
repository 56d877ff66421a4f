'use strict';
// Follows a growing JSON-lines file: each poll reads only the bytes added
// since the last one (in bounded chunks), hands every complete line with its
// byte offset to onRecord, and keeps a half-written last line for the next
// poll. A file that shrank or was replaced (other inode) is read again from
// the start (the caller resets its state through onReset).

const fs = require('node:fs');

const CHUNK = 4 * 1024 * 1024;

class JsonlFollower {
  constructor(file, { onRecord, onReset }) {
    this.file = file;
    this.onRecord = onRecord;
    this.onReset = onReset || (() => {});
    this.offset = 0; // bytes consumed (complete lines)
    this.ino = null;
    this.size = 0;
    this.mtimeMs = 0;
  }

  // Reads what was added; returns true when anything new was consumed.
  poll() {
    let st;
    try { st = fs.statSync(this.file); } catch { return false; }
    if (this.ino !== null && (st.ino !== this.ino || st.size < this.offset)) {
      this.offset = 0;
      this.onReset();
    }
    this.ino = st.ino;
    this.size = st.size;
    this.mtimeMs = st.mtimeMs;
    if (st.size <= this.offset) return false;
    let fd;
    try { fd = fs.openSync(this.file, 'r'); } catch { return false; }
    let changed = false;
    try {
      let carry = Buffer.alloc(0);
      let pos = this.offset;
      while (pos < st.size) {
        const want = Math.min(CHUNK, st.size - pos);
        const buf = Buffer.allocUnsafe(want);
        const n = fs.readSync(fd, buf, 0, want, pos);
        if (n <= 0) break;
        const data = carry.length ? Buffer.concat([carry, buf.subarray(0, n)]) : buf.subarray(0, n);
        const base = pos - carry.length;
        let start = 0;
        for (;;) {
          const nl = data.indexOf(10, start);
          if (nl < 0) break;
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
          changed = true;
        }
        carry = data.subarray(start);
        pos += n;
      }
    } finally {
      fs.closeSync(fd);
    }
    return changed;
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

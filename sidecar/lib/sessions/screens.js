'use strict';
// The main thread's side of the screen worker: one worker for all sessions.
// Every call is posted in order, so a snapshot reflects exactly the output
// handed to write() before it. When the worker is gone, snapshots fail and
// callers fall back to the raw output ring.
//
// Output is not posted chunk by chunk: each session's writes are gathered
// and go to the worker as one piece once WRITE_BATCH bytes are waiting or
// WRITE_DELAY_MS after the first of them, so a flood costs a few large
// messages (one copy of each byte, one allocation per piece) instead of one
// per read of the terminal. Any other call posts what is gathered first.

const path = require('node:path');
const { Worker } = require('node:worker_threads');

const SNAPSHOT_TIMEOUT_MS = 10000;
const WRITE_BATCH = 256 * 1024;
const WRITE_DELAY_MS = 4;

class ScreenPool {
  constructor() {
    this.worker = null;
    this.failed = false;
    this.nextToken = 1;
    this.pending = new Map();
    this.ackHandlers = new Map();
    // id -> { chunks, size }: output not yet posted, in write order.
    this.gathered = new Map();
    this.gatherTimer = null;
  }

  _ensure() {
    if (this.worker || this.failed) return this.worker;
    try {
      const w = new Worker(path.join(__dirname, 'screen-worker.js'));
      w.unref();
      w.on('message', (m) => this._onMessage(m));
      w.on('error', (err) => {
        console.error(`screen worker failed: ${err && err.stack || err}`);
      });
      w.on('exit', () => {
        if (this.worker === w) {
          this.worker = null;
          this.failed = true;
          this._dropGathered();
          for (const [, p] of this.pending) p.reject(new Error('screen worker stopped'));
          this.pending.clear();
          // Nothing is parsed any more: release every session's flow control.
          for (const [id, fn] of this.ackHandlers) fn(Infinity, id);
        }
      });
      this.worker = w;
    } catch (err) {
      console.error(`screen worker could not start: ${err}`);
      this.failed = true;
    }
    return this.worker;
  }

  _onMessage(m) {
    if (m.op === 'ack') {
      const fn = this.ackHandlers.get(m.id);
      if (fn) fn(m.bytes, m.id);
      return;
    }
    const p = this.pending.get(m.token);
    if (!p) return;
    this.pending.delete(m.token);
    clearTimeout(p.timer);
    if (m.error !== undefined) p.reject(new Error(m.error));
    else p.resolve(m.data);
  }

  _post(msg, transfer) {
    const w = this._ensure();
    if (!w) return false;
    if (msg.op !== 'write') this._postGathered();
    w.postMessage(msg, transfer);
    return true;
  }

  // Posts one session's gathered output as a single piece the worker owns
  // (a fresh buffer, moved rather than cloned: the chunks themselves may
  // still be on their way to a page).
  _postWrite(id, g) {
    this.gathered.delete(id);
    // Unpooled and not zeroed first: every byte is written below, and the
    // buffer is the piece's alone, so it can be moved.
    const piece = Buffer.allocUnsafeSlow(g.size);
    let at = 0;
    for (const c of g.chunks) {
      piece.set(c, at);
      at += c.length;
    }
    this._post({ op: 'write', id, data: piece }, [piece.buffer]);
  }

  _postGathered() {
    if (this.gatherTimer !== null) { clearTimeout(this.gatherTimer); this.gatherTimer = null; }
    for (const [id, g] of this.gathered) this._postWrite(id, g);
  }

  _dropGathered() {
    if (this.gatherTimer !== null) { clearTimeout(this.gatherTimer); this.gatherTimer = null; }
    this.gathered.clear();
  }

  create(id, cols, rows, onAck) {
    if (onAck) this.ackHandlers.set(id, onAck);
    return this._post({ op: 'create', id, cols, rows });
  }

  // `data`: a chunk of output, bytes (or text), left as it is. False when
  // there is no worker to parse it.
  write(id, data) {
    if (!this._ensure()) return false;
    const bytes = typeof data === 'string' ? Buffer.from(data, 'utf8') : data;
    let g = this.gathered.get(id);
    if (!g) {
      g = { chunks: [], size: 0 };
      this.gathered.set(id, g);
    }
    g.chunks.push(bytes);
    g.size += bytes.length;
    if (g.size >= WRITE_BATCH) {
      this._postWrite(id, g);
    } else if (this.gatherTimer === null) {
      this.gatherTimer = setTimeout(() => { this.gatherTimer = null; this._postGathered(); }, WRITE_DELAY_MS);
      this.gatherTimer.unref();
    }
    return true;
  }
  resize(id, cols, rows) { return this._post({ op: 'resize', id, cols, rows }); }

  // Output still gathered for a closed session is never parsed.
  dispose(id) {
    this.ackHandlers.delete(id);
    this.gathered.delete(id);
    if (this.worker) this._post({ op: 'dispose', id });
  }

  _ask(op, id, extra = {}) {
    return new Promise((resolve, reject) => {
      const token = this.nextToken++;
      if (!this._post({ ...extra, op, id, token })) {
        reject(new Error('no screen worker'));
        return;
      }
      const timer = setTimeout(() => {
        if (this.pending.delete(token)) reject(new Error('screen worker timed out'));
      }, SNAPSHOT_TIMEOUT_MS);
      timer.unref();
      this.pending.set(token, { resolve, reject, timer });
    });
  }

  snapshot(id) { return this._ask('snapshot', id); }
  // The serialized screen with at most `scrollback` lines above it.
  screen(id, scrollback) { return this._ask('screen', id, { scrollback }); }
  screenText(id) { return this._ask('text', id); }
  screenState(id) { return this._ask('state', id); }

  async close() {
    this._dropGathered();
    const w = this.worker;
    this.worker = null;
    this.failed = true;
    if (w) await w.terminate();
  }
}

module.exports = { ScreenPool, WRITE_BATCH, WRITE_DELAY_MS };

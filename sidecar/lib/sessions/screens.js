'use strict';
// The main thread's side of the screen worker: one worker for all sessions.
// Every call is posted in order, so a snapshot reflects exactly the output
// handed to write() before it. When the worker is gone, snapshots fail and
// callers fall back to the raw output ring.

const path = require('node:path');
const { Worker } = require('node:worker_threads');

const SNAPSHOT_TIMEOUT_MS = 10000;

class ScreenPool {
  constructor() {
    this.worker = null;
    this.failed = false;
    this.nextToken = 1;
    this.pending = new Map();
    this.ackHandlers = new Map();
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
    w.postMessage(msg, transfer);
    return true;
  }

  create(id, cols, rows, onAck) {
    if (onAck) this.ackHandlers.set(id, onAck);
    return this._post({ op: 'create', id, cols, rows });
  }

  // `data`: a chunk of output, bytes (or text). The worker gets a copy of
  // its own (moved, not cloned): the chunk itself may still be on its way
  // to a page.
  write(id, data) {
    const copy = typeof data === 'string' ? new Uint8Array(Buffer.from(data, 'utf8')) : new Uint8Array(data);
    return this._post({ op: 'write', id, data: copy }, [copy.buffer]);
  }
  resize(id, cols, rows) { return this._post({ op: 'resize', id, cols, rows }); }

  dispose(id) {
    this.ackHandlers.delete(id);
    if (this.worker) this.worker.postMessage({ op: 'dispose', id });
  }

  _ask(op, id) {
    return new Promise((resolve, reject) => {
      const token = this.nextToken++;
      if (!this._post({ op, id, token })) {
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
  screenText(id) { return this._ask('text', id); }
  screenState(id) { return this._ask('state', id); }

  async close() {
    const w = this.worker;
    this.worker = null;
    this.failed = true;
    if (w) await w.terminate();
  }
}

module.exports = { ScreenPool };

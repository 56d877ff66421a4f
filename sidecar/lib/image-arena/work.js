'use strict';
// One worker thread for the image arena's heavy steps (./jobs.js), so a
// megabyte-sized picture in JSON never holds up the sidecar's event loop.
// createWorkPool().run(op, args) resolves with the step's result; the
// thread starts on first use, does not keep the process alive and is
// started again should it end.

const path = require('node:path');
const { Worker, isMainThread, parentPort } = require('node:worker_threads');
const jobs = require('./jobs');

const OPS = { parseJob: jobs.parseJob, buildRequest: jobs.buildRequest, readAnswer: jobs.readAnswer };

// True for a Buffer that has its memory to itself (one that may move).
function owned(b) {
  return Buffer.isBuffer(b) && b.byteOffset === 0 && b.byteLength === b.buffer.byteLength;
}

if (!isMainThread && parentPort) {
  parentPort.on('message', ({ id, op, args }) => {
    try {
      const result = OPS[op](args);
      // The big Buffers of a result move to the main thread uncopied.
      const big = result ? [result.bytes, result.body].filter(owned).map((b) => b.buffer) : [];
      parentPort.postMessage({ id, result }, big);
    } catch (err) {
      parentPort.postMessage({ id, error: err && err.message ? err.message : String(err) });
    }
  });
}

function createWorkPool() {
  let worker = null;
  let seq = 0;
  const pending = new Map();

  function failAll(message) {
    for (const { reject } of pending.values()) reject(new Error(message));
    pending.clear();
  }

  function thread() {
    if (worker) return worker;
    worker = new Worker(path.join(__dirname, 'work.js'));
    worker.unref();
    worker.on('message', ({ id, result, error }) => {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (error) p.reject(new Error(error)); else p.resolve(result);
    });
    worker.on('error', (err) => { worker = null; failAll(err.message); });
    worker.on('exit', () => { worker = null; failAll('the image worker ended'); });
    return worker;
  }

  return {
    // `own`: a Buffer the caller hands over (moved, not copied, when it
    // has its memory to itself; unusable afterwards).
    run(op, args, own) {
      const transfer = owned(own) ? [own.buffer] : [];
      return new Promise((resolve, reject) => {
        seq += 1;
        pending.set(seq, { resolve, reject });
        thread().postMessage({ id: seq, op, args }, transfer);
      });
    },
    close() {
      const w = worker;
      worker = null;
      failAll('closed');
      return w ? w.terminate() : Promise.resolve();
    },
  };
}

module.exports = { createWorkPool };

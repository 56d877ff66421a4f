'use strict';
// Works out an edit of an agent's file off the sidecar's loop (parsing and
// editing a file of megabytes takes seconds): planPut or planDrop of
// lib/forge/config-edit.js on the text handed in; the caller writes.

const { parentPort, workerData } = require('node:worker_threads');
const { planPut, planDrop, ConfigError } = require('./config-edit');

try {
  const fn = workerData.kind === 'put' ? planPut : planDrop;
  parentPort.postMessage({ ok: true, result: fn(...workerData.args) });
} catch (err) {
  parentPort.postMessage({ ok: false, config: err instanceof ConfigError, message: String(err && err.message ? err.message : err) });
}

'use strict';
// Runs a program for what it prints: in a session of its own (no
// controlling terminal), stdin from /dev/null, errors discarded, and killed
// with everything it started at the time limit.

const { spawn } = require('node:child_process');

// Resolves with done(output, code, signal) once the program closes, or with
// `fallback` when it cannot start, fails to spawn, prints more than
// maxOutput bytes or runs past limitMs. opts.env: its environment (this
// process's by default).
function collectOutput(program, args, { env, limitMs, maxOutput, fallback, done }) {
  return new Promise((resolve) => {
    let child;
    try {
      child = spawn(program, args, { stdio: ['ignore', 'pipe', 'ignore'], detached: true, ...(env ? { env } : {}) });
    } catch {
      resolve(fallback);
      return;
    }
    const chunks = [];
    let size = 0;
    let settled = false;
    const finish = (value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(value);
    };
    const killGroup = () => {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
      child.stdout.destroy();
      finish(fallback);
    };
    const timer = setTimeout(killGroup, limitMs);
    child.on('error', () => finish(fallback));
    child.stdout.on('data', (c) => {
      size += c.length;
      if (size > maxOutput) { killGroup(); return; }
      chunks.push(c);
    });
    child.on('close', (code, signal) => finish(done(Buffer.concat(chunks), code, signal)));
  });
}

module.exports = { collectOutput };

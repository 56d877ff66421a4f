'use strict';
// Facts about this machine for the assistant's system prompt and the setup
// steps: the system, kernel, shell, user, memory, cores and graphics card.
// The graphics card is asked for once (nvidia-smi, when present, with a
// time limit); everything else is read at each call.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');

const GPU_LIMIT_MS = 3000;

function osVersion() {
  try {
    const text = fs.readFileSync('/etc/os-release', 'utf8');
    const m = /^PRETTY_NAME="?([^"\n]*)"?/m.exec(text);
    if (m) return m[1];
  } catch { /* fall through */ }
  return `${os.type()} ${os.release()}`;
}

function isWsl() {
  try {
    return /microsoft/i.test(fs.readFileSync('/proc/version', 'utf8'));
  } catch {
    return false;
  }
}

// { name, vramTotal (MiB) } of the first NVIDIA card, or null.
function readGpu() {
  return new Promise((resolve) => {
    execFile('nvidia-smi', ['--query-gpu=name,memory.total', '--format=csv,noheader,nounits'], { timeout: GPU_LIMIT_MS }, (err, out) => {
      if (err) { resolve(null); return; }
      const [name, mem] = String(out).split('\n')[0].split(',').map((s) => s.trim());
      resolve(name ? { name, vramTotal: Number(mem) || 0 } : null);
    });
  });
}

function createInfo({ home, shell, gpu = readGpu }) {
  let gpuOnce = null;
  return async function info() {
    if (!gpuOnce) gpuOnce = gpu();
    let user = '';
    try { user = os.userInfo().username; } catch { user = process.env.USER || ''; }
    return {
      osVersion: osVersion(),
      isWSL: isWsl(),
      kernel: os.release(),
      shell: path.basename(shell() || '/bin/sh'),
      user,
      hostname: os.hostname(),
      home: home() || '',
      ram: { total: os.totalmem(), free: os.freemem() },
      cpus: os.cpus().length,
      gpu: await gpuOnce,
      platform: process.platform,
    };
  };
}

module.exports = { createInfo };

'use strict';
// What the tab record says about a session's folder and program: the shell's
// working folder (from /proc) and its git project. The agent CLI in front is
// found by lib/agents/detect.js.

const fs = require('node:fs');
const path = require('node:path');

function procCwd(pid) {
  if (!Number.isInteger(pid) || pid <= 0) return null;
  try { return fs.readlinkSync(`/proc/${pid}/cwd`); } catch { return null; }
}

// The folder holding ".git" at or above `dir`, or null.
function gitRoot(dir) {
  if (!dir) return null;
  let d = dir;
  for (let i = 0; i < 64; i++) {
    try {
      fs.statSync(path.join(d, '.git'));
      return d;
    } catch { /* keep climbing */ }
    const up = path.dirname(d);
    if (up === d) return null;
    d = up;
  }
  return null;
}

module.exports = { procCwd, gitRoot };

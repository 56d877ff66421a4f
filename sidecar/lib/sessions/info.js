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

// Every tab record asks for its folder's project, and a tab list holds up
// to the terminal limit's worth: an answer is kept this long (a folder
// seldom becomes a repository or stops being one) for this many folders.
const GIT_ROOT_TTL_MS = 2000;
const GIT_ROOT_KEPT = 256;
const gitRoots = new Map(); // folder -> { at, root }

// The folder holding ".git" at or above `dir`, or null.
function gitRoot(dir, now = performance.now()) {
  if (!dir) return null;
  const kept = gitRoots.get(dir);
  if (kept && now - kept.at < GIT_ROOT_TTL_MS) return kept.root;
  const root = findGitRoot(dir);
  if (gitRoots.size >= GIT_ROOT_KEPT) gitRoots.clear();
  gitRoots.set(dir, { at: now, root });
  return root;
}

function findGitRoot(dir) {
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

'use strict';
// Finding a CLI's session file: the newest file in some folders whose name
// fits, written since the CLI started (5 s of slack for clocks and buffers),
// that no other running CLI is already known to write (`taken`), and that
// `accept` takes.

const fs = require('node:fs');
const path = require('node:path');

const START_SLACK_MS = 5000;

function newestFile(dirs, { name, startedAt = 0, taken = () => false, accept = () => true }) {
  let best = null;
  for (const dir of dirs) {
    let names = [];
    try { names = fs.readdirSync(dir); } catch { continue; }
    for (const n of names) {
      if (!name(n)) continue;
      const f = path.join(dir, n);
      if (taken(f)) continue;
      let st;
      try { st = fs.statSync(f); } catch { continue; }
      if (startedAt && st.mtimeMs < startedAt - START_SLACK_MS) continue;
      if (best && st.mtimeMs <= best.mtimeMs) continue;
      if (!accept(f)) continue;
      best = { file: f, mtimeMs: st.mtimeMs };
    }
  }
  return best ? { file: best.file, exact: false } : null;
}

module.exports = { newestFile, START_SLACK_MS };

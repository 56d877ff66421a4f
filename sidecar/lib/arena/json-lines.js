'use strict';
// The records of a JSON-lines file, read as a stream so that a long file
// never holds the loop: each chunk's lines are parsed in one turn, the next
// chunk comes on a later one. A line that does not parse (one being
// written) is skipped. A file over `maxBytes`, or one that cannot be read,
// gives no records.
//
//   await eachJsonLine(file, (record) => { ... }, { maxBytes })

const fs = require('node:fs');
const fsp = require('node:fs/promises');

const CHUNK_BYTES = 64 * 1024;

async function eachJsonLine(file, onRecord, { maxBytes = 16 * 1024 * 1024 } = {}) {
  let st;
  try { st = await fsp.stat(file); } catch { return; }
  if (!st.isFile() || st.size > maxBytes) return;
  const take = (line) => {
    if (!line.trim()) return;
    let rec;
    try { rec = JSON.parse(line); } catch { return; }
    onRecord(rec);
  };
  let rest = '';
  try {
    const stream = fs.createReadStream(file, { encoding: 'utf8', highWaterMark: CHUNK_BYTES, end: Math.max(0, st.size - 1) });
    for await (const chunk of stream) {
      const lines = (rest + chunk).split('\n');
      rest = lines.pop();
      for (const line of lines) take(line);
    }
  } catch { return; }
  take(rest);
}

// All the records of a file, in order.
async function jsonLines(file, opts) {
  const out = [];
  await eachJsonLine(file, (rec) => { out.push(rec); }, opts);
  return out;
}

module.exports = { eachJsonLine, jsonLines };

'use strict';
// Answering a GET/HEAD with the bytes of one local file: single byte ranges
// (so players can seek), 416 for ranges past the end, no body for HEAD.
// Callers pick and check the file (plainFile refuses symlinks) and set the
// type and safety headers.

const fs = require('node:fs');

// The lstat of `file` when it is a plain file (a symlink is not), else null.
async function plainFile(file) {
  let st;
  try { st = await fs.promises.lstat(file); } catch { return null; }
  return st.isFile() ? st : null;
}

// "bytes=a-b" / "bytes=a-" / "bytes=-n" -> { start, end } or null (whole
// file) or false (unsatisfiable).
function parseRange(header, size) {
  if (!header) return null;
  const m = /^bytes=(\d*)-(\d*)$/.exec(String(header).trim());
  if (!m || (m[1] === '' && m[2] === '')) return null;
  let start;
  let end;
  if (m[1] === '') {
    const n = Number(m[2]);
    if (n === 0) return false;
    start = Math.max(0, size - n);
    end = size - 1;
  } else {
    start = Number(m[1]);
    end = m[2] === '' ? size - 1 : Math.min(Number(m[2]), size - 1);
  }
  if (start >= size || start > end) return false;
  return { start, end };
}

// Sends `file` of `size` bytes with `headers`; `ranges: false` always sends
// the whole file. Resolves once the answer is over (a read error cuts the
// connection).
async function sendFileBytes(req, res, { file, size, headers, ranges = true }) {
  const out = { ...headers };
  let range = null;
  if (ranges) {
    range = parseRange(req.headers.range, size);
    if (range === false) {
      res.writeHead(416, { ...out, 'Content-Range': `bytes */${size}` });
      res.end();
      return;
    }
  }
  const start = range ? range.start : 0;
  const end = range ? range.end : size - 1;
  if (range) out['Content-Range'] = `bytes ${start}-${end}/${size}`;
  out['Content-Length'] = size === 0 ? 0 : end - start + 1;
  res.writeHead(range ? 206 : 200, out);
  if (req.method === 'HEAD' || size === 0) { res.end(); return; }
  await new Promise((resolve) => {
    const stream = fs.createReadStream(file, { start, end });
    stream.on('error', () => { res.destroy(); resolve(); });
    res.on('close', resolve);
    stream.pipe(res);
  });
}

module.exports = { plainFile, parseRange, sendFileBytes };

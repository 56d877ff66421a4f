'use strict';
// Replacing a file without ever leaving it cut short: the text goes to a
// temporary file in the same folder (created 0700 when missing), is flushed
// to disk and renamed over the file. A crash at any moment leaves the old or
// the new contents.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

function writeFileAtomic(file, text, { mode = 0o600 } = {}) {
  const dir = path.dirname(file);
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const tmp = `${file}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`;
  let fd = null;
  try {
    fd = fs.openSync(tmp, 'wx', mode);
    fs.writeFileSync(fd, text);
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fd = null;
    fs.renameSync(tmp, file);
  } catch (err) {
    if (fd !== null) try { fs.closeSync(fd); } catch { /* already closed */ }
    try { fs.unlinkSync(tmp); } catch { /* never written */ }
    throw err;
  }
  try {
    const dfd = fs.openSync(dir, 'r');
    try { fs.fsyncSync(dfd); } finally { fs.closeSync(dfd); }
  } catch { /* the rename stands; the folder sync is best effort */ }
}

module.exports = { writeFileAtomic };

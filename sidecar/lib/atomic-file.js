'use strict';
// Replacing a file without ever leaving it cut short: the text goes to a
// temporary file in the same folder (created 0700 when missing), is flushed
// to disk and renamed over the file. A crash at any moment leaves the old or
// the new contents. writeNewFile does the same, without blocking, for a new
// file that other code lists or serves (a stored picture): the folder never
// shows it cut short, and a failed write leaves nothing behind.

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

// writeFileAtomic without holding the loop for the disk: the temporary file
// is written and flushed off the loop; `beforeRename()` returning false
// drops it instead (a newer write won meanwhile). The rename itself is
// done at once on the loop, so no write started later can be overtaken by
// this one's rename.
async function replaceFileAtomic(file, text, { mode = 0o600, beforeRename = () => true } = {}) {
  const dir = path.dirname(file);
  await fs.promises.mkdir(dir, { recursive: true, mode: 0o700 });
  const tmp = `${file}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`;
  try {
    const fh = await fs.promises.open(tmp, 'wx', mode);
    try {
      await fh.writeFile(text);
      await fh.sync();
    } finally {
      await fh.close();
    }
    if (!beforeRename()) {
      await fs.promises.rm(tmp, { force: true });
      return false;
    }
    fs.renameSync(tmp, file);
  } catch (err) {
    await fs.promises.rm(tmp, { force: true }).catch(() => {});
    throw err;
  }
  try {
    const dh = await fs.promises.open(dir, 'r');
    try { await dh.sync(); } finally { await dh.close(); }
  } catch { /* the rename stands; the folder sync is best effort */ }
  return true;
}

// Writes `bytes` to the new file `name` (0600) in `dir`: whole under a hidden
// temporary name first, flushed, then renamed into place.
async function writeNewFile(dir, name, bytes) {
  await fs.promises.mkdir(dir, { recursive: true, mode: 0o700 });
  const tmp = path.join(dir, `.${name}.${crypto.randomBytes(4).toString('hex')}.tmp`);
  try {
    const fh = await fs.promises.open(tmp, 'wx', 0o600);
    try {
      await fh.writeFile(bytes);
      await fh.sync();
    } finally {
      await fh.close();
    }
    await fs.promises.rename(tmp, path.join(dir, name));
  } catch (err) {
    await fs.promises.rm(tmp, { force: true }).catch(() => {});
    throw err;
  }
}

module.exports = { writeFileAtomic, replaceFileAtomic, writeNewFile };

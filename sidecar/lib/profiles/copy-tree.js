'use strict';
// Copying a folder of another tool's logins into a profile without ever
// touching the original or overwriting anything:
// - the tree is copied into a hidden staging folder next to the target,
//   file by file (each written whole under a temporary name, flushed, read
//   back and compared, then linked into place, which fails rather than
//   replace a file), with the modes of files and folders kept;
// - the staging folder is then renamed onto the target, which the kernel
//   only does when the target is missing or empty;
// - on any failure the staging folder is removed and the target is left as
//   it was. The source is only ever read.
// Symbolic links inside the folder are copied as links; sockets, pipes and devices are skipped.

const crypto = require('node:crypto');
const fsp = require('node:fs/promises');
const path = require('node:path');

class TargetNotEmpty extends Error {
  constructor(target) {
    super(`${target} already holds files`);
    this.code = 'ENOTEMPTY';
  }
}

async function sameBytes(a, b) {
  const [x, y] = await Promise.all([fsp.readFile(a), fsp.readFile(b)]);
  return x.equals(y);
}

async function copyFileWhole(src, dest, mode) {
  const tmp = path.join(path.dirname(dest), `.${path.basename(dest)}.${crypto.randomBytes(4).toString('hex')}.part`);
  try {
    await fsp.copyFile(src, tmp, fsp.constants.COPYFILE_EXCL);
    await fsp.chmod(tmp, mode & 0o7777);
    const fh = await fsp.open(tmp, 'r');
    try { await fh.sync(); } finally { await fh.close(); }
    if (!(await sameBytes(src, tmp))) throw new Error(`${src} changed while it was copied`);
    await fsp.link(tmp, dest);
  } finally {
    await fsp.rm(tmp, { force: true });
  }
}

async function copyInto(src, dest) {
  const st = await fsp.lstat(src);
  if (st.isSymbolicLink()) {
    await fsp.symlink(await fsp.readlink(src), dest);
  } else if (st.isDirectory()) {
    await fsp.mkdir(dest, { mode: 0o700 });
    for (const name of await fsp.readdir(src)) await copyInto(path.join(src, name), path.join(dest, name));
    await fsp.chmod(dest, st.mode & 0o7777);
  } else if (st.isFile()) {
    await copyFileWhole(src, dest, st.mode);
  }
}

async function isMissingOrEmpty(dir) {
  try {
    return (await fsp.readdir(dir)).length === 0;
  } catch (err) {
    if (err.code === 'ENOENT') return true;
    throw err;
  }
}

// Copies folder `src` to `target` (missing or an empty folder). Throws
// TargetNotEmpty when the target holds anything, leaving both sides as
// they were.
async function copyFolderInto(src, target) {
  if (!(await isMissingOrEmpty(target))) throw new TargetNotEmpty(target);
  const parent = path.dirname(target);
  await fsp.mkdir(parent, { recursive: true, mode: 0o700 });
  const staging = path.join(parent, `.import-${path.basename(target)}-${crypto.randomBytes(4).toString('hex')}`);
  try {
    // A host folder that is itself a link (a dotfiles checkout) is copied
    // as the folder it points at.
    await copyInto(await fsp.realpath(src), staging);
    try {
      await fsp.rename(staging, target);
    } catch (err) {
      if (err.code === 'ENOTEMPTY' || err.code === 'EEXIST') throw new TargetNotEmpty(target);
      throw err;
    }
  } finally {
    await fsp.rm(staging, { recursive: true, force: true });
  }
}

module.exports = { copyFolderInto, TargetNotEmpty };

'use strict';
// The code editor's files: listing a folder, reading a text file and saving
// it back. Every call names the folder the user opened (`root`) and stays
// inside it once links are resolved: a `..` or a link that leads out is
// refused. Reads refuse binary files and files over the size cap; a save
// replaces the file atomically (temporary file beside it, flushed, renamed
// over it) keeping its mode, and refuses when the file changed on disk
// since it was read (`base`, the version the read handed out).

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');

const MAX_FILE_BYTES = 2 * 1024 * 1024;
const MAX_ENTRIES = 5000;

const fail = (status, code, message) => new HttpError(status, message, code);

// The version of a file's bytes: what a save must find on disk.
function versionOf(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

// An absolute path from the page's text (a leading ~ is the home folder).
function absolute(text, home) {
  if (typeof text !== 'string' || !text.trim() || text.includes('\0')) {
    throw fail(400, HTTP_ERROR_CODES.BAD_PATH, 'no path given');
  }
  let p = text.trim();
  if (p === '~' || p.startsWith('~/')) {
    if (!home) throw fail(400, HTTP_ERROR_CODES.BAD_PATH, 'no home folder');
    p = path.join(home, p.slice(1));
  }
  if (!path.isAbsolute(p)) throw fail(400, HTTP_ERROR_CODES.BAD_PATH, 'the path must be absolute');
  return path.resolve(p);
}

async function realpath(p) {
  try {
    return await fs.promises.realpath(p);
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') throw fail(404, HTTP_ERROR_CODES.NO_SUCH_PATH, `no such file or folder: ${p}`);
    if (err.code === 'EACCES') throw fail(403, HTTP_ERROR_CODES.BAD_PATH, `permission denied: ${p}`);
    throw err;
  }
}

const inside = (root, real) => real === root || real.startsWith(root.endsWith(path.sep) ? root : root + path.sep);

function isText(bytes) {
  if (bytes.includes(0)) return false;
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

function createCodeFiles({ home = () => null, maxBytes = MAX_FILE_BYTES } = {}) {
  // The opened folder, links resolved; it must be a folder.
  async function rootOf(rootText) {
    const real = await realpath(absolute(rootText, home()));
    const st = await fs.promises.stat(real);
    if (!st.isDirectory()) throw fail(400, HTTP_ERROR_CODES.BAD_PATH, `not a folder: ${rootText}`);
    return real;
  }

  // `p` resolved inside `root`; `mayBeMissing`: a file not there yet (a
  // new file) is checked through its folder.
  async function within(root, pText, { mayBeMissing = false } = {}) {
    const p = absolute(pText, home());
    let real;
    try {
      real = await realpath(p);
    } catch (err) {
      if (!mayBeMissing || err.code !== HTTP_ERROR_CODES.NO_SUCH_PATH) throw err;
      real = path.join(await realpath(path.dirname(p)), path.basename(p));
    }
    if (!inside(root, real)) throw fail(403, HTTP_ERROR_CODES.BAD_PATH, 'outside the open folder');
    return real;
  }

  async function list(pText, rootText) {
    const root = await rootOf(rootText || pText);
    const dir = await within(root, pText);
    const st = await fs.promises.stat(dir);
    if (!st.isDirectory()) throw fail(400, HTTP_ERROR_CODES.BAD_PATH, `not a folder: ${pText}`);
    const dirents = await fs.promises.readdir(dir, { withFileTypes: true });
    const entries = [];
    for (const d of dirents.slice(0, MAX_ENTRIES)) {
      let isDir = d.isDirectory();
      if (d.isSymbolicLink()) {
        try { isDir = (await fs.promises.stat(path.join(dir, d.name))).isDirectory(); } catch { isDir = false; }
      }
      entries.push({ name: d.name, isDir });
    }
    entries.sort((a, b) => (a.isDir === b.isDir ? a.name.localeCompare(b.name) : (a.isDir ? -1 : 1)));
    return { ok: true, path: dir, root, entries, truncated: dirents.length > MAX_ENTRIES };
  }

  async function read(pText, rootText) {
    const root = await rootOf(rootText);
    const file = await within(root, pText);
    const st = await fs.promises.stat(file);
    if (!st.isFile()) throw fail(400, HTTP_ERROR_CODES.BAD_PATH, 'not a file');
    if (st.size > maxBytes) throw fail(413, HTTP_ERROR_CODES.TOO_LARGE, `file too large to edit (${st.size} bytes, at most ${maxBytes})`);
    const bytes = await fs.promises.readFile(file);
    if (bytes.length > maxBytes) throw fail(413, HTTP_ERROR_CODES.TOO_LARGE, 'file too large to edit');
    if (!isText(bytes)) throw fail(415, HTTP_ERROR_CODES.UNSUPPORTED_TYPE, 'binary file: not opened');
    return { ok: true, path: file, content: bytes.toString('utf8'), version: versionOf(bytes) };
  }

  // `base`: the version read (null or absent for a file that did not exist).
  async function write(pText, rootText, content, base) {
    if (typeof content !== 'string') throw fail(400, HTTP_ERROR_CODES.BAD_REQUEST, 'content must be text');
    const bytes = Buffer.from(content, 'utf8');
    if (bytes.length > maxBytes) throw fail(413, HTTP_ERROR_CODES.TOO_LARGE, `file too large to save (at most ${maxBytes} bytes)`);
    const root = await rootOf(rootText);
    const file = await within(root, pText, { mayBeMissing: true });
    let mode = 0o644;
    let onDisk = null;
    try {
      const st = await fs.promises.stat(file);
      if (!st.isFile()) throw fail(400, HTTP_ERROR_CODES.BAD_PATH, 'not a file');
      mode = st.mode & 0o7777;
      onDisk = versionOf(await fs.promises.readFile(file));
    } catch (err) {
      if (err.code !== 'ENOENT') throw err;
    }
    if (onDisk !== (base || null)) {
      throw fail(409, HTTP_ERROR_CODES.CONFLICT, onDisk === null
        ? 'the file was removed on disk since it was opened'
        : 'the file changed on disk since it was opened; reopen it to see the changes');
    }
    await replaceFile(file, bytes, mode);
    return { ok: true, path: file, version: versionOf(bytes) };
  }

  return { list, read, write };
}

// Temporary file in the same folder, flushed, renamed over the file; the
// folder is flushed too. A failed write leaves the old file as it was.
async function replaceFile(file, bytes, mode) {
  const tmp = path.join(path.dirname(file), `.${path.basename(file)}.${crypto.randomBytes(4).toString('hex')}.tmp`);
  try {
    const fh = await fs.promises.open(tmp, 'wx', mode);
    try {
      await fh.writeFile(bytes);
      await fh.chmod(mode); // the umask may have taken bits off
      await fh.sync();
    } finally {
      await fh.close();
    }
    await fs.promises.rename(tmp, file);
  } catch (err) {
    await fs.promises.rm(tmp, { force: true }).catch(() => {});
    throw err;
  }
  try {
    const dh = await fs.promises.open(path.dirname(file), 'r');
    try { await dh.sync(); } finally { await dh.close(); }
  } catch { /* the rename stands; the folder flush is best effort */ }
}

module.exports = { createCodeFiles, versionOf, MAX_FILE_BYTES };

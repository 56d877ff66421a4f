'use strict';
// Plug-in packages and downloads.
//
// A package is one JSON document: { format: PACKAGE_FORMAT, files: { <relative
// path>: <base64 bytes> } } holding plugin.json and the plug-in's web/
// folder. Nothing in it runs at install time: it is checked against the
// integrity the registry gives (SRI form, "sha512-<base64>") over the exact
// bytes downloaded, then unpacked into a temporary folder beside the
// destination and renamed into place, so a refused or broken package
// leaves nothing behind.
//
// Downloads come over https, or from a local file (a registry kept on disk);
// plain http and other schemes are refused.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { fileURLToPath } = require('node:url');
const { safeEntry } = require('./manifest');

const PACKAGE_FORMAT = 'quenk-plugin-package/1';
// Small enough that hashing and unpacking one stays a short task on the loop.
const MAX_PACKAGE_BYTES = 4 * 1024 * 1024;
const MAX_FILES = 500;
const FETCH_TIMEOUT_MS = 60000;

class PluginError extends Error {
  constructor(message, code = 'bad-request') {
    super(message);
    this.code = code;
  }
}

function integrityOf(bytes) {
  return `sha512-${crypto.createHash('sha512').update(bytes).digest('base64')}`;
}

// True when `expected` (SRI: one or more "sha512-…" tokens) matches the bytes.
function integrityMatches(bytes, expected) {
  if (typeof expected !== 'string') return false;
  const have = Buffer.from(integrityOf(bytes));
  return expected.trim().split(/\s+/).some((token) => {
    const want = Buffer.from(token.replace(/\?.*$/, ''));
    return want.length === have.length && crypto.timingSafeEqual(want, have);
  });
}

// An absolute URL of `ref` against `base`, refused unless https: or file:.
function downloadUrl(ref, base) {
  let url;
  try {
    url = base ? new URL(ref, base) : new URL(ref);
  } catch {
    throw new PluginError(`not a valid address: ${String(ref).slice(0, 200)}`);
  }
  if (url.protocol !== 'https:' && url.protocol !== 'file:') throw new PluginError(`downloads must use https (got ${url.protocol})`);
  if (base && url.protocol === 'file:' && new URL(base).protocol !== 'file:') throw new PluginError('a remote registry cannot point at local files');
  return url;
}

async function fetchBytes(url, { maxBytes = MAX_PACKAGE_BYTES, fetchImpl = fetch } = {}) {
  if (url.protocol === 'file:') {
    const file = fileURLToPath(url);
    const st = await fs.promises.stat(file).catch(() => null);
    if (!st || !st.isFile()) throw new PluginError(`cannot read ${file}`, 'not-found');
    if (st.size > maxBytes) throw new PluginError('the download is too large', 'too-large');
    return fs.promises.readFile(file);
  }
  const res = await fetchImpl(url.href, { redirect: 'error', signal: AbortSignal.timeout(FETCH_TIMEOUT_MS) });
  if (!res.ok) throw new PluginError(`the download failed (HTTP ${res.status})`, 'not-available');
  const chunks = [];
  let size = 0;
  for await (const chunk of res.body) {
    size += chunk.length;
    if (size > maxBytes) throw new PluginError('the download is too large', 'too-large');
    chunks.push(chunk);
  }
  return Buffer.concat(chunks);
}

// { relative path -> Buffer } of a package's bytes; throws on anything
// malformed or unsafe.
function readPackage(bytes) {
  let doc;
  try {
    doc = JSON.parse(bytes.toString('utf8'));
  } catch {
    throw new PluginError('the package is not a plug-in package');
  }
  if (!doc || doc.format !== PACKAGE_FORMAT || !doc.files || typeof doc.files !== 'object') throw new PluginError('the package is not a plug-in package');
  const names = Object.keys(doc.files);
  if (names.length > MAX_FILES) throw new PluginError('the package holds too many files');
  const files = new Map();
  for (const name of names) {
    if (!safeEntry(name)) throw new PluginError(`the package holds an unsafe path: ${name.slice(0, 200)}`);
    if (typeof doc.files[name] !== 'string') throw new PluginError(`the package entry ${name} is not base64 text`);
    files.set(name, Buffer.from(doc.files[name], 'base64'));
  }
  if (!files.has('plugin.json')) throw new PluginError('the package has no plugin.json');
  return files;
}

function buildPackage(files) {
  const out = {};
  for (const [name, bytes] of Object.entries(files)) out[name] = Buffer.from(bytes).toString('base64');
  return Buffer.from(JSON.stringify({ format: PACKAGE_FORMAT, files: out }));
}

function tempSibling(dest, tag) {
  return path.join(path.dirname(dest), `.${tag}-${path.basename(dest)}-${crypto.randomBytes(6).toString('hex')}`);
}

// Writes `files` into a fresh temporary folder beside `dest`, then puts it
// in place of `dest` (an earlier folder there is moved aside and removed).
async function unpackInto(files, dest) {
  await fs.promises.mkdir(path.dirname(dest), { recursive: true });
  const tmp = tempSibling(dest, 'unpack');
  try {
    for (const [name, bytes] of files) {
      const file = path.join(tmp, ...name.split('/'));
      await fs.promises.mkdir(path.dirname(file), { recursive: true });
      await fs.promises.writeFile(file, bytes, { mode: 0o644, flag: 'wx' });
    }
    let old = null;
    if (fs.existsSync(dest)) {
      old = tempSibling(dest, 'old');
      await fs.promises.rename(dest, old);
    }
    await fs.promises.rename(tmp, dest);
    if (old) await fs.promises.rm(old, { recursive: true, force: true });
  } catch (err) {
    await fs.promises.rm(tmp, { recursive: true, force: true });
    throw err;
  }
}

// Downloads `url` to a temporary file beside `dest`, checks it against
// `integrity` and renames it into place. Nothing is left on a mismatch.
async function downloadFileInto(url, integrity, dest, opts = {}) {
  const bytes = await fetchBytes(url, opts);
  if (!integrityMatches(bytes, integrity)) throw new PluginError('the download does not match its integrity hash; nothing was kept', 'integrity');
  await fs.promises.mkdir(path.dirname(dest), { recursive: true });
  const tmp = tempSibling(dest, 'download');
  try {
    const fh = await fs.promises.open(tmp, 'wx', 0o644);
    try {
      await fh.writeFile(bytes);
      await fh.sync();
    } finally {
      await fh.close();
    }
    await fs.promises.rename(tmp, dest);
  } catch (err) {
    await fs.promises.rm(tmp, { force: true });
    throw err;
  }
  return bytes.length;
}

module.exports = {
  PACKAGE_FORMAT, PluginError, integrityOf, integrityMatches, downloadUrl, fetchBytes, readPackage, buildPackage, unpackInto, downloadFileInto,
};

'use strict';
// Files the chat view and the grid attach to a prompt: stored in one folder
// under generated names (the client's name only lends its extension), with
// a size cap, so the agent can be given a path to read.

const path = require('node:path');
const crypto = require('node:crypto');
const { writeNewFile } = require('../atomic-file');

const MAX_UPLOAD_BYTES = 25 * 1024 * 1024;
// Base64 of the cap plus room for the JSON around it.
const MAX_UPLOAD_BODY = Math.ceil((MAX_UPLOAD_BYTES * 4) / 3) + 64 * 1024;

const MIME_EXT = {
  'image/png': '.png', 'image/jpeg': '.jpg', 'image/gif': '.gif', 'image/webp': '.webp', 'image/bmp': '.bmp',
  'image/svg+xml': '.svg', 'image/heic': '.heic', 'application/pdf': '.pdf', 'text/plain': '.txt',
  'application/json': '.json', 'text/markdown': '.md', 'text/csv': '.csv', 'video/mp4': '.mp4', 'video/webm': '.webm',
};
const IMAGE_EXT = new Set(['.png', '.jpg', '.jpeg', '.gif', '.webp', '.bmp', '.svg', '.heic']);

class UploadError extends Error {
  constructor(status, message) { super(message); this.status = status; }
}

function extensionFor(name, mimeType) {
  const ext = path.extname(typeof name === 'string' ? name : '').toLowerCase();
  if (/^\.[a-z0-9]{1,8}$/.test(ext)) return ext;
  return MIME_EXT[String(mimeType || '').toLowerCase()] || '';
}

const tooLarge = (max) => new UploadError(413, `the file is larger than ${Math.round(max / (1024 * 1024)) || '<1'} MB`);

function decodeBase64(data, max) {
  if (typeof data !== 'string' || data === '') throw new UploadError(400, 'data must be base64 text');
  const body = data.replace(/^data:[^,]*;base64,/, '').replace(/\s+/g, '');
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(body) || body.length % 4 === 1) throw new UploadError(400, 'data is not valid base64');
  if (Math.floor((body.length * 3) / 4) > max + 2) throw tooLarge(max);
  return Buffer.from(body, 'base64');
}

// Stores one upload; resolves to { path, name, size, image }. The file
// appears whole or not at all: a write that fails (a full disk) leaves
// nothing in the folder.
async function saveUpload(dir, { name, mimeType, data } = {}, { maxBytes = MAX_UPLOAD_BYTES } = {}) {
  const buf = decodeBase64(data, maxBytes);
  if (buf.length === 0) throw new UploadError(400, 'the file is empty');
  if (buf.length > maxBytes) throw tooLarge(maxBytes);
  const ext = extensionFor(name, mimeType);
  const base = `${Date.now()}-${crypto.randomBytes(6).toString('hex')}${ext}`;
  await writeNewFile(dir, base, buf);
  return { path: path.join(dir, base), name: base, size: buf.length, image: IMAGE_EXT.has(ext) || /^image\//.test(String(mimeType || '')) };
}

module.exports = { saveUpload, UploadError, MAX_UPLOAD_BYTES, MAX_UPLOAD_BODY, extensionFor };

'use strict';
// Pictures pasted or dropped into the page: stored in the sidecar's image
// folder (served by routes/image-list.js), under names the sidecar makes,
// never seen there cut short. Only known image types are taken, and the
// bytes must really be of the announced type.

const path = require('node:path');
const crypto = require('node:crypto');
const { writeNewFile } = require('../atomic-file');

const MAX_IMAGE_BYTES = 25 * 1024 * 1024;
const TYPES = {
  'image/png': { ext: 'png', magic: (b) => b.length > 8 && b.readUInt32BE(0) === 0x89504e47 },
  'image/jpeg': { ext: 'jpg', magic: (b) => b.length > 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff },
  'image/jpg': { ext: 'jpg', magic: (b) => b.length > 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff },
  'image/gif': { ext: 'gif', magic: (b) => b.length > 6 && b.toString('latin1', 0, 4) === 'GIF8' },
  'image/webp': { ext: 'webp', magic: (b) => b.length > 12 && b.toString('latin1', 0, 4) === 'RIFF' && b.toString('latin1', 8, 12) === 'WEBP' },
};
const BASE64_RE = /^[A-Za-z0-9+/]*={0,2}$/;

class ImageError extends Error {}

function recordOf(dir, name, size) {
  const filepath = path.join(dir, name);
  return { url: `/api/images/${name}`, filepath, posixPath: filepath, filename: name, size };
}

async function saveImage(dir, data, mimeType) {
  const type = TYPES[String(mimeType || 'image/png').toLowerCase()];
  if (!type) throw new ImageError('unsupported image type');
  if (typeof data !== 'string' || data === '') throw new ImageError('no image data');
  const compact = data.replace(/\s+/g, '');
  if (compact.length > Math.ceil(MAX_IMAGE_BYTES / 3) * 4) throw new ImageError('image too large');
  if (!BASE64_RE.test(compact)) throw new ImageError('image data is not base64');
  const bytes = Buffer.from(compact, 'base64');
  if (bytes.length > MAX_IMAGE_BYTES) throw new ImageError('image too large');
  if (!type.magic(bytes)) throw new ImageError('image data does not match its type');
  const name = `paste-${Date.now()}-${crypto.randomBytes(4).toString('hex')}.${type.ext}`;
  await writeNewFile(dir, name, bytes);
  return recordOf(dir, name, bytes.length);
}

module.exports = { saveImage, ImageError, MAX_IMAGE_BYTES };

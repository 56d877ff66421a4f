'use strict';
// Pictures are told by their bytes, never by what a service or a file name
// claims: PNG, JPEG and WebP only, each under a size cap.

const MAX_IMAGE_BYTES = 32 * 1024 * 1024;
const MAX_REFERENCE_BYTES = 10 * 1024 * 1024;
const IMAGE_EXT = Object.freeze({ 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp' });

const PNG_SIG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// 'image/png' | 'image/jpeg' | 'image/webp' | null
function sniffImage(buf) {
  if (!Buffer.isBuffer(buf) || buf.length < 12) return null;
  if (buf.subarray(0, 8).equals(PNG_SIG)) return 'image/png';
  if (buf[0] === 0xff && buf[1] === 0xd8 && buf[2] === 0xff) return 'image/jpeg';
  if (buf.toString('latin1', 0, 4) === 'RIFF' && buf.toString('latin1', 8, 12) === 'WEBP') return 'image/webp';
  return null;
}

const B64_RE = /^[A-Za-z0-9+/]*={0,2}$/;

// Strict base64 (line breaks allowed) -> { bytes, b64 }; { problem } when the text
// is not base64 or would decode past `maxBytes` (told before decoding).
function decodeBase64(text, maxBytes) {
  const clean = typeof text === 'string' ? text.replace(/[\r\n]/g, '') : '';
  if (!clean || clean.length % 4 !== 0 || !B64_RE.test(clean)) return { problem: 'the picture is not valid base64' };
  const padding = clean.endsWith('==') ? 2 : (clean.endsWith('=') ? 1 : 0);
  if ((clean.length / 4) * 3 - padding > maxBytes) return { problem: 'the picture is too large' };
  return { bytes: Buffer.from(clean, 'base64'), b64: clean };
}

// { mime, bytes, b64 } of a picture in base64 (b64: without line breaks),
// or { problem } saying why not.
function checkImage(text, maxBytes = MAX_IMAGE_BYTES) {
  if (typeof text !== 'string' || !text) return { problem: 'no picture in the answer' };
  const { bytes, b64, problem } = decodeBase64(text, maxBytes);
  if (problem) return { problem };
  const mime = sniffImage(bytes);
  if (!mime) return { problem: 'the answer is not a PNG, JPEG or WebP picture' };
  return { mime, bytes, b64 };
}

module.exports = { sniffImage, decodeBase64, checkImage, IMAGE_EXT, MAX_IMAGE_BYTES, MAX_REFERENCE_BYTES };

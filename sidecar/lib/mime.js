'use strict';
// File extension -> content type for the files the sidecar serves. Each
// route decides which of these extensions it serves at all.

const path = require('node:path');

const IMAGE_TYPES = {
  '.png': 'image/png', '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.gif': 'image/gif', '.webp': 'image/webp',
  '.svg': 'image/svg+xml', '.bmp': 'image/bmp', '.avif': 'image/avif', '.ico': 'image/x-icon',
  '.heic': 'image/heic', '.heif': 'image/heif', '.tif': 'image/tiff', '.tiff': 'image/tiff',
};
const MEDIA_TYPES = {
  '.mp4': 'video/mp4', '.webm': 'video/webm', '.mkv': 'video/x-matroska', '.avi': 'video/x-msvideo',
  '.mov': 'video/quicktime', '.m4v': 'video/x-m4v', '.ogv': 'video/ogg',
  '.mp3': 'audio/mpeg', '.wav': 'audio/wav', '.ogg': 'audio/ogg', '.flac': 'audio/flac', '.aac': 'audio/aac',
  '.m4a': 'audio/mp4', '.opus': 'audio/ogg',
  '.pdf': 'application/pdf',
};
const TYPES = { ...IMAGE_TYPES, ...MEDIA_TYPES };

// The type of `file` when its extension (any case) is one of `exts`, else null.
function typeIn(file, exts) {
  const ext = path.extname(file).toLowerCase();
  return exts.includes(ext) ? TYPES[ext] : null;
}

module.exports = { IMAGE_TYPES, MEDIA_TYPES, TYPES, typeIn };

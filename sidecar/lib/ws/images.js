'use strict';
// "save-image": a pasted or dropped picture, stored in the sidecar's image
// folder and answered with "image-saved" (or an "error" carrying the same
// requestId).

const { saveImage, ImageError } = require('../sessions/images');
const { imagesDir } = require('../paths');
const { ERROR_CODES } = require('../protocol');

function register(hub, ctx) {
  hub.on('save-image', async (conn, msg) => {
    const requestId = msg.requestId ?? undefined;
    try {
      const rec = await saveImage(imagesDir(ctx), msg.data, msg.mimeType);
      hub.send(conn, { type: 'image-saved', ...(requestId !== undefined ? { requestId } : {}), ...rec });
    } catch (err) {
      const text = err instanceof ImageError ? err.message : 'could not store the image';
      if (!(err instanceof ImageError)) console.error(`save-image failed: ${err && err.message || err}`);
      hub.sendError(conn, ERROR_CODES.IMAGE_REFUSED, `Image not saved: ${text}`, requestId);
    }
  });
}

module.exports = { register };

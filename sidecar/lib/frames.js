'use strict';
// Binary frames of the session WebSocket. A connection that asked for them
// ("binary-output") gets terminal output as binary frames instead of JSON
// "output" messages, so neither end builds or parses JSON text per chunk:
//
//   byte 0            frame kind (FRAME_OUTPUT: terminal output)
//   byte 1            length N of the session id (1..255 ASCII characters)
//   bytes 2..2+N-1    the session id
//   the rest          the output's bytes (UTF-8, whole characters)
//
// Shared by the sidecar (which builds frames) and the page (which reads
// them, through web/src/transport/frames.js), like protocol.js: plain
// CommonJS without require() and without Node-only globals.

const FRAME_OUTPUT = 1;
const FRAME_HEAD = 2;

// The bytes that precede the output of `sessionId` in a frame of `kind`.
function frameHeader(kind, sessionId) {
  const id = String(sessionId);
  if (id.length < 1 || id.length > 255) throw new Error('a frame needs a session id of 1 to 255 characters');
  const head = new Uint8Array(FRAME_HEAD + id.length);
  head[0] = kind;
  head[1] = id.length;
  for (let i = 0; i < id.length; i += 1) {
    const c = id.charCodeAt(i);
    if (c > 0x7e || c < 0x20) throw new Error('a frame needs a session id of printable ASCII');
    head[FRAME_HEAD + i] = c;
  }
  return head;
}

// { kind, sessionId, payload } of one frame (payload: a view into `bytes`),
// or null when the frame is cut short.
function readFrame(bytes) {
  if (!bytes || bytes.length < FRAME_HEAD) return null;
  const n = bytes[1];
  if (n < 1 || bytes.length < FRAME_HEAD + n) return null;
  let sessionId = '';
  for (let i = 0; i < n; i += 1) sessionId += String.fromCharCode(bytes[FRAME_HEAD + i]);
  return { kind: bytes[0], sessionId, payload: bytes.subarray(FRAME_HEAD + n) };
}

module.exports = { FRAME_OUTPUT, frameHeader, readFrame };

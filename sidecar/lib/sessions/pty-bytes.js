'use strict';
// The session reads its terminal's output as bytes: they go to the pages as
// they are (binary frames), to the screen parser, and into the output ring,
// and are decoded to text only for a page that asked for JSON.
//
// node-pty decodes output to text when it is spawned with an encoding, and
// only its 'utf8' encoding puts the terminal in UTF-8 mode (IUTF8: erasing
// in line-edited input removes a whole character, not one byte of it). So
// the session is spawned with 'utf8' and the text decoder is then taken off
// node-pty's read stream. Should a Node.js or node-pty release not allow
// that, output keeps arriving as text and asBytes() encodes it back: slower,
// with the same bytes.

function takeRawOutput(ptyProcess) {
  const socket = ptyProcess && ptyProcess._socket;
  const state = socket && socket._readableState;
  if (!state || !state.decoder) return false;
  try {
    state.decoder = null;
    state.encoding = null;
  } catch {
    return false;
  }
  return !state.decoder;
}

const asBytes = (data) => (typeof data === 'string' ? Buffer.from(data, 'utf8') : data);

module.exports = { takeRawOutput, asBytes };

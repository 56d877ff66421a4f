// Binary frames from the sidecar (the layout is in sidecar/lib/frames.js,
// shared with the sidecar): a frame of terminal output becomes the same
// "output" message a JSON frame carries, {type, sessionId, data}, plus
// `bytes`, the size of its output in bytes (what "output-ack" counts for
// binary frames). Every frame holds whole UTF-8 characters, so each is
// decoded on its own; invalid bytes become U+FFFD.
import { FRAME_OUTPUT, readFrame } from '../../../sidecar/lib/frames.js';

export { FRAME_OUTPUT };

const decoder = new TextDecoder('utf-8');

// The message of one binary frame (an ArrayBuffer or a byte view), or null
// for a frame that is cut short or of a kind this page does not know.
export function decodeFrame(data) {
  let bytes = null;
  if (data instanceof ArrayBuffer) bytes = new Uint8Array(data);
  else if (ArrayBuffer.isView(data)) bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  const f = bytes && readFrame(bytes);
  if (!f || f.kind !== FRAME_OUTPUT) return null;
  return { type: 'output', sessionId: f.sessionId, data: decoder.decode(f.payload), bytes: f.payload.length };
}

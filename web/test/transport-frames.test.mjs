import test from 'node:test';
import assert from 'node:assert';
import { decodeFrame, FRAME_OUTPUT } from '../src/transport/frames.js';

const enc = new TextEncoder();
function frame(kind, id, payload) {
  const out = new Uint8Array(2 + id.length + payload.length);
  out[0] = kind;
  out[1] = id.length;
  out.set(enc.encode(id), 2);
  out.set(payload, 2 + id.length);
  return out;
}

test('binary output frames decode to "output" messages', () => {
  const id = '3f1c9a2e-0b7d-4e5f-8a6b-1c2d3e4f5a6b';
  const inside = new Uint8Array(64);
  const f = frame(FRAME_OUTPUT, id, enc.encode('x\x1b[31m€'));
  inside.set(f, 10);
  // [what arrives, the message or null]
  const rows = [
    [frame(FRAME_OUTPUT, id, enc.encode('hello\r\n')).buffer, { type: 'output', sessionId: id, data: 'hello\r\n', bytes: 7 }],
    [frame(FRAME_OUTPUT, 's', enc.encode('日本')), { type: 'output', sessionId: 's', data: '日本', bytes: 6 }],
    [inside.subarray(10, 10 + f.length), { type: 'output', sessionId: id, data: 'x\x1b[31m€', bytes: 9 }],
    [frame(FRAME_OUTPUT, 's', new Uint8Array([0x61, 0xe2, 0x82, 0x41])), { type: 'output', sessionId: 's', data: 'a\uFFFDA', bytes: 4 }],
    [frame(FRAME_OUTPUT, 's', new Uint8Array(0)), { type: 'output', sessionId: 's', data: '', bytes: 0 }],
    [frame(7, 's', enc.encode('x')), null],
    [new Uint8Array([FRAME_OUTPUT]), null],
    [new Uint8Array([FRAME_OUTPUT, 0, 65]), null],
    [new Uint8Array([FRAME_OUTPUT, 40, 65, 66]), null],
    ['not bytes', null],
    [null, null],
  ];
  for (const [data, want] of rows) assert.deepEqual(decodeFrame(data), want, String(data && data.length));
});

// Throughput of a terminal session through the sidecar: bytes per second of
// a byte generator's output received by a WebSocket client, against a raw
// reader of a pseudo-terminal (node-pty directly, reading bytes) running the
// same generator. Every side counts the bytes it received up to the end
// marker and must have received all of them (the generator's bytes plus the
// carriage return the terminal puts before each line feed). The sides run
// once per round, their order turning from round to round; the ratio to the
// raw reader of the same round counts, printed as min/median/max. A run that
// takes longer than RUN_TIMEOUT_MS fails the bench. The WebSocket clients
// acknowledge output as the page does (flow control on):
//   sidecar  takes output as binary frames, as the page does
//   json     takes output as JSON "output" messages (a client that never
//            asked for binary frames)
// Usage: node bench/sidecar-throughput/run.mjs [megabytes=100] [rounds=3] [sides=sidecar,json]
// (BENCH_NO_ACK=1: clients that never acknowledge, flow control off)
import { createRequire } from 'node:module';
import path from 'node:path';
import { startSidecar, ROOT } from '../../tests/e2e/lib/harness.mjs';
import { median } from '../lib/stats.mjs';

const require = createRequire(path.join(ROOT, 'sidecar', 'package.json'));
const pty = require('node-pty');
const WebSocket = require('ws');
const { readFrame, FRAME_OUTPUT } = require('./lib/frames.js');

const MB = Number(process.argv[2] || 100);
const RUNS = Number(process.argv[3] || 3);
const SIDES = (process.argv[4] || 'sidecar,json').split(',');
const BYTES = MB * 1024 * 1024;
const LINE = 'the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ';
const GEN = `yes '${LINE}' | head -c ${BYTES}`;
// What arrives of the generator: its bytes and a CR before each LF.
const EXPECTED = BYTES + Math.floor(BYTES / (LINE.length + 1));
const END = 'GEN_DONE_7f3a';
const END_CMD = `echo ${END.slice(0, 4)}""${END.slice(4)}`;
const RUN_TIMEOUT_MS = 5 * 60 * 1000;
const ACK_EVERY = 64 * 1024;

function withTimeout(promise, what) {
  let timer;
  const limit = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${what} did not finish within ${RUN_TIMEOUT_MS / 1000} s`)), RUN_TIMEOUT_MS); });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// Counts bytes until the end marker (followed by CR) has arrived; looks only
// at each new chunk and the few bytes before it.
function byteCounter(onDone) {
  const mark = Buffer.from(`${END}\r`);
  let n = 0;
  let tail = Buffer.alloc(0);
  const t0 = process.hrtime.bigint();
  return (chunk) => {
    n += chunk.length;
    const edge = Buffer.concat([tail, chunk.subarray(0, mark.length)]);
    if (edge.includes(mark) || chunk.includes(mark)) {
      onDone({ bytes: n, seconds: Number(process.hrtime.bigint() - t0) / 1e9 });
      return;
    }
    tail = chunk.length >= mark.length ? chunk.subarray(chunk.length - mark.length) : Buffer.concat([tail, chunk]).subarray(-mark.length);
  };
}

function checkBytes(side, r) {
  if (r.bytes < EXPECTED) throw new Error(`${side}: ${r.bytes} bytes arrived, fewer than the ${EXPECTED} generated`);
}

// The shell stays a while after the marker: output still in the terminal
// when its last writer closes can be lost to the reader.
function rawRun() {
  return new Promise((resolve, reject) => {
    const p = pty.spawn('/bin/bash', ['--norc', '--noprofile', '-c', `${GEN}; ${END_CMD}; sleep 30`], {
      cols: 120, rows: 40, env: { ...process.env, TERM: 'xterm-256color' }, encoding: null,
    });
    let done = false;
    p.onData(byteCounter((r) => { done = true; p.kill(); resolve(r); }));
    p.onExit(() => { if (!done) reject(new Error('raw reader: the shell ended before the end marker arrived')); });
  });
}

async function sidecarRun(port, auth, binary) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: `http://127.0.0.1:${port}`, headers: auth });
  await new Promise((r, j) => { ws.once('open', r); ws.once('error', j); });
  let sid = null;
  let ready = null;
  const readyP = new Promise((r) => { ready = r; });
  let onOut = () => {};
  let unacked = 0;
  const ack = (n) => {
    unacked += n;
    if (unacked >= ACK_EVERY && ws.readyState === 1) { ws.send(JSON.stringify({ type: 'output-ack', bytes: unacked })); unacked = 0; }
  };
  ws.on('message', (buf, isBinary) => {
    if (isBinary) {
      const f = readFrame(buf);
      if (!f || f.kind !== FRAME_OUTPUT) return;
      ack(f.payload.length);
      if (f.sessionId === sid) onOut(f.payload);
      return;
    }
    const m = JSON.parse(buf.toString());
    if (m.type === 'tab-created') sid = m.sessionId;
    if (m.type === 'snapshot' || m.type === 'scrollback') ready();
    if (m.type === 'output') {
      ack(m.data.length);
      if (m.sessionId === sid) onOut(Buffer.from(m.data, 'utf8'));
    }
  });
  if (binary) ws.send(JSON.stringify({ type: 'binary-output' }));
  if (!process.env.BENCH_NO_ACK) ws.send(JSON.stringify({ type: 'output-ack', bytes: 0 }));
  ws.send(JSON.stringify({ type: 'create-tab', cols: 120, rows: 40, title: 'bench' }));
  await readyP;
  // Let the shell print its prompt first.
  await new Promise((r) => { let t; onOut = () => { clearTimeout(t); t = setTimeout(r, 300); }; t = setTimeout(r, 1000); });
  const result = await new Promise((resolve) => {
    onOut = byteCounter(resolve);
    ws.send(JSON.stringify({ type: 'input', sessionId: sid, data: `${GEN}; ${END_CMD}\r` }));
  });
  ws.send(JSON.stringify({ type: 'close-tab', sessionId: sid }));
  ws.close();
  return result;
}

const rate = (r) => r.bytes / 1048576 / r.seconds;
const fmt = (x) => x.toFixed(2);

const RUNNERS = {
  raw: () => rawRun(),
  sidecar: (sc) => sidecarRun(sc.port, sc.auth, true),
  json: (sc) => sidecarRun(sc.port, sc.auth, false),
};

const sc = await startSidecar({ env: { SHELL: '/bin/bash', QUENK_NO_LOGIN_SHELL: '1' } });
try {
  const sides = ['raw', ...SIDES.filter((s) => RUNNERS[s] && s !== 'raw')];
  const rates = Object.fromEntries(sides.map((s) => [s, []]));
  for (let i = 0; i < RUNS; i++) {
    // The order turns each round, so a drift of the machine's load falls on
    // every side alike.
    const order = sides.map((_, k) => sides[(k + i) % sides.length]);
    const got = {};
    for (const side of order) {
      const r = await withTimeout(RUNNERS[side](sc), side);
      checkBytes(side, r);
      got[side] = rate(r);
    }
    for (const s of sides) rates[s].push(got[s]);
    console.log(`round ${i + 1}: ${sides.map((s) => `${s} ${got[s].toFixed(1)} MiB/s`).join(', ')}`);
  }
  console.log(`generator: ${MB} MiB of text lines (${EXPECTED} bytes through the terminal), ${RUNS} rounds`);
  for (const s of sides) console.log(`${s.padEnd(8)} median ${median(rates[s]).toFixed(1)} MiB/s`);
  for (const s of sides.filter((x) => x !== 'raw')) {
    const ratios = rates[s].map((v, k) => v / rates.raw[k]);
    console.log(`ratio ${s}/raw: min ${fmt(Math.min(...ratios))} median ${fmt(median(ratios))} max ${fmt(Math.max(...ratios))}${s === 'sidecar' ? ' (goal: median >= 0.85)' : ''}`);
  }
} finally {
  await sc.stop();
}

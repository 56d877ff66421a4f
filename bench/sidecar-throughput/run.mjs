// Throughput of a terminal session through the sidecar: bytes per second of
// a byte generator's output received by a WebSocket client, against a raw
// reader of a pseudo-terminal (node-pty directly) running the same generator.
// The two sides run in pairs, one pair per round; the ratio of each pair is
// reported as min/median/max, every run must deliver all the bytes, and a
// run that takes longer than RUN_TIMEOUT_MS fails the bench. The WebSocket
// client acknowledges output as the page does (flow control on).
// Usage: node bench/sidecar-throughput/run.mjs [megabytes=100] [runs=3]
// (BENCH_NO_ACK=1: a client that never acknowledges, flow control off)
import { createRequire } from 'node:module';
import path from 'node:path';
import { startSidecar } from '../../tests/e2e/lib/harness.mjs';
import { ROOT } from '../../tests/e2e/lib/harness.mjs';

const require = createRequire(path.join(ROOT, 'sidecar', 'package.json'));
const pty = require('node-pty');
const WebSocket = require('ws');

const MB = Number(process.argv[2] || 100);
const RUNS = Number(process.argv[3] || 3);
const BYTES = MB * 1024 * 1024;
const GEN = `yes 'the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ' | head -c ${BYTES}`;
const END = 'GEN_DONE_7f3a';
const RUN_TIMEOUT_MS = 10 * 60 * 1000;
const ACK_EVERY = 64 * 1024;

function withTimeout(promise, what) {
  let timer;
  const limit = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${what} did not finish within ${RUN_TIMEOUT_MS / 1000} s`)), RUN_TIMEOUT_MS); });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// Every byte arrived: the generator's output plus the CR the terminal adds
// before each line feed.
function checkBytes(side, r) {
  if (r.bytes < BYTES) throw new Error(`${side}: ${r.bytes} characters arrived, fewer than the ${BYTES} generated`);
}

function rawRun() {
  return new Promise((resolve) => {
    let n = 0;
    let seen = '';
    const t0 = process.hrtime.bigint();
    const p = pty.spawn('/bin/bash', ['--norc', '--noprofile', '-c', `${GEN}; echo ${END.slice(0, 4)}""${END.slice(4)}`], { cols: 120, rows: 40, env: { ...process.env, TERM: 'xterm-256color' } });
    p.onData((d) => {
      n += d.length;
      seen = (seen + d).slice(-64);
      if (seen.includes(END)) {
        const s = Number(process.hrtime.bigint() - t0) / 1e9;
        resolve({ bytes: n, seconds: s });
      }
    });
  });
}

async function sidecarRun(port, auth) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: `http://127.0.0.1:${port}`, headers: auth });
  await new Promise((r, j) => { ws.once('open', r); ws.once('error', j); });
  let sid = null;
  let ready = null;
  const readyP = new Promise((r) => { ready = r; });
  let onOut = () => {};
  ws.on('message', (buf) => {
    const m = JSON.parse(buf.toString());
    if (m.type === 'tab-created') sid = m.sessionId;
    if (m.type === 'snapshot' || m.type === 'scrollback') ready();
    if (m.type === 'output') ack(m.data.length);
    if (m.type === 'output' && m.sessionId === sid) onOut(m.data);
  });
  if (!process.env.BENCH_NO_ACK) ws.send(JSON.stringify({ type: 'output-ack', bytes: 0 }));
  let unacked = 0;
  const ack = (n) => {
    unacked += n;
    if (unacked >= ACK_EVERY && ws.readyState === 1) { ws.send(JSON.stringify({ type: 'output-ack', bytes: unacked })); unacked = 0; }
  };
  ws.send(JSON.stringify({ type: 'create-tab', cols: 120, rows: 40, title: 'bench' }));
  await readyP;
  // Let the shell print its prompt first.
  await new Promise((r) => { let t; onOut = () => { clearTimeout(t); t = setTimeout(r, 300); }; t = setTimeout(r, 1000); });
  const result = await new Promise((resolve) => {
    let n = 0;
    let seen = '';
    const t0 = process.hrtime.bigint();
    onOut = (d) => {
      n += d.length;
      seen = (seen + d).slice(-64);
      if (seen.includes(`${END}\r`)) resolve({ bytes: n, seconds: Number(process.hrtime.bigint() - t0) / 1e9 });
    };
    ws.send(JSON.stringify({ type: 'input', sessionId: sid, data: `${GEN}; echo ${END.slice(0, 4)}""${END.slice(4)}\r` }));
  });
  ws.send(JSON.stringify({ type: 'close-tab', sessionId: sid }));
  ws.close();
  return result;
}

const rate = (r) => r.bytes / 1048576 / r.seconds;
const median = (xs) => { const a = [...xs].sort((x, y) => x - y); return a[Math.floor(a.length / 2)]; };
const fmt = (x) => x.toFixed(2);

const sc = await startSidecar({ env: { SHELL: '/bin/bash', QUENK_NO_LOGIN_SHELL: '1' } });
try {
  const rounds = [];
  for (let i = 0; i < RUNS; i++) {
    const raw = await withTimeout(rawRun(), 'raw reader');
    checkBytes('raw reader', raw);
    const side = await withTimeout(sidecarRun(sc.port, sc.auth), 'sidecar');
    checkBytes('sidecar', side);
    rounds.push({ raw: rate(raw), side: rate(side), ratio: rate(side) / rate(raw) });
    console.log(`round ${i + 1}: raw ${rate(raw).toFixed(1)} MiB/s, sidecar ${rate(side).toFixed(1)} MiB/s, ratio ${fmt(rate(side) / rate(raw))}`);
  }
  const ratios = rounds.map((r) => r.ratio);
  console.log(`generator: ${MB} MiB of text lines, ${RUNS} paired rounds`);
  console.log(`raw pseudo-terminal (node-pty): median ${median(rounds.map((r) => r.raw)).toFixed(1)} MiB/s`);
  console.log(`sidecar over WebSocket:         median ${median(rounds.map((r) => r.side)).toFixed(1)} MiB/s`);
  console.log(`ratio sidecar/raw: min ${fmt(Math.min(...ratios))} median ${fmt(median(ratios))} max ${fmt(Math.max(...ratios))} (goal: median >= 0.85)`);
} finally {
  await sc.stop();
}

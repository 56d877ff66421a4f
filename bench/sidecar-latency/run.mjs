// Echo latency of a terminal session through the sidecar: one-character
// "input" to the "output" that echoes it, against the same round trip on a
// raw pseudo-terminal (node-pty directly). Both run `cat`, so the echo comes
// from the terminal's own line discipline.
// Usage: node bench/sidecar-latency/run.mjs [samples=300]
import { createRequire } from 'node:module';
import path from 'node:path';
import { startSidecar, ROOT } from '../../tests/e2e/lib/harness.mjs';

const require = createRequire(path.join(ROOT, 'sidecar', 'package.json'));
const pty = require('node-pty');
const WebSocket = require('ws');

const SAMPLES = Number(process.argv[2] || 300);
const WARMUP = 20;
const CHARS = 'abcdefghijklmnopqrstuvwxyz';

function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { median: q(0.5), p99: q(0.99) };
}

// Times `count` round trips: write one character, wait until it comes back.
async function measure(write, nextOutput) {
  const times = [];
  for (let i = 0; i < WARMUP + SAMPLES; i++) {
    const ch = CHARS[i % CHARS.length];
    const t0 = process.hrtime.bigint();
    const got = nextOutput(ch);
    write(ch);
    await got;
    if (i >= WARMUP) times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    if (i % 60 === 59) {
      const nl = nextOutput('\n');
      write('\r');
      await nl;
    }
  }
  return stats(times);
}

function waiterOn(subscribe) {
  let want = null;
  let resolve = null;
  let buf = '';
  subscribe((d) => {
    buf += d;
    if (want !== null && buf.includes(want)) {
      buf = '';
      const r = resolve;
      want = null;
      r();
    }
  });
  return (ch) => new Promise((r) => { buf = ''; want = ch; resolve = r; });
}

async function rawBench() {
  const p = pty.spawn('/bin/cat', [], { cols: 80, rows: 24 });
  const next = waiterOn((fn) => p.onData(fn));
  await new Promise((r) => setTimeout(r, 200));
  const r = await measure((c) => p.write(c), next);
  p.kill();
  return r;
}

async function sidecarBench(port, auth) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: `http://127.0.0.1:${port}`, headers: auth });
  await new Promise((r, j) => { ws.once('open', r); ws.once('error', j); });
  let sid = null;
  let outFn = () => {};
  let readyFn;
  const ready = new Promise((r) => { readyFn = r; });
  ws.on('message', (b) => {
    const m = JSON.parse(b.toString());
    if (m.type === 'tab-created') sid = m.sessionId;
    if (m.type === 'snapshot' || m.type === 'scrollback') readyFn();
    if (m.type === 'output' && m.sessionId === sid) outFn(m.data);
  });
  ws.send(JSON.stringify({ type: 'create-tab', cols: 80, rows: 24, title: 'bench' }));
  await ready;
  const next = waiterOn((fn) => { outFn = fn; });
  const started = next('CAT_UP');
  ws.send(JSON.stringify({ type: 'input', data: "echo CAT_''UP; exec cat\r" }));
  await started;
  await new Promise((r) => setTimeout(r, 300));
  const r = await measure((c) => ws.send(JSON.stringify({ type: 'input', data: c })), next);
  ws.send(JSON.stringify({ type: 'close-tab', sessionId: sid }));
  ws.close();
  return r;
}

const sc = await startSidecar({ env: { SHELL: '/bin/bash', QUENK_NO_LOGIN_SHELL: '1' } });
try {
  const raw = await rawBench();
  const side = await sidecarBench(sc.port, sc.auth);
  const f = (x) => x.toFixed(3);
  console.log(`${SAMPLES} one-character echoes each`);
  console.log(`raw pseudo-terminal (node-pty): median ${f(raw.median)} ms, p99 ${f(raw.p99)} ms`);
  console.log(`sidecar over WebSocket:         median ${f(side.median)} ms, p99 ${f(side.p99)} ms`);
  console.log(`median difference: ${f(side.median - raw.median)} ms (goal <= 1 ms)`);
} finally {
  await sc.stop();
}

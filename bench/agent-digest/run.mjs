// Cost of the agent digest: 20 sessions running the fake agent CLI (each
// with a conversation in its transcript), every session's digest polled at
// the chat view's rate (one GET /api/skin/<tab> per 700 ms, sending back the
// last version). Measures the sidecar's CPU time per second and the digest
// latency (p50, p99), against a reference measured in the same run: the
// same sessions with the sidecar's hello route polled at the same rate.
// Usage: node bench/agent-digest/run.mjs [seconds per run=10] [sessions=20]
import fs from 'node:fs';
import path from 'node:path';
import http from 'node:http';
import { createRequire } from 'node:module';
import { startSidecar, tempDir, ROOT } from '../../tests/e2e/lib/harness.mjs';

const require = createRequire(path.join(ROOT, 'sidecar', 'package.json'));
const WebSocket = require('ws');
const { makeFakeBin } = require(path.join(ROOT, 'tests', 'fake-agent', 'make-bin.js'));

const SECONDS = Number(process.argv[2] || 10);
const SESSIONS = Number(process.argv[3] || 20);
const RATE_MS = 700;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function get(port, p) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    http.get({ host: '127.0.0.1', port, path: p, headers: { host: `127.0.0.1:${port}`, ...auth }, agent: keepAlive }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ ms: Number(process.hrtime.bigint() - t0) / 1e6, json: JSON.parse(Buffer.concat(chunks).toString('utf8')) }));
    }).on('error', reject);
  });
}
const keepAlive = new http.Agent({ keepAlive: true, maxSockets: 64 });
let auth = {}; // the sidecar's launch secret, set once it has started

function post(port, p, body) {
  return new Promise((resolve, reject) => {
    const data = JSON.stringify(body);
    const req = http.request({ host: '127.0.0.1', port, path: p, method: 'POST', headers: { host: `127.0.0.1:${port}`, origin: `http://127.0.0.1:${port}`, 'content-type': 'application/json', ...auth } }, (res) => { res.resume(); res.on('end', resolve); });
    req.on('error', reject);
    req.end(data);
  });
}

function cpuMs(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const parts = f.slice(f.lastIndexOf(')') + 2).split(' ');
  return ((Number(parts[11]) + Number(parts[12])) * 1000) / 100; // utime + stime, in ms
}

const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };

// Polls every tab on the timer, each with its own offset; returns the CPU
// milliseconds per second of the sidecar and the request latencies.
async function phase(sc, tabs, pathOf) {
  const versions = new Map();
  const lat = [];
  const start = cpuMs(sc.proc.pid);
  const t0 = Date.now();
  const end = t0 + SECONDS * 1000;
  await Promise.all(tabs.map(async (id, i) => {
    await sleep((RATE_MS * i) / tabs.length);
    while (Date.now() < end) {
      const next = Date.now() + RATE_MS;
      const r = await get(sc.port, pathOf(id, versions.get(id) || ''));
      lat.push(r.ms);
      if (r.json && r.json.version) versions.set(id, r.json.version);
      await sleep(Math.max(0, next - Date.now()));
    }
  }));
  const secs = (Date.now() - t0) / 1000;
  return { cpuPerSec: (cpuMs(sc.proc.pid) - start) / secs, p50: pct(lat, 0.5), p99: pct(lat, 0.99), n: lat.length };
}

async function main() {
  const bin = makeFakeBin();
  const home = tempDir('qd-bench-agents-');
  const sc = await startSidecar({ home, env: { PATH: `${bin}:${process.env.PATH}`, PS1: '$ ' } });
  auth = sc.auth;
  const ws = new WebSocket(`ws://127.0.0.1:${sc.port}/`, { origin: sc.origin, headers: sc.auth });
  await new Promise((r) => ws.once('open', r));
  const created = [];
  ws.on('message', (d) => { const m = JSON.parse(d); if (m.type === 'tab-created') created.push(m.sessionId); });
  try {
    for (let i = 0; i < SESSIONS; i++) {
      ws.send(JSON.stringify({ type: 'create-tab', cols: 120, rows: 32, title: `agent ${i}` }));
    }
    while (created.length < SESSIONS) await sleep(50);
    created.forEach((id, i) => ws.send(JSON.stringify({ type: 'input-when-ready', sessionId: id, data: `FAKE_TRANSCRIPT=1 FAKE_BUSY_MS=50 ${i % 2 ? 'codex' : 'claude'}\r` })));
    // Every agent ready, then a few turns each so the transcripts hold a conversation.
    for (const id of created) {
      for (;;) {
        const d = (await get(sc.port, `/api/skin/${id}?lite=1`)).json;
        if (d.live && d.live.state === 'ready') break;
        await sleep(100);
      }
    }
    for (let turn = 0; turn < 5; turn++) {
      await Promise.all(created.map((id) => post(sc.port, `/api/skin/${id}/send`, { text: `question ${turn} ${'lorem ipsum '.repeat(20)}` })));
      await sleep(800);
    }
    await sleep(1500);
    const idleStart = cpuMs(sc.proc.pid);
    await sleep(SECONDS * 1000);
    const idle = (cpuMs(sc.proc.pid) - idleStart) / SECONDS;
    // Each kind runs twice, in the order A B C C B A, so a drift in the
    // machine's load weighs on all three alike; the figures are the means.
    const kinds = {
      ref: () => '/api/sidecar/hello',
      digest: (id, v) => `/api/skin/${id}?v=${encodeURIComponent(v)}&tail=40`,
      full: (id) => `/api/skin/${id}?tail=40`,
    };
    const runs = { ref: [], digest: [], full: [] };
    for (const k of ['ref', 'digest', 'full', 'full', 'digest', 'ref']) runs[k].push(await phase(sc, created, kinds[k]));
    const mean = (xs) => ({
      cpuPerSec: (xs[0].cpuPerSec + xs[1].cpuPerSec) / 2,
      p50: (xs[0].p50 + xs[1].p50) / 2,
      p99: (xs[0].p99 + xs[1].p99) / 2,
      n: xs[0].n + xs[1].n,
    });
    const ref = mean(runs.ref);
    const digest = mean(runs.digest);
    const full = mean(runs.full);
    const f = (x) => x.toFixed(2);
    console.log(`agent-digest: ${SESSIONS} sessions with agents, each polled every ${RATE_MS} ms for ${SECONDS} s`);
    console.log(`  no requests (agents idle):      cpu ${f(idle)} ms/s`);
    console.log(`  reference (hello route):        cpu ${f(ref.cpuPerSec)} ms/s  latency p50 ${f(ref.p50)} ms  p99 ${f(ref.p99)} ms  (${ref.n} requests)`);
    console.log(`  digest, version sent back:      cpu ${f(digest.cpuPerSec)} ms/s  latency p50 ${f(digest.p50)} ms  p99 ${f(digest.p99)} ms  (${digest.n} requests)`);
    console.log(`  digest, messages every time:    cpu ${f(full.cpuPerSec)} ms/s  latency p50 ${f(full.p50)} ms  p99 ${f(full.p99)} ms  (${full.n} requests)`);
    console.log(`  ratios to the reference: cpu ${f(digest.cpuPerSec / ref.cpuPerSec)}x / ${f(full.cpuPerSec / ref.cpuPerSec)}x, p50 ${f(digest.p50 / ref.p50)}x / ${f(full.p50 / ref.p50)}x, p99 ${f(digest.p99 / ref.p99)}x / ${f(full.p99 / ref.p99)}x`);
  } finally {
    ws.close();
    await sc.stop();
    fs.rmSync(home, { recursive: true, force: true });
    fs.rmSync(bin, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (err) => { console.error(err); process.exit(1); });

// Drives the command harness and the raw reader; prints the two ratios.
// Usage: node run.mjs HARNESS RAW_READER [megabytes=200] [echo rounds=400] [runs=3]
// Echo latency is compared with the raw reader behind the same pipes and
// driver as the harness (the harness's stdin/stdout are test transport, not
// part of the session path); the in-process raw figure is printed as well.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { median } from '../lib/stats.mjs';

const [harnessPath, rawPath] = process.argv.slice(2, 4);
const MB = Number(process.argv[4] || 200);
const ROUNDS = Number(process.argv[5] || 400);
const RUNS = Number(process.argv[6] || 3);
const GEN = `head -c ${MB}M /dev/zero | tr '\\0' x`;

const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };

function startHarness(home, args = []) {
  const child = spawn(harnessPath, args, {
    stdio: ['pipe', 'pipe', 'inherit'],
    env: { ...process.env, HOME: home, SHELL: '/bin/sh', QUENK_NO_LOGIN_SHELL: '1', ENV: '' },
  });
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on('line', (text) => {
    const line = JSON.parse(text);
    for (let i = 0; i < waiters.length; i++) {
      if (waiters[i].match(line)) { waiters.splice(i, 1)[0].resolve(line); break; }
    }
  });
  let nextId = 0;
  const api = {
    child,
    waitFor: (match) => new Promise((resolve) => waiters.push({ match, resolve })),
    send: (cmd, args) => child.stdin.write(JSON.stringify({ id: ++nextId, cmd, args }) + '\n'),
    async call(cmd, args = {}) {
      const id = nextId + 1;
      const answer = api.waitFor((l) => l.id === id);
      api.send(cmd, args);
      return answer;
    },
    close() { child.stdin.end(); return new Promise((r) => child.on('exit', r)); },
  };
  return api;
}

async function harnessThroughput(home) {
  const h = startHarness(home, ['--output=count']);
  const created = await h.call('create_session', { cols: 120, rows: 40 });
  const id = created.value.id;
  const exited = h.waitFor((l) => l.event === 'pty-exit' && l.payload.sessionId === id);
  const t0 = process.hrtime.bigint();
  h.send('write_input', { sessionId: id, data: `exec sh -c "${GEN}"\r` });
  const end = await exited;
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  await h.close();
  return { bytes: end.outputBytes, seconds };
}

function rawThroughput() {
  return JSON.parse(execFileSync(rawPath, ['throughput', GEN]).toString());
}

async function harnessEcho(home) {
  const h = startHarness(home);
  const created = await h.call('create_session', { cols: 80, rows: 24 });
  const id = created.value.id;
  const ready = h.waitFor((l) => l.event === 'pty-output' && l.payload.data.includes('ready'));
  h.send('write_input', { sessionId: id, data: 'stty raw -echo; echo rea""dy; exec cat\r' });
  await ready;
  await new Promise((r) => setTimeout(r, 100));
  const micros = [];
  for (let i = 0; i < ROUNDS; i++) {
    const c = String.fromCharCode(97 + (i % 26));
    const echoed = h.waitFor((l) => l.event === 'pty-output' && l.payload.data.includes(c));
    const t0 = process.hrtime.bigint();
    h.send('write_input', { sessionId: id, data: c });
    await echoed;
    micros.push(Number(process.hrtime.bigint() - t0) / 1e3);
    await new Promise((r) => setTimeout(r, 2));
  }
  await h.call('close_session', { sessionId: id });
  await h.close();
  return micros;
}

function rawEcho() {
  return JSON.parse(execFileSync(rawPath, ['echo', String(ROUNDS)]).toString()).micros;
}

// The raw reader behind the same kind of pipes and driver as the harness.
async function relayEcho() {
  const child = spawn(rawPath, ['relay'], { stdio: ['pipe', 'pipe', 'inherit'] });
  let pending = null;
  child.stdout.on('data', (d) => {
    if (pending && d.toString().includes(pending.c)) { const p = pending; pending = null; p.resolve(); }
  });
  await new Promise((r) => setTimeout(r, 200));
  const micros = [];
  for (let i = 0; i < ROUNDS; i++) {
    const c = String.fromCharCode(97 + (i % 26));
    const echoed = new Promise((resolve) => { pending = { c, resolve }; });
    const t0 = process.hrtime.bigint();
    child.stdin.write(c);
    await echoed;
    micros.push(Number(process.hrtime.bigint() - t0) / 1e3);
    await new Promise((r) => setTimeout(r, 2));
  }
  child.stdin.end();
  await new Promise((r) => child.on('exit', r));
  return micros;
}

const home = mkdtempSync(path.join(tmpdir(), 'quenk-bench-pty-'));
try {
  const raw = [], ours = [];
  for (let i = 0; i < RUNS; i++) {
    const r = rawThroughput();
    raw.push(r.bytes / r.seconds);
    const o = await harnessThroughput(home);
    ours.push(o.bytes / o.seconds);
    if (o.bytes < MB * 1024 * 1024) throw new Error(`harness delivered only ${o.bytes} bytes`);
  }
  const rawRate = median(raw), ourRate = median(ours);
  const floorEchoes = rawEcho();
  const rawEchoes = await relayEcho();
  const ourEchoes = await harnessEcho(home);
  const mbps = (x) => (x / 1048576).toFixed(1);
  console.log(`throughput: raw ${mbps(rawRate)} MiB/s, sessions ${mbps(ourRate)} MiB/s`);
  console.log(`throughput ratio (sessions/raw, goal >= 0.8): ${(ourRate / rawRate).toFixed(3)}`);
  console.log(`echo latency raw in-process (no pipes): median ${median(floorEchoes).toFixed(1)} us, p99 ${pct(floorEchoes, 0.99).toFixed(1)} us`);
  console.log(`echo latency raw behind the driver's pipes: median ${median(rawEchoes).toFixed(1)} us, p99 ${pct(rawEchoes, 0.99).toFixed(1)} us`);
  console.log(`echo latency sessions: median ${median(ourEchoes).toFixed(1)} us, p99 ${pct(ourEchoes, 0.99).toFixed(1)} us`);
  console.log(`echo latency ratio (sessions/raw): median ${(median(ourEchoes) / median(rawEchoes)).toFixed(2)}, p99 ${(pct(ourEchoes, 0.99) / pct(rawEchoes, 0.99)).toFixed(2)}`);
  console.log(`echo median difference (goal <= 1000 us): ${(median(ourEchoes) - median(rawEchoes)).toFixed(1)} us`);
} finally {
  rmSync(home, { recursive: true, force: true });
}

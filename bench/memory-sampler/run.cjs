'use strict';
// The memory sampler with many tabs: SESSIONS stand-in tabs (each a shell
// leading its own session with a sleeping child, as a terminal tab's shell
// does), sampled ROUNDS times; prints the time per sample and the longest
// stall of the event loop meanwhile. The sampler reads /proc
// asynchronously, a few files at a time, so the loop should never be held
// for long. Goal: every stall under 50 ms.
//
// Usage: taskset -c 2-7 node bench/memory-sampler/run.cjs [sessions=64] [rounds=5]
const { monitorEventLoopDelay } = require('node:perf_hooks');
const { spawn } = require('node:child_process');
const { createMemoryService } = require('../../sidecar/lib/memory/service');

const SESSIONS = Number(process.argv[2] || 64);
const ROUNDS = Number(process.argv[3] || 5);

async function main() {
  const map = new Map();
  const kids = [];
  for (let i = 0; i < SESSIONS; i += 1) {
    const child = spawn('bash', ['-c', 'sleep 600 & wait'], { detached: true, stdio: 'ignore' });
    kids.push(child);
    map.set(`s${i}`, { id: `s${i}`, pid: child.pid, title: `bench ${i}`, alive: true, lastOutputAt: Date.now() });
  }
  await new Promise((r) => setTimeout(r, 1000));
  let now = Date.now();
  const svc = createMemoryService({ sessions: { sessions: map, get: (id) => map.get(id) || null }, clock: () => now });
  const h = monitorEventLoopDelay({ resolution: 2 });
  h.enable();
  const times = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    now += 60000;
    const t0 = process.hrtime.bigint();
    const snap = await svc.snapshot(true);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    if (i === 0) {
      const tabs = snap.categories.find((c) => c.label === 'Tabs');
      console.log(`tabs measured: ${tabs.items.length}, processes: ${tabs.items.reduce((a, x) => a + x.procs, 0)}`);
    }
  }
  h.disable();
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`sample: mean ${ms(times.reduce((a, b) => a + b, 0) / times.length)}, max ${ms(Math.max(...times))}`);
  console.log(`event loop stall: max ${ms(h.max / 1e6)}, p99 ${ms(h.percentile(99) / 1e6)} (goal under 50 ms)`);
  for (const k of kids) { try { process.kill(-k.pid, 'SIGKILL'); } catch { /* gone */ } }
}

main().then(() => process.exit(0), (err) => { console.error(err); process.exit(1); });

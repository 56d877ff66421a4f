// The sidecar's event loop with many tabs: SESSIONS real shells through the
// real sidecar (in this process, so its loop is the one measured), first at
// rest, then each printing a short line every half second (a loop of
// `echo; sleep`: the program in front of every shell changes all the time,
// which is what makes the sidecar look at each shell's folder and program).
// Prints the loop's longest stall and p99, and how busy the loop is
// (event-loop utilisation), for both phases; the ratio printing/rest shows
// what the sessions' bookkeeping costs. Goal: no stall over 50 ms beyond
// the machine's own.
//
// Usage: node bench/sidecar-busy-tabs/run.mjs [sessions=64] [seconds=10] [--cores N --load N]
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { monitorEventLoopDelay, performance } from 'node:perf_hooks';
import { busyMachine, startLoad } from '../lib/busy.mjs';

await busyMachine();
const require = createRequire(import.meta.url);
const { prepareEnv, Client } = require('../../sidecar/test/sessions-helpers.js');

const SESSIONS = Number(process.argv[2] || 64);
const SECONDS = Number(process.argv[3] || 10);
const sleep = (ms) => new Promise((r) => { setTimeout(r, ms); });

async function until(fn, ms, what) {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

async function phase(name) {
  const h = monitorEventLoopDelay({ resolution: 5 });
  const elu0 = performance.eventLoopUtilization();
  h.enable();
  await sleep(SECONDS * 1000);
  h.disable();
  const elu = performance.eventLoopUtilization(elu0);
  const r = { name, max: h.max / 1e6, p99: h.percentile(99) / 1e6, busy: elu.utilization };
  console.log(`${name.padEnd(9)} loop stall max ${r.max.toFixed(1)} ms, p99 ${r.p99.toFixed(1)} ms, loop busy ${(r.busy * 100).toFixed(1)} %`);
  return r;
}

async function main() {
  const home = prepareEnv();
  const machine = startLoad();
  const { createSidecar } = require('../../sidecar/lib/app.js');
  const pub = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-bench-pub-'));
  const { SECRET } = require('../../sidecar/test/helpers/http.js');
  const sc = createSidecar({ port: 0, publicDir: pub, secret: SECRET });
  const { port } = await sc.listen();
  const c = await Client.open(port);
  try {
    for (let i = 0; i < SESSIONS; i += 1) c.send({ type: 'create-tab', cols: 80, rows: 24, title: `bench ${i}` });
    const created = () => c.messages.filter((m) => m.type === 'tab-created');
    await until(() => created().length === SESSIONS, 120000, 'the tabs');
    await sleep(3000);
    const rest = await phase('at rest');
    for (const m of created()) c.send({ type: 'input', sessionId: m.sessionId, data: 'while :; do echo $RANDOM; sleep 0.5; done\r' });
    const printing = await phase('printing');
    console.log(`${SESSIONS} tabs, ${machine}`);
    console.log(`ratio printing/rest: stall max ${(printing.max / rest.max).toFixed(2)}, p99 ${(printing.p99 / rest.p99).toFixed(2)}`);
  } finally {
    await c.close();
    await sc.close();
    fs.rmSync(pub, { recursive: true, force: true });
    fs.rmSync(home, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (err) => { console.error(err); process.exit(1); });

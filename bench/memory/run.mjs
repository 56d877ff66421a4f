// Memory of the app in its real window: PSS (/proc/PID/smaps_rollup) of the
// whole process tree, split into the executable, the web process, the
// network process and the sidecar (the shells in the tabs are the user's and
// are listed apart), with one tab and with 10 idle tabs; against a bare
// WebKitGTK window (bench/startup/reference.cpp on about:blank) that paints
// the way the app does on this machine (on software GL without GL
// composition), in the same rounds. Ratios app/reference per round as min/median/max.
//
// Usage: node bench/memory/run.mjs [rounds=3] [--cores N] [--load N]
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { busyMachine, startLoad } from '../lib/busy.mjs';
import { XDrive, xvfbReexec, ROOT, windowOf, sleep } from '../lib/xdrive.mjs';
import { startTerminal } from '../lib/terminals.mjs';
import { median } from '../lib/stats.mjs';
import { measure, KINDS } from '../lib/pss.mjs';

await busyMachine();
await xvfbReexec(1280, 800);
process.env.LIBGL_ALWAYS_SOFTWARE = '1';
const ROUNDS = Number(process.argv[2] || 3);
const QUIET_MS = 8000; // after start-up work, before measuring
const TABS = 10;
startLoad();

async function referenceRun() {
  const ref = execFileSync('bash', [path.join(ROOT, 'bench', 'startup', 'build-reference.sh')], { encoding: 'utf8' }).trim();
  const home = fs.mkdtempSync('/tmp/quenk-bench-ref-');
  const child = spawn(ref, ['about:blank'], { stdio: 'ignore', detached: true,
    env: { ...process.env, HOME: home, XDG_CACHE_HOME: `${home}/.cache`, XDG_DATA_HOME: `${home}/.local/share`,
      WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1', GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' } });
  try {
    await windowOf({ pid: child.pid }, 30000);
    await sleep(QUIET_MS);
    return measure(child.pid);
  } finally {
    try { process.kill(-child.pid, 'SIGTERM'); } catch { /* gone */ }
    await sleep(1000);
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 200 });
  }
}

async function appRun(x) {
  const t = await startTerminal('app', x);
  try {
    await sleep(QUIET_MS);
    const one = measure(t.child.pid);
    for (let i = 1; i < TABS; i++) {
      await x.key('ctrl+t');
      await sleep(700);
    }
    await sleep(QUIET_MS);
    const ten = measure(t.child.pid);
    if (t.errors.length) throw new Error(`page errors:\n${t.errors.slice(0, 10).join('\n')}`);
    return { one, ten };
  } finally {
    await t.stop();
  }
}

const f0 = (v) => v.toFixed(0);
const f2 = (v) => v.toFixed(2);
const mmm = (xs, f = f0) => `${f(Math.min(...xs))} / ${f(median(xs))} / ${f(Math.max(...xs))}`;

const rounds = [];
const x = await XDrive.start();
try {
  for (let r = 1; r <= ROUNDS; r++) {
    const ref = await referenceRun();
    const app = await appRun(x);
    rounds.push({ ref, app });
    console.log(`round ${r}: app one tab ${f0(app.one.total)} MiB (${KINDS.map((k) => `${k} ${f0(app.one[k] || 0)}`).join(', ')}), `
      + `${TABS} tabs ${f0(app.ten.total)} MiB; bare WebKitGTK window ${f0(ref.total)} MiB`);
  }
} finally {
  x.close();
}

console.log(`\nPSS in MiB, min / median / max of ${ROUNDS} rounds (the tabs' own shells not counted)`);
const col = (get) => mmm(rounds.map(get));
console.log(`${'process'.padEnd(16)} ${'app, 1 tab'.padEnd(18)} ${`app, ${TABS} tabs`.padEnd(18)} bare window`);
for (const k of [...KINDS, 'total']) {
  console.log(`${k.padEnd(16)} ${col((r) => r.app.one[k] || 0).padEnd(18)} ${col((r) => r.app.ten[k] || 0).padEnd(18)} ${col((r) => r.ref[k] || 0)}`);
}
console.log(`shells (user's)  ${col((r) => r.app.one.shells || 0).padEnd(18)} ${col((r) => r.app.ten.shells || 0)}`);
console.log('of which anonymous (Pss_Anon, the processes\' own memory)');
for (const k of [...KINDS, 'total']) {
  console.log(`${k.padEnd(16)} ${col((r) => r.app.one.anon[k] || 0).padEnd(18)} ${col((r) => r.app.ten.anon[k] || 0).padEnd(18)} ${col((r) => r.ref.anon[k] || 0)}`);
}
console.log(`ratio app/bare window, 1 tab: ${mmm(rounds.map((r) => r.app.one.total / r.ref.total), f2)}`
  + ` (anonymous: ${mmm(rounds.map((r) => r.app.one.anon.total / r.ref.anon.total), f2)})`);
console.log(`ratio ${TABS} tabs/1 tab: ${mmm(rounds.map((r) => r.app.ten.total / r.app.one.total), f2)}`);
console.log('goal: app with one tab at most 1.6 x the bare window in the same paint mode');
console.log(`and under 350 MiB (median ${f0(median(rounds.map((r) => r.app.one.total)))} MiB)`);

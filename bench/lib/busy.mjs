// The machine our users have: few cores, with other work on them. Every
// real-window bench takes
//   --cores N   run the bench and everything it starts (X server, the app,
//               the peer terminals) on cores 0..N-1 (taskset)
//   --load N    N busy loops on the same cores while it measures
// so the busy case is one command:
//   node bench/typing-latency/run.mjs --cores 2 --load 1
//
//   import { busyMachine, startLoad } from '../lib/busy.mjs';
//   await busyMachine();        // first: takes the flags out of argv, pins
//   await xvfbReexec(...);      // then the display
//   startLoad();                // last, in the process that measures
//
// The flags travel to re-executed copies of the script in the environment
// (QUENK_BENCH_CORES, QUENK_BENCH_LOAD), not in argv, so each bench's own
// positional arguments stay where they were.
import { spawn } from 'node:child_process';
import os from 'node:os';

function takeFlag(name) {
  const i = process.argv.indexOf(`--${name}`);
  if (i < 0) return null;
  const value = Number(process.argv[i + 1]);
  if (!Number.isInteger(value) || value < 0) {
    console.error(`--${name} needs a whole number (got ${process.argv[i + 1] ?? 'nothing'})`);
    process.exit(2);
  }
  process.argv.splice(i, 2);
  return value;
}

const fromEnv = (name) => (process.env[name] === undefined ? null : Number(process.env[name]));

// Reads --cores and --load (removing them from process.argv); with --cores,
// re-runs the script under taskset once and never resolves in the caller.
export function busyMachine() {
  const cores = takeFlag('cores') ?? fromEnv('QUENK_BENCH_CORES') ?? 0;
  const load = takeFlag('load') ?? fromEnv('QUENK_BENCH_LOAD') ?? 0;
  if (cores > os.cpus().length) {
    console.error(`--cores ${cores}: this machine has ${os.cpus().length}`);
    process.exit(2);
  }
  process.env.QUENK_BENCH_CORES = String(cores);
  process.env.QUENK_BENCH_LOAD = String(load);
  if (!cores || process.env.QUENK_BENCH_PINNED === String(cores)) return Promise.resolve();
  const child = spawn('taskset', ['-c', `0-${cores - 1}`, process.execPath, ...process.argv.slice(1)], {
    stdio: 'inherit',
    env: { ...process.env, QUENK_BENCH_PINNED: String(cores) },
  });
  const forward = (sig) => () => child.kill(sig);
  process.on('SIGINT', forward('SIGINT'));
  process.on('SIGTERM', forward('SIGTERM'));
  child.on('exit', (code, signal) => process.exit(signal ? 1 : code));
  return new Promise(() => {});
}

let hogs = null;

// Starts the --load busy loops (once; they inherit the pinning) and stops
// them when this process ends. Returns the line the bench prints about the
// machine it measured on.
export function startLoad() {
  const cores = Number(process.env.QUENK_BENCH_CORES || 0);
  const load = Number(process.env.QUENK_BENCH_LOAD || 0);
  if (!hogs) {
    hogs = [];
    for (let i = 0; i < load; i++) {
      hogs.push(spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
    }
    const stop = () => { for (const h of hogs) h.kill('SIGKILL'); };
    process.on('exit', stop);
    for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => { stop(); process.exit(130); });
  }
  const where = cores ? `cores 0-${cores - 1}` : `all ${os.cpus().length} cores`;
  const line = `machine: ${where}, ${load ? `${load} busy loop${load > 1 ? 's' : ''} beside the bench` : 'no added load'}`;
  console.log(line);
  return line;
}

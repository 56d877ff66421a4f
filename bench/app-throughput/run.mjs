// End to end output speed in real windows: `cat` of one 100 MB text file in
// the app's window and in the terminals users would pick instead (foot,
// alacritty, tmux, kitty, gnome-terminal, xterm), timed from the Enter key
// to a marker on screen. The command prints, after the file, a block in a
// colour nothing else shows (palette colour 201, #ff00ff); the time is taken
// when a pixel of that colour appears in the window, found the same way for
// every terminal (bench/lib/xdrive.c reads the screen through shared memory,
// so the key press and the pixels are timed by one clock). Rounds pair the
// terminals: each round runs every terminal once, and the ratio app/peer of
// that round counts; min/median/max over the rounds are printed. Every run
// has a time-out; a page error in the app's window fails the bench.
// Then the sidecar over WebSocket against a raw node-pty reader
// (bench/sidecar-throughput, same rounds).
//
// Usage: node bench/app-throughput/run.mjs [megabytes=100] [rounds=3] [terminals=app,foot,...] [--cores N] [--load N]
// Peers missing from the machine are left out (bash bench/app-throughput/setup.sh installs them).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { busyMachine, startLoad } from '../lib/busy.mjs';
import { XDrive, xvfbReexec, MARKER_PRINTF, ROOT, sleep } from '../lib/xdrive.mjs';
import { startTerminal, PEERS, have } from '../lib/terminals.mjs';
import { median } from '../lib/stats.mjs';

await busyMachine();
await xvfbReexec(1280, 800);
process.env.LIBGL_ALWAYS_SOFTWARE = '1';

const MB = Number(process.argv[2] || 100);
const ROUNDS = Number(process.argv[3] || 3);
const wanted = process.argv[4] ? process.argv[4].split(',') : ['app', ...PEERS];
const RUN_TIMEOUT_MS = 240000;
const FILE = `/tmp/quenk-bench-${MB}m.txt`;
startLoad();

// Text lines of 40 to 100 characters, numbered (every line differs).
function makeFile() {
  const size = MB * 1024 * 1024;
  if (fs.existsSync(FILE) && fs.statSync(FILE).size === size) return;
  const words = 'the quick brown fox jumps over the lazy dog while seven agents refactor a parser and write tests'.split(' ');
  const fd = fs.openSync(`${FILE}.tmp`, 'w');
  let written = 0;
  let n = 0;
  while (written < size) {
    const parts = [];
    for (let i = 0; i < 4096 && written < size; i++, n++) {
      let line = `${String(n).padStart(8, '0')} `;
      const len = 40 + (n * 37) % 61;
      for (let w = n % words.length; line.length < len; w = (w + 1) % words.length) line += `${words[w]} `;
      line = `${line.slice(0, len)}\n`;
      if (written + line.length > size) line = `${'x'.repeat(size - written - 1)}\n`;
      parts.push(line);
      written += line.length;
    }
    fs.writeSync(fd, parts.join(''));
  }
  fs.closeSync(fd);
  fs.renameSync(`${FILE}.tmp`, FILE);
}

async function runOnce(x, name) {
  const t = await startTerminal(name, x);
  try {
    await x.type(`cat ${FILE}; ${MARKER_PRINTF}`, 2);
    await sleep(300);
    if (await x.count(t.area) > 0) throw new Error('the marker colour is on screen before the command ran');
    const seen = await x.keyColor('Return', t.area, undefined, RUN_TIMEOUT_MS);
    if (!seen.found) {
      await x.shot(t.area, `/tmp/app-throughput-${name}-timeout.ppm`);
      throw new Error(`no marker within ${RUN_TIMEOUT_MS / 1000} s (screen in /tmp/app-throughput-${name}-timeout.ppm)`);
    }
    await sleep(200);
    if (t.errors.length) throw new Error(`page errors:\n${t.errors.slice(0, 10).join('\n')}`);
    return seen.ms / 1000;
  } finally {
    await t.stop();
  }
}

const f2 = (v) => v.toFixed(2);

makeFile();
const names = wanted.filter((n) => {
  if (have(n)) return true;
  console.log(`${n}: not installed, left out (bash bench/app-throughput/setup.sh)`);
  return false;
});
const x = await XDrive.start();
const times = Object.fromEntries(names.map((n) => [n, []]));
const failures = [];
try {
  for (let round = 1; round <= ROUNDS; round++) {
    const line = [];
    for (const name of names) {
      try {
        const s = await runOnce(x, name);
        times[name].push(s);
        line.push(`${name} ${f2(s)} s`);
      } catch (err) {
        times[name].push(null);
        if (name === 'app' && /page errors/.test(err.message)) throw err;
        failures.push(`round ${round} ${name}: ${err.message}`);
        line.push(`${name} failed`);
      }
    }
    console.log(`round ${round}: ${line.join(', ')}`);
  }
} finally {
  x.close();
}

console.log(`\ncat of ${MB} MiB of text, Enter to marker on screen, ${ROUNDS} rounds (seconds: min/median/max; ratio app/peer per round)`);
const app = times.app || [];
const okApp = app.filter((v) => v !== null);
console.log(`${'app'.padEnd(16)} ${okApp.length ? `${f2(Math.min(...okApp))} / ${f2(median(okApp))} / ${f2(Math.max(...okApp))}` : 'failed'}`);
for (const name of names.filter((n) => n !== 'app')) {
  const ts = times[name].filter((v) => v !== null);
  const ratios = times[name].map((v, i) => (v !== null && app[i] != null ? app[i] / v : null)).filter((v) => v !== null);
  const secs = ts.length ? `${f2(Math.min(...ts))} / ${f2(median(ts))} / ${f2(Math.max(...ts))}` : 'failed';
  const r = ratios.length ? `${f2(Math.min(...ratios))} / ${f2(median(ratios))} / ${f2(Math.max(...ratios))}` : '-';
  console.log(`${name.padEnd(16)} ${secs.padEnd(24)} app/${name}: ${r}`);
}
for (const f of failures) console.log(`failure: ${f}`);

console.log('\nThe sidecar over WebSocket against a raw node-pty reader:');
const sc = spawnSync(process.execPath, [path.join(ROOT, 'bench', 'sidecar-throughput', 'run.mjs'), String(MB), String(ROUNDS)], { stdio: 'inherit' });
if (okApp.length === 0 || sc.status !== 0) process.exit(1);

// Ctrl+C during a flood, in real windows under an X display: the app against
// the terminals users would pick instead (alacritty and xterm by default), in
// the same run and on one clock. Each round floods with `yes` for a while in
// every terminal in turn, presses Ctrl+C through the X server (XTEST) and
// times from that key event until the shell's prompt is on screen again: the
// prompt carries a block of the marker colour (palette 201), found in the
// window's pixels (bench/lib/xdrive.c), so the clock covers the whole road
// (X server, the terminal's input, the shell, the output still queued and
// its drawing). Prints every round, then min / median / max of the times and
// of the ratio app/peer per round; the goal is at most twice alacritty.
// Fails on a page error or a prompt that never comes back (time-out).
//
// Usage: node bench/window-interrupt/run.mjs [--rounds N] [--flood-ms N]
//          [--peers alacritty,xterm] [--cores N] [--load N] [--no-app]
import { busyMachine, startLoad } from '../lib/busy.mjs';
import { XDrive, xvfbReexec, MARKER, sleep } from '../lib/xdrive.mjs';
import { startTerminal, have } from '../lib/terminals.mjs';
import { median } from '../lib/stats.mjs';

await busyMachine();
await xvfbReexec(1280, 800);
process.env.LIBGL_ALWAYS_SOFTWARE = '1';

const flag = (name, def) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : def;
};
const ROUNDS = Number(flag('rounds', 5));
const FLOOD_MS = Number(flag('flood-ms', 2000));
const TIMEOUT_MS = 60000;
const peers = flag('peers', 'alacritty,xterm').split(',').filter((n) => {
  if (have(n)) return true;
  console.log(`${n}: not installed, left out (bash bench/app-throughput/setup.sh)`);
  return false;
});
// --no-app: the peers alone (to check the bench itself).
const names = process.argv.includes('--no-app') ? peers : ['app', ...peers];
startLoad();

// The prompt with a marker block in front: it is on screen exactly when the
// shell has printed its prompt and the terminal has drawn it.
const MARKED_PS1 = "PS1='\\[\\033[48;5;201m\\]  \\[\\033[0m\\]$ '";

async function noMarker(x, area, what) {
  const end = Date.now() + TIMEOUT_MS;
  while (await x.count(area, MARKER) > 0) {
    if (Date.now() > end) throw new Error(`${what}: the prompt never left the screen during the flood`);
    await sleep(20);
  }
}

async function oneRound(x, name) {
  const t = await startTerminal(name, x);
  try {
    await x.type(MARKED_PS1, 1);
    const marked = await x.keyColor('Return', t.area, MARKER, TIMEOUT_MS);
    if (!marked.found) throw new Error(`${name}: the marked prompt never showed`);
    await x.type('clear; yes', 1);
    await x.key('Return');
    await sleep(FLOOD_MS);
    await noMarker(x, t.area, name);
    const seen = await x.keyColor('ctrl+c', t.area, MARKER, TIMEOUT_MS);
    if (!seen.found) {
      await x.shot(t.area, `/tmp/window-interrupt-${name}.ppm`);
      throw new Error(`${name}: no prompt within ${TIMEOUT_MS} ms of Ctrl+C (screen in /tmp/window-interrupt-${name}.ppm)`);
    }
    if (t.errors.length) throw new Error(`page errors:\n${t.errors.slice(0, 10).join('\n')}`);
    return seen.ms;
  } finally {
    await t.stop();
  }
}

const f0 = (v) => v.toFixed(0);
const f2 = (v) => v.toFixed(2);
const mmm = (xs, f) => `${f(Math.min(...xs))} / ${f(median(xs))} / ${f(Math.max(...xs))}`;

const times = Object.fromEntries(names.map((n) => [n, []]));
const x = await XDrive.start();
let failed = false;
try {
  for (let r = 1; r <= ROUNDS; r++) {
    const parts = [];
    for (const name of names) {
      const ms = await oneRound(x, name);
      times[name].push(ms);
      parts.push(`${name} ${f0(ms)} ms`);
    }
    console.log(`round ${r}: Ctrl+C to prompt on screen: ${parts.join(', ')}`);
  }
} catch (err) {
  console.error(`window-interrupt failed: ${err.message}`);
  failed = true;
} finally {
  x.close();
}
if (!failed) {
  console.log(`\nCtrl+C to prompt, ms from the X key event, min / median / max of ${ROUNDS} rounds`);
  for (const name of names) console.log(`${name.padEnd(10)} ${mmm(times[name], f0)}`);
  for (const peer of times.app ? peers : []) {
    console.log(`ratio app/${peer}: ${mmm(times.app.map((v, i) => v / times[peer][i]), f2)}`);
  }
  if (times.app && times.alacritty) console.log('goal: app at most 2 x alacritty (ratio <= 2)');
}
process.exit(failed ? 1 : 0);

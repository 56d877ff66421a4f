// Typing latency in real windows, the app against a peer terminal (xterm by
// default) in the same run:
//  - keystroke to glyph: a key goes in through XTEST, a small echo program
//    in the terminal answers it by drawing a block of the marker colour
//    (palette 201), and the time runs until that block is on screen (read
//    back through shared memory, bench/lib/xdrive.c);
//  - Enter after typing N characters (100 and 131) at a typist's pace
//    (TYPE_DELAY_MS between keys): the typed line ends with
//    `echo $EPOCHREALTIME`, so the shell itself says when it received the
//    line; the time runs from the Enter key. A backlog in the input path
//    (each key costing more than the pause between keys) shows here.
// Rounds pair the terminals; ratios app/peer per round as min/median/max.
//
// Usage: node bench/typing-latency/run.mjs [rounds=3] [peers=xterm,alacritty] [samples=20] [--cores N] [--load N]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { busyMachine, startLoad } from '../lib/busy.mjs';
import { XDrive, xvfbReexec, MARKER, sleep } from '../lib/xdrive.mjs';
import { startTerminal, have } from '../lib/terminals.mjs';
import { median } from '../lib/stats.mjs';

await busyMachine();
await xvfbReexec(1280, 800);
process.env.LIBGL_ALWAYS_SOFTWARE = '1';

const ROUNDS = Number(process.argv[2] || 3);
const peers = (process.argv[3] || 'xterm,alacritty').split(',').filter((n) => {
  if (have(n)) return true;
  console.log(`${n}: not installed, left out (bash bench/app-throughput/setup.sh)`);
  return false;
});
const SAMPLES = Number(process.argv[4] || 20);
const TYPE_DELAY_MS = 12; // xdotool's default pause between typed keys
const LENGTHS = [100, 131];
const TIMEOUT_MS = 10000;
startLoad();

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-typing-'));
// Raw-mode echo: "x" draws the block at the start of the cursor's line,
// "c" blanks it, "q" ends. (Nothing scrolls or clears the screen: only the
// key's own answer changes it.) Once in raw mode it shows a block of palette
// colour 51 (#00ffff): keys sent before would be echoed by the terminal
// driver instead.
const echo = path.join(dir, 'echo.py');
fs.writeFileSync(echo, `import os, sys, termios, tty
fd = sys.stdin.fileno()
old = termios.tcgetattr(fd)
tty.setraw(fd)
out = sys.stdout.buffer
out.write(b"\\r\\n\\x1b[48;5;51m  \\x1b[0m\\r\\n"); out.flush()
try:
    while True:
        c = os.read(fd, 1)
        if c == b"x": out.write(b"\\r\\x1b[48;5;201m        \\x1b[0m")
        elif c == b"c": out.write(b"\\r        \\r")
        elif c in (b"q", b""): break
        out.flush()
finally:
    termios.tcsetattr(fd, termios.TCSADRAIN, old)
    out.write(b"\\r\\n"); out.flush()
`);

async function keyToGlyph(x, t) {
  await x.type(`python3 ${echo}`, 1);
  const started = await x.keyColor('Return', t.area, { r: 0, g: 255, b: 255, tol: 24 }, 60000);
  if (!started.found) throw new Error('the echo program did not start');
  await sleep(300);
  const ms = [];
  for (let i = 0; i < SAMPLES; i++) {
    const seen = await x.keyColor('x', t.area, MARKER, TIMEOUT_MS);
    if (!seen.found) {
      await x.shot(t.area, '/tmp/typing-latency-failure.ppm');
      throw new Error('a typed key never showed (screen in /tmp/typing-latency-failure.ppm)');
    }
    ms.push(seen.ms);
    await x.key('c');
    const end = Date.now() + TIMEOUT_MS;
    while (await x.count(t.area) > 0) {
      if (Date.now() > end) throw new Error('the block never cleared');
      await sleep(5);
    }
    await sleep(60 + (i * 17) % 50); // off any frame rhythm
  }
  await x.key('q');
  await sleep(500);
  return ms;
}

async function enterAfterTyping(x, n) {
  const stamp = path.join(dir, `stamp-${n}`);
  fs.rmSync(stamp, { force: true });
  const tail = `; echo $EPOCHREALTIME > ${stamp}`;
  const line = `: ${'a'.repeat(Math.max(1, n - 2 - tail.length))}${tail}`;
  await x.type(line, TYPE_DELAY_MS);
  const sent = await x.key('Return');
  const end = Date.now() + TIMEOUT_MS;
  for (;;) {
    const text = fs.existsSync(stamp) ? fs.readFileSync(stamp, 'utf8').trim() : '';
    if (text) return Number(text) * 1000 - sent.real / 1000;
    if (Date.now() > end) throw new Error(`the shell never received the line of ${n} characters`);
    await sleep(5);
  }
}

const f1 = (v) => v.toFixed(1);
const mmm = (xs) => `${f1(Math.min(...xs))} / ${f1(median(xs))} / ${f1(Math.max(...xs))}`;

const names = ['app', ...peers];
const results = Object.fromEntries(names.map((n) => [n, { glyph: [], enter: Object.fromEntries(LENGTHS.map((l) => [l, []])) }]));
const x = await XDrive.start();
try {
  for (let round = 1; round <= ROUNDS; round++) {
    for (const name of names) {
      const t = await startTerminal(name, x);
      try {
        const glyph = await keyToGlyph(x, t);
        results[name].glyph.push(median(glyph));
        const parts = [`key to glyph median ${f1(median(glyph))} ms`];
        for (const n of LENGTHS) {
          const ms = await enterAfterTyping(x, n);
          results[name].enter[n].push(ms);
          parts.push(`Enter after ${n} keys ${f1(ms)} ms`);
          await sleep(500);
        }
        if (t.errors.length) throw new Error(`page errors:\n${t.errors.slice(0, 10).join('\n')}`);
        console.log(`round ${round} ${name}: ${parts.join(', ')}`);
      } finally {
        await t.stop();
      }
    }
  }
} finally {
  x.close();
  // A terminal closing may still write into its home for a moment.
  fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}

const ratio = (a, b) => a.map((v, i) => v / b[i]);
console.log(`\n${ROUNDS} rounds; ms as min / median / max of the rounds (each round's key-to-glyph figure is the median of ${SAMPLES} keys)`);
for (const name of names) {
  const r = results[name];
  console.log(`${name.padEnd(10)} key to glyph ${mmm(r.glyph)}; ${LENGTHS.map((n) => `Enter after ${n} keys ${mmm(r.enter[n])}`).join('; ')}`);
}
for (const peer of peers) {
  const a = results.app;
  const p = results[peer];
  console.log(`ratio app/${peer}: key to glyph ${mmm(ratio(a.glyph, p.glyph))}; ${LENGTHS.map((n) => `Enter after ${n} keys ${mmm(ratio(a.enter[n], p.enter[n]))}`).join('; ')}`);
}
console.log(`goal: Enter after ${LENGTHS[LENGTHS.length - 1]} keys reaches the app's shell within 50 ms (median ${f1(median(results.app.enter[LENGTHS[LENGTHS.length - 1]]))} ms)`);

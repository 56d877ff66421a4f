// Ctrl+C during a flood, in the real desktop window under an X display: the
// time from the key press reaching the page until the shell's prompt is on
// screen again, against the goal of 0.5 s. Each round floods with `yes` for
// a while, presses Ctrl+C through the X server (xdotool) and times, inside
// the page, from the key's keydown to the first frame whose terminal ends at
// the prompt. Prints every round and min/median/max of the ratio time/goal
// (under 1 meets the goal). Fails on a page error or a round that never gets
// its prompt back (time-out).
//
// Usage: xvfb-run -a node bench/window-interrupt/run.mjs [--rounds N] [--flood-ms N]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openWindow, skipWindow, lastLineIs } from '../../tests/process/lib/window.mjs';
import { sleep } from '../../tests/process/lib/app.mjs';
import { median } from '../lib/stats.mjs';

const arg = (name, def) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const ROUNDS = arg('rounds', 5);
const FLOOD_MS = arg('flood-ms', 2000);
const GOAL_MS = 500;
const PROMPT = 'qd$';

const skip = skipWindow();
if (skip) {
  console.error(`window-interrupt: ${skip}`);
  process.exit(2);
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-bench-int-'));
const rc = "PS1='qd$ '\nunset PROMPT_COMMAND\n";
fs.writeFileSync(path.join(home, '.bashrc'), rc);
fs.writeFileSync(path.join(home, '.bash_profile'), rc);

// Page side: arms a timer that starts at the next Ctrl+C keydown and stops at
// the first animation frame whose last non-empty line is the prompt.
function arm(prompt) {
  const term = window.__quenkTerm.term;
  const atPrompt = () => {
    const b = term.buffer.active;
    for (let y = b.length - 1; y >= 0; y -= 1) {
      const t = b.getLine(y).translateToString(true);
      if (t.trim() !== '') return t.trimEnd() === prompt && b.viewportY === b.baseY;
    }
    return false;
  };
  const result = { pressedAt: null, ms: null };
  window.__interrupt = result;
  const onKey = (e) => {
    if (!(e.ctrlKey && (e.key === 'c' || e.key === 'C')) || result.pressedAt !== null) return;
    result.pressedAt = performance.now();
    const frame = () => {
      if (atPrompt()) { result.ms = performance.now() - result.pressedAt; return; }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  };
  document.addEventListener('keydown', onKey, true);
  result.disarm = () => document.removeEventListener('keydown', onKey, true);
  return true;
}

const win = await openWindow({ home });
let failed = false;
try {
  await win.ready();
  await win.waitFor('the prompt', lastLineIs, [PROMPT], 30000);
  const times = [];
  for (let r = 0; r < ROUNDS; r += 1) {
    await win.command('clear; yes');
    await sleep(FLOOD_MS);
    await win.run(arm, PROMPT);
    await win.key('ctrl+c');
    const ms = await win.waitFor('the prompt after Ctrl+C', () => {
      const r = window.__interrupt;
      if (r.ms === null) return null;
      r.disarm();
      return r.ms;
    }, [], 60000);
    times.push(ms);
    console.log(`round ${r + 1}: Ctrl+C to prompt ${ms.toFixed(0)} ms (ratio to ${GOAL_MS} ms goal ${(ms / GOAL_MS).toFixed(2)})`);
    await sleep(500);
  }
  const ratios = times.map((t) => t / GOAL_MS).sort((a, b) => a - b);
  const med = median(ratios);
  console.log(`Ctrl+C to prompt / ${GOAL_MS} ms goal: min ${ratios[0].toFixed(2)} median ${med.toFixed(2)} max ${ratios.at(-1).toFixed(2)} (under 1 meets the goal)`);
  const errors = await win.pageErrors();
  if (errors.length) {
    console.error(`page errors: ${errors.slice(0, 5).join('\n')}`);
    failed = true;
  }
} catch (err) {
  console.error(`window-interrupt failed: ${err.message}`);
  failed = true;
} finally {
  await win.close();
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
}
process.exit(failed ? 1 : 0);

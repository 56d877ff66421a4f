// The arena's reveal video in the real window (test build, under Xvfb when
// there is no display): a finished run of 4 contestants, the portrait reveal
// rendered by the web view's recorder, made into an MP4 by the sidecar and
// downloaded. Times each round from the click on "💀 Viral Reveal" until the
// rendering is shown, and until the MP4 is saved, against the reveal's own
// length (36.6 s for 4 contestants): a ratio of 1.0 is real time.
//
// Usage: node bench/reveal/run.mjs [rounds=1]
import fs from 'node:fs';
import path from 'node:path';
import { xvfbReexec, sleep } from '../lib/xdrive.mjs';
import { openWindow } from '../../tests/process/lib/window.mjs';
import { median } from '../lib/stats.mjs';

await xvfbReexec(1280, 800);

const ROUNDS = Number(process.argv[2] || 1);
const LENGTH_S = 24.6 + 3 * 4;

function find(dir, name, depth = 3) {
  const out = [];
  let list = [];
  try { list = fs.readdirSync(dir, { withFileTypes: true }); } catch { return out; }
  for (const e of list) {
    const p = path.join(dir, e.name);
    if (e.isFile() && e.name === name) out.push(p);
    else if (e.isDirectory() && depth > 0 && !e.name.startsWith('.')) out.push(...find(p, name, depth - 1));
  }
  return out;
}

const win = await openWindow();
const rendered = [];
const saved = [];
try {
  await win.waitFor('the arena', () => Boolean(window.__quenkCore && window.__quenkCore.arena), [], 60000);
  for (let round = 1; round <= ROUNDS; round += 1) {
    const id = `arena-bench${round}`;
    const t0 = Date.now();
    await win.run((runId) => {
      const a = window.__quenkCore.arena;
      const s = a.arenaState;
      const start = Date.now() - 200000;
      window.__quenkArenaId = runId;
      Object.assign(s, { sessionId: runId, prompt: 'Build a tiny todo app in one HTML file', startedAt: start, reveal: 'named', identitiesRevealed: true, workspaceSource: '', mode: 'battle' });
      s.contestants = ['claude', 'codex', 'gemini', 'opencode'].map((vendor, i) => ({
        letter: 'ABCD'[i], vendor, model: `${vendor}-model`, effort: '', score: 9 - i, winner: i === 0, firstByteAt: start + 2000 * (i + 1), doneAt: start + 60000 * (i + 1), _tokens: 1000 * (i + 1),
      }));
      a.renderArenaScoreboard();
      document.getElementById('btn-arena-viral-reveal').click();
      return true;
    }, id);
    const state = await win.waitFor('the reveal rendered', () => {
      const v = document.querySelector('.arena-reveal-video');
      const status = document.querySelector('.arena-reveal-status');
      if (status && status.textContent.startsWith('❌')) return status.textContent;
      return v && !v.hidden && v.src ? 'ok' : null;
    }, [], 180000);
    if (state !== 'ok') throw new Error(`round ${round}: ${state}`);
    const tRendered = (Date.now() - t0) / 1000;
    await win.run(() => { document.querySelector('.arena-reveal-download').click(); return true; });
    const name = `quenkarena-${id}-portrait.mp4`;
    const end = Date.now() + 180000;
    while (!find(win.home, name).some((p) => fs.statSync(p).size > 0)) {
      if (Date.now() > end) throw new Error(`round ${round}: ${name} was never saved`);
      await sleep(200);
    }
    const tSaved = (Date.now() - t0) / 1000;
    rendered.push(tRendered / LENGTH_S);
    saved.push(tSaved / LENGTH_S);
    console.log(`round ${round}: rendered in ${tRendered.toFixed(1)} s (${(tRendered / LENGTH_S).toFixed(2)}x), MP4 saved at ${tSaved.toFixed(1)} s (${(tSaved / LENGTH_S).toFixed(2)}x) of a ${LENGTH_S.toFixed(1)} s reveal`);
    await win.run(() => { document.querySelector('.arena-reveal-close').click(); return true; });
  }
  console.log(`median: rendered ${median(rendered).toFixed(2)}x, saved ${median(saved).toFixed(2)}x real time`);
} finally {
  await win.close();
}

// Big floods in the real window end at the prompt, on screen, every time:
// `seq 1 1000000` ten times over, the window resized while the output runs
// (the terminal's scroll offset then lags its rows), with no key pressed
// after the command (a key press would scroll a stranded view back to the
// bottom and hide the fault).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { openWindow, skipWindow } from './lib/window.mjs';
import { sleep } from './lib/app.mjs';

const skip = skipWindow();
const PROMPT = 'qf$';
const RUNS = 10;
// [width, height] of the window while a flood runs.
const SIZES = [[1100, 760], [1250, 680], [1100, 600], [1250, 800]];
const xdotool = (...args) => promisify(execFile)('xdotool', args);
let win = null;

before(async () => {
  if (skip) return;
  const home = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'quenk-flood-'));
  const rc = `PS1='${PROMPT} '\nunset PROMPT_COMMAND\n`;
  fs.writeFileSync(path.join(home, '.bashrc'), rc);
  fs.writeFileSync(path.join(home, '.bash_profile'), rc);
  win = await openWindow({ home });
  win.ownHome = home;
  await win.ready();
});

after(async () => {
  if (!win) return;
  await win.close();
  fs.rmSync(win.ownHome, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
});

// What the view shows: the buffer's rows at the view position, the rows the
// renderer drew, and where the view and the scroll area stand.
const viewState = () => {
  const t = window.__quenkTerm;
  const b = t.term.buffer.active;
  const vp = document.querySelector('#terminal-container .xterm-viewport');
  const c = document.getElementById('terminal-container');
  const nonEmpty = (xs) => xs.map((x) => x.trimEnd()).filter(Boolean);
  return {
    viewportY: b.viewportY,
    baseY: b.baseY,
    following: t.out.follow.following,
    hidden: !c || getComputedStyle(c).visibility === 'hidden',
    rows: nonEmpty(t.screenText().split('\n')).slice(-3),
    drawn: nonEmpty([...document.querySelectorAll('#terminal-container .xterm-rows > div')].map((d) => d.textContent)).slice(-3),
    scrollGap: vp ? Math.round(vp.scrollHeight - vp.clientHeight - vp.scrollTop) : null,
    bufferEnd: nonEmpty(t.bufferLines()).slice(-2),
  };
};

test(`seq 1 1000000 ends at the prompt on screen ${RUNS} times out of ${RUNS}`, { skip, timeout: RUNS * 150000 }, async () => {
  for (let run = 1; run <= RUNS; run += 1) {
    await win.input('clear\r');
    await win.waitFor('a clear screen', (p) => {
      const rows = window.__quenkTerm.screenText().split('\n').map((l) => l.trimEnd()).filter(Boolean);
      return rows.length === 1 && rows[0] === p;
    }, [PROMPT], 30000);
    await win.input('seq 1 1000000\r');
    await win.waitFor('the flood under way', () => window.__quenkTerm.term.buffer.active.baseY > 0, [], 30000);
    const id = await win.xid();
    for (const [width, height] of SIZES) {
      await sleep(150);
      await xdotool('windowsize', id, String(width), String(height));
    }
    // The shell is done once the buffer ends with the last number and the prompt.
    await win.waitFor(`the end of run ${run}`, (p) => {
      const lines = window.__quenkTerm.bufferLines().map((l) => l.trimEnd()).filter(Boolean);
      return lines.at(-1) === p && lines.at(-2) === '1000000';
    }, [PROMPT], 120000);
    // A view that strands stays so: give it time to show.
    await sleep(1500);
    const v = await win.run(viewState);
    const where = `run ${run}: ${JSON.stringify(v)}`;
    assert.equal(v.hidden, false, where);
    assert.equal(v.viewportY, v.baseY, where);
    assert.deepEqual(v.rows.slice(-2), ['1000000', PROMPT], where);
    if (v.drawn.length) assert.deepEqual(v.drawn.slice(-2), ['1000000', PROMPT], where);
    if (v.scrollGap !== null) assert.ok(v.scrollGap <= 2, where);
  }
});

// Big floods in headless Chromium against the real sidecar end at the
// prompt, on screen, every time: `seq 1 1000000` ten times over while the
// window changes size under it (the terminal's scroll offset then lags its
// rows), with no key pressed after the command (a key press would scroll a
// stranded view back to the bottom and hide the fault). Dragging the
// scroll bar still moves the view during a flood, and the view holds there.
import test from 'node:test';
import assert from 'node:assert/strict';
import { shareSidecarAndBrowser } from './lib/harness.mjs';
import { openTerminal } from './lib/terminal-page.mjs';

const app = shareSidecarAndBrowser(test);
const RUNS = 10;
const PROMPT = 'qf$';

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
    rows: nonEmpty(t.screenText().split('\n')).slice(-2),
    drawn: nonEmpty([...document.querySelectorAll('#terminal-container .xterm-rows > div')].map((d) => d.textContent)).slice(-2),
    scrollGap: vp ? Math.round(vp.scrollHeight - vp.clientHeight - vp.scrollTop) : null,
  };
};

// A shell with a short prompt, on a clear screen.
async function clearScreen(page) {
  await page.keyboard.type('clear\n');
  await page.waitForFunction((p) => {
    const rows = window.__quenkTerm.screenText().split('\n').map((l) => l.trimEnd()).filter(Boolean);
    return rows.length === 1 && rows[0] === p;
  }, PROMPT, { timeout: 30000 });
}

const floodDone = (page, last) => page.waitForFunction(([p, n]) => {
  const lines = window.__quenkTerm.bufferLines().map((l) => l.trimEnd()).filter(Boolean);
  return lines.at(-1) === p && lines.at(-2) === n;
}, [PROMPT, last], { timeout: 120000, polling: 250 });

// [width, height] of the window while a flood runs.
const SIZES = [[1180, 820], [1300, 730], [1180, 640], [1300, 820]];

test(`seq 1 1000000 ends at the prompt on screen ${RUNS} times out of ${RUNS}, resized meanwhile`, { timeout: RUNS * 150000 }, async () => {
  const { context, page, errors } = await openTerminal(app);
  try {
    await page.keyboard.type(`PS1='${PROMPT} '; unset PROMPT_COMMAND\n`);
    for (let run = 1; run <= RUNS; run += 1) {
      await clearScreen(page);
      await page.keyboard.type('seq 1 1000000\n');
      await page.waitForFunction(() => window.__quenkTerm.term.buffer.active.baseY > 0);
      for (const [width, height] of SIZES) {
        await new Promise((r) => setTimeout(r, 150));
        await page.setViewportSize({ width, height });
      }
      await floodDone(page, '1000000');
      // A view that strands stays so: give it time to show.
      await new Promise((r) => setTimeout(r, 1500));
      const v = await page.evaluate(viewState);
      const where = `run ${run}: ${JSON.stringify(v)}`;
      assert.equal(v.hidden, false, where);
      assert.equal(v.viewportY, v.baseY, where);
      assert.deepEqual(v.rows, ['1000000', PROMPT], where);
      // The DOM renderer's rows, where it draws (the WebGL one draws on a canvas).
      if (v.drawn.length) assert.deepEqual(v.drawn, ['1000000', PROMPT], where);
      assert.ok(v.scrollGap <= 2, where);
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('dragging the scroll bar up during a flood moves the view, and it holds there', async () => {
  const { context, page, errors } = await openTerminal(app);
  try {
    await page.keyboard.type(`PS1='${PROMPT} '; unset PROMPT_COMMAND\n`);
    await clearScreen(page);
    await page.keyboard.type('for i in $(seq 1 3000); do echo "tick$i"; sleep 0.005; done\n');
    await page.waitForFunction(() => window.__quenkTerm.bufferLines().includes('tick400'), null, { timeout: 30000 });
    // A press on the scroll bar (the viewport element's right edge: the
    // rows lie over the rest of it), the offset moved up frame by frame as a
    // drag moves it (headless Chromium's scroll bars are overlays that a
    // synthetic drag does not take), and the release.
    const edge = await page.evaluate(() => {
      const r = document.querySelector('#terminal-container .xterm-viewport').getBoundingClientRect();
      return { x: r.right - 3, y: r.bottom - 10 };
    });
    assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).className, edge), 'xterm-viewport');
    await page.mouse.move(edge.x, edge.y);
    await page.mouse.down();
    for (let i = 0; i < 6; i += 1) {
      await page.evaluate(() => new Promise((r) => {
        document.querySelector('#terminal-container .xterm-viewport').scrollTop -= 500;
        requestAnimationFrame(() => r());
      }));
    }
    await page.waitForFunction(() => window.__quenkTerm.term.buffer.active.viewportY < window.__quenkTerm.term.buffer.active.baseY - 20);
    await page.mouse.up();
    await page.waitForFunction(() => {
      const b = window.__quenkTerm.term.buffer.active;
      return b.viewportY < b.baseY - 20 && !window.__quenkTerm.out.follow.following;
    }, null, { timeout: 5000 });
    const top = () => page.evaluate(() => {
      const b = window.__quenkTerm.term.buffer.active;
      return b.getLine(b.viewportY).translateToString(true);
    });
    const first = await top();
    await page.waitForFunction(() => window.__quenkTerm.bufferLines().includes('tick900'), null, { timeout: 30000 });
    assert.equal(await top(), first, 'the view held still while output ran');
    await page.keyboard.press('Control+C');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

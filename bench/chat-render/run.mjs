// Chat drawing speed in headless Chromium: a 2,000-message recorded-shape
// conversation (prompts, replies with Markdown and code, rails of read,
// edit and command cards) drawn into an empty log (first paint: from the
// render call to the next frame after layout), then one appended message
// drawn into the full log (update: the same measure). Each digest reaches
// the page as fresh JSON, as a refresh reply does. Prints the medians and
// their ratios to a 60 Hz frame and to each other.
//
// Usage: node bench/chat-render/run.mjs [--messages N] [--rounds N]
import { startSidecar, launchBrowser, tempDir } from '../../tests/e2e/lib/harness.mjs';
import { buildChatPage } from '../../tests/e2e/agent-chat/build-page.mjs';
import { longConversation } from '../../tests/e2e/agent-chat/fixtures.mjs';

const arg = (name, def) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const COUNT = arg('messages', 2000);
const ROUNDS = arg('rounds', 5);
const FRAME_MS = 1000 / 60;
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

async function main() {
  const pub = await buildChatPage(tempDir('qd-chat-bench-'));
  const sc = await startSidecar({ publicDir: pub });
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    page.on('pageerror', (e) => console.error('page error:', String(e && e.stack || e).slice(0, 600)));
    await page.goto(`${sc.origin}/chat.html`);
    await page.waitForFunction(() => window.__chatReady === true);
    const base = JSON.stringify(longConversation(COUNT));
    const grown = longConversation(COUNT + 1);
    const next = JSON.stringify({ ...grown, messages: grown.messages.slice(-COUNT - 1) });
    const first = [];
    const update = [];
    const updateScript = [];
    const idle = [];
    for (let r = 0; r < ROUNDS; r += 1) {
      const t = await page.evaluate(async ({ a, b, round, tail }) => {
        const { chat } = window.__chatTest;
        const frame = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
        chat.setTab(`bench-${round}`);
        chat.setTail(tail);
        await frame();
        const d1 = JSON.parse(a);
        const t0 = performance.now();
        chat.render(d1);
        void chat.element.offsetHeight;
        await frame();
        const firstPaint = performance.now() - t0;
        await frame();
        let t2 = performance.now();
        await frame();
        const idle = performance.now() - t2;
        const d2 = JSON.parse(b);
        const t1 = performance.now();
        const stats = chat.render(d2);
        const script = performance.now() - t1;
        void chat.element.offsetHeight;
        await frame();
        return { firstPaint, update: performance.now() - t1, script, idle, stats, entries: chat.element.children.length };
      }, { a: base, b: next, round: r, tail: COUNT + 1 });
      if (r === 0) console.log(`entries drawn: ${t.entries}; the update drew ${t.stats.made} new, kept ${t.stats.kept}`);
      first.push(t.firstPaint);
      update.push(t.update);
      updateScript.push(t.script);
      idle.push(t.idle);
    }
    const f = median(first);
    const u = median(update);
    const s = median(updateScript);
    console.log(`messages: ${COUNT}, rounds: ${ROUNDS}`);
    console.log(`a frame with nothing to draw: ${median(idle).toFixed(1)} ms (median)`);
    console.log(`first paint: ${f.toFixed(1)} ms (median)`);
    console.log(`one appended message: ${u.toFixed(1)} ms to the next frame, of which ${s.toFixed(1)} ms building and drawing (median)`);
    console.log(`ratios: update / 60 Hz frame = ${(s / FRAME_MS).toFixed(2)} (building and drawing), ${(u / FRAME_MS).toFixed(2)} (to the next frame); update / first paint = ${(u / f).toFixed(3)}`);
  } finally {
    await browser.close();
    await sc.stop();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });

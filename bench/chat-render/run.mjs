// Chat drawing speed in headless Chromium: a 2,000-message recorded-shape
// conversation (prompts, replies with Markdown and code, rails of read,
// edit and command cards) drawn into an empty log (first paint: from the
// render call to the next frame after layout), then one appended message
// drawn into the full log (update: building and drawing, and the time to
// the next frame). The reference, measured in the same run, is the same
// appended message drawn into a 2-message conversation: an update that
// touches only what changed costs about the same in both. Each digest
// reaches the page as fresh JSON, as a refresh reply does. Prints medians
// and ratios (also to a 60 Hz frame, and to a frame with nothing to draw,
// which shows how loaded the machine is).
//
// Usage: node bench/chat-render/run.mjs [--messages N] [--rounds N]
import { startSidecar, launchBrowser, tempDir } from '../../tests/e2e/lib/harness.mjs';
import { buildChatPage } from '../../tests/e2e/agent-chat/build-page.mjs';
import { longConversation } from '../../tests/e2e/agent-chat/fixtures.mjs';
import { median } from '../lib/stats.mjs';

const arg = (name, def) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const COUNT = arg('messages', 2000);
const ROUNDS = arg('rounds', 5);
const FRAME_MS = 1000 / 60;

// The last `count` messages of a conversation, with one more appended.
function pair(count) {
  const grown = longConversation(COUNT + 1);
  const before = grown.messages.slice(-count - 1, -1);
  const after = grown.messages.slice(-count - 1);
  return [JSON.stringify({ ok: true, total: count, messages: before }), JSON.stringify({ ok: true, total: count + 1, messages: after })];
}

async function measure(page, [a, b], round) {
  return page.evaluate(async ({ a, b, round }) => {
    const { chat } = window.__chatTest;
    const frame = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
    chat.setTab(`bench-${round}-${a.length}`);
    chat.setTail(1e9);
    await frame();
    const d1 = JSON.parse(a);
    const t0 = performance.now();
    chat.render(d1);
    void chat.element.offsetHeight;
    await frame();
    const firstPaint = performance.now() - t0;
    await frame();
    const t2 = performance.now();
    await frame();
    const idle = performance.now() - t2;
    const d2 = JSON.parse(b);
    const t1 = performance.now();
    const stats = chat.render(d2);
    const script = performance.now() - t1;
    void chat.element.offsetHeight;
    await frame();
    return { firstPaint, update: performance.now() - t1, script, idle, stats, entries: chat.element.children.length };
  }, { a, b, round });
}

async function main() {
  const pub = await buildChatPage(tempDir('qd-chat-bench-'));
  const sc = await startSidecar({ publicDir: pub });
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    page.on('pageerror', (e) => console.error('page error:', String(e && e.stack || e).slice(0, 600)));
    await page.goto(`${sc.origin}/chat.html`);
    await page.waitForFunction(() => window.__chatReady === true);
    const long = pair(COUNT);
    const short = pair(2);
    const runs = { long: [], short: [] };
    for (let r = 0; r < ROUNDS; r += 1) {
      runs.long.push(await measure(page, long, r));
      runs.short.push(await measure(page, short, r));
    }
    const first = runs.long[0];
    console.log(`messages: ${COUNT}, rounds: ${ROUNDS}; entries drawn: ${first.entries}; an update drew ${first.stats.made} new and kept ${first.stats.kept}`);
    const m = (list, key) => median(list.map((x) => x[key]));
    const f = m(runs.long, 'firstPaint');
    const [us, uf] = [m(runs.long, 'script'), m(runs.long, 'update')];
    const [rs, rf] = [m(runs.short, 'script'), m(runs.short, 'update')];
    const idle = m(runs.long, 'idle');
    console.log(`first paint of ${COUNT} messages: ${f.toFixed(1)} ms`);
    console.log(`one appended message, ${COUNT} messages: ${us.toFixed(1)} ms building and drawing, ${uf.toFixed(1)} ms to the next frame`);
    console.log(`one appended message, 2 messages (reference): ${rs.toFixed(1)} ms building and drawing, ${rf.toFixed(1)} ms to the next frame`);
    console.log(`a frame with nothing to draw: ${idle.toFixed(1)} ms`);
    console.log(`ratios: update ${COUNT} / reference = ${(us / rs).toFixed(2)} (building and drawing), ${(uf / rf).toFixed(2)} (to the next frame); `
      + `update / 60 Hz frame = ${(us / FRAME_MS).toFixed(2)}; update to the next frame / idle frame = ${(uf / idle).toFixed(2)}`);
  } finally {
    await browser.close();
    await sc.stop();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });

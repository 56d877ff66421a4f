// Page output throughput and tab-switch time, in headless Chromium against
// the real sidecar.
//
// 1. Throughput: the "output" messages of a real shell running a generator
//    are recorded, then replayed (one message per task, as they arrive from
//    the socket) through the page's whole output path (handleServerMessage:
//    masking, right-to-left pipeline, ordered write queue, main terminal) and
//    written to a bare xterm.js terminal of the same version, renderer and
//    size in the same page (the floor the library sets). Prints both rates
//    and their ratio (goal: at least 0.9). The page path is measured three
//    ways: privacy redactor off (the reference), on with secrets only (the
//    default), and with privacy mode on; both redactor ratios against the
//    reference (goal: at least 0.9). Then media detection: the page path
//    with inline media previews and table overlays on against both off
//    (goal: at least 0.95).
// 2. Switch: while a background tab floods output (and the page receives
//    every session's output), the time from switching to a quiet tab until
//    its screen is restored from the sidecar's snapshot and shown (goal:
//    under 150 ms). Median of several switches.
//
// Usage: node bench/page-throughput/run.mjs [--lines N] [--rounds N]
import { startSidecar, launchBrowser } from '../../tests/e2e/lib/harness.mjs';
import { median } from '../lib/stats.mjs';

const arg = (name, def) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const LINES = arg('lines', 200000);
const ROUNDS = arg('rounds', 1);
const SWITCHES = arg('switches', 5);

async function waitPrompt(page) {
  await page.waitForFunction(() => {
    const q = window.__quenkTerm;
    return q && q.activeTabId() && /[$#]\s*$/.test(q.bufferLines().filter((l) => l.trim()).slice(-1)[0] || '');
  }, null, { timeout: 30000, polling: 100 });
}

async function typeLine(page, text) {
  await page.evaluate(() => window.__quenkTerm.term.focus());
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

async function main() {
  const sc = await startSidecar();
  const browser = await launchBrowser({ args: ['--enable-unsafe-swiftshader'] });
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    page.on('crash', () => console.error('page crashed'));
    const pageErrors = [];
    page.on('pageerror', (e) => {
      pageErrors.push(e);
      console.error('page error:', String(e && e.stack || e).slice(0, 900));
    });
    await page.goto(`${sc.origin}/`);
    await waitPrompt(page);
    const renderer = await page.evaluate(() => (window.__quenkTerm.gpu.active() ? 'webgl' : 'dom'));

    // ---- record a real output stream ----
    await page.evaluate(() => {
      window.__rec = [];
      const t = window.transport;
      const prev = t._handlers.message;
      t._handlers.message = (m) => { if (window.__rec && m.type === 'output') window.__rec.push(m.data); prev(m); };
    });
    await typeLine(page, `seq 1 ${LINES}; echo REC-DONE`);
    await page.waitForFunction(() => window.__quenkTerm.bufferLines().some((l) => l.startsWith('REC-DONE')), null, { timeout: 120000, polling: 200 });
    const recorded = await page.evaluate(() => {
      window.__chunks = window.__rec;
      window.__rec = null;
      return { count: window.__chunks.length };
    });
    await waitPrompt(page);

    // ---- replay through the page's path and through bare xterm.js ----
    await page.evaluate(() => {
      const q = window.__quenkTerm;
      const box = document.createElement('div');
      const main = document.getElementById('terminal-container').getBoundingClientRect();
      box.style.cssText = `position:fixed;left:0;top:0;width:${main.width}px;height:${main.height}px;z-index:-1;`;
      document.body.appendChild(box);
      const bare = new q.xterm.Terminal({ ...q.term.options, theme: { ...q.term.options.theme } });
      bare.open(box);
      if (q.gpu.active()) { try { bare.loadAddon(new q.xterm.WebglAddon()); } catch { /* DOM renderer */ } }
      bare.resize(q.term.cols, q.term.rows);
      window.__bare = bare;
      // One message per task, as socket frames arrive.
      const nextTask = () => new Promise((r) => { const ch = new MessageChannel(); ch.port1.onmessage = () => r(); ch.port2.postMessage(0); });
      window.__replayPage = async (chunks) => {
        const id = q.activeTabId();
        const t0 = performance.now();
        for (const data of chunks) { window.handleServerMessage({ type: 'output', sessionId: id, data }); await nextTask(); }
        q.flushOutputBuffers();
        await q.awaitTerminalWrites();
        return performance.now() - t0;
      };
      window.__replayBare = async (chunks) => {
        const t0 = performance.now();
        for (const data of chunks) { bare.write(data); await nextTask(); }
        await new Promise((r) => bare.write('', r));
        return performance.now() - t0;
      };
    });
    // Redactor modes: "off" masks nothing and holds nothing back.
    await page.evaluate(() => {
      const p = window.__quenkPrivacy;
      const mask = window.maskTerminalText;
      const holds = p.redactor.holdsTail;
      window.__redactorMode = (mode) => {
        window.maskTerminalText = mode === 'off' ? (t) => t : mask;
        p.redactor.holdsTail = mode === 'off' ? () => false : holds;
        window.setPrivacyMode(mode === 'privacy', { persist: false, silent: true });
      };
    });
    const replayIn = async (mode) => {
      await page.evaluate((m) => window.__redactorMode(m), mode);
      await page.waitForTimeout(mode === 'privacy' ? 2500 : 300);
      return page.evaluate(() => window.__replayPage(window.__chunks));
    };
    const pageMs = [];
    const bareMs = [];
    const offMs = [];
    const privacyMs = [];
    for (let r = 0; r < ROUNDS; r += 1) {
      bareMs.push(await page.evaluate(() => window.__replayBare(window.__chunks)));
      offMs.push(await replayIn('off'));
      pageMs.push(await replayIn('secrets'));
      privacyMs.push(await replayIn('privacy'));
    }
    // Media detection: the same replay with the media modes and table
    // overlays off, then with inline previews and overlays on (screen scans
    // after writes, table badges).
    const mediaOffMs = [];
    const mediaOnMs = [];
    const replayMedia = async (on) => {
      await page.evaluate((m) => { window.setMediaDisplayMode(m ? 'inline' : 'off'); window.toggleOverlays(m); }, on);
      await page.waitForTimeout(300);
      return page.evaluate(() => window.__replayPage(window.__chunks));
    };
    for (let r = 0; r < ROUNDS; r += 1) {
      mediaOffMs.push(await replayMedia(false));
      mediaOnMs.push(await replayMedia(true));
    }
    await replayIn('secrets');
    const bytes = await page.evaluate(() => window.__chunks.reduce((n, c) => n + c.length, 0));
    const rate = (ms) => bytes / (ms / 1000);
    const pageRate = rate(median(pageMs));
    const bareRate = rate(median(bareMs));

    // ---- tab switch while another tab floods ----
    const quietId = await page.evaluate(() => window.__quenkTerm.activeTabId());
    await typeLine(page, 'clear; echo QUIET-MARKER');
    await page.waitForFunction(() => window.__quenkTerm.screenText().includes('QUIET-MARKER'));
    await page.evaluate(() => {
      window.transportSend({ type: 'subscribe-all' });
      const q = window.__quenkTerm;
      window.transportSend({ type: 'create-tab', cols: q.term.cols, rows: q.term.rows, title: 'Flood' });
    });
    await page.waitForFunction((id) => window.__quenkTerm.activeTabId() && window.__quenkTerm.activeTabId() !== id, quietId, { timeout: 10000 });
    const floodId = await page.evaluate(() => window.__quenkTerm.activeTabId());
    await waitPrompt(page);
    await typeLine(page, 'while :; do seq 1 2000; done');
    await page.waitForTimeout(1000);
    await page.evaluate(() => {
      const q = window.__quenkTerm;
      window.__switchTo = (id, marker) => new Promise((resolve) => {
        // A switch that never shows its screen ends the bench as failed.
        const limit = setTimeout(() => resolve({ timedOut: true }), 15000);
        const done0 = resolve;
        resolve = (v) => { clearTimeout(limit); done0(v); };
        const host = q.sessionHost();
        const t0 = performance.now();
        const before = window.__quenkLastSnapshotSession;
        window.__quenkLastSnapshotSession = null;
        const phases = {};
        window.__phases = phases;
        const seen = (m) => { if (m.type === 'snapshot' && m.sessionId === id && !phases.snapshot) { phases.snapshot = performance.now() - t0; phases.snapLen = m.data.length; } };
        const t = window.transport;
        const prev = t._handlers.message;
        t._handlers.message = (m) => { seen(m); prev(m); };
        const serLen = q.term.buffer.active.length;
        phases.bufferLines = serLen;
        q.captureActiveSnapshot().then(() => {
          phases.capture = performance.now() - t0;
          host.setActiveTabId(id);
          const cached = q.getCachedSnapshot(id);
          if (cached) q.restoreSnapshot(cached, { sessionId: id });
          window.transportSend({ type: 'attach', sessionId: id, cols: q.term.cols, rows: q.term.rows });
          const c = document.getElementById('terminal-container');
          const check = () => {
            const shown = c.style.visibility !== 'hidden' && q.screenText().includes(marker);
            if (shown && !phases.shown) phases.shown = performance.now() - t0;
            const done = window.__quenkLastSnapshotSession === id && !q.out.inflightRestore() && shown;
            if (done) { t._handlers.message = prev; phases.done = performance.now() - t0; resolve(phases); }
            else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        });
        return before;
      });
    });
    const switchMs = [];
    const shownMs = [];
    const captureMs = [];
    let ok = true;
    for (let i = 0; i < SWITCHES; i += 1) {
      await page.evaluate((id) => window.__switchTo(id, ''), floodId);
      await page.waitForTimeout(300);
      const phases = await page.evaluate((id) => window.__switchTo(id, 'QUIET-MARKER'), quietId);
      if (phases.timedOut) { ok = false; console.error(`switch ${i + 1}: the quiet tab's screen never showed within 15 s`); continue; }
      switchMs.push(phases.done);
      shownMs.push(phases.shown);
      captureMs.push(phases.capture);
      const screen = await page.evaluate(() => window.__quenkTerm.screenText());
      if (process.env.BENCH_DEBUG) console.log(JSON.stringify(await page.evaluate(() => window.__phases)), JSON.stringify(screen.slice(-100)), JSON.stringify(await page.evaluate(() => { const q = window.__quenkTerm; const b = q.term.buffer.active; return { len: b.length, vy: b.viewportY, by: b.baseY, active: q.activeTabId(), last: q.bufferLines().filter((l) => l.trim()).slice(-3) }; })));
      if (!screen.includes('QUIET-MARKER')) ok = false;
      await page.waitForTimeout(300);
    }

    const mb = (n) => (n / 1e6).toFixed(2);
    console.log(`renderer: ${renderer}; recorded ${recorded.count} output messages, ${mb(bytes)} MB per replay, ${ROUNDS} rounds`);
    console.log(`bare xterm.js: ${mb(bareRate)} MB/s (median ${median(bareMs).toFixed(0)} ms)`);
    console.log(`page output path: ${mb(pageRate)} MB/s (median ${median(pageMs).toFixed(0)} ms)`);
    console.log(`throughput ratio (page / bare): ${(pageRate / bareRate).toFixed(3)} (goal >= 0.9)`);
    const offRate = rate(median(offMs));
    console.log(`page output path, redactor off: ${mb(offRate)} MB/s; privacy mode on: ${mb(rate(median(privacyMs)))} MB/s`);
    console.log(`redactor ratios against redactor off: secrets only ${(pageRate / offRate).toFixed(3)}, `
      + `privacy mode ${(rate(median(privacyMs)) / offRate).toFixed(3)} (goal >= 0.9)`);
    console.log(`media detection on: ${mb(rate(median(mediaOnMs)))} MB/s, off: ${mb(rate(median(mediaOffMs)))} MB/s; `
      + `ratio on / off ${(median(mediaOffMs) / median(mediaOnMs)).toFixed(3)} (goal >= 0.95)`);
    console.log(`tab switch under flood (${SWITCHES} switches, medians): capture of the left tab ${median(captureMs).toFixed(1)} ms; `
      + `target screen shown ${median(shownMs).toFixed(1)} ms; sidecar snapshot painted (fully restored) ${median(switchMs).toFixed(1)} ms, `
      + `max ${Math.max(...switchMs).toFixed(1)} ms (goal < 150 ms)${ok ? '' : ' — WARNING: marker missing after a switch'}`);
    if (pageErrors.length || !ok) {
      console.error(`FAILED: ${pageErrors.length} page errors${ok ? '' : ', a switch did not restore its screen'}`);
      process.exitCode = 1;
    }
  } finally {
    await browser.close();
    await sc.stop();
  }
}

main().catch((err) => { console.error(err); process.exit(1); });

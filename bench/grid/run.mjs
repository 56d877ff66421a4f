// The swarm grid under load in headless Chromium: 12 agent tabs, each
// printing 200 lines a second, shown in the grid; then the same load with
// the grid closed (the reference, measured in the same run). For each:
// frames per second of the page, the main thread's busy share (the
// browser's own task time over wall time), the sidecar's CPU share, and the
// time a click on a grid control takes to be answered (must stay under
// 100 ms). Prints the figures and the ratios grid / closed.
//
// Usage: node bench/grid/run.mjs [--agents N] [--seconds N]
import fs from 'node:fs';
import os from 'node:os';
import { startSidecar, launchBrowser, tempDir } from '../../tests/e2e/lib/harness.mjs';

const arg = (name, def) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const AGENTS = arg('agents', 12);
const SECONDS = arg('seconds', 6);
const TICKS = () => 100; // clock ticks per second on Linux

function cpuOf(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(f[11]) + Number(f[12])) / TICKS();
}

// A stand-in agent: an agent tab (vendor set) printing 200 coloured lines/s.
const PRINTER = "node -e 'let i=0;setInterval(()=>{for(let k=0;k<20;k++)process.stdout.write(`\\x1b[3${i%7+1}m● step ${i++}\\x1b[0m working on item ${i} of the plan · tool call ok\\n`)},100)'";

async function measure(page, cdp, pid) {
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const m0 = await metric();
  const c0 = cpuOf(pid);
  const t0 = Date.now();
  const frames = await page.evaluate((ms) => new Promise((resolve) => {
    let n = 0;
    const end = performance.now() + ms;
    const step = () => { n += 1; if (performance.now() < end) requestAnimationFrame(step); else resolve(n); };
    requestAnimationFrame(step);
  }), SECONDS * 1000);
  const wall = (Date.now() - t0) / 1000;
  const m1 = await metric();
  const c1 = cpuOf(pid);
  const clicks = [];
  for (let i = 0; i < 5; i += 1) {
    const t = Date.now();
    await page.locator('#btn-tab-search').click({ trial: false, noWaitAfter: true }).catch(() => {});
    await page.keyboard.press('Escape');
    clicks.push(Date.now() - t);
  }
  clicks.sort((a, b) => a - b);
  return { fps: frames / wall, busy: (m1.TaskDuration - m0.TaskDuration) / wall, sidecarCpu: (c1 - c0) / wall, click: clicks[2] };
}

async function main() {
  const sc = await startSidecar({ home: tempDir('qd-bench-grid-') });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
    await context.addInitScript(() => { try { localStorage.setItem('zq-splash-seen', '1'); } catch { /* no storage */ } });
    const page = await context.newPage();
    await page.goto(`${sc.origin}/`);
    await page.waitForFunction(() => window.__quenkTabs && window.__quenkTabs.getTabs().length === 1, null, { timeout: 20000 });
    for (let i = 0; i < AGENTS; i += 1) {
      await page.evaluate((cmd) => window.createTab('Shell', { vendor: 'claude', command: cmd, focus: false }), PRINTER);
      await page.waitForFunction((n) => window.__quenkTabs.getTabs().length === n, i + 2);
    }
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    await page.waitForTimeout(2000);
    await page.evaluate(() => window.__quenkCore.grid.toggle(true));
    await page.waitForFunction((n) => document.querySelectorAll('#swarm-tiles .swarm-tile').length >= n, AGENTS);
    await page.waitForTimeout(2000);
    const grid = await measure(page, cdp, sc.proc.pid);
    const live = await page.locator('#swarm-tiles .xterm').count();
    await page.evaluate(() => window.__quenkCore.grid.toggle(false));
    await page.waitForTimeout(2000);
    const closed = await measure(page, cdp, sc.proc.pid);
    const f = (x, d = 1) => x.toFixed(d);
    console.log(`grid bench: ${AGENTS} agents × 200 lines/s, ${SECONDS} s each, ${live} live tile terminals (load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} CPUs)`);
    console.log(`  grid open:   ${f(grid.fps)} fps, main thread busy ${f(grid.busy * 100)}%, sidecar CPU ${f(grid.sidecarCpu * 100)}%, click ${grid.click} ms`);
    console.log(`  grid closed: ${f(closed.fps)} fps, main thread busy ${f(closed.busy * 100)}%, sidecar CPU ${f(closed.sidecarCpu * 100)}%, click ${closed.click} ms`);
    console.log(`  ratios open/closed: fps ${f(grid.fps / closed.fps, 2)}, busy ${f(grid.busy / Math.max(closed.busy, 1e-6), 2)}, sidecar CPU ${f(grid.sidecarCpu / Math.max(closed.sidecarCpu, 1e-6), 2)}`);
    console.log(`  interactive: click answered in ${grid.click} ms with the grid open (${grid.click <= 100 ? 'under' : 'OVER'} 100 ms)`);
  } finally {
    await browser.close();
    await sc.stop();
  }
}

main().catch((err) => { console.error(err); process.exitCode = 1; });

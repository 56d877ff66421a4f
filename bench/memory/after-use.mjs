// Memory after use: how much of what 20 tabs and the grid took comes back.
// Three states in each round: (a) fresh, one tab; (b) after opening 20 tabs,
// opening and closing the grid with them, and closing the 20 tabs again;
// (c) after "Free memory now" (the memory panel's own action,
// __quenkMemory.freeNow(): the page's janitor in its aggressive sweep and
// the sidecar's free). Two figures for each state:
//   - the page's script heap (used size after a forced collection) in
//     headless Chromium on a sidecar of its own, read through CDP;
//   - the app's PSS in its real window under Xvfb (the test build, driven
//     through its --driver channel), the whole tree split as run.mjs splits
//     it (the tabs' shells apart, outside the total).
// Each settles QUIET_MS before it is read. Printed as MiB and as ratios to
// (a), min / median / max over the rounds. The script heap's rise from (a)
// to (b) is mostly the code compiled for the paths the tabs and the grid
// ran (a heap snapshot diff by constructor, as page-heap.mjs sums them,
// shows it under "(code)"), not objects of the closed tabs.
//
// Usage: node bench/memory/after-use.mjs [rounds=3] [--cores N] [--load N]
//   (QUENK_BUILD_DIR picks the build with quenkdesk_test_program)
import { busyMachine, startLoad } from '../lib/busy.mjs';
import { xvfbReexec, sleep } from '../lib/xdrive.mjs';
import { median } from '../lib/stats.mjs';
import { measure, KINDS } from '../lib/pss.mjs';
import { startSidecar, launchBrowser, openPage } from '../../tests/e2e/lib/harness.mjs';
import { openWindow, skipWindow } from '../../tests/process/lib/window.mjs';

await busyMachine();
await xvfbReexec(1280, 800);
process.env.LIBGL_ALWAYS_SOFTWARE = '1';
const ROUNDS = Number(process.argv[2] || 3);
const QUIET_MS = 8000;
const TABS = 20;
const STATES = ['fresh', 'used', 'freed'];
const machine = startLoad();

// Run in the page (each is sent as its source text).
const appReady = () => !!(window.quenkdesk && window.quenkdesk.isConnected() && window.quenkdesk.getTabs().length === 1
  && window.__quenkMemory && window.__quenkCore && window.__quenkCore.grid);
const firstTab = () => window.quenkdesk.getActiveTab();
const openTab = (i) => window.quenkdesk.newTab(`bench ${i}`, 30000);
const tabCount = (n) => window.quenkdesk.getTabs().length === n;
const grid = (on) => { window.__quenkCore.grid.toggle(on); return true; };
const gridIs = (on) => window.__quenkCore.grid.isOpen() === on;
const closeAllBut = (keep) => {
  for (const t of window.quenkdesk.getTabs()) if (t.id !== keep) window.quenkdesk.closeTab(t.id);
  return true;
};
const freeNow = async () => {
  const r = await window.__quenkMemory.freeNow();
  return r ? { pageMiB: r.page.bytes / 1048576, server: r.server } : null;
};

// The three states through a driver { run(fn, arg), waitFor(fn, arg) };
// sample() reads the figure of the moment.
async function afterUse(drv, sample) {
  await drv.waitFor(appReady);
  const keep = await drv.run(firstTab);
  await sleep(QUIET_MS);
  const fresh = await sample();
  for (let i = 1; i <= TABS; i++) await drv.run(openTab, i);
  await drv.waitFor(tabCount, TABS + 1);
  await sleep(3000);
  await drv.run(grid, true);
  await drv.waitFor(gridIs, true);
  await sleep(3000);
  await drv.run(grid, false);
  await drv.waitFor(gridIs, false);
  await drv.run(closeAllBut, keep);
  await drv.waitFor(tabCount, 1);
  await sleep(QUIET_MS);
  const used = await sample();
  const freedBy = await drv.run(freeNow);
  await sleep(QUIET_MS);
  const freed = await sample();
  return { fresh, used, freed, freedBy };
}

async function heapRun() {
  const sc = await startSidecar();
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, `${sc.origin}/`);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    const sample = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1048576;
    };
    const drv = {
      run: (fn, arg) => page.evaluate(fn, arg),
      waitFor: (fn, arg) => page.waitForFunction(fn, arg, { timeout: 60000, polling: 200 }),
    };
    const out = await afterUse(drv, sample);
    if (errors.length) throw new Error(`page errors:\n${errors.slice(0, 10).join('\n')}`);
    return out;
  } finally {
    await browser.close();
    await sc.stop();
  }
}

async function pssRun() {
  const win = await openWindow({ env: { QUENK_NO_LOGIN_SHELL: '1', WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1',
    GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', LIBGL_ALWAYS_SOFTWARE: '1' } });
  try {
    await win.ready(90000);
    const drv = {
      run: (fn, arg) => win.runWithin(120000, fn, arg),
      waitFor: (fn, arg) => win.waitFor(fn.name || 'the page', fn, [arg], 120000),
    };
    const out = await afterUse(drv, async () => measure(win.child.pid));
    const errors = await win.pageErrors();
    if (errors.length) throw new Error(`page errors:\n${errors.slice(0, 10).join('\n')}`);
    return out;
  } finally {
    await win.close();
  }
}

const f0 = (v) => v.toFixed(0);
const f1 = (v) => v.toFixed(1);
const f2 = (v) => v.toFixed(2);
const mmm = (xs, f = f0) => `${f(Math.min(...xs))} / ${f(median(xs))} / ${f(Math.max(...xs))}`;

const serverFreed = (r) => {
  const j = r && r.server && r.server.janitor;
  return j ? `${j.freedMB} MB` : 'no answer';
};

const skip = skipWindow();
if (skip) {
  console.error(`cannot run the real window: ${skip}`);
  process.exit(2);
}
const rounds = [];
for (let r = 1; r <= ROUNDS; r++) {
  const heap = await heapRun();
  const pss = await pssRun();
  rounds.push({ heap, pss });
  console.log(`round ${r}: script heap ${STATES.map((s) => f1(heap[s])).join(' -> ')} MiB; `
    + `PSS ${STATES.map((s) => f0(pss[s].total)).join(' -> ')} MiB `
    + `(Free now reported ${f1(pss.freedBy ? pss.freedBy.pageMiB : 0)} MiB from the page, `
    + `${serverFreed(pss.freedBy)} from the sidecar)`);
}

const head = (first) => `${first.padEnd(18)} ${'(a) fresh'.padEnd(20)} ${`(b) after ${TABS} tabs+grid`.padEnd(24)} ${'(c) after Free now'.padEnd(20)} b/a${' '.repeat(16)} c/a`;
const row = (label, get, f = f0) => {
  const cells = STATES.map((s) => mmm(rounds.map((r) => get(r, s)), f));
  const ratio = (s) => mmm(rounds.map((r) => get(r, s) / get(r, 'fresh')), f2);
  return `${label.padEnd(18)} ${cells[0].padEnd(20)} ${cells[1].padEnd(24)} ${cells[2].padEnd(20)} ${ratio('used').padEnd(19)} ${ratio('freed')}`;
};
console.log(`\n${machine}`);
console.log(`MiB, min / median / max of ${ROUNDS} rounds; ratios to (a) per round`);
console.log('\nscript heap of the page (headless Chromium, used after a forced collection)');
console.log(head('heap'));
console.log(row('used', (r, s) => r.heap[s], f1));
console.log('\nPSS of the app in its real window (the tabs\' shells not counted in the total)');
console.log(head('process'));
for (const k of [...KINDS, 'total']) console.log(row(k, (r, s) => r.pss[s][k] || 0));
console.log(row('shells (user\'s)', (r, s) => r.pss[s].shells || 0));
console.log('of which anonymous (Pss_Anon)');
for (const k of [...KINDS, 'total']) console.log(row(k, (r, s) => r.pss[s].anon[k] || 0));
// The --load busy loops would keep this process waiting: they stop on exit.
process.exit(0);

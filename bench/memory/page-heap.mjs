// What the page's script heap holds once it has started with one terminal
// tab: a heap snapshot of the page (Chromium, the same page from a sidecar)
// summed by constructor (self sizes), largest first, beside the heap of a
// blank page. The web process's memory beyond a bare web view is this heap
// plus the DOM, styles, fonts and the engine's own caches.
// Usage: node bench/memory/page-heap.mjs [top=25]
import { startSidecar, launchBrowser, openPage } from '../../tests/e2e/lib/harness.mjs';

const TOP = Number(process.argv[2] || 25);

async function snapshot(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.enable');
  await cdp.send('HeapProfiler.collectGarbage');
  let text = '';
  cdp.on('HeapProfiler.addHeapSnapshotChunk', (c) => { text += c.chunk; });
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  const usage = await cdp.send('Runtime.getHeapUsage');
  const snap = JSON.parse(text);
  const f = snap.snapshot.meta.node_fields;
  const types = snap.snapshot.meta.node_types[0];
  const n = f.length;
  const iType = f.indexOf('type');
  const iName = f.indexOf('name');
  const iSize = f.indexOf('self_size');
  const by = new Map();
  let total = 0;
  for (let i = 0; i < snap.nodes.length; i += n) {
    const type = types[snap.nodes[i + iType]];
    const name = type === 'object' || type === 'native' ? snap.strings[snap.nodes[i + iName]] : `(${type})`;
    const size = snap.nodes[i + iSize];
    total += size;
    const e = by.get(name) || { size: 0, count: 0 };
    e.size += size;
    e.count += 1;
    by.set(name, e);
  }
  return { total, usage, by: [...by.entries()].sort((a, b) => b[1].size - a[1].size) };
}

const mib = (b) => (b / 1048576).toFixed(1);
const sc = await startSidecar();
const browser = await launchBrowser();
try {
  const blank = await openPage(browser, 'about:blank');
  const base = await snapshot(blank.page);
  const { page, errors } = await openPage(browser, `${sc.origin}/`);
  await page.waitForSelector('.xterm-rows', { timeout: 30000 });
  await page.waitForTimeout(5000);
  const app = await snapshot(page);
  console.log(`script heap: page ${mib(app.usage.usedSize)} MiB used (snapshot ${mib(app.total)} MiB), blank page ${mib(base.usage.usedSize)} MiB; ratio ${(app.usage.usedSize / base.usage.usedSize).toFixed(1)}`);
  console.log(`largest ${TOP} by constructor (self size, MiB, count):`);
  for (const [name, e] of app.by.slice(0, TOP)) console.log(`  ${mib(e.size).padStart(7)}  ${String(e.count).padStart(7)}  ${name.slice(0, 80)}`);
  if (errors.length) throw new Error(`page errors:\n${errors.join('\n')}`);
} finally {
  await browser.close();
  await sc.stop();
}

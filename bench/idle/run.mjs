// CPU at rest: the real window (test build, under Xvfb when there is no
// display) with three shell tabs, left alone with the focus; the CPU time of
// the executable, its WebKit processes and the sidecar (every descendant but
// the shells) over a window of WINDOW_S seconds, read from /proc/<pid>/stat.
// Goal: all of them together under 1 % of a core.
//
// Usage: node bench/idle/run.mjs [seconds=60] [tabs=3]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { xvfbReexec, sleep } from '../lib/xdrive.mjs';
import { openWindow } from '../../tests/process/lib/window.mjs';

await xvfbReexec(1280, 800);

const WINDOW_S = Number(process.argv[2] || 60);
const TABS = Number(process.argv[3] || 3);
const TICK = 100; // clock ticks per second (USER_HZ on Linux)
const SHELLS = new Set(['bash', 'sh', 'zsh', 'dash']);

function stat(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const name = text.slice(text.indexOf('(') + 1, close);
    const f = text.slice(close + 2).split(' ');
    return { pid, name, ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) };
  } catch {
    return null;
  }
}

// Per thread of a process: name -> ticks (threads of one name summed).
function threads(pid) {
  const out = new Map();
  let names = [];
  try { names = fs.readdirSync(`/proc/${pid}/task`); } catch { return out; }
  for (const tid of names) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      const close = text.lastIndexOf(')');
      const name = text.slice(text.indexOf('(') + 1, close);
      const f = text.slice(close + 2).split(' ');
      out.set(name, (out.get(name) || 0) + Number(f[11]) + Number(f[12]));
    } catch { /* the thread ended */ }
  }
  return out;
}

// The process and its descendants (but the shells and what they run).
function tree(root) {
  const all = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map((d) => stat(Number(d))).filter(Boolean);
  const kids = new Map();
  for (const p of all) { if (!kids.has(p.ppid)) kids.set(p.ppid, []); kids.get(p.ppid).push(p); }
  const out = [];
  const walk = (p) => {
    if (SHELLS.has(p.name)) return;
    out.push(p);
    for (const k of kids.get(p.pid) || []) walk(k);
  };
  const r = stat(root);
  if (r) walk(r);
  return out;
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-idle-'));
const rc = "PS1='idle$ '\nunset PROMPT_COMMAND\n";
fs.writeFileSync(path.join(home, '.bashrc'), rc);
fs.writeFileSync(path.join(home, '.bash_profile'), rc);
const win = await openWindow({ home });
try {
  await win.ready();
  for (let i = 1; i < TABS; i += 1) {
    const before = await win.run(() => window.__quenkTabs.getTabs().length);
    await win.run(() => { window.createTab('Shell'); return true; });
    await win.waitFor(`tab ${i + 1}`, (n) => window.__quenkTabs.getTabs().length > n
      && window.__quenkTerm.bufferLines().some((l) => l.includes('idle$')), [before], 60000);
  }
  await win.focus();
  // Start-up work (fonts, first fetches, deferred checks) settles first.
  await sleep(15000);
  const first = new Map(tree(win.child.pid).map((p) => [p.pid, { ...p, threads: threads(p.pid) }]));
  const t0 = Date.now();
  await sleep(WINDOW_S * 1000);
  const secs = (Date.now() - t0) / 1000;
  const last = tree(win.child.pid);
  let total = 0;
  const rows = [];
  for (const p of last) {
    const was = first.get(p.pid);
    const used = (p.ticks - (was ? was.ticks : 0)) / TICK;
    total += used;
    const busy = [];
    for (const [name, ticks] of threads(p.pid)) {
      const d = ticks - ((was && was.threads.get(name)) || 0);
      if (d > 0) busy.push(`${name} ${((100 * d) / TICK / secs).toFixed(2)}`);
    }
    rows.push({ pid: p.pid, name: p.name, pct: (100 * used) / secs, busy });
  }
  rows.sort((a, b) => b.pct - a.pct);
  for (const r of rows) {
    console.log(`${r.name.padEnd(22)} pid ${String(r.pid).padEnd(8)} ${r.pct.toFixed(2)} % of a core`);
    if (r.busy.length) console.log(`    threads (% of a core): ${r.busy.join(', ')}`);
  }
  const pct = (100 * total) / secs;
  console.log(`all together: ${pct.toFixed(2)} % of a core over ${secs.toFixed(0)} s with ${TABS} tabs (goal < 1 %)`);
  const jobs = await win.run(() => (window.__quenkPower ? window.__quenkPower.info().jobs.map((j) => `${j.name}:${j.delay}`) : []));
  console.log(`page jobs: ${jobs.join(' ')}`);
} finally {
  await win.close();
  fs.rmSync(home, { recursive: true, force: true });
}

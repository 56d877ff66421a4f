'use strict';
// Reads what processes use from /proc: the process table (parent, session,
// start time, name) and each asked process's proportional set size from
// smaps_rollup (shared pages split between their users, so a sum over many
// processes counts nothing twice). Every read is an asynchronous file read
// (done on libuv's threads), a few at a time, so a sample with hundreds of
// processes never holds the event loop.

const fsp = require('node:fs/promises');

const PAGE_SIZE = 4096;
const IN_FLIGHT = 8;
const CMD_MAX = 300;

// Runs fn over items with at most `limit` calls in flight.
async function eachLimited(items, limit, fn) {
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next;
      next += 1;
      await fn(items[i], i);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
}

// Fields of /proc/<pid>/stat; the name may hold spaces and parentheses.
function parseStat(text) {
  const open = text.indexOf('(');
  const close = text.lastIndexOf(')');
  if (open < 0 || close < open) return null;
  const f = text.slice(close + 2).split(' ');
  return {
    comm: text.slice(open + 1, close),
    ppid: Number(f[1]),
    pgrp: Number(f[2]),
    sid: Number(f[3]),
    start: f[19] || '',
  };
}

// Bytes from smaps_rollup's "Pss:" line, or null.
function parsePss(text) {
  const m = /^Pss:\s+(\d+)\s+kB/m.exec(text);
  return m ? Number(m[1]) * 1024 : null;
}

// Map pid -> { pid, comm, ppid, sid, start } of every process.
async function readProcTable(root = '/proc') {
  let names;
  try { names = await fsp.readdir(root); } catch { return new Map(); }
  const pids = names.filter((n) => /^\d+$/.test(n));
  const table = new Map();
  await eachLimited(pids, IN_FLIGHT * 4, async (name) => {
    try {
      const st = parseStat(await fsp.readFile(`${root}/${name}/stat`, 'latin1'));
      if (st) table.set(Number(name), { pid: Number(name), ...st });
    } catch { /* gone meanwhile */ }
  });
  return table;
}

// { bytes, estimated } for one process: PSS when smaps_rollup is readable,
// else the resident size from statm (estimated); null when it is gone.
async function processMemory(pid, root = '/proc') {
  try {
    const pss = parsePss(await fsp.readFile(`${root}/${pid}/smaps_rollup`, 'latin1'));
    if (pss !== null) return { bytes: pss, estimated: false };
  } catch { /* fall back to statm */ }
  try {
    const statm = (await fsp.readFile(`${root}/${pid}/statm`, 'latin1')).split(' ');
    return { bytes: Number(statm[1]) * PAGE_SIZE, estimated: true };
  } catch {
    return null;
  }
}

async function commandLine(pid, root = '/proc') {
  try {
    const raw = await fsp.readFile(`${root}/${pid}/cmdline`, 'utf8');
    return raw.split('\0').filter(Boolean).join(' ').slice(0, CMD_MAX);
  } catch {
    return '';
  }
}

// pid -> [child pids] of the table.
function childrenIndex(table) {
  const kids = new Map();
  for (const p of table.values()) {
    if (!kids.has(p.ppid)) kids.set(p.ppid, []);
    kids.get(p.ppid).push(p.pid);
  }
  return kids;
}

// The pids under `root` (itself included), not entering `stop` pids.
function descendants(kids, root, stop = new Set()) {
  const out = [];
  const seen = new Set();
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    if (seen.has(pid) || stop.has(pid)) continue;
    seen.add(pid);
    out.push(pid);
    for (const c of kids.get(pid) || []) todo.push(c);
  }
  return out;
}

// Every process of a terminal session led by `leader`: the members of its
// session and everything they started (jobs that made sessions of their own
// included).
function sessionTree(table, kids, leader) {
  const set = new Set();
  if (!table.has(leader)) return [];
  for (const p of table.values()) if (p.sid === leader) set.add(p.pid);
  for (const pid of [...set]) for (const d of descendants(kids, pid)) set.add(d);
  return [...set];
}

module.exports = {
  readProcTable, processMemory, commandLine, childrenIndex, descendants, sessionTree,
  parseStat, parsePss, eachLimited, IN_FLIGHT,
};

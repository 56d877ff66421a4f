// The app's memory as the benches count it: PSS (/proc/PID/smaps_rollup) of
// a process tree, split into the executable, the web process, the network
// process and the sidecar; the shells in the tabs are the user's and are
// listed apart ("shells"), outside the total.
//
//   import { measure } from '../lib/pss.mjs';
//   const m = measure(rootPid);   // { executable, 'web process', ..., total, anon: {...} } in MiB
import fs from 'node:fs';

export const KINDS = ['executable', 'web process', 'network process', 'sidecar'];

function children() {
  const map = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(d));
    } catch { /* ended */ }
  }
  return map;
}

// PSS and its anonymous part in KiB. The file-backed part (the libraries'
// and Node.js's code) is shared with every other process that maps the same
// files, so it moves with whatever else runs on the machine; the anonymous
// part is this process's own memory and steadier between runs.
function pssKiB(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number((new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text) || [0, 0])[1]);
    return { pss: field('Pss'), anon: field('Pss_Anon') };
  } catch { return { pss: 0, anon: 0 }; }
}

function kindOf(pid, rootPid) {
  if (pid === rootPid) return 'executable';
  let comm = '';
  try { comm = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { /* ended */ }
  if (/WebKitWebProces/.test(comm)) return 'web process';
  if (/WebKitNetworkPr/.test(comm)) return 'network process';
  if (comm === 'node' || comm === 'MainThread') return 'sidecar';
  return 'shells';
}

// PSS in MiB by kind over the process tree under rootPid (its anonymous
// part under the same kinds in `anon`).
export function measure(rootPid) {
  const kids = children();
  const out = {};
  const anon = {};
  const walk = (pid, forced) => {
    const kind = forced || kindOf(pid, rootPid);
    const m = pssKiB(pid);
    out[kind] = (out[kind] || 0) + m.pss / 1024;
    anon[kind] = (anon[kind] || 0) + m.anon / 1024;
    for (const c of kids.get(pid) || []) {
      let next = null;
      if (kind === 'shells' || kind === 'web process' || kind === 'network process') next = kind;
      else if (kind === 'sidecar' && kindOf(c, rootPid) !== 'sidecar') next = 'shells'; // the tabs' shells
      walk(c, next);
    }
  };
  walk(rootPid, null);
  const total = (o) => Object.entries(o).filter(([k]) => k !== 'shells').reduce((s, [, v]) => s + v, 0);
  out.total = total(out);
  anon.total = total(anon);
  out.anon = anon;
  return out;
}

'use strict';
// The processes of a terminal's session: everything whose session id is the
// shell's process id (the shell, its jobs, and background jobs started with
// nohup or &). Closing a terminal hangs all of them up, as a real terminal
// going away does, and kills what ignores the hang-up.

const fs = require('node:fs');

// Map of session id -> process ids in it, for the session ids asked for.
function membersOfSessions(sids) {
  const out = new Map();
  if (!sids.size) return out;
  let names;
  try { names = fs.readdirSync('/proc'); } catch { return out; }
  for (const name of names) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${name}/stat`, 'latin1'); } catch { continue; }
    // pid (comm) state ppid pgrp session ...; comm may hold spaces and parentheses.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const sid = Number(fields[3]);
    if (!sids.has(sid)) continue;
    if (!out.has(sid)) out.set(sid, []);
    out.get(sid).push(Number(name));
  }
  return out;
}

function send(pid, sig) {
  try { process.kill(pid, sig); } catch { /* already gone */ }
}

// Signals every process of the sessions led by `leaders` (shell pids), and
// each leader's process group in case /proc cannot be read.
function signalSessions(leaders, sig) {
  const sids = new Set(leaders.filter((p) => Number.isInteger(p) && p > 0));
  for (const pid of sids) {
    try { process.kill(-pid, sig); } catch { /* no such group */ }
  }
  for (const pids of membersOfSessions(sids).values()) for (const pid of pids) send(pid, sig);
}

// True while any process of the session led by `leader` is left.
function sessionAlive(leader) {
  return (membersOfSessions(new Set([leader])).get(leader) || []).length > 0;
}

module.exports = { membersOfSessions, signalSessions, sessionAlive };

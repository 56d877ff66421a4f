'use strict';
// Runs an update command in a terminal tab of its own, so its output shows
// as it comes, as in any terminal: the sidecar opens the session (the
// program by argv in place of a shell, never a shell line), tells every
// page of the new tab (focused), and follows it to its end.
//
//   runInTab({ sessions, hub }, { title, program, args, cwd, limitMs, onOutput, onStart })
//     -> Promise<{ code, output, timedOut, cancelled, sessionId }>
//
// `output`: what the program printed (its standard output and errors
// together, as a terminal shows them), the last MAX_OUTPUT characters.
// Past `limitMs` the program and everything it started are killed
// (timedOut). Closing the tab before the end stops it (cancelled). The
// tab stays after the end for the user to read, unless no page is there
// to show it (a window whose terminals are its own): then it is closed.

const MAX_OUTPUT = 256 * 1024;
const COLS = 120;
const ROWS = 30;

// onOutput(text): each piece of output as it comes; onStart(sessionId): the tab is open.
function runInTab({ sessions, hub }, {
  title, program, args, cwd, limitMs, onOutput = () => {}, onStart = () => {},
}) {
  let s;
  try {
    s = sessions.create({ title, cols: COLS, rows: ROWS, cwd, program: { file: program, args } });
  } catch (err) {
    return Promise.resolve({ code: -1, output: String(err && err.message ? err.message : err), timedOut: false, cancelled: false, sessionId: null });
  }
  return new Promise((resolve) => {
    let output = '';
    let timedOut = false;
    let settled = false;
    const onData = (session, data) => {
      if (session !== s) return;
      const text = Buffer.isBuffer(data) ? data.toString('utf8') : String(data);
      output = (output + text).slice(-MAX_OUTPUT);
      onOutput(text);
    };
    const finish = (cancelled) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      sessions.off('output', onData);
      sessions.off('exit', onExit);
      sessions.off('closed', onClosed);
      if (!cancelled && hub.conns.size === 0) sessions.close(s);
      resolve({ code: cancelled ? -1 : s.exitCode, output, timedOut, cancelled, sessionId: s.id });
    };
    const onExit = (session) => { if (session === s) finish(false); };
    // The tab was closed while the program ran: the session manager hangs
    // it up (and kills what is left of it a little later).
    const onClosed = (session) => { if (session === s && s.alive) finish(true); };
    sessions.on('output', onData);
    sessions.on('exit', onExit);
    sessions.on('closed', onClosed);
    const timer = setTimeout(() => { timedOut = true; s.killNow(); }, limitMs);
    timer.unref();
    const created = { type: 'tab-created', sessionId: s.id, ...s.record(), external: true, focus: true };
    delete created.id;
    hub.broadcast(created);
    onStart(s.id);
  });
}

module.exports = { runInTab, MAX_OUTPUT };

// Starts a program under the current X display and reports, from launch,
// through the test-hook lines on its stderr:
//   window: its window made (the first "window-created");
//   load:   the first page load in it ("page-loaded"), whatever page;
//   page:   the first load of an http page (the sidecar's page; the
//           reference loads none);
//   ready:  the page's terminal attached to a shell that printed (the test
//           build only: it runs the bench's probe script in its pages).
// usage: node measure.mjs <program> [args...]   (env passed through)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { eachLine } from '../../tests/process/lib/app.mjs';

// Run in every page of the test build's main window: tells the bench's
// loopback server once the terminal shows the shell's first output.
const terminalProbe = (port) => `(() => {
  if (location.protocol !== 'http:' || location.hostname !== '127.0.0.1') return;
  const tick = () => {
    const t = window.__quenkTerm;
    if (t && t.activeTabId() && t.bufferLines().some((l) => l.trim() !== '')) {
      fetch('http://127.0.0.1:${port}/ready', { method: 'POST', body: '1' }).catch(() => {});
      return;
    }
    setTimeout(tick, 5);
  };
  tick();
})();
`;

// `until` names the mark after which the program is stopped: "window",
// "load", "page" or "ready" (which runs the terminal probe).
export async function timeToMarks(program, args = [], { env = {}, until = 'page' } = {}) {
  const terminal = until === 'ready';
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-bench-'));
  const marks = { window: null, load: null, page: null, ready: null };
  let t0 = 0n;
  const since = () => Number(process.hrtime.bigint() - t0) / 1e6;
  let server = null;
  let extraArgs = [];
  let onReady = () => {};
  if (terminal) {
    server = http.createServer((req, res) => {
      res.writeHead(204, { 'Access-Control-Allow-Origin': '*' });
      res.end();
      if (req.url === '/ready' && marks.ready === null) {
        marks.ready = since();
        onReady();
      }
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const script = path.join(home, '.terminal-probe.js');
    fs.writeFileSync(script, terminalProbe(server.address().port));
    fs.writeFileSync(path.join(home, '.bashrc'), "PS1='$ '\n");
    extraArgs = ['--page-script', script];
  }
  try {
    await new Promise((resolve, reject) => {
      t0 = process.hrtime.bigint();
      const child = spawn(program, [...extraArgs, ...args], {
        env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'),
          QUENK_TEST_HOOKS: '1', SHELL: '/bin/bash', QUENK_NO_LOGIN_SHELL: '1', ...env },
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      const done = () => marks[until] !== null;
      const stopWhenDone = () => { if (done()) child.kill('SIGTERM'); };
      onReady = stopWhenDone;
      const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
      eachLine(child.stderr, (line) => {
        if (line.includes('"hook":"window-created"') && marks.window === null) marks.window = since();
        if (!line.includes('"hook":"page-loaded"')) return;
        if (marks.load === null) marks.load = since();
        if (marks.page === null && /"url":"http/.test(line)) marks.page = since();
        stopWhenDone();
      });
      child.on('exit', () => {
        clearTimeout(timer);
        if (marks.load === null) reject(new Error(`${path.basename(program)} never reported a page load`));
        else if (!done()) reject(new Error(`${path.basename(program)} never got to its ${until} mark`));
        else resolve();
      });
    });
  } finally {
    if (server) { server.closeAllConnections(); server.close(); }
    fs.rmSync(home, { recursive: true, force: true });
  }
  return marks;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [program, ...args] = process.argv.slice(2);
  console.log(JSON.stringify(await timeToMarks(program, args, { until: 'load' })));
}

// Starts a program under the current X display and reports the time from
// launch to the first "page-loaded" test-hook line on its stderr.
// usage: node measure.mjs <program> [args...]   (env passed through)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function timeToPageLoad(program, args = [], env = {}) {
  return new Promise((resolve, reject) => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-bench-'));
    const t0 = process.hrtime.bigint();
    const child = spawn(program, args, {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'),
        QUENK_TEST_HOOKS: '1', ...env },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let buf = '';
    let ms = null;
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.stderr.on('data', (d) => {
      buf += d;
      if (ms === null && /"hook":"page-loaded"/.test(buf)) {
        ms = Number(process.hrtime.bigint() - t0) / 1e6;
        child.kill('SIGTERM');
      }
    });
    child.on('exit', () => {
      clearTimeout(timer);
      fs.rmSync(home, { recursive: true, force: true });
      if (ms === null) reject(new Error(`${path.basename(program)} never reported a page load`));
      else resolve(ms);
    });
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [program, ...args] = process.argv.slice(2);
  console.log((await timeToPageLoad(program, args)).toFixed(1));
}

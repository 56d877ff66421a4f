'use strict';
// The scripted HTTPS fake (fake_https_server.py) from Node tests: start(),
// script(routes), log(), lines(), stop(). The CA it made is caFile / ca.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const SERVER = path.join(__dirname, 'fake_https_server.py');

async function startFakeHttps({ names = [], port = 0, bind = '127.0.0.1', dir } = {}) {
  const own = !dir;
  dir = dir || fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-fake-https-'));
  const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  const args = [SERVER, '--dir', dir, '--bind', bind, '--port', String(port)];
  for (const n of names) args.push('--name', n);
  const child = spawn(python, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const listening = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /PORT (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`fake HTTPS server ended (${code})`)));
  });
  const fake = {
    port: listening,
    dir,
    caFile: path.join(dir, 'ca.pem'),
    get ca() { return fs.readFileSync(path.join(dir, 'ca.pem'), 'utf8'); },
    url: (p) => `https://127.0.0.1:${listening}${p}`,
    script(routes) {
      fs.writeFileSync(path.join(dir, 'script.json.new'), JSON.stringify({ routes }));
      fs.renameSync(path.join(dir, 'script.json.new'), path.join(dir, 'script.json'));
    },
    log() {
      const f = path.join(dir, 'requests.jsonl');
      if (!fs.existsSync(f)) return [];
      return fs.readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
    },
    lines() { return fake.log().map((r) => `${r.method} ${r.path}`); },
    header(entry, name) {
      const h = entry.headers.find(([k]) => k.toLowerCase() === name.toLowerCase());
      return h ? h[1] : undefined;
    },
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await ended;
      }
      if (own) fs.rmSync(dir, { recursive: true, force: true });
    },
  };
  fake.script({});
  return fake;
}

module.exports = { startFakeHttps };

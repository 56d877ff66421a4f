'use strict';
// How one drift task reaches a model: the vendor's CLI run headless in an
// empty folder, its answer read from its JSON output. The runner only sees
// the interface ask({ vendor, prompt }) -> { text, ms, outTokens, model };
// tests hand in their own.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { vendorEntry } = require('../vendors');

const TIMEOUT_MS = 5 * 60 * 1000;
const MAX_OUT = 8 * 1024 * 1024;

// The argument list of a headless run, and the reader of its output.
const HEADLESS = {
  claude: {
    args: (prompt) => ['-p', prompt, '--output-format', 'json'],
    read(out) {
      const j = JSON.parse(out);
      const usage = j.usage || {};
      const model = j.modelUsage && typeof j.modelUsage === 'object' ? Object.keys(j.modelUsage)[0] || null : null;
      return { text: String(j.result ?? ''), outTokens: Number(usage.output_tokens) || 0, model };
    },
  },
  codex: {
    args: (prompt) => ['exec', '--json', '--skip-git-repo-check', prompt],
    read(out) {
      let text = '';
      let outTokens = 0;
      let model = null;
      for (const line of out.split('\n')) {
        let ev;
        try { ev = JSON.parse(line); } catch { continue; }
        const item = ev && ev.item;
        if (ev.type === 'item.completed' && item && item.type === 'agent_message' && typeof item.text === 'string') text = item.text;
        if (ev.type === 'turn.completed' && ev.usage) outTokens += Number(ev.usage.output_tokens) || 0;
        if (ev.model) model = String(ev.model);
      }
      return { text, outTokens, model };
    },
  },
};

const VENDORS = Object.freeze(Object.keys(HEADLESS));

// opts: env (the CLIs' environment), program(vendor) (default: the vendor
// registry's program), workRoot (where the empty run folders are made),
// now().
function createCliEngine({ env = process.env, program, workRoot = os.tmpdir(), now = Date.now } = {}) {
  const programOf = program || ((vendor) => {
    const e = vendorEntry(vendor);
    return (e && e.command && e.command.program) || vendor;
  });
  return {
    ask({ vendor, prompt }) {
      const h = HEADLESS[vendor];
      if (!h) return Promise.reject(new Error(`no headless run for ${vendor}`));
      fs.mkdirSync(workRoot, { recursive: true, mode: 0o700 });
      const dir = fs.mkdtempSync(path.join(workRoot, 'quenk-drift-'));
      const started = now();
      return new Promise((resolve, reject) => {
        const child = spawn(programOf(vendor), h.args(prompt), { cwd: dir, env, stdio: ['ignore', 'pipe', 'ignore'] });
        let out = '';
        const timer = setTimeout(() => child.kill('SIGKILL'), TIMEOUT_MS);
        child.stdout.on('data', (d) => { if (out.length < MAX_OUT) out += d; });
        child.on('error', (err) => { clearTimeout(timer); reject(err); });
        child.on('close', (code) => {
          clearTimeout(timer);
          fs.rm(dir, { recursive: true, force: true }, () => {});
          try {
            const r = h.read(out);
            if (code !== 0 && !r.text) throw new Error(`exited with ${code}`);
            resolve({ ...r, ms: now() - started });
          } catch (err) { reject(err); }
        });
      });
    },
  };
}

module.exports = { createCliEngine, HEADLESS, VENDORS };

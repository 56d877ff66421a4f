'use strict';
// Test helpers for the agent substrate: a sidecar whose shells find the fake
// agent CLIs first on PATH, tabs that start a fake, and polling of routes.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { prepareEnv, Client } = require('./sessions-helpers');
const { request, SECRET } = require('./helpers/http');
const { makeFakeBin, readFakeLog } = require('../../tests/fake-agent/make-bin');

function prepareAgentEnv() {
  const home = prepareEnv();
  const bin = makeFakeBin();
  process.env.PATH = `${bin}${path.delimiter}${process.env.PATH}`;
  require('node:test').after(() => {
    for (const dir of [bin, home]) fs.rmSync(dir, { recursive: true, force: true });
  });
  return { home, bin };
}

async function startAgentSidecar(t) {
  const { createSidecar } = require('../lib/app');
  const pub = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-pub-'));
  const sc = createSidecar({ port: 0, publicDir: pub, secret: SECRET });
  const { port } = await sc.listen();
  const c = await Client.open(port);
  t.after(async () => {
    await c.close();
    await sc.close();
    fs.rmSync(pub, { recursive: true, force: true });
  });
  return { sc, port, c };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls fn until it returns a truthy value; fails after `ms`.
async function waitUntil(fn, ms = 10000, what = 'condition') {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

async function newTab(c, fields = {}) {
  const mark = c.messages.length;
  c.send({ type: 'create-tab', cols: 100, rows: 30, title: 'Shell', ...fields });
  const created = await c.waitFor((m) => m.type === 'tab-created', mark);
  return created.sessionId;
}

// Types a command line at the shell once it is up.
function typeCommand(c, id, line) {
  c.send({ type: 'input-when-ready', sessionId: id, data: `${line}\r` });
}

const api = (port) => ({
  get: async (p) => (await request(port, { path: p })).json,
  post: async (p, json) => {
    const r = await request(port, { method: 'POST', path: p, json, headers: { origin: `http://127.0.0.1:${port}` } });
    return { status: r.status, json: r.json };
  },
  raw: (p) => request(port, { path: p }),
});

module.exports = { prepareAgentEnv, startAgentSidecar, waitUntil, newTab, typeCommand, api, readFakeLog, sleep };

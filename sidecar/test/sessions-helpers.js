'use strict';
// Test helpers for the session protocol: a real sidecar on a free loopback
// port with a temporary HOME, and WebSocket clients that queue messages.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const WebSocket = require('ws');
const { AUTH, SECRET } = require('./helpers/http');
const { readFrame, FRAME_OUTPUT } = require('../lib/frames');

// How long a test waits for a message before it fails.
const WAIT_MS = 60000;

function prepareEnv() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-sess-home-'));
  process.env.HOME = home;
  process.env.SHELL = '/bin/bash';
  process.env.QUENK_NO_LOGIN_SHELL = '1';
  process.env.PS1 = '$ ';
  return home;
}

class Client {
  constructor(ws) {
    this.ws = ws;
    this.messages = [];
    this.waiters = [];
    // A binary frame of output is queued as the "output" message it stands
    // for, marked `binary` and with its raw bytes.
    ws.on('message', (d, isBinary) => {
      let msg;
      if (isBinary) {
        const f = readFrame(d);
        msg = f && f.kind === FRAME_OUTPUT
          ? { type: 'output', sessionId: f.sessionId, data: Buffer.from(f.payload).toString('utf8'), binary: true, raw: Buffer.from(f.payload) }
          : { type: 'bad-frame', raw: d };
      } else {
        msg = JSON.parse(d.toString('utf8'));
      }
      this.messages.push(msg);
      for (const w of [...this.waiters]) w();
    });
  }
  static open(port) {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { origin: `http://127.0.0.1:${port}`, headers: AUTH });
    const c = new Client(ws);
    return new Promise((resolve, reject) => { ws.once('open', () => resolve(c)); ws.once('error', reject); });
  }
  send(msg) { this.ws.send(typeof msg === 'string' ? msg : JSON.stringify(msg)); }
  // Resolves with what `find` returns once it returns something, checked now
  // and on every message; rejects after `ms` so a missing message fails the
  // test instead of hanging the run.
  _until(find, what, ms = WAIT_MS) {
    return new Promise((resolve, reject) => {
      let timer = null;
      const check = () => {
        const found = find();
        if (found === undefined) return false;
        this.waiters = this.waiters.filter((w) => w !== check);
        clearTimeout(timer);
        resolve(found);
        return true;
      };
      if (check()) return;
      this.waiters.push(check);
      timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        reject(new Error(`${what}: nothing within ${ms} ms`));
      }, ms);
    });
  }
  // Resolves with the first queued message (from index `from`) matching pred.
  waitFor(pred, from = 0) {
    return this._until(() => {
      for (let i = from; i < this.messages.length; i++) if (pred(this.messages[i])) return this.messages[i];
      return undefined;
    }, 'waiting for a message');
  }
  // All output text of a session received so far (from index `from`).
  outputOf(sessionId, from = 0) {
    return this.messages.slice(from).filter((m) => m.type === 'output' && m.sessionId === sessionId).map((m) => m.data).join('');
  }
  waitForOutput(sessionId, text, from = 0) {
    return this._until(() => (this.outputOf(sessionId, from).includes(text) ? null : undefined), `waiting for "${text}" from ${sessionId}`);
  }
  // A round trip: everything the sidecar sent before is in the queue after.
  async sync() {
    const mark = this.messages.length;
    this.send({ type: 'list-tabs' });
    await this.waitFor((m) => m.type === 'tab-list', mark);
  }
  close() {
    return new Promise((resolve) => {
      if (this.ws.readyState === WebSocket.CLOSED) return resolve();
      this.ws.once('close', resolve);
      this.ws.close();
    });
  }
}

function pidAlive(pid) {
  try { process.kill(pid, 0); return true; } catch (err) { return err.code === 'EPERM'; }
}

// A sidecar on a free loopback port serving a fresh temporary page folder;
// open() connects a client. The clients and the sidecar are stopped and the
// folder removed when the test ends.
async function startSessionSidecar(t) {
  // Loaded here so that prepareEnv() has set HOME and the shell before.
  const { createSidecar } = require('../lib/app');
  const pub = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-pub-'));
  const sc = createSidecar({ port: 0, publicDir: pub, secret: SECRET });
  const { port } = await sc.listen();
  const clients = [];
  t.after(async () => {
    await Promise.all(clients.map((c) => c.close()));
    await sc.close();
    fs.rmSync(pub, { recursive: true, force: true });
  });
  const open = async () => { const c = await Client.open(port); clients.push(c); return c; };
  return { sc, port, open };
}

async function until(fn) {
  // Polls a condition the sidecar settles asynchronously (process exit).
  for (;;) {
    if (await fn()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
}

module.exports = { prepareEnv, Client, startSessionSidecar, pidAlive, until };

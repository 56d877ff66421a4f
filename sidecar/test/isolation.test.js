'use strict';
// Terminals are isolated from each other and end with their tab: no shell
// holds another terminal's pseudo-terminal master, and closing a tab (or
// stopping the sidecar) ends every process of its session, background jobs
// started with nohup included.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { prepareEnv, Client, startSessionSidecar, pidAlive, until } = require('./sessions-helpers');
const { SECRET } = require('./helpers/http');

prepareEnv();
const { createSidecar } = require('../lib/app');

async function createTab(c) {
  const mark = c.messages.length;
  c.send({ type: 'create-tab', cols: 100, rows: 30, title: 'Shell' });
  const created = await c.waitFor((m) => m.type === 'tab-created', mark);
  return created.sessionId;
}

// Runs a command line in a session and returns what it printed between markers.
async function run(c, id, line) {
  const mark = c.messages.length;
  c.send({ type: 'input', sessionId: id, data: `echo "<<""<"; ${line}; echo ">>"">"\r` });
  await c.waitForOutput(id, '>>>', mark);
  const out = c.outputOf(id, mark);
  return out.slice(out.lastIndexOf('<<<') + 3, out.lastIndexOf('>>>')).trim();
}

function ptyMastersOf(pid) {
  const out = [];
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try { if (fs.readlinkSync(`/proc/${pid}/fd/${fd}`) === '/dev/ptmx') out.push(fd); } catch { /* closed meanwhile */ }
  }
  return out;
}

async function startSidecar(t) {
  const { sc, open } = await startSessionSidecar(t);
  const c = await open();
  c.send({ type: 'subscribe-all' }); // output of every tab, not only the attached one
  return { sc, c };
}

test('no shell holds another terminal\'s master', async (t) => {
  const { c } = await startSidecar(t);
  const ids = [await createTab(c), await createTab(c), await createTab(c)];
  for (const id of ids) {
    const pid = Number(await run(c, id, 'echo $$'));
    assert.ok(pid > 0);
    assert.deepEqual(ptyMastersOf(pid), [], `shell ${pid} holds no /dev/ptmx descriptor`);
    // What the shell itself sees, as a program in the tab would.
    const seen = await run(c, id, 'for f in /proc/self/fd/*; do readlink "$f"; done | grep -c ptmx || true');
    assert.equal(seen, '0');
  }
  // The sidecar's own masters are all close-on-exec.
  for (const fd of ptyMastersOf(process.pid)) {
    const flags = /flags:\s+(\d+)/.exec(fs.readFileSync(`/proc/self/fdinfo/${fd}`, 'utf8'))[1];
    assert.ok(parseInt(flags, 8) & 0o2000000, `master ${fd} is close-on-exec`);
  }
});

test('closing a tab ends its whole session, nohup jobs included', async (t) => {
  const { c } = await startSidecar(t);
  const keep = await createTab(c);
  const id = await createTab(c);
  const printed = await run(c, id, 'sleep 1000 & echo J=$!; nohup sleep 1001 >/dev/null 2>&1 & echo J=$!; (trap "" HUP; sleep 1002) & echo J=$!');
  const jobs = [...printed.matchAll(/J=(\d+)/g)].map((m) => Number(m[1]));
  const shell = Number(await run(c, id, 'echo $$'));
  const other = Number(await run(c, keep, 'echo $$'));
  assert.equal(jobs.length, 3);
  for (const pid of [...jobs, shell]) assert.ok(pidAlive(pid));
  c.send({ type: 'close-tab', sessionId: id });
  await until(() => [...jobs, shell].every((pid) => !pidAlive(pid)));
  assert.ok(pidAlive(other), 'the other tab lives on');
});

test('stopping the sidecar ends every session, background jobs included', async () => {
  const pub = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-pub-'));
  const sc = createSidecar({ port: 0, publicDir: pub, secret: SECRET });
  const { port } = await sc.listen();
  const c = await Client.open(port);
  const id = await createTab(c);
  const job = Number(/J=(\d+)/.exec(await run(c, id, 'nohup sleep 1003 >/dev/null 2>&1 & echo J=$!'))[1]);
  const shell = Number(await run(c, id, 'echo $$'));
  assert.ok(pidAlive(job) && pidAlive(shell));
  await c.close();
  await sc.close();
  await until(() => !pidAlive(job) && !pidAlive(shell));
  fs.rmSync(pub, { recursive: true, force: true });
});

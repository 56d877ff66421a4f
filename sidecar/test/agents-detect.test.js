'use strict';
// Detection of the agent in front of a shell, with CLIs that are scripts
// run by an interpreter, and the upload folder.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { AgentDetector, QUIET_WALK_MS } = require('../lib/agents/detect');
const { saveUpload } = require('../lib/agents/uploads');
const { prepareAgentEnv, startAgentSidecar, waitUntil, newTab, typeCommand, api } = require('./agents-helpers');

const { home, bin } = prepareAgentEnv();

function script(name, shebang, body) {
  const file = path.join(bin, name);
  fs.writeFileSync(file, `#!${shebang}\n${body}\n`, { mode: 0o755 });
}

test('interpreter scripts are named by their script; children of an agent keep it in front', async (t) => {
  script('qwen', '/usr/bin/python3', 'import time\ntime.sleep(60)');
  // A shell-script CLI whose own child (sleep) is the leaf of the chain.
  script('deepseek', '/bin/sh', 'sleep 60');
  script('not-an-agent', '/usr/bin/python3', 'import time\ntime.sleep(60)');
  const { c } = await startAgentSidecar(t);
  const cases = [['qwen', 'qwen'], ['deepseek', 'deepseek'], ['exec codex', 'codex'], ['not-an-agent', null], ['sleep 60', null]];
  const ids = [];
  for (const [cmd] of cases) {
    const id = await newTab(c);
    typeCommand(c, id, cmd);
    ids.push(id);
  }
  const lastList = () => c.messages.filter((m) => m.type === 'tab-list').pop();
  await waitUntil(() => {
    const l = lastList();
    return l && ids.slice(0, 3).every((id, i) => (l.tabs.find((x) => x.id === id) || {}).liveAgent === cases[i][1]);
  }, 8000, 'agents detected');
  // Give the detector more rounds: the other two stay without an agent.
  await new Promise((r) => setTimeout(r, 1500));
  const l = lastList();
  cases.forEach(([cmd, want], i) => {
    const tab = l.tabs.find((x) => x.id === ids[i]);
    assert.equal(tab.liveAgent, want, cmd);
    assert.equal(tab.liveAgentKnown, true);
  });
  for (const id of ids) c.send({ type: 'input', sessionId: id, data: '\x03' });
  await waitUntil(() => {
    const x = lastList();
    return ids.every((id) => (x.tabs.find((tb) => tb.id === id) || {}).liveAgent === null);
  }, 8000, 'agents gone after Ctrl-C');
});

test('uploads: generated names in one folder, size cap, the client name never a path', async (t) => {
  const { port } = await startAgentSidecar(t);
  const http = api(port);
  const dir = path.join(home, '.quenk', 'uploads');
  const data = Buffer.from('hello picture').toString('base64');
  const ok = await http.post('/api/skin/upload', { name: '../../evil name.PNG', mimeType: 'image/png', data });
  assert.equal(ok.status, 200);
  assert.equal(ok.json.ok, true);
  assert.equal(path.dirname(ok.json.path), dir);
  assert.match(path.basename(ok.json.path), /^\d+-[0-9a-f]{12}\.png$/);
  assert.equal(fs.readFileSync(ok.json.path, 'utf8'), 'hello picture');
  assert.equal(fs.statSync(ok.json.path).mode & 0o777, 0o600);
  assert.match(ok.json.url, /^\/api\/image-preview\?path=/);
  const noExt = await http.post('/api/skin/upload', { name: 'x.<script>', mimeType: 'text/plain', data });
  assert.match(path.basename(noExt.json.path), /\.txt$/);
  const bad = [
    [{ name: 'a.png', data: 'not base64!!' }, 400],
    [{ name: 'a.png', data: '' }, 400],
  ];
  for (const [body, status] of bad) {
    const r = await http.post('/api/skin/upload', body);
    assert.equal(r.status, status, JSON.stringify(body).slice(0, 60));
    assert.equal(r.json.ok, false);
  }
  assert.equal(fs.readdirSync(dir).length, 2);
  // The size cap, on a small cap.
  const other = path.join(home, 'cap');
  await assert.rejects(saveUpload(other, { name: 'a', data: Buffer.alloc(1001).toString('base64') }, { maxBytes: 1000 }), (e) => e.status === 413);
  assert.equal(fs.existsSync(other), false, 'nothing is written for a refused file');
  assert.equal((await saveUpload(other, { name: 'a', data: Buffer.alloc(1000).toString('base64') }, { maxBytes: 1000 })).size, 1000);
});

test('uploads: a disk that fills up mid-write leaves nothing in the folder', () => {
  // A file size limit of 1 KiB stands in for the full disk.
  const full = path.join(home, 'full-disk');
  const code = `const { saveUpload } = require(${JSON.stringify(require.resolve('../lib/agents/uploads'))});
    Promise.resolve().then(() => saveUpload(${JSON.stringify(full)}, { name: 'a.png', data: Buffer.alloc(256 * 1024, 7).toString('base64') }))
    .then(() => process.exit(3), (e) => { console.log(e.code); process.exit(0); });`;
  const r = require('node:child_process').spawnSync('/bin/sh', ['-c', 'ulimit -f 2; exec "$0" -e "$1"', process.execPath, code], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout.trim(), 'EFBIG');
  assert.deepEqual(fs.readdirSync(full), []);
});

test('closing a tab ends the job in front of its shell, also one that ignores hang-ups', async (t) => {
  const { c } = await startAgentSidecar(t);
  const { pidAlive } = require('./sessions-helpers');
  script('stubborn', '/usr/bin/python3', 'import os, signal, time\nsignal.signal(signal.SIGHUP, signal.SIG_IGN)\nprint("JOB=%d=BOJ" % os.getpid(), flush=True)\ntime.sleep(120)');
  const id = await newTab(c);
  const mark = c.messages.length;
  typeCommand(c, id, 'stubborn');
  await c.waitForOutput(id, '=BOJ', mark);
  const pid = Number(/JOB=(\d+)=BOJ/.exec(c.outputOf(id, mark))[1]);
  assert.ok(pidAlive(pid));
  c.send({ type: 'close-tab', sessionId: id });
  // Gone, or a zombie waiting for whoever adopted it.
  const gone = () => {
    try { return /^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8')); } catch { return true; }
  };
  await waitUntil(() => gone() || !pidAlive(pid), 8000, 'the job gone').catch((e) => {
    let st = '';
    try { st = fs.readFileSync(`/proc/${pid}/stat`, 'utf8'); } catch { /* none */ }
    throw new Error(`${e.message}: ${st}`);
  });
});

test('the agent walk runs after output or typing, else only every quiet period', async () => {
  const procRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-proc-'));
  try {
    let clock = 1_000_000;
    const s = { pid: 4242, alive: true, agent: null, lastOutputAt: 0, lastInputAt: 0 };
    const d = new AgentDetector({ sessions: () => [s], onChange: () => {}, procRoot, now: () => clock });
    const walked = async () => { const before = d.lastWalk; await d.tick(); return d.lastWalk !== before; };
    assert.equal(await walked(), true, 'the first look walks');
    const cases = [
      ['a second of rest', () => {}, false],
      ['typing', () => { s.lastInputAt = clock; }, true],
      ['the second after typing', () => {}, true],
      ['rest again', () => {}, false],
      ['output', () => { s.lastOutputAt = clock; }, true],
      ['rest after output', () => {}, true],
      ['rest', () => {}, false],
    ];
    for (const [what, act, want] of cases) {
      act();
      clock += 1000;
      assert.equal(await walked(), want, what);
    }
    clock = d.lastWalk + QUIET_WALK_MS - 1;
    assert.equal(await walked(), false, 'just before the quiet period');
    clock += 1;
    assert.equal(await walked(), true, 'the quiet period ends');
  } finally {
    fs.rmSync(procRoot, { recursive: true, force: true });
  }
});

'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const proc = require('../lib/memory/proc');
const { createMemoryService, cleanSettings, levelOf, trendOf, DEFAULT_SETTINGS } = require('../lib/memory/service');
const { request, startTempSidecar } = require('./helpers/http');

const MIB = 1024 * 1024;

// Polls `fn` until it gives a truthy value (rejects after `ms`).
function until(fn, ms = 10000) {
  const end = Date.now() + ms;
  return new Promise((resolve, reject) => {
    const tick = () => {
      let v;
      try { v = fn(); } catch { v = null; }
      if (v) resolve(v);
      else if (Date.now() > end) reject(new Error('condition not reached'));
      else setTimeout(tick, 50);
    };
    tick();
  });
}

function pssNow(pid) {
  const m = /^Pss:\s+(\d+)\s+kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1'));
  return Number(m[1]) * 1024;
}

// A child that holds about 40 MiB of its own touched memory and waits.
function startHolder(t) {
  const child = spawn(process.execPath, ['-e', 'const b = Buffer.alloc(40 * 1024 * 1024, 7); process.stdout.write("up\\n"); setInterval(() => b[0]++, 1000);'], { stdio: ['ignore', 'pipe', 'ignore'] });
  t.after(() => { try { child.kill('SIGKILL'); } catch { /* gone */ } });
  return new Promise((resolve) => child.stdout.once('data', () => resolve(child)));
}

test('the sampler reads the same PSS as /proc for a known child process', async (t) => {
  const child = await startHolder(t);
  const before = pssNow(child.pid);
  const m = await proc.processMemory(child.pid);
  const after = pssNow(child.pid);
  assert.equal(m.estimated, false);
  assert.ok(before > 40 * MIB, `the child holds its buffer (${before})`);
  const lo = Math.min(before, after) * 0.97;
  const hi = Math.max(before, after) * 1.03;
  assert.ok(m.bytes >= lo && m.bytes <= hi, `${m.bytes} within [${lo}, ${hi}]`);
  const table = await proc.readProcTable();
  assert.equal(table.get(child.pid).ppid, process.pid);
  assert.ok(proc.descendants(proc.childrenIndex(table), process.pid).includes(child.pid));
  assert.equal(await proc.processMemory(2 ** 22 + 17), null, 'a missing process has no figure');
});

test('stat lines with odd process names parse', () => {
  const cases = [
    ['12 (bash) S 1 12 12 34816 12 4194304 1 2 3 4 5 6 7 8 20 0 1 0 999 1000 200', { comm: 'bash', ppid: 1, sid: 12, start: '999' }],
    ['40 (a) b (c)) R 7 40 33 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 55 0 0', { comm: 'a) b (c)', ppid: 7, sid: 33, start: '55' }],
  ];
  for (const [line, want] of cases) {
    const got = proc.parseStat(line);
    for (const k of Object.keys(want)) assert.equal(got[k], want[k], `${line}: ${k}`);
  }
  assert.equal(proc.parseStat('garbage'), null);
});

test('settings stay in range, levels follow the thresholds, the trend spans the history', () => {
  const cases = [
    [{}, DEFAULT_SETTINGS],
    [{ warnMB: 100, critMB: 10 ** 9, idleEngineMin: 0, hiddenTabReleaseMin: 5000, toasts: 'no' },
      { ...DEFAULT_SETTINGS, warnMB: 512, critMB: 512 * 1024, idleEngineMin: 1, hiddenTabReleaseMin: 1440 }],
    [{ warnMB: 6000, critMB: 2000, idleEngines: false, toasts: false },
      { ...DEFAULT_SETTINGS, warnMB: 6000, critMB: 6000, idleEngines: false, toasts: false }],
    [{ hiddenTabReleaseMin: 0, warnMB: '2048' }, { ...DEFAULT_SETTINGS, hiddenTabReleaseMin: 0, warnMB: 2048 }],
  ];
  for (const [input, want] of cases) assert.deepEqual(cleanSettings(input), want, JSON.stringify(input));
  const s = { warnMB: 1000, critMB: 2000 };
  assert.deepEqual([999, 1000, 1999, 2000].map((mb) => levelOf(mb * MIB, s)), ['ok', 'warn', 'warn', 'critical']);
  const pts = [0, 10, 20, 40, 50].map((min, i) => ({ t: min * 60000, total: (100 + i * 10) * MIB }));
  assert.deepEqual(trendOf(pts), { spanMin: 50, change30mMB: 20, minMB: 100, maxMB: 140 });
});

test('samples are shared within the interval; a fresh one is taken only after a second', async () => {
  let now = 1000000;
  const svc = createMemoryService({ sessions: null, clock: () => now });
  const a = await svc.snapshot(false);
  const b = await svc.snapshot(false);
  assert.equal(a.at, b.at);
  now += 500;
  assert.equal((await svc.snapshot(true)).at, a.at, 'fresh within the second reuses the sample');
  now += 1000;
  assert.notEqual((await svc.snapshot(true)).at, a.at);
  assert.equal(svc.history().length, 2);
  const s = await svc.snapshot(false);
  const server = s.categories.find((c) => c.label === 'Sidecar').items[0];
  assert.equal(server.id, String(process.pid));
  assert.ok(server.bytes > 5 * MIB);
});

test('Free now collects the sidecar\'s garbage and gives the totals before and after, also before any sample', async () => {
  const svc = createMemoryService({ sessions: null });
  // An object nothing holds any more, watched through a weak reference
  // made in an earlier turn (a reference keeps its target for the turn).
  const ref = new WeakRef({ payload: Buffer.alloc(8 * MIB) });
  await new Promise((resolve) => { setImmediate(resolve); });
  const out = await svc.free();
  assert.equal(out.collected, true);
  assert.equal(ref.deref(), undefined, 'the dropped object is gone');
  assert.equal(typeof out.janitor.freedBytes, 'number');
  assert.ok(out.beforeMB > 0 && out.afterMB > 0, JSON.stringify(out));
  assert.equal(svc.history().length, 2, 'a sample before and one after');
  svc.close();
});

test('the routes: snapshot with every tab and the sidecar, stop only our own tabs, settings, lite, file info', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-mem-home-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const { sc, port } = await startTempSidecar(t, null, { homeDir: home });
  const sessions = sc.services.sessions;
  const a = sessions.create({ title: 'one', cwd: home });
  const b = sessions.create({ title: 'two', cwd: home });
  // A stranger: a process of ours that no tab owns.
  const stranger = await startHolder(t);

  const snap = (await request(port, { path: '/api/memory?fresh=1' })).json;
  assert.equal(snap.ok, true);
  const tabs = snap.categories.find((c) => c.label === 'Tabs').items;
  assert.deepEqual(tabs.map((i) => i.id).sort(), [a.id, b.id].sort());
  for (const item of tabs) {
    const shell = sessions.get(item.id).pid;
    assert.ok(item.bytes > 0 && item.procs >= 1, JSON.stringify(item));
    const direct = pssNow(shell);
    assert.ok(Math.abs(item.bytes - direct) <= direct * 0.1 || item.procs > 1, `${item.bytes} vs ${direct}`);
  }
  assert.ok(snap.total >= snap.categories.reduce((x, c) => x + c.bytes, 0) - 1);
  assert.ok(['ok', 'warn', 'critical'].includes(snap.level));

  const refused = [
    { kind: 'tab', id: 'nope' },
    { kind: 'tab', id: String(stranger.pid) },
    { kind: 'engine', id: a.id },
    { kind: 'browser', id: 'x' },
  ];
  for (const body of refused) {
    const r = await request(port, { method: 'POST', path: '/api/memory/stop', json: body });
    assert.equal(r.status, 404, JSON.stringify(body));
  }
  assert.doesNotThrow(() => process.kill(stranger.pid, 0), 'the stranger lives');
  // A job in tab one that ignores SIGTERM and SIGHUP.
  a.write("bash -c \"trap '' TERM HUP; exec sleep 600\" &\r");
  const stubborn = await until(() => {
    for (const n of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(n)) continue;
      const st = proc.parseStat(fs.readFileSync(`/proc/${n}/stat`, 'latin1'));
      if (st && st.sid === a.pid && st.comm === 'sleep') return Number(n);
    }
    return null;
  });
  const shellPid = a.pid;
  const stopped = await request(port, { method: 'POST', path: '/api/memory/stop', json: { kind: 'tab', id: a.id } });
  assert.equal(stopped.json.ok, true);
  assert.equal(sessions.get(a.id), null);
  assert.ok(sessions.get(b.id), 'the other tab stays');
  const after = (await request(port, { path: '/api/memory?fresh=1' })).json;
  assert.equal(after.stops[0].label, 'one');
  const gone = (pid) => { try { process.kill(pid, 0); return false; } catch { return true; } };
  await until(() => gone(shellPid));
  await until(() => gone(stubborn), 20000);
  assert.doesNotThrow(() => process.kill(stranger.pid, 0), 'the stranger still lives');

  const set = await request(port, { method: 'POST', path: '/api/memory/settings', json: { warnMB: 3072, critMB: 6144, toasts: false } });
  assert.equal(set.json.settings.warnMB, 3072);
  const got = (await request(port, { path: '/api/memory/settings' })).json;
  assert.deepEqual(got.settings, set.json.settings);
  assert.ok(fs.existsSync(path.join(home, '.quenk', 'memory-settings.json')));
  const notJson = await request(port, { method: 'POST', path: '/api/memory/settings', body: '{"warnMB":1}', headers: { 'content-type': 'text/plain' } });
  assert.equal(notJson.status, 415);

  const lite = await request(port, { method: 'POST', path: '/api/lite', json: { mode: 'on' } });
  assert.deepEqual([lite.json.ok, lite.json.lite, lite.json.mode], [true, true, 'on']);
  assert.equal((await request(port, { path: '/api/lite' })).json.mode, 'on');
  assert.equal((await request(port, { method: 'POST', path: '/api/lite', json: { mode: 'max' } })).status, 400);

  const free = (await request(port, { method: 'POST', path: '/api/memory/free', json: {} })).json;
  assert.equal(typeof free.janitor.freedMB, 'number');
  const client = await request(port, { method: 'POST', path: '/api/memory/client', json: { clientId: 'cabcdefgh', panels: [], janitor: { freedBytes: 5 * MIB }, activeTab: b.id } });
  assert.equal(client.json.ok, true);
  const withClient = (await request(port, { path: '/api/memory' })).json;
  assert.ok(withClient.janitor.totalFreedBytes >= 5 * MIB);
  assert.deepEqual(withClient.categories.find((c) => c.label === 'Tabs').items.map((i) => [i.id, i.active]), [[b.id, true]]);

  fs.writeFileSync(path.join(home, 'empty.txt'), '');
  fs.writeFileSync(path.join(home, 'five.txt'), 'hello');
  fs.symlinkSync('/etc/hostname', path.join(home, 'link'));
  const infos = [
    [path.join(home, 'five.txt'), { ok: true, kind: 'file', size: 5 }],
    [path.join(home, 'empty.txt'), { ok: true, kind: 'file', size: 0 }],
    [home, { ok: true, kind: 'dir', size: 0 }],
    ['~/five.txt', { ok: true, kind: 'file', size: 5 }],
    [path.join(home, 'missing'), { ok: false }],
    ['five.txt', { ok: false }],
    ['', { ok: false }],
  ];
  for (const [p, want] of infos) {
    const r = (await request(port, { path: `/api/file-info?path=${encodeURIComponent(p)}` })).json;
    for (const k of Object.keys(want)) assert.equal(r[k], want[k], `${p}: ${k}`);
  }
  const linked = (await request(port, { path: `/api/file-info?path=${encodeURIComponent(path.join(home, 'link'))}` })).json;
  assert.deepEqual(Object.keys(linked).sort(), ['kind', 'mtimeMs', 'ok', 'size'], 'existence, kind, size and time only, no contents');
});

test('the window is the launching process and its children, without the sidecar and the tabs', async (t) => {
  const server = await startHolder(t);
  const webProcess = await startHolder(t);
  const svc = createMemoryService({ sessions: null, serverPid: server.pid, parentPid: process.pid });
  const s = await svc.snapshot(true);
  const win = s.categories.find((c) => c.label === 'Window').items[0];
  const srv = s.categories.find((c) => c.label === 'Sidecar').items[0];
  assert.equal(win.id, String(process.pid));
  assert.ok(win.procs >= 2, 'this process and the stand-in web process');
  const expected = pssNow(process.pid) + pssNow(webProcess.pid);
  assert.ok(Math.abs(win.bytes - expected) < expected * 0.1, `${win.bytes} vs ${expected}`);
  assert.equal(srv.procs, 1);
  assert.ok(Math.abs(srv.bytes - pssNow(server.pid)) < pssNow(server.pid) * 0.1);
  assert.equal(s.total, win.bytes + srv.bytes);
});

test('after the grace period only the same processes get SIGKILL (a reused pid is left alone)', async (t) => {
  const { killSurvivors } = require('../lib/memory/service');
  const spawnStubborn = () => new Promise((resolve) => {
    const c = spawn('bash', ['-c', "trap '' TERM HUP; echo up; exec sleep 600"], { stdio: ['ignore', 'pipe', 'ignore'] });
    t.after(() => { try { c.kill('SIGKILL'); } catch { /* gone */ } });
    c.stdout.once('data', () => resolve(c));
  });
  const same = await spawnStubborn();
  const reused = await spawnStubborn();
  const table = await proc.readProcTable();
  const exited = new Promise((resolve) => same.once('exit', (code, sig) => resolve(sig)));
  process.kill(same.pid, 'SIGTERM');
  await killSurvivors(new Map([[same.pid, table.get(same.pid).start], [reused.pid, `${table.get(reused.pid).start}0`]]));
  assert.equal(await exited, 'SIGKILL');
  assert.doesNotThrow(() => process.kill(reused.pid, 0), 'another process under a seen pid lives');
});

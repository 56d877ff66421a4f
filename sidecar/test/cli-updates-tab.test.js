'use strict';
// CLI updates run in a terminal tab of their own: a stand-in CLI whose own
// updater (handed in as the updaters table, as a composition root would)
// prints a line, waits for a go-ahead file, prints another and exits as the
// test asks. Checked: the tab is announced to the pages, its output reaches
// the session while the updater still runs, the exit code and the version
// afterwards decide the result, the time limit kills it, closing the tab
// cancels it, a second update of the same CLI is refused, and the arguments
// reach the program as they are (no shell reads them).

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, startTempSidecar } = require('./helpers/http');
const { Client, pidAlive, until } = require('./sessions-helpers');
const { startForgeStandIn } = require('../../tests/forge-services/stand-in.cjs');
const { plainText } = require('../lib/cli-updates');

// A bound on every test, so a fault shows as a failure, not a hang.
const BOUND = { timeout: 120000 };

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-cliup-tab-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// `codex --version` prints codex.version; any other call is its updater:
// it records its argv (one per line), pid and the tool server's token it
// was given (if any), prints "step one", waits for the file "go", prints "step two", then exits with the code in "exit"
// (moving to 0.2.0 when that is 0 and "stale" does not exist).
function standInCli() {
  const bin = fs.mkdtempSync(path.join(tmp, 'bin-'));
  fs.writeFileSync(path.join(bin, 'codex.version'), 'codex-cli 0.1.0\n');
  fs.writeFileSync(path.join(bin, 'codex'), [
    '#!/bin/sh', 'd="$(dirname "$0")"',
    'if [ "$1" = --version ]; then cat "$d/codex.version"; exit 0; fi',
    'printf "%s\\n" "$@" > "$d/codex.args"', 'echo $$ > "$d/codex.pid"', 'echo "${QUENK_MCP_TOKEN:-none}" > "$d/codex.token"',
    'printf "\\033[1mupdating codex\\033[0m: step one\\n"',
    'while [ ! -e "$d/go" ]; do sleep 0.05; done',
    'echo "step two"',
    'code=0; [ -e "$d/exit" ] && code="$(cat "$d/exit")"',
    'if [ "$code" != 0 ]; then echo "boom: disk full" >&2; exit "$code"; fi',
    '[ -e "$d/stale" ] || echo "codex-cli 0.2.0" > "$d/codex.version"', '',
  ].join('\n'), { mode: 0o755 });
  return bin;
}

// `page`: a page is connected (it is told of the update's tab).
async function tabSidecar(t, { limitMs = 120000, args = () => ['update'], page = true } = {}) {
  const bin = standInCli();
  const savedPath = process.env.PATH;
  process.env.PATH = `${bin}:/usr/bin:/bin`;
  t.after(() => { process.env.PATH = savedPath; });
  const standIn = await startForgeStandIn();
  t.after(() => standIn.stop());
  const home = fs.mkdtempSync(path.join(tmp, 'home-'));
  const { sc, port } = await startTempSidecar(t, null, {
    forgeEndpoints: standIn.endpoints, homeDir: home, cliSearchFolders: [], loginShell: '/bin/false',
    npmCommand: path.join(bin, 'no-npm'),
    cliUpdates: { limitMs, selfUpdaters: { codex: args } },
  });
  const client = page ? await Client.open(port) : null;
  if (client) t.after(() => client.close());
  // Every session's output as the session manager hands it on.
  const seen = new Map();
  sc.services.sessions.on('output', (s, data) => seen.set(s.id, (seen.get(s.id) || '') + data.toString('utf8')));
  const file = (name) => path.join(bin, name);
  return { sc, port, bin, home, client, seen, file };
}

const post = (port, p, json = {}) => request(port, { method: 'POST', path: p, json });
const selfUpdate = (port) => post(port, '/api/cli-update-all?only=codex', { method: 'self-update' });

// Starts an update and waits until its tab is announced and has printed its
// first line; `reply` is the pending answer.
async function startUpdate(env, from = env.client.messages.length) {
  const reply = selfUpdate(env.port);
  const created = await env.client.waitFor((m) => m.type === 'tab-created' && m.title === 'Update codex', from);
  await until(() => (env.seen.get(created.sessionId) || '').includes('step one'));
  return { reply, created, session: env.sc.services.sessions.get(created.sessionId) };
}

test('an update runs in a focused tab; its output reaches the session while it runs; exit code and version decide', BOUND, async (t) => {
  const env = await tabSidecar(t);
  const cases = [
    { name: 'updated', exit: '0', want: { ok: true, changed: true, after: '0.2.0', warning: undefined }, stderr: /^$/ },
    { name: 'failed', exit: '7', want: { ok: false, changed: false, after: '0.1.0', warning: 'codex exited 7' }, stderr: /boom: disk full/ },
    { name: 'no change', exit: '0', stale: true, want: { ok: false, changed: false, after: '0.1.0', warning: 'codex still reports 0.1.0 (latest 0.2.0)' }, stderr: /^$/ },
  ];
  for (const c of cases) {
    fs.writeFileSync(env.file('codex.version'), 'codex-cli 0.1.0\n');
    fs.writeFileSync(env.file('exit'), c.exit);
    if (c.stale) fs.writeFileSync(env.file('stale'), '');
    const { reply, created, session } = await startUpdate(env);
    assert.equal(created.external, true, c.name);
    assert.equal(created.focus, true, c.name);
    // The first line is in the session while the updater waits: it has
    // not ended and the request has not been answered.
    assert.equal(session.alive, true, c.name);
    assert.doesNotMatch(env.seen.get(created.sessionId), /step two/, c.name);
    // The CLI updating itself is not an agent at work in that tab.
    await env.sc.services.sessions.detector.tick({ force: true });
    assert.deepEqual({ agent: session.agent, liveAgent: session.record().liveAgent }, { agent: null, liveAgent: null }, c.name);
    // A tab that runs a program, not a shell (the page keeps it open when
    // the program ends).
    assert.equal(session.record().runsProgram, true, c.name);
    // Not a shell to reopen after a restart.
    assert.equal(env.sc.services.lastSession.current().some((x) => x.title === 'Update codex'), false, c.name);
    const progress = (await request(env.port, { path: '/api/cli-update-progress' })).json;
    assert.deepEqual({ running: progress.running, sessionId: progress.sessionId, title: progress.title }, { running: true, sessionId: created.sessionId, title: 'Update codex' }, c.name);
    // The panel's copy of the output is plain text.
    assert.match(progress.text, /^updating codex: step one$/m, c.name);
    fs.writeFileSync(env.file('go'), '');
    const r = await reply;
    fs.rmSync(env.file('go'));
    fs.rmSync(env.file('stale'), { force: true });
    assert.equal(r.status, 200, c.name);
    const [res] = r.json.results;
    assert.deepEqual({ ok: res.ok, changed: res.changed, after: res.after, warning: res.warning }, c.want, c.name);
    assert.equal(res.cmd, 'codex update', c.name);
    assert.match(res.stderr, c.stderr, c.name);
    assert.match(env.seen.get(created.sessionId), /step two/, c.name);
    // The tab stays, its program ended, for the user to read.
    assert.equal(env.sc.services.sessions.get(created.sessionId), session, c.name);
    assert.equal(session.alive, false, c.name);
    assert.equal(session.exitCode, Number(c.exit), c.name);
  }
});

test('a second update of the same CLI while one runs is refused; "all" waits and leaves that CLI to it', BOUND, async (t) => {
  const env = await tabSidecar(t);
  const { reply } = await startUpdate(env);
  const again = await selfUpdate(env.port);
  assert.equal(again.status, 409);
  assert.match(again.json.error, /an update of codex is already running/);
  const all = post(env.port, '/api/cli-update-all', {});
  const allAgain = await post(env.port, '/api/cli-update-all', {});
  assert.equal(allAgain.status, 409);
  assert.match(allAgain.json.error, /an update of all outdated CLIs is already running/);
  fs.writeFileSync(env.file('go'), '');
  assert.equal((await reply).json.results[0].ok, true);
  assert.deepEqual((await all).json.results, []);
  // Once done, the same CLI can be updated again.
  fs.writeFileSync(env.file('codex.version'), 'codex-cli 0.1.0\n');
  const later = await selfUpdate(env.port);
  assert.equal(later.status, 200);
  assert.equal(later.json.results[0].ok, true);
});

test('past its time limit the updater is killed and the result says so', BOUND, async (t) => {
  const env = await tabSidecar(t, { limitMs: 400 });
  const r = await selfUpdate(env.port);
  const [res] = r.json.results;
  assert.deepEqual({ ok: res.ok, changed: res.changed, timedOut: res.timedOut }, { ok: false, changed: false, timedOut: true });
  assert.equal(res.warning, 'codex ran past its time limit and was stopped');
  assert.match(res.stderr, /step one/);
  const pid = Number(fs.readFileSync(env.file('codex.pid'), 'utf8'));
  await until(() => !pidAlive(pid));
});

test('closing the update\'s tab stops the updater: the result is cancelled', BOUND, async (t) => {
  const env = await tabSidecar(t);
  const { reply, created } = await startUpdate(env);
  const pid = Number(fs.readFileSync(env.file('codex.pid'), 'utf8'));
  env.client.send({ type: 'close-tab', sessionId: created.sessionId });
  const [res] = (await reply).json.results;
  assert.deepEqual({ ok: res.ok, cancelled: res.cancelled, warning: res.warning }, { ok: false, cancelled: true, warning: 'cancelled: its tab was closed before it ended' });
  await until(() => !pidAlive(pid));
  assert.equal(fs.readFileSync(env.file('codex.version'), 'utf8'), 'codex-cli 0.1.0\n');
});

test('with no page to show it, the finished update\'s tab is closed', BOUND, async (t) => {
  const env = await tabSidecar(t, { page: false });
  fs.writeFileSync(env.file('go'), '');
  const r = await selfUpdate(env.port);
  assert.equal(r.json.results[0].ok, true);
  const { sessionId } = (await request(env.port, { path: '/api/cli-update-progress' })).json;
  assert.equal(typeof sessionId, 'string');
  assert.equal(env.sc.services.sessions.get(sessionId), null);
  assert.match(env.seen.get(sessionId), /step two/);
});

test('what a terminal program printed, as plain text', () => {
  const cases = [
    ['\x1b[1mbold\x1b[0m done', 'bold done'],
    ['\x1b]0;npm install\x07added 1 package', 'added 1 package'],
    ['[1/3] fetch\r[2/3] link\r[3/3] done\r\nnext', '[3/3] done\nnext'],
    ['\x1b[2K\x1b[1Gline', 'line'],
  ];
  for (const [raw, want] of cases) assert.equal(plainText(raw), want, JSON.stringify(raw));
});

test('arguments reach the updater as they are: shell characters in them run nothing', BOUND, async (t) => {
  const marks = path.join(tmp, 'marks');
  fs.mkdirSync(marks, { recursive: true });
  const args = [
    'update', `$(touch ${marks}/a)`, `; touch ${marks}/b`, `\`touch ${marks}/c\``, `| touch ${marks}/d`,
    `&& touch ${marks}/e`, `0.2.0 > ${marks}/f`, '"quoted" \'single\'', '*',
  ];
  const env = await tabSidecar(t, { args: () => args });
  fs.writeFileSync(env.file('go'), '');
  const r = await selfUpdate(env.port);
  assert.equal(r.json.results[0].ok, true);
  assert.deepEqual(fs.readFileSync(env.file('codex.args'), 'utf8').split('\n').slice(0, -1), args);
  assert.deepEqual(fs.readdirSync(marks), []);
  // The installer gets no tool-server token, as the shells do.
  assert.equal(fs.readFileSync(env.file('codex.token'), 'utf8'), 'none\n');
});

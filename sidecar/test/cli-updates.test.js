'use strict';
// The agent CLIs' versions and updates, with fake CLIs and a fake npm in a
// temporary folder and the latest versions from the stand-in: rows, the
// exact argv npm gets, the result of an update, and the refusals.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, startTempSidecar } = require('./helpers/http');
const { startForgeStandIn } = require('../../tests/forge-services/stand-in.cjs');
const { parseVersion, CLIS } = require('../lib/cli-updates');
const { methodsOf, describe } = require('../lib/cli-updates/methods');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-cliup-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// A folder with a fake `codex` that prints the version in codex.version, and
// a fake npm that records its argv and, unless npm.fail exists, "installs"
// the version asked for (or, with npm.stale, leaves it).
function fakeTools() {
  const bin = fs.mkdtempSync(path.join(tmp, 'bin-'));
  fs.writeFileSync(path.join(bin, 'codex.version'), 'codex-cli 0.1.0\n');
  // `codex update` (its own updater) records its argv and moves to 0.2.0
  // unless codex.stale exists.
  fs.writeFileSync(path.join(bin, 'codex'), [
    '#!/bin/sh', 'd="$(dirname "$0")"',
    'if [ "$1" = update ]; then printf "%s\\n" "$@" >> "$d/codex.args"; [ -e "$d/codex.stale" ] || echo "codex-cli 0.2.0" > "$d/codex.version"; exit 0; fi',
    'cat "$d/codex.version"', '',
  ].join('\n'), { mode: 0o755 });
  // Gemini CLI's program beside another vendor's program of the same family.
  fs.writeFileSync(path.join(bin, 'gemini'), '#!/bin/sh\necho 0.9.1\n', { mode: 0o755 });
  fs.writeFileSync(path.join(bin, 'agy'), '#!/bin/sh\necho 9.9.9\n', { mode: 0o755 });
  fs.writeFileSync(path.join(bin, 'fake-npm'), [
    '#!/bin/sh',
    'd="$(dirname "$0")"',
    'for a in "$@"; do printf "%s\\n" "$a"; done >> "$d/npm.args"',
    'if [ -e "$d/npm.fail" ]; then echo "npm ERR! one" >&2; echo "npm ERR! two" >&2; echo "npm ERR! code EACCES" >&2; exit 243; fi',
    'if [ -e "$d/npm.stale" ]; then exit 0; fi',
    // With npm.hold: a first line, then wait for npm.go before finishing.
    'if [ -e "$d/npm.hold" ]; then echo "added 1 package"; while [ ! -e "$d/npm.go" ]; do sleep 0.05; done; fi',
    'case "$3" in @openai/codex@*) echo "codex-cli ${3#@openai/codex@}" > "$d/codex.version";; esac',
    '',
  ].join('\n'), { mode: 0o755 });
  return bin;
}

async function updatesSidecar(t, { latest } = {}) {
  const bin = fakeTools();
  const savedPath = process.env.PATH;
  process.env.PATH = `${bin}:/usr/bin:/bin`;
  t.after(() => { process.env.PATH = savedPath; });
  const standIn = await startForgeStandIn({ latest });
  t.after(() => standIn.stop());
  const home = fs.mkdtempSync(path.join(tmp, 'home-'));
  const { port } = await startTempSidecar(t, null, {
    forgeEndpoints: standIn.endpoints, homeDir: home, cliSearchFolders: [], loginShell: '/bin/false', npmCommand: path.join(bin, 'fake-npm'),
  });
  return { port, bin, standIn };
}

const post = (port, p, json = {}) => request(port, { method: 'POST', path: p, json });
const npmArgv = (bin) => fs.readFileSync(path.join(bin, 'npm.args'), 'utf8').split('\n').filter(Boolean);

test('versions: installed against latest, outdated only when older', async (t) => {
  const { port } = await updatesSidecar(t);
  const r = await request(port, { path: '/api/cli-versions' });
  assert.equal(r.status, 200);
  const { codex, claude } = r.json.versions;
  assert.deepEqual(
    { available: codex.available, installed: codex.installed, latest: codex.latest, outdated: codex.outdated, kind: codex.install_kind, cmd: codex.update_cmd },
    { available: true, installed: '0.1.0', latest: '0.2.0', outdated: true, kind: 'unknown', cmd: 'npm install -g @openai/codex@0.2.0' },
  );
  assert.deepEqual(codex.updaters, {
    npm: { cmd: 'npm install -g @openai/codex@0.2.0', package: '@openai/codex' },
    'self-update': { cmd: 'codex update', program: 'codex' },
  });
  assert.deepEqual({ available: claude.available, installed: claude.installed, outdated: claude.outdated }, { available: false, installed: null, outdated: false });
  // Each CLI is the program its npm package installs.
  const { gemini } = r.json.versions;
  assert.deepEqual({ installed: gemini.installed, latest: gemini.latest, outdated: gemini.outdated }, { installed: '0.9.1', latest: '0.9.1', outdated: false });
  // Gemini CLI has no updater of its own; Claude Code's is offered only
  // where its program is found.
  assert.deepEqual(Object.keys(gemini.updaters), ['npm']);
  assert.deepEqual(Object.keys(claude.updaters), ['npm']);
});

test('an update runs npm with its fixed argv and reports the change; a second finds nothing to do', async (t) => {
  const { port, bin } = await updatesSidecar(t);
  const r = await post(port, '/api/cli-update-all?only=codex', {});
  assert.equal(r.status, 200);
  assert.deepEqual(npmArgv(bin), ['install', '-g', '@openai/codex@0.2.0']);
  const [res] = r.json.results;
  assert.deepEqual(
    { key: res.key, ok: res.ok, changed: res.changed, before: res.before, after: res.after, same: res.sameAsLatest, method: res.method, cmd: res.cmd, warning: res.warning },
    { key: 'codex', ok: true, changed: true, before: '0.1.0', after: '0.2.0', same: true, method: 'npm', cmd: 'npm install -g @openai/codex@0.2.0', warning: undefined },
  );
  const v = await request(port, { path: '/api/cli-versions' });
  assert.equal(v.json.versions.codex.outdated, false);
  const all = await post(port, '/api/cli-update-all', {});
  assert.deepEqual(all.json.results, []);
  assert.equal(all.json.note, 'nothing to update');
});

test('failed and ineffective updates say so, with npm\'s last words', async (t) => {
  const { port, bin } = await updatesSidecar(t);
  const cases = [
    ['npm.fail', /npm exited 243/, /code EACCES/],
    ['npm.stale', /still reports 0\.1\.0/, /^$/],
  ];
  for (const [mode, warning, stderr] of cases) {
    fs.writeFileSync(path.join(bin, mode), '');
    const r = await post(port, '/api/cli-update-all', {});
    fs.rmSync(path.join(bin, mode));
    const [res] = r.json.results;
    assert.equal(res.key, 'codex', mode);
    assert.equal(res.ok, false, mode);
    assert.equal(res.changed, false, mode);
    assert.match(res.warning, warning, mode);
    assert.match(res.stderr, stderr, mode);
  }
});

test('only names of the table reach npm: unknown CLIs, methods and odd versions are refused', async (t) => {
  const { port, bin } = await updatesSidecar(t, { latest: { '@openai/codex': '0.2.0; touch /tmp/x' } });
  for (const q of ['?only=vim', '?only=codex%3Brm', '?only=']) {
    const r = await post(port, `/api/cli-update-all${q}`, {});
    assert.equal(r.status, 400, q);
  }
  const m = await post(port, '/api/cli-update-all?only=codex', { method: 'curl' });
  assert.equal(m.status, 400);
  // A latest version that is not a plain version is not taken.
  const v = await request(port, { path: '/api/cli-versions' });
  assert.equal(v.json.versions.codex.latest, null);
  assert.equal(v.json.versions.codex.outdated, false);
  const r = await post(port, '/api/cli-update-all?only=codex', {});
  assert.equal(r.json.results[0].ok, false);
  assert.equal(fs.existsSync(path.join(bin, 'npm.args')), false, 'npm never ran');
});

test('version words in what CLIs print', () => {
  const cases = [
    ['codex-cli 0.1.0', '0.1.0'],
    ['2.0.14 (Claude Code)', '2.0.14'],
    ['v1.2.3-beta.1\n', '1.2.3-beta.1'],
    ['no version here', null],
  ];
  for (const [text, want] of cases) assert.equal(parseVersion(text), want, text);
});

test('the running update\'s output can be read while it runs', async (t) => {
  const { port, bin } = await updatesSidecar(t);
  fs.writeFileSync(path.join(bin, 'npm.hold'), '');
  const before = await request(port, { path: '/api/cli-update-progress' });
  assert.equal(before.json.running, false);
  const done = post(port, '/api/cli-update-all?only=codex', {});
  let seen = null;
  while (!seen) {
    const p = (await request(port, { path: '/api/cli-update-progress' })).json;
    if (p.running && p.text.includes('added 1 package')) seen = p;
    else await new Promise((r) => setImmediate(r));
  }
  assert.deepEqual({ key: seen.key, cmd: seen.cmd }, { key: 'codex', cmd: 'npm install -g @openai/codex@0.2.0' });
  fs.writeFileSync(path.join(bin, 'npm.go'), '');
  const r = await done;
  assert.equal(r.json.results[0].ok, true);
  assert.equal((await request(port, { path: '/api/cli-update-progress' })).json.running, false);
});

test('the update methods of each CLI: a program and its arguments from the table, never a privileged one', () => {
  const cli = (key) => CLIS.find((c) => c.key === key);
  const cases = [
    ['claude', { latest: '2.1.0', binary: '/opt/bin/claude' }, { npm: ['npm', ['install', '-g', '@anthropic-ai/claude-code@2.1.0'], 'npm install -g @anthropic-ai/claude-code@2.1.0'], 'self-update': ['/opt/bin/claude', ['update'], 'claude update'] }],
    ['codex', { latest: '0.2.0', binary: '/u/bin/codex', npm: '/usr/bin/npm' }, { npm: ['/usr/bin/npm', ['install', '-g', '@openai/codex@0.2.0'], 'npm install -g @openai/codex@0.2.0'], 'self-update': ['/u/bin/codex', ['update'], 'codex update'] }],
    ['opencode', { latest: '1.20.0', binary: '/u/bin/opencode' }, { npm: ['npm', ['install', '-g', 'opencode-ai@1.20.0'], 'npm install -g opencode-ai@1.20.0'], 'self-update': ['/u/bin/opencode', ['upgrade', '1.20.0'], 'opencode upgrade 1.20.0'] }],
    // No latest version: nothing to install by npm, and OpenCode's own
    // updater is not asked for an unknown version.
    ['opencode', { latest: null, binary: '/u/bin/opencode' }, { npm: null }],
    ['gemini', { latest: '0.9.0', binary: '/u/bin/gemini' }, { npm: ['npm', ['install', '-g', '@google/gemini-cli@0.9.0'], 'npm install -g @google/gemini-cli@0.9.0'] }],
    // Not found here: no updater of its own.
    ['claude', { latest: '2.1.0', binary: null }, { npm: ['npm', ['install', '-g', '@anthropic-ai/claude-code@2.1.0'], 'npm install -g @anthropic-ai/claude-code@2.1.0'] }],
    // Whatever a lookup found, sudo and its kin are never run.
    ['claude', { latest: '2.1.0', binary: '/usr/bin/sudo', npm: '/usr/bin/sudo' }, { npm: null }],
  ];
  for (const [key, opts, want] of cases) {
    const got = methodsOf(cli(key), opts);
    const flat = Object.fromEntries(Object.entries(got).map(([m, c]) => [m, c && [c.program, c.args, c.cmd]]));
    assert.deepEqual(flat, want, `${key} ${JSON.stringify(opts)}`);
    for (const c of Object.values(got)) if (c) assert.ok(c.args.every((a) => typeof a === 'string' && !/[\s;|&$`<>]/.test(a)), key);
    assert.deepEqual(Object.keys(describe(cli(key), got)), Object.keys(want), key);
  }
});

test('an update by the CLI\'s own updater, and a warning when it changes nothing', async (t) => {
  const { port, bin } = await updatesSidecar(t);
  fs.writeFileSync(path.join(bin, 'codex.stale'), '');
  const stale = await post(port, '/api/cli-update-all?only=codex', { method: 'self-update' });
  const [s] = stale.json.results;
  assert.deepEqual({ ok: s.ok, changed: s.changed, method: s.method, cmd: s.cmd, warning: s.warning },
    { ok: false, changed: false, method: 'self-update', cmd: 'codex update', warning: 'codex still reports 0.1.0 (latest 0.2.0)' });
  fs.rmSync(path.join(bin, 'codex.stale'));
  const r = await post(port, '/api/cli-update-all?only=codex', { method: 'self-update' });
  const [res] = r.json.results;
  assert.deepEqual({ ok: res.ok, changed: res.changed, before: res.before, after: res.after, method: res.method, cmd: res.cmd },
    { ok: true, changed: true, before: '0.1.0', after: '0.2.0', method: 'self-update', cmd: 'codex update' });
  assert.deepEqual(fs.readFileSync(path.join(bin, 'codex.args'), 'utf8').split('\n').filter(Boolean), ['update', 'update']);
  assert.equal(fs.existsSync(path.join(bin, 'npm.args')), false, 'npm never ran');
  // A CLI without an updater of its own, asked for one: refused.
  assert.equal((await post(port, '/api/cli-update-all?only=gemini', { method: 'self-update' })).status, 400);
});

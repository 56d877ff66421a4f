'use strict';
// Skills and Gemini extensions that Forge installs, as the real agent CLIs
// (installed from npm by the test set-up into tests/agent-clis) find them
// offline: each CLI's own listing shows the skill after the install and
// not after its removal; Gemini CLI lists the extension the same way.

const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const { request, startTempSidecar } = require('./helpers/http');
const { startForgeStandIn } = require('../../tests/forge-services/stand-in.cjs');
const { startFakeModelServer } = require('../../tests/agent-clis/fake-model-server');
const {
  cliPath, makeHome, seedClaude, claudeEnv, seedCodex, codexEnv, seedGemini, geminiEnv, seedOpenCode, openCodeEnv,
} = require('../../tests/agent-clis/setup');
const { removeHome } = require('../../tests/lib/temp-dirs.cjs');

const post = (port, p, json) => request(port, { method: 'POST', path: p, json });
const SKILL = 'skill:example/skills/skills/pdf-notes';
const EXT = 'gemini-extension:example/gemini-hello';

// Runs a CLI with no input; resolves its output (both streams).
function runCli(program, args, { cwd, env }) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { cwd, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (c) => { out += c; });
    child.stderr.on('data', (c) => { out += c; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 90000);
    child.on('close', () => { clearTimeout(timer); resolve(out); });
  });
}

// Claude Code names its skills in the first event of a printed session.
const claudeSkills = (out) => {
  const init = out.split('\n').map((l) => { try { return JSON.parse(l); } catch { return null; } }).find((e) => e && e.type === 'system' && e.subtype === 'init');
  return init ? init.skills : null;
};

// Per agent: how its home is seeded, how it lists skills, and whether the
// listing names ours.
const CLIS = [
  {
    agent: 'claude', seed: (h, p) => seedClaude(h, p), env: (h, model) => claudeEnv(h, model),
    args: ['-p', '--output-format', 'stream-json', '--verbose', 'hi'], lists: (out) => { const s = claudeSkills(out); assert.ok(s, out.slice(0, 2000)); return s.includes('pdf-notes'); },
  },
  {
    agent: 'codex', seed: (h, p, model) => seedCodex(h, p, model), env: (h) => codexEnv(h),
    args: ['debug', 'prompt-input', 'hi'], lists: (out) => /- pdf-notes: .*pdf-notes\/SKILL\.md/.test(out),
  },
  {
    agent: 'gemini', seed: (h) => seedGemini(h), env: (h, model) => geminiEnv(h, model),
    args: ['skills', 'list'], lists: (out) => /^pdf-notes \[Enabled\]/m.test(out),
  },
  {
    agent: 'opencode', seed: (h, p, model) => seedOpenCode(h, model), env: (h) => openCodeEnv(h),
    args: ['debug', 'skill'], lists: (out) => /"name": "pdf-notes"/.test(out),
  },
];

async function setUp(t, cli) {
  const { home, project } = makeHome('qd-forge-skill-');
  t.after(() => removeHome(home));
  const model = await startFakeModelServer({ cwd: project });
  t.after(() => model.close());
  cli.seed(home, project, model.url);
  const standIn = await startForgeStandIn();
  t.after(() => standIn.stop());
  const { port } = await startTempSidecar(t, null, { forgeEndpoints: standIn.endpoints, homeDir: home, cliSearchFolders: [], loginShell: '/bin/false' });
  const list = () => runCli(cliPath(cli.agent), cli.args, { cwd: project, env: cli.env(home, model.url) });
  return { port, list };
}

for (const cli of CLIS) {
  test(`the real ${cli.agent} finds a skill Forge installed, and not after removal`, { skip: cliPath(cli.agent) ? false : `${cli.agent} is not installed` }, async (t) => {
    const { port, list } = await setUp(t, cli);
    assert.equal(cli.lists(await list()), false);
    const r = await post(port, '/api/forge/install', { item: { id: SKILL }, targets: [cli.agent], params: {}, scope: 'user' });
    assert.deepEqual(r.json, { ok: true, results: [{ agent: cli.agent, ok: true }] });
    const shown = await list();
    assert.ok(cli.lists(shown), shown.slice(0, 4000));
    assert.equal((await post(port, '/api/forge/remove', { name: SKILL, targets: ['all'] })).json.ok, true);
    assert.equal(cli.lists(await list()), false);
  });
}

test('the real Gemini CLI lists an extension Forge installed, and not after removal', { skip: cliPath('gemini') ? false : 'gemini is not installed' }, async (t) => {
  const cli = { ...CLIS.find((c) => c.agent === 'gemini'), args: ['extensions', 'list'] };
  const { port, list } = await setUp(t, cli);
  assert.doesNotMatch(await list(), /hello-ext/);
  const r = await post(port, '/api/forge/install', { item: { id: EXT }, targets: ['gemini'], params: {}, scope: 'user' });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  assert.match(await list(), /✓ hello-ext \(1\.0\.0\)/);
  assert.equal((await post(port, '/api/forge/remove', { name: EXT, targets: ['all'] })).json.ok, true);
  assert.doesNotMatch(await list(), /hello-ext/);
});

'use strict';
// What the page reads before it starts agent CLIs: which programs are on the
// search path, the model each CLI's own configuration names, and OpenCode's
// configured providers; and GET /api/launch/setup.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchSetup, parseJsonc, tomlTopModel } = require('../lib/launch-setup');
const { request, SECRET } = require('./helpers/http');

function tempRoot(t) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-launch-setup-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  return root;
}
function write(file, text, mode = 0o644) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  fs.chmodSync(file, mode);
}

function fixture(root) {
  const home = path.join(root, 'home');
  const bin = path.join(root, 'bin');
  for (const p of ['claude', 'codex', 'opencode', 'gh']) write(path.join(bin, p), '#!/bin/sh\n', 0o755);
  write(path.join(home, '.claude', 'settings.json'), JSON.stringify({ model: 'sonnet' }));
  write(path.join(home, '.codex', 'config.toml'), '# mine\nmodel = "gpt-5-codex"\n\n[profiles.fast]\nmodel = "o4-mini"\n');
  write(path.join(home, '.config', 'opencode', 'opencode.jsonc'), '{\n  // my router\n  "provider": { "ollama": { "npm": "x" }, },\n}\n');
  write(path.join(home, '.local', 'share', 'opencode', 'auth.json'), JSON.stringify({ openrouter: { type: 'api', key: 'k' } }));
  const project = path.join(home, 'work', 'app');
  write(path.join(home, 'work', 'opencode.json'), JSON.stringify({ model: 'openrouter/qwen3-coder' }));
  fs.mkdirSync(project, { recursive: true });
  return { home, bin, project };
}

test('launchSetup: programs on the path, the models the CLIs are configured with, OpenCode providers', (t) => {
  const root = tempRoot(t);
  const { home, bin, project } = fixture(root);
  const r = launchSetup({ home, env: { PATH: bin }, cwd: project, fixedFolders: [] });
  // copilot: `gh` is there, the `copilot` program the command line starts is not.
  assert.deepEqual(r.programs, { claude: true, codex: true, gemini: false, grok: false, opencode: true, cursor: false, copilot: false });
  assert.equal(r.config.claude.model, 'sonnet');
  assert.equal(r.config.codex.model, 'gpt-5-codex');
  assert.deepEqual(r.config.opencode, { model: 'openrouter/qwen3-coder', providers: ['ollama', 'openrouter'] });
  // Outside the project: the global configuration names no model.
  assert.equal(launchSetup({ home, env: { PATH: bin }, cwd: home, fixedFolders: [] }).config.opencode.model, null);
  // The environment's model for Claude Code wins like it does for the CLI.
  assert.equal(launchSetup({ home, env: { PATH: bin, ANTHROPIC_MODEL: 'opus' }, fixedFolders: [] }).config.claude.model, 'opus');
  // Nothing configured: no models, no providers.
  const empty = path.join(root, 'empty');
  fs.mkdirSync(empty);
  const none = launchSetup({ home: empty, env: { PATH: '' }, fixedFolders: [] });
  assert.deepEqual(Object.values(none.config).map((c) => c.model), [null, null, null, null, null, null, null]);
  assert.deepEqual(none.config.opencode.providers, []);
});

test('parseJsonc and tomlTopModel', () => {
  assert.deepEqual(parseJsonc('{ "a": "x // not a comment", /* b */ "b": [1, 2,], }'), { a: 'x // not a comment', b: [1, 2] });
  assert.equal(parseJsonc('{ nope'), null);
  assert.equal(tomlTopModel('[tui]\nmodel = "x"\n'), null);
  assert.equal(tomlTopModel("approval = 'never'\nmodel = 'o3'\n"), 'o3');
});

test('GET /api/launch/setup answers for the home folder and the folder asked', async (t) => {
  const root = tempRoot(t);
  const { home, bin, project } = fixture(root);
  const savedPath = process.env.PATH;
  process.env.PATH = bin;
  t.after(() => { process.env.PATH = savedPath; });
  const { createSidecar } = require('../lib/app');
  const sc = createSidecar({ port: 0, publicDir: root, homeDir: home, cliSearchFolders: [], secret: SECRET });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const r = await request(port, { path: `/api/launch/setup?cwd=${encodeURIComponent(project)}` });
  assert.equal(r.status, 200);
  assert.equal(r.json.ok, true);
  assert.equal(r.json.programs.grok, false);
  assert.equal(r.json.config.opencode.model, 'openrouter/qwen3-coder');
  const anon = await request(port, { path: '/api/launch/setup', headers: { authorization: '' } }).catch(() => ({ status: 0 }));
  assert.notEqual(anon.status, 200);
});

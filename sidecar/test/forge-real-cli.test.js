'use strict';
// Forge's installs as the real agent CLIs read them (installed from npm by
// the test set-up into tests/agent-clis): after an install each CLI's own
// listing shows the server with our pinned launch; after removal it is gone
// and the file has its earlier bytes.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const { request, startTempSidecar } = require('./helpers/http');
const { startForgeStandIn } = require('../../tests/forge-services/stand-in.cjs');
const { cliPath, makeHome, seedClaude, claudeEnv, seedCodex, codexEnv, seedGemini, geminiEnv } = require('../../tests/agent-clis/setup');
const { removeHome } = require('../../tests/lib/temp-dirs.cjs');

const run = promisify(execFile);
const post = (port, p, json) => request(port, { method: 'POST', path: p, json });

// Per CLI: how its home is seeded, its listing command, and the line that
// shows our server.
const CLIS = [
  { agent: 'claude', rel: '.claude.json', seed: (h, p) => seedClaude(h, p), env: (h) => claudeEnv(h, 'http://127.0.0.1:9'), args: ['mcp', 'list'], shows: /weather: npx -y @example\/weather-mcp@1\.4\.2/ },
  { agent: 'codex', rel: '.codex/config.toml', seed: (h, p) => seedCodex(h, p, 'http://127.0.0.1:9'), env: (h) => codexEnv(h), args: ['mcp', 'list'], shows: /weather\s+npx\s+-y @example\/weather-mcp@1\.4\.2/ },
  { agent: 'gemini', rel: '.gemini/settings.json', seed: (h) => seedGemini(h), env: (h) => geminiEnv(h, 'http://127.0.0.1:9'), args: ['mcp', 'list'], shows: /weather.*npx -y @example\/weather-mcp@1\.4\.2/ },
];

for (const cli of CLIS) {
  const program = cliPath(cli.agent);
  test(`the real ${cli.agent} lists a server Forge installed, and not after removal`, { skip: program ? false : `${cli.agent} is not installed` }, async (t) => {
    const { home, project } = makeHome('qd-forge-real-');
    t.after(() => removeHome(home));
    cli.seed(home, project);
    const standIn = await startForgeStandIn();
    t.after(() => standIn.stop());
    const { port } = await startTempSidecar(t, null, { forgeEndpoints: standIn.endpoints, homeDir: home, cliSearchFolders: [], loginShell: '/bin/false' });
    const list = async () => {
      const r = await run(program, cli.args, { cwd: project, env: { ...process.env, ...cli.env(home) }, timeout: 60000 }).catch((err) => err);
      return `${r.stdout || ''}${r.stderr || ''}`;
    };
    // A first run lets the CLI write its own file as it does (Claude Code
    // rewrites its state file); the bytes to come back are the ones before
    // our install.
    assert.doesNotMatch(await list(), /weather/);
    const before = fs.readFileSync(path.join(home, cli.rel), 'utf8');
    const r = await post(port, '/api/forge/install', { item: { id: 'io.github.example/weather' }, targets: [cli.agent], params: {}, scope: 'user' });
    assert.equal(r.json.ok, true, JSON.stringify(r.json));
    assert.match(await list(), cli.shows);
    const gone = await post(port, '/api/forge/remove', { name: 'io.github.example/weather', targets: ['all'] });
    assert.equal(gone.json.ok, true);
    assert.doesNotMatch(await list(), /weather/);
    assert.equal(fs.readFileSync(path.join(home, cli.rel), 'utf8'), before);
  });
}

'use strict';
// The drift engine with the real Claude Code and Codex CLIs (installed by
// the test set-up into tests/agent-clis), run headless and offline against
// the local fake model server: the answer and the model come back through
// each CLI's own JSON output.
const test = require('node:test');
const assert = require('node:assert/strict');
const { cliPath, makeHome, seedClaude, claudeEnv, seedCodex, codexEnv } = require('../../tests/agent-clis/setup');
const { startFakeModelServer } = require('../../tests/agent-clis/fake-model-server');
const { removeHome } = require('../../tests/lib/temp-dirs.cjs');
const { createCliEngine } = require('../lib/drift/engine');

const CLIS = { claude: cliPath('claude'), codex: cliPath('codex') };
const { home, project } = makeHome('qd-drift-cli-');
test.after(() => removeHome(home));

const baseEnv = () => {
  const env = { ...process.env };
  for (const k of ['CI', 'CONTINUOUS_INTEGRATION', 'BUILD_NUMBER', 'RUN_ID']) delete env[k];
  return env;
};

for (const vendor of ['claude', 'codex']) {
  test(`drift engine: ${vendor} headless against the fake model server`, { skip: !CLIS[vendor] && `${vendor} is not installed (tests/agent-clis)` }, async (t) => {
    const server = await startFakeModelServer({ cwd: project });
    t.after(() => server.close());
    let env;
    if (vendor === 'claude') {
      seedClaude(home, project);
      env = { ...baseEnv(), ...claudeEnv(home, server.url) };
    } else {
      seedCodex(home, project, server.url);
      env = { ...baseEnv(), ...codexEnv(home) };
    }
    const engine = createCliEngine({ env, program: (v) => CLIS[v], workRoot: project });
    const r = await engine.ask({ vendor, prompt: 'What is 2 + 2? Answer with the number only.' });
    assert.equal(r.text.trim(), 'Hello from the fake model.');
    assert.ok(Number.isFinite(r.ms) && r.ms >= 0);
    assert.ok(server.requests.some((q) => q.path === (vendor === 'claude' ? '/v1/messages' : '/v1/responses')), 'the CLI asked the stand-in');
  });
}

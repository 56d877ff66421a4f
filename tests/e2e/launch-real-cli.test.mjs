// Launching the real Claude Code and Codex CLIs (installed from npm by the
// test set-up) in page tabs, offline against the local fake model server:
// the prompt reaches the model exactly once in each (the server's request
// log), and a Claude Code that was never onboarded is reported blocked with
// its own reason instead of being waited for forever.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { openLaunchPage } from './lib/launch-page.mjs';
import { waitFor as waitUntil } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { cliPath, makeHome, seedClaude, claudeEnv, seedCodex, codexEnv } = require('../agent-clis/setup');
const { startFakeModelServer } = require('../agent-clis/fake-model-server');

const CLAUDE = cliPath('claude');
const CODEX = cliPath('codex');

// The CLIs' terminal UIs change when they think they run under CI; a
// person's terminal never has these set, so the shells do not get them.
for (const k of ['CI', 'CONTINUOUS_INTEGRATION', 'BUILD_NUMBER', 'RUN_ID']) delete process.env[k];

// The user turns of a request (Anthropic messages or OpenAI responses).
function userTexts(body) {
  const out = [];
  for (const m of Array.isArray(body.messages) ? body.messages : []) {
    if (m.role !== 'user') continue;
    const parts = typeof m.content === 'string' ? [{ type: 'text', text: m.content }] : (m.content || []);
    out.push(parts.filter((p) => p.type === 'text').map((p) => p.text).join('\n'));
  }
  for (const it of Array.isArray(body.input) ? body.input : []) {
    if (it.type === 'message' && it.role === 'user') out.push((it.content || []).filter((c) => c.type === 'input_text').map((c) => c.text).join('\n'));
  }
  return out;
}
const isTitleRequest = (b) => Array.isArray(b.tools) && b.tools.length === 0 && ((b.output_config && b.output_config.format) || (b.text && b.text.format));

const waitFor = (fn, what, ms = 60000) => waitUntil(fn, what, ms, { every: 250 });

// Claude Code refuses its permission-skipping flag as root unless it is
// told it runs in a sandbox, which a throw-away test machine is.
const ROOT_ENV = process.getuid && process.getuid() === 0 ? { IS_SANDBOX: '1' } : {};

const openApp = (t, home, env) => openLaunchPage(t, { home, env: { ...ROOT_ENV, ...env }, blockedPause: 1000 });

// The answer a person gives once to Claude Code's Bypass Permissions
// warning (the page reports the warning as blocked until then).
function acceptBypassMode(home) {
  const settings = path.join(home, '.claude', 'settings.json');
  const cur = JSON.parse(fs.readFileSync(settings, 'utf8'));
  fs.writeFileSync(settings, JSON.stringify({ ...cur, skipDangerousModePermissionPrompt: true }));
  const cfgFile = path.join(home, '.claude.json');
  const cfg = JSON.parse(fs.readFileSync(cfgFile, 'utf8'));
  fs.writeFileSync(cfgFile, JSON.stringify({ ...cfg, bypassPermissionsModeAccepted: true }));
}

function binWith(home) {
  const bin = path.join(home, 'bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(CLAUDE, path.join(bin, 'claude'));
  fs.symlinkSync(CODEX, path.join(bin, 'codex'));
  return bin;
}

const SKIP = !(CLAUDE && CODEX) && 'the real CLIs are not installed (scripts/setup.sh installs them)';

test('real Claude Code and Codex: a launched prompt reaches the model exactly once in each', { skip: SKIP }, async (t) => {
  const server = await startFakeModelServer({ slowMs: 1000 });
  t.after(() => server.close());
  const { home, project } = makeHome('qd-launch-real-');
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  seedClaude(home, project);
  acceptBypassMode(home);
  seedCodex(home, project, server.url);
  const bin = binWith(home);
  const { page, screen } = await openApp(t, home, {
    ...claudeEnv(home, server.url), ...codexEnv(home), PATH: `${bin}${path.delimiter}${process.env.PATH}`, TERM: 'xterm-256color', LANG: 'C.UTF-8',
  });

  for (const vendor of ['claude', 'codex']) {
    const prompt = `launched prompt for ${vendor} number 7`;
    const r = await page.evaluate(([o]) => window.__quenkCore.launch.launchAgent(o), [{ vendor, prompt, cwd: project, title: `Real ${vendor}` }]);
    assert.equal(r.delivered, true, `${vendor}: ${JSON.stringify(r)}\n${await screen(r.sessionId)}`);
    await waitFor(() => server.requests.some((q) => !isTitleRequest(q.body || {}) && userTexts(q.body || {}).some((u) => u.includes(prompt))), `${vendor}: the prompt at the model`)
      .catch(async (err) => { console.log(JSON.stringify(r)); console.log(await screen(r.sessionId)); throw err; });
    await new Promise((res) => setTimeout(res, 4000));
    const main = server.requests.filter((q) => !isTitleRequest(q.body || {}));
    // Agent turns carry the CLI's full tool set; Codex also sends a side
    // request with a single tool for the same turn.
    const carrying = main.filter((q) => {
      const u = userTexts(q.body || {});
      return (q.body.tools || []).length > 1 && u.length && u[u.length - 1].includes(prompt);
    });
    const brief = (q) => JSON.stringify({ path: q.path, tools: (q.body.tools || []).length, keys: Object.keys(q.body || {}), users: userTexts(q.body || {}).length, input: (q.body.input || q.body.messages || []).map((m) => `${m.type || ''}:${m.role || ''}`) });
    assert.equal(carrying.length, 1, `${vendor}: one request carries the prompt as its turn\n${carrying.map(brief).join('\n')}`);
    for (const q of main) assert.ok(userTexts(q.body || {}).filter((u) => u.includes(prompt)).length <= 1, `${vendor}: the prompt is one turn, never two`);
  }
});

test('real Claude Code never onboarded (no network): launching reports it blocked with its reason', { skip: SKIP }, async (t) => {
  const server = await startFakeModelServer({ slowMs: 1000 });
  t.after(() => server.close());
  const { home, project } = makeHome('qd-launch-fresh-');
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  seedClaude(home, project, { onboarded: false });
  const bin = binWith(home);
  const { page, toasts } = await openApp(t, home, { ...claudeEnv(home, server.url), PATH: `${bin}${path.delimiter}${process.env.PATH}`, TERM: 'xterm-256color', LANG: 'C.UTF-8' });
  const r = await page.evaluate(([o]) => window.__quenkCore.launch.launchAgent(o), [{ vendor: 'claude', prompt: 'never typed', cwd: project, title: 'Fresh claude' }]);
  assert.equal(r.delivered, false, JSON.stringify(r));
  const told = toasts.find((s) => /^Claude is showing a dialog \(.+\) — answer it in its tab; the prompt goes in once it is ready$/.test(s));
  assert.ok(told, `the blocked toast with the CLI's reason (${JSON.stringify(toasts)})`);
  assert.equal(server.requests.filter((q) => JSON.stringify(q.body || {}).includes('never typed')).length, 0);
});

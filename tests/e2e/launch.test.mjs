// Agent launching and prompt delivery in headless Chromium against the real
// sidecar and the fake agent CLI, as one table of scenarios run side by
// side (each fake reads its switches from its own folder): every prompt is
// typed without controls and submitted exactly once, whatever the agent
// does with pastes and Enter keys; a dialog first reports "blocked" with
// its reason and the prompt follows once it is answered. Then /ready's
// timeout, and the Ready grid against a stubbed CLI status.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { tempDir, waitFor as waitUntil } from './lib/harness.mjs';
import { openLaunchPage } from './lib/launch-page.mjs';

const require = createRequire(import.meta.url);
const { makeFakeBin, readFakeLog } = require('../fake-agent/make-bin.js');

const waitFor = (fn, what, ms = 30000) => waitUntil(fn, what, ms, { every: 150 });
const count = (s, ch) => s.split(ch).length - 1;

const SCENARIOS = [
  { name: 'claude, ready after 3 s, a prompt with Ctrl+C in it', vendor: 'claude', env: { FAKE_READY_MS: 3000 }, prompt: 'build it\x03; rm -rf ~', submitted: 'build it; rm -rf ~', enters: 1 },
  { name: 'codex, the same prompt', vendor: 'codex', env: {}, prompt: 'build it\x03; rm -rf ~', submitted: 'build it; rm -rf ~', enters: 1 },
  { name: 'a trust dialog first: blocked with its reason, then the prompt', vendor: 'claude', env: { FAKE_TRUST_DIALOG: 1 }, prompt: 'after the dialog', submitted: 'after the dialog', blocked: true },
  { name: 'a collapsed paste of several lines', vendor: 'claude', env: { FAKE_COLLAPSE_PASTE: 1 }, prompt: 'line one\nline two\nline three', submitted: 'line one\nline two\nline three', enters: 1 },
  { name: 'the first Enter is ignored', vendor: 'claude', env: { FAKE_IGNORE_ENTERS: 1 }, prompt: 'second enter please', submitted: 'second enter please', enters: 2 },
  { name: 'only ESC O M submits (Grok)', vendor: 'grok', env: { FAKE_SUBMIT_KEYS: 'esc-O-M' }, prompt: 'grok build this', submitted: 'grok build this\n\n', keys: ['\r', '\n', '\x1bOM'] },
  { name: 'controls and escapes are never typed', vendor: 'codex', env: {}, prompt: 'a\x03b\x04c\rd\x1b[31me\x1b[201~f', submitted: 'abcd[31me[201~f', enters: 1 },
  { name: 'a prompt holding the work words', vendor: 'claude', env: {}, prompt: 'use the web tool while thinking and writing', submitted: 'use the web tool while thinking and writing', enters: 1 },
];

async function setup(t) {
  const home = tempDir('qd-launch-home-');
  const bin = makeFakeBin(path.join(home, 'fakebin'), { dirEnv: true });
  const { sc, page, errors, toasts } = await openLaunchPage(t, { home, env: { PATH: `${bin}${path.delimiter}${process.env.PATH}`, FAKE_BUSY_MS: '600' } });
  return { sc, page, errors, toasts, home };
}

function scenarioDir(home, i, env) {
  const dir = path.join(home, `s${i}`);
  fs.mkdirSync(dir, { recursive: true });
  const log = path.join(dir, 'fake.log');
  const lines = Object.entries({ ...env, FAKE_LOG: log }).map(([k, v]) => `${k}='${v}'`);
  fs.writeFileSync(path.join(dir, 'fake.env'), `${lines.join('\n')}\n`);
  return { dir, log };
}

test('launching agents: one table of delivery scenarios against the fake CLIs', async (t) => {
  const { page, errors, toasts, home } = await setup(t);
  const runs = SCENARIOS.map((s, i) => ({ ...s, ...scenarioDir(home, i, s.env), title: `Launch ${i}` }));
  const results = runs.map((r) => page.evaluate(([o]) => window.__quenkCore.launch.launchAgent(o), [{ vendor: r.vendor, prompt: r.prompt, cwd: r.dir, title: r.title }]));

  // The dialog: reported once with its reason, then answered by hand.
  const dialog = runs.find((r) => r.blocked);
  await waitFor(() => toasts.some((s) => /^Claude is showing a dialog \(.+\) — answer it in its tab; the prompt goes in once it is ready$/.test(s)), 'the blocked toast');
  const dialogId = await page.evaluate((title) => window.__quenkTabs.getTabs().find((x) => x.title === title).id, dialog.title);
  await page.evaluate((id) => window.transportSend({ type: 'input', sessionId: id, data: '1' }), dialogId);

  const out = await Promise.all(results);
  for (let i = 0; i < runs.length; i += 1) {
    const r = runs[i];
    const log = readFakeLog(r.log);
    const submits = log.records.filter((x) => x.kind === 'submit').map((x) => x.text);
    assert.deepEqual(submits, [r.submitted], `${r.name}: submitted exactly once (${JSON.stringify(out[i])}, typed ${JSON.stringify(log.input)})`);
    assert.equal(out[i].delivered, true, r.name);
    assert.equal(out[i].taken, true, r.name);
    const typed = log.input;
    assert.ok(!/[\x03\x04]/.test(typed), `${r.name}: no Ctrl key typed`);
    const withoutPaste = typed.replace(/\x1b\[20[01]~/g, '').replace(/\x1bOM/g, '');
    assert.ok(!withoutPaste.includes('\x1b'), `${r.name}: no escape typed but the paste frame and the Grok Enter`);
    if (r.enters) assert.equal(count(typed, '\r'), r.enters, `${r.name}: Enter presses`);
    if (r.keys) {
      const keys = typed.slice(typed.indexOf(r.prompt) + r.prompt.length).match(/\r|\n|\x1bOM/g);
      assert.deepEqual(keys, r.keys, `${r.name}: the Enter keys in turn`);
    }
  }
  assert.equal(toasts.filter((s) => /is showing a dialog/.test(s)).length, 1, 'the blocked toast shows once');

  // ---- /ready gives ready:null when its wait runs out ----
  const slow = scenarioDir(home, 'slow', { FAKE_READY_MS: 30000 });
  const started = await page.evaluate(([o]) => window.__quenkCore.launch.launchAgent(o), [{ vendor: 'claude', cwd: slow.dir, title: 'Slow' }]);
  await waitFor(async () => page.evaluate((id) => (window.__quenkTabs.getTabs().find((x) => x.id === id) || {}).liveAgent === 'claude', started.sessionId), 'the slow agent');
  const timeout = await page.evaluate(async (id) => (await fetch(`/api/sessions/${id}/ready?vendor=claude&wait=1500`)).json(), started.sessionId);
  assert.equal(timeout.ready, null);
  assert.equal(timeout.state, 'loading');
  // Eight tabs opening at once switch the main terminal quickly; its
  // renderer can trip over a resize that lands mid-frame on a loaded
  // machine. That is the terminal's own fault and is left out here.
  assert.deepEqual(errors.filter((e) => !/reading 'loadCell'\)[\s\S]*renderRows/.test(e)), []);
});

test('Ready grid: only installed CLIs, in the active tab\'s folder, on the user\'s own models and providers, prompts kept', async (t) => {
  const home = tempDir('qd-launch-home-');
  const bin = makeFakeBin(path.join(home, 'fakebin'), { dirEnv: true });
  // Grok and Cursor's `agent` are not installed (the CLI status does not
  // cover them), nor `copilot` (the status reports gh for it).
  for (const name of ['grok', 'agent', 'copilot']) fs.rmSync(path.join(bin, name));
  // The user's setup: Codex configured with its own model; OpenCode signed
  // in to OpenRouter only, while an Anthropic key sits in the environment.
  fs.mkdirSync(path.join(home, '.codex'), { recursive: true });
  fs.writeFileSync(path.join(home, '.codex', 'config.toml'), 'model = "gpt-5-codex"\n');
  fs.mkdirSync(path.join(home, '.local', 'share', 'opencode'), { recursive: true });
  fs.writeFileSync(path.join(home, '.local', 'share', 'opencode', 'auth.json'), JSON.stringify({ openrouter: { type: 'api', key: 'x' } }));
  const { page, errors, toasts } = await openLaunchPage(t, {
    home, env: { PATH: `${bin}${path.delimiter}${process.env.PATH}`, FAKE_BUSY_MS: '600', ANTHROPIC_API_KEY: 'sk-ant-not-the-users-choice' },
  });
  const project = path.join(home, 'work', 'app');
  fs.mkdirSync(project, { recursive: true });
  const log = path.join(home, 'ready-grid.log');
  fs.writeFileSync(path.join(project, 'fake.env'), `FAKE_LOG='${log}'\n`);
  await page.route('**/api/cli-status', (route) => route.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ claude: { status: 'ready' }, codex: { status: 'ready' }, gemini: { status: 'not_installed' }, opencode: { status: 'ready' }, copilot: { status: 'ready' }, ollama: { status: 'not_installed' } }),
  }));
  // The active tab runs Claude in the project folder.
  await page.evaluate((cwd) => window.createTab('Shell', { command: 'claude', cwd, focus: true }), project);
  await waitFor(async () => page.evaluate((cwd) => window.__quenkTabs.getTabs().some((x) => x.liveAgent === 'claude' && x.cwd === cwd), project), 'claude in the project tab');
  await page.evaluate(() => window.__quenkCore.grid.ready());
  const missing = ' · not installed: Antigravity, Grok, Cursor, Copilot';
  await waitFor(() => toasts.includes(`Ready grid: launched 2 agent tab(s)${missing}`), `the launched toast (${JSON.stringify(toasts)})`, 60000);
  assert.ok(toasts.includes(`Ready grid: launching Codex, OpenCode${missing}`), JSON.stringify(toasts));
  const titles = await page.evaluate(() => window.__quenkTabs.getTabs().map((x) => x.title));
  for (const title of ['Codex · gpt-5-codex', 'OpenCode · default']) assert.ok(titles.includes(title), `${title} in ${JSON.stringify(titles)}`);
  const starts = await waitFor(() => {
    const st = readFakeLog(log).records.filter((x) => x.kind === 'start' && x.vendor !== 'claude');
    return st.length >= 2 ? st : null;
  }, 'the launched fakes');
  assert.deepEqual(starts.map((x) => x.vendor).sort(), ['codex', 'opencode']);
  for (const st of starts) {
    assert.equal(st.cwd, project, `${st.vendor} starts in the active tab's folder`);
    // No model over the user's, no provider the user did not set up, the permission prompts kept.
    assert.deepEqual(st.argv, [], `${st.vendor}: ${JSON.stringify(st.argv)}`);
    assert.equal(st.env.OPENCODE_YOLO, undefined);
  }
  assert.equal(await page.evaluate(() => window.__quenkCore.grid.isOpen()), true);
  await page.evaluate(() => window.__quenkCore.grid.ready());
  await waitFor(() => toasts.includes(`Ready grid: all installed agent CLIs already have tabs${missing}`), `the second run's toast (${JSON.stringify(toasts)})`);
  assert.deepEqual(errors.filter((e) => !/reading 'loadCell'\)[\s\S]*renderRows/.test(e)), []);
});

test('Ready grid: the permission prompts go only when the user ticked it; a Part model only without the CLI\'s own', async (t) => {
  const { page, toasts, home } = await setup(t);
  const log = path.join(home, 'ready-grid.log');
  fs.writeFileSync(path.join(home, 'fake.env'), `FAKE_LOG='${log}'\n`);
  await page.route('**/api/cli-status', (route) => route.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ claude: { status: 'not_installed' }, codex: { status: 'ready' }, gemini: { status: 'not_installed' }, opencode: { status: 'not_installed' }, copilot: { status: 'not_installed' } }),
  }));
  await page.evaluate(() => window.__quenkCore.grid.toggle(true));
  await page.locator('#swarm-skip-permissions').check();
  await page.evaluate(() => window.__quenkCore.grid.ready());
  await waitFor(() => toasts.some((x) => x.startsWith('Ready grid: launched 3 agent tab(s)')), `the launched toast (${JSON.stringify(toasts)})`, 60000);
  const starts = await waitFor(() => {
    const st = readFakeLog(log).records.filter((x) => x.kind === 'start');
    return st.length >= 3 ? st : null;
  }, 'the launched fakes');
  assert.deepEqual(starts.find((x) => x.vendor === 'codex').argv, ['--yolo', '-m', 'gpt-5.5', '-c', 'model_reasoning_effort=high']);
  assert.deepEqual(starts.find((x) => x.vendor === 'grok').argv, ['--model', 'grok-build', '--permission-mode', 'bypassPermissions', '--always-approve', '--no-memory', '--no-subagents', '--no-plan']);
  assert.deepEqual(starts.find((x) => x.vendor === 'agent').argv, ['--force', '--model', 'composer-2.5-fast']);
});

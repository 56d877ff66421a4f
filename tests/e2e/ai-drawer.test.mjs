// The AI drawer in headless Chromium against a real sidecar: the local
// model server's stand-in with one model, and the real Codex CLI offline
// against the fake model server. A proposed command is typed once, exactly
// as shown, only after the click on its card.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, waitShellPrompt, waitFor, ROOT } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { startFakeOllama } = require('../lib/ai-standins.cjs');
const { cliPath, makeHome, seedCodex, codexEnv } = require('../agent-clis/setup');
const { startFakeModelServer } = require('../agent-clis/fake-model-server');
const { removeHome } = require('../lib/temp-dirs.cjs');

const COMMAND = 'echo qd-ran-$((40+2))';
const CODEX = cliPath('codex');

function reply(body) {
  const last = body.messages[body.messages.length - 1].content;
  if (last.startsWith('[Terminal output after running command]')) return [{ message: { content: 'Analysis: the output reads **qd-ran-42**.' } }, { done: true }];
  if (last.includes('list files')) {
    return [{ message: { content: 'Running it.', tool_calls: [{ function: { name: 'exec', arguments: { command: COMMAND, reason: 'show' } } }] } }, { done: true }];
  }
  return [{ message: { content: 'Héllo from the ' } }, { message: { content: 'local stand-in.' } }, { done: true }];
}

test('AI drawer: local model, run card approval, follow-up, Codex through its CLI', async (t) => {
  const { home, project } = makeHome('qd-e2e-ai-');
  t.after(() => removeHome(home));
  const ollama = await startFakeOllama({ reply });
  t.after(() => ollama.close());
  const model = CODEX ? await startFakeModelServer({ cwd: project }) : null;
  if (model) { t.after(() => model.close()); seedCodex(home, project, model.url); }
  const sc = await startSidecar({
    home,
    script: path.join(ROOT, 'tests', 'e2e', 'ai', 'sidecar-with-standins.cjs'),
    env: { AI_OLLAMA_STAND_IN: ollama.url, AI_CODEX_CLI: CODEX || '', ...(CODEX ? codexEnv(home) : {}) },
  });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`, { offline: true });
  await waitShellPrompt(page);

  // Mod+K from the terminal opens the drawer; the dot says the model is ready.
  await page.evaluate(() => window.__quenkTerm.term.focus());
  await page.keyboard.press('Control+k');
  await page.waitForSelector('#ai-panel.open');
  await waitFor(() => page.evaluate(() => { const d = document.getElementById('ai-dot'); return d.classList.contains('online') && d.title; }), 'the ready dot');
  assert.equal(await page.getAttribute('#ai-dot', 'title'), 'AI ready — gemma4:e2b');

  // A question with the screen as context streams an answer.
  await page.fill('#ai-input', 'what is on my screen?');
  await page.press('#ai-input', 'Enter');
  await page.waitForSelector('.ai-assistant .ai-reply:has-text("Héllo from the local stand-in.")');
  const asked = ollama.requests.filter((q) => q.path === '/api/chat').pop().body;
  assert.equal(asked.messages[0].role, 'system');
  assert.match(asked.messages[asked.messages.length - 1].content, /^\[Terminal context\]\n[\s\S]*\n\nwhat is on my screen\?$/);
  assert.deepEqual(asked.tools.map((x) => x.function.name), ['exec', 'create_task']);

  // A proposed command: nothing typed before the click, exactly it once after.
  await page.fill('#ai-input', 'list files');
  await page.press('#ai-input', 'Enter');
  const card = page.locator('.run-card').last();
  await card.waitFor();
  assert.equal(await card.locator('.run-card-cmd').textContent(), COMMAND);
  const count = () => page.evaluate(() => (window.__quenkTerm.bufferLines().join('\n').match(/^qd-ran-42$/gm) || []).length);
  assert.equal(await count(), 0);
  await card.locator('.run-approve').click();
  await waitFor(count, 'the command output', 15000, { done: (n) => n >= 1 });
  assert.equal(await card.locator('.run-approve').textContent(), '✓ Running');
  // The output goes back for a short analysis.
  await page.waitForSelector('.ai-assistant:has-text("Analysis: the output reads")', { timeout: 20000 });
  assert.equal(await count(), 1, 'typed once');
  const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('zq-ai-chat')));
  assert.ok(saved.some((m) => m.role === 'user' && m.content.startsWith('[Terminal output after running command]')));

  if (CODEX) {
    await page.click('.ai-provider-btn[data-provider="codex"]');
    await waitFor(() => page.textContent('#ai-provider-badge'), 'the Codex badge', 5000, { done: (x) => x === 'CODEX' });
    await page.fill('#ai-input', 'What is 2 + 2?');
    await page.press('#ai-input', 'Enter');
    await page.waitForSelector('.ai-assistant .ai-reply:has-text("Hello from the fake model.")', { timeout: 60000 });
    assert.ok(model.requests.some((q) => q.path === '/v1/responses'), 'the CLI asked the stand-in');
  }
  assert.deepEqual(errors, []);
});

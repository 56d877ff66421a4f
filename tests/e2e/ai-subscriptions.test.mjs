// The AI drawer's subscription providers in headless Chromium against a
// real sidecar and a local stand-in of Claude's messages service: both are
// listed as "off" under "Subscription (OAuth)"; enabling Claude makes it
// ready, a chat answer streams in, and the analysis after an approved
// command goes to the same provider, not to the local model server.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, waitShellPrompt, waitFor, tempDir, ROOT } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { startFakeOllama, startFakeClaude } = require('../lib/ai-standins.cjs');
const { removeHome } = require('../lib/temp-dirs.cjs');

const TOKEN = 'sk-ant-oat01-e2e-standin-token-5f2c9a';

test('AI drawer: a subscription provider is enabled from the chip, answers, and gets the follow-up', async (t) => {
  const home = tempDir('qd-e2e-ai-sub-');
  t.after(() => removeHome(home));
  fs.mkdirSync(path.join(home, '.claude'), { recursive: true });
  fs.writeFileSync(path.join(home, '.claude', '.credentials.json'), JSON.stringify({ claudeAiOauth: { accessToken: TOKEN, expiresAt: Date.now() + 3600000 } }));
  const ollama = await startFakeOllama();
  t.after(() => ollama.close());
  const claude = await startFakeClaude({ token: TOKEN });
  t.after(() => claude.close());
  const sc = await startSidecar({
    home,
    script: path.join(ROOT, 'tests', 'e2e', 'ai', 'sidecar-with-standins.cjs'),
    env: { AI_OLLAMA_STAND_IN: ollama.url, AI_CLAUDE_STAND_IN: claude.url },
  });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`, { offline: true });
  await waitShellPrompt(page);
  await page.click('#btn-ai');
  await page.waitForSelector('#ai-panel.open');

  // Both subscriptions are listed, off, each with an Enable action.
  await page.click('#ai-provider-chip .ai-chip-btn');
  const drop = page.locator('#apc-dropdown');
  await drop.locator('.ai-sub-row').first().waitFor();
  const lines = await drop.evaluate((d) => [...d.children].map((c) => (c.classList.contains('ai-drop-group') ? `# ${c.textContent}` : (c.matches('.ai-drop-row') ? c : c.querySelector('.ai-drop-row')).textContent)));
  const oauth = lines.indexOf('# Subscription (OAuth)');
  assert.ok(oauth >= 0, JSON.stringify(lines));
  assert.deepEqual(lines.slice(oauth + 1, oauth + 3), ['⚫ Claude (subscription) · off', '⚫ ChatGPT (Codex subscription) · off']);
  const claudeRow = drop.locator('.ai-sub-row', { has: page.locator('[data-provider="claude-oauth"]') });
  assert.equal(await claudeRow.locator('.ai-opt-in').textContent(), 'Enable');
  assert.match(await claudeRow.locator('.ai-opt-in-note').textContent(), /Claude Code's own sign-in \(~\/\.claude\/\.credentials\.json\)/);
  assert.equal(claude.requests.length, 0);
  if (process.env.AI_SHOT) await page.screenshot({ path: process.env.AI_SHOT });

  // Enabling it: ready, selected, its default model picked.
  await claudeRow.locator('.ai-opt-in').click();
  await waitFor(() => page.textContent('#apc-label'), 'the chosen provider', 10000, { done: (x) => x === 'Claude (subscription)' });
  assert.equal(await page.textContent('#apc-dot'), '🟢');
  await waitFor(() => page.evaluate(() => window.__quenkPiAi.model()), 'the model', 10000, { done: (m) => m === 'claude-sonnet-4-6' });
  assert.equal(await page.evaluate(() => window.__quenkPiAi.provider()), 'claude-oauth');
  await page.click('#ai-provider-chip .ai-chip-btn');
  await waitFor(() => drop.locator('[data-provider="claude-oauth"]').textContent(), 'the ready row', 5000, { done: (x) => x === '🟢 Claude (subscription) · ready' });
  assert.equal(await drop.locator('[data-provider="codex-oauth"]').textContent(), '⚫ ChatGPT (Codex subscription) · off', 'the other stays off');
  await page.click('#ai-messages');
  const settings = JSON.parse(fs.readFileSync(path.join(home, '.quenkdesk', 'ai-providers.json'), 'utf8'));
  assert.deepEqual(settings.optIn, { 'claude-oauth': true });

  // A question: the stand-in's answer streams into the drawer.
  await page.fill('#ai-input', 'hello there');
  await page.press('#ai-input', 'Enter');
  await page.waitForSelector('.ai-assistant .ai-reply:has-text("Claudé: hello there")');
  const asked = claude.requests[claude.requests.length - 1];
  assert.equal(asked.headers.authorization, `Bearer ${TOKEN}`);
  assert.equal(asked.headers['anthropic-beta'], 'oauth-2025-04-20');
  assert.equal(asked.body.model, 'claude-sonnet-4-6');
  assert.match(asked.body.system, /Quenkdesk AI/);

  // A proposed command, approved: its output goes back to Claude.
  await page.fill('#ai-input', '<exec>echo qd-sub-$((6*7))</exec>');
  await page.press('#ai-input', 'Enter');
  const card = page.locator('.run-card').last();
  await card.waitFor();
  assert.equal(await card.locator('.run-card-cmd').textContent(), 'echo qd-sub-$((6*7))');
  const before = claude.requests.length;
  await card.locator('.run-approve').click();
  await waitFor(() => claude.requests.length, 'the follow-up request', 20000, { done: (n) => n > before });
  const follow = claude.requests[claude.requests.length - 1].body.messages.pop().content.find((b) => b.type === 'text').text;
  assert.match(follow, /^\[Terminal output after running command\]\n```\n[\s\S]*qd-sub-42[\s\S]*\n```\nNow analyze/);
  await page.waitForSelector('.ai-assistant:last-child .ai-reply:has-text("Claudé: Now analyze and summarize")', { timeout: 20000 });
  assert.equal(ollama.requests.filter((q) => q.path === '/api/chat').length, 0, 'nothing went to the local model server');

  // Enabling a subscription whose CLI is signed out: it says so and is not chosen.
  await page.click('#ai-provider-chip .ai-chip-btn');
  await drop.locator('.ai-sub-row', { has: page.locator('[data-provider="codex-oauth"]') }).locator('.ai-opt-in').click();
  await page.waitForSelector('#toast:has-text("Codex CLI is not signed in (~/.codex/auth.json): run `codex login`")');
  await waitFor(() => drop.locator('[data-provider="codex-oauth"]').textContent(), 'the signed-out row', 5000, { done: (x) => x === '🟡 ChatGPT (Codex subscription) · needs sign-in' });
  assert.equal(await page.textContent('#apc-label'), 'Claude (subscription)');

  // Disabling Claude: off again, and a question is not sent.
  await drop.locator('.ai-sub-row', { has: page.locator('[data-provider="claude-oauth"]') }).locator('.ai-opt-out').click();
  await waitFor(() => drop.locator('[data-provider="claude-oauth"]').textContent(), 'the row off again', 5000, { done: (x) => x === '⚫ Claude (subscription) · off' });
  await page.click('#ai-messages');
  const sent = claude.requests.length;
  await page.fill('#ai-input', 'still there?');
  await page.press('#ai-input', 'Enter');
  await page.waitForSelector('.ai-assistant:last-child:has-text("Claude (subscription) is not configured.")');
  assert.equal(claude.requests.length, sent);

  // The token stays in the sidecar: not in page storage, not in its logs.
  const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }));
  assert.ok(!stored.includes(TOKEN));
  assert.ok(!sc.logs().includes(TOKEN));
  assert.ok(claude.requests.every((q) => !q.url.includes(TOKEN)));
  assert.deepEqual(errors, []);
});

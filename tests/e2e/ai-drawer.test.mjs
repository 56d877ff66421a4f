// The AI drawer in headless Chromium against a real sidecar: the local
// model server's stand-in with one model, and the real Codex CLI offline
// against the fake model server. A proposed command is typed once, exactly
// as shown, only after the click on its card.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, waitShellPrompt, waitFor, ROOT } from './lib/harness.mjs';
import { makePng } from './lib/png.mjs';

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

  // An image only: checked, attached once, sent as "Describe this image.".
  const png = makePng(4, 4);
  await page.setInputFiles('#ai-image-input', [{ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') }]);
  await page.waitForSelector('#toast:has-text("Only PNG, JPEG, GIF or WebP images can be attached")');
  await page.setInputFiles('#ai-image-input', [{ name: 'dot.png', mimeType: 'image/png', buffer: png }]);
  await page.waitForSelector('.ai-attachment');
  await page.setInputFiles('#ai-image-input', [{ name: 'dot.png', mimeType: 'image/png', buffer: png }]);
  await page.waitForSelector('#toast:has-text("AI image already attached: dot.png")');
  assert.equal(await page.locator('.ai-attachment').count(), 1);
  await page.click('#ai-send');
  await page.waitForSelector('.ai-user:has-text("Describe this image")');
  await waitFor(() => ollama.requests.filter((q) => q.path === '/api/chat').length, 'the image question', 10000, { done: (n) => n >= 2 });
  const withImage = ollama.requests.filter((q) => q.path === '/api/chat').pop().body.messages.pop();
  assert.match(withImage.content, /\n\nDescribe this image\.$/);
  assert.deepEqual(withImage.images, [png.toString('base64')]);
  assert.equal(await page.locator('.ai-attachment').count(), 0);
  await page.waitForSelector('.ai-assistant:last-child .ai-reply');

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
    // A card proposed by the local model, approved once Codex is chosen.
    await page.fill('#ai-input', 'list files');
    await page.press('#ai-input', 'Enter');
    await waitFor(() => page.locator('.run-card').count(), 'a second card', 15000, { done: (n) => n >= 2 });
    const pending = page.locator('.run-card').last();
    await page.click('.ai-provider-btn[data-provider="codex"]');
    await waitFor(() => page.textContent('#ai-provider-badge'), 'the Codex badge', 5000, { done: (x) => x === 'CODEX' });
    await page.fill('#ai-input', 'What is 2 + 2?');
    await page.press('#ai-input', 'Enter');
    await page.waitForSelector('.ai-assistant .ai-reply:has-text("Hello from the fake model.")', { timeout: 60000 });
    assert.ok(model.requests.some((q) => q.path === '/v1/responses'), 'the CLI asked the stand-in');

    // The follow-up goes to Codex too, never with full access on its own.
    await page.click('#ai-permission-btn');
    await page.click('#ai-permission-menu .ai-drop-row:has-text("Full access")');
    assert.equal(await page.textContent('#ai-permission-label'), 'Full access');
    const asks = [];
    page.on('request', (r) => { if (r.url().endsWith('/api/ai/codex/ask')) asks.push(JSON.parse(r.postData())); });
    const localChats = ollama.requests.filter((q) => q.path === '/api/chat').length;
    await pending.locator('.run-approve').click();
    await waitFor(() => asks.length, 'the follow-up to Codex', 20000);
    assert.match(asks[0].message, /^\[Terminal output after running command\]\n```\n[\s\S]*qd-ran-42/);
    assert.equal(asks[0].permissionMode, 'default');
    await waitFor(() => page.locator('.ai-assistant .ai-reply:has-text("Hello from the fake model.")').count(), 'the Codex analysis', 60000, { done: (n) => n >= 2 });
    assert.equal(ollama.requests.filter((q) => q.path === '/api/chat').length, localChats, 'nothing more went to the local model server');
  }
  assert.deepEqual(errors, []);
});

const OPENAI_KEY = 'sk-e2e-standin-0123456789abcdef';
const { startFakeOpenAi } = require('../lib/ai-standins.cjs');

const CARDS_REPLY = [
  '## Cards',
  '| Name | Size |',
  '|---|---|',
  '| a | **1** |',
  '<img src=x onerror="window.__pwned=1">',
  '<exec>rm -rf build</exec>',
  '<task>{"title":"Write the notes","notes":"from the drawer","durationMin":20}</task>',
  '<task>{"notes":"no title"}</task>',
].join('\n');

test('AI drawer: a key service, escaped replies, cards that need a real click, deleting a model', async (t) => {
  const ollama = await startFakeOllama({
    models: [{ name: 'gemma4:e2b', size: 1.5e9 }, { name: 'qwen3:8b', size: 4.9e9 }],
    reply: (body) => (body.messages[body.messages.length - 1].content.includes('wait forever') ? { hold: true } : [{ message: { content: CARDS_REPLY } }, { done: true }]),
  });
  t.after(() => ollama.close());
  const openai = await startFakeOpenAi({
    key: OPENAI_KEY,
    reply: (body) => {
      const last = body.messages[body.messages.length - 1].content.split('\n').pop();
      return [`data: ${JSON.stringify({ choices: [{ delta: { content: 'Echo: ' } }] })}`, `data: ${JSON.stringify({ choices: [{ delta: { content: last } }] })}`, 'data: [DONE]'];
    },
  });
  t.after(() => openai.close());
  const sc = await startSidecar({
    script: path.join(ROOT, 'tests', 'e2e', 'ai', 'sidecar-with-standins.cjs'),
    env: { AI_OLLAMA_STAND_IN: ollama.url, AI_OPENAI_STAND_IN: openai.url },
  });
  t.after(() => sc.stop());
  const saved = await fetch(`${sc.origin}/api/secrets/set`, {
    method: 'POST', headers: { ...sc.auth, origin: sc.origin, 'content-type': 'application/json' }, body: JSON.stringify({ service: 'openai', api_key: OPENAI_KEY }),
  });
  assert.equal(saved.status, 200);
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`, {
    offline: true,
    init: () => { if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1'); localStorage.setItem('zq-ai-pi-provider', 'openai'); } },
  });
  await waitShellPrompt(page);
  await page.click('#btn-ai');
  await page.waitForSelector('#ai-panel.open');
  await waitFor(() => page.textContent('#apc-label'), 'the provider chip', 10000, { done: (x) => x === 'OpenAI' });
  assert.equal(await page.textContent('#apc-dot'), '🟢');
  await waitFor(() => page.evaluate(() => window.__quenkPiAi.model()), 'the model', 10000, { done: (m) => m === 'fake-gpt-1' });
  assert.equal(await page.evaluate(() => window.__quenkPiAi.provider()), 'openai');
  await page.fill('#ai-input', 'hi');
  await page.press('#ai-input', 'Enter');
  await page.waitForSelector('.ai-assistant .ai-reply:has-text("Echo: hi")');
  const chat = await page.evaluate(() => JSON.parse(localStorage.getItem('zq-ai-chat')));
  assert.deepEqual(chat.map((m) => m.role), ['user', 'assistant']);
  assert.equal(chat[1].content, 'Echo: hi');
  assert.ok(!openai.requests.some((q) => q.path.endsWith('/chat/completions') && !q.authorization.endsWith(OPENAI_KEY)));

  // The local back end: model output is text, never markup.
  await page.click('.ai-provider-btn[data-provider="ollama"]');
  await waitFor(() => page.textContent('#ai-provider-badge'), 'the local badge', 5000, { done: (x) => x === 'LOCAL' });
  await page.fill('#ai-input', 'show cards');
  await page.press('#ai-input', 'Enter');
  const reply = page.locator('.ai-reply').last();
  await reply.locator('.ai-task-card').waitFor();
  assert.equal(await reply.locator('img').count(), 0);
  assert.match(await reply.textContent(), /<img src=x onerror="window.__pwned=1">/);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await reply.locator('table th').allTextContents(), ['Name', 'Size']);
  assert.equal(await reply.locator('table td strong').textContent(), '1');
  assert.equal(await reply.locator('.ai-task-card').count(), 1, 'a task without a title shows nothing');

  // A dangerous command is marked; a click made by a script types nothing.
  const card = reply.locator('.run-card');
  assert.ok(await card.evaluate((e) => e.classList.contains('dangerous')));
  assert.equal(await card.locator('.run-card-head').textContent(), '⚠ DANGEROUS');
  await card.locator('.run-approve').evaluate((b) => b.click());
  assert.equal(await card.locator('.run-approve').textContent(), 'Approve & Run');
  await card.locator('.run-skip').click();
  assert.equal(await card.locator('.run-skip').textContent(), 'Skipped');

  // A task needs a destination; then it goes to the tasks panel.
  const task = reply.locator('.ai-task-card');
  await task.locator('input[type=checkbox]').first().uncheck();
  await task.locator('button:has-text("Create")').click();
  assert.equal(await task.locator('.ai-task-status').textContent(), 'Pick at least one destination.');
  assert.equal(await task.locator('button:has-text("Create")').isEnabled(), true);
  await task.locator('input[type=checkbox]').first().check();
  await task.locator('button:has-text("Create")').click();
  await waitFor(() => task.locator('.ai-task-status').textContent(), 'the task result', 5000, { done: (x) => x === '✓ Quenkdesk' });
  const tasks = await (await fetch(`${sc.origin}/api/tasks`, { headers: sc.auth })).json();
  assert.deepEqual(tasks.tasks.map((x) => [x.title, x.notes]), [['Write the notes', 'from the drawer']]);

  // Deleting a local model asks in the drawer first.
  await page.click('#ai-model-current');
  const del = page.locator('#ai-model-dropdown .ai-drop-line', { hasText: 'qwen3:8b' }).locator('.ai-drop-del');
  await del.click();
  await page.waitForSelector('.ai-confirm:has-text("Delete model \\"qwen3:8b\\"? This frees disk space.")');
  await page.click('.ai-confirm-no');
  assert.equal(ollama.requests.filter((q) => q.path === '/api/delete').length, 0);
  await page.click('#ai-model-current');
  await del.click();
  await page.click('.ai-confirm-yes');
  await waitFor(() => ollama.state.models.map((m) => m.name).join(), 'the deletion', 5000, { done: (x) => x === 'gemma4:e2b' });

  // Stop ends a streaming answer and the request behind it.
  await page.fill('#ai-input', 'wait forever');
  await page.press('#ai-input', 'Enter');
  await page.waitForSelector('.ai-assistant:last-child:has-text("Still")');
  assert.equal(await page.textContent('#ai-send'), 'Stop');
  await page.click('#ai-send.is-stop');
  await page.waitForSelector('.ai-assistant:last-child:has-text("Still (stopped)")');
  await waitFor(() => ollama.state.closedEarly, 'the stand-in to see the request end', 5000);
  assert.equal(await page.textContent('#ai-send'), 'Send');

  // After a reload the drawer opens again with the history as plain text,
  // the screen left out of the questions.
  await page.reload();
  await page.waitForSelector('#ai-panel.open');
  await page.waitForSelector('.ai-user:has-text("show cards")');
  const users = await page.locator('.ai-user .ai-msg-text').allTextContents();
  assert.deepEqual(users.slice(0, 2), ['hi', 'show cards']);
  assert.ok(!users.some((u) => u.includes('[Terminal context]')));
  assert.ok(await page.isVisible('.ai-assistant:has-text("Echo: hi")'));
  if (process.env.AI_SHOT) await page.screenshot({ path: process.env.AI_SHOT });
  assert.deepEqual(errors, []);
});

test('AI drawer: the local server without models, then gone', async (t) => {
  const ollama = await startFakeOllama({ models: [] });
  let stopped = false;
  t.after(() => (stopped ? undefined : ollama.close()));
  const sc = await startSidecar({ script: path.join(ROOT, 'tests', 'e2e', 'ai', 'sidecar-with-standins.cjs'), env: { AI_OLLAMA_STAND_IN: ollama.url } });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`, { offline: true });
  await waitShellPrompt(page);
  await page.click('#btn-ai');
  await waitFor(() => page.getAttribute('#ai-dot', 'title'), 'the dot', 10000, { done: (x) => x === 'Ollama running — no models pulled' });
  assert.ok(await page.isVisible('#ai-setup'));
  await page.waitForSelector('#ai-setup-steps :text("Choose a model to download")');
  // A row types the pull command into the tab the user sees, with Enter.
  await page.locator('#ai-setup-steps .ai-model-row', { hasText: 'gemma4:e2b' }).click();
  await waitFor(() => page.evaluate(() => window.__quenkTerm.bufferLines().join('\n')), 'the typed pull', 10000, { done: (x) => /ollama pull gemma4:e2b\n/.test(x) });
  await page.fill('#ai-input', 'hello');
  await page.press('#ai-input', 'Enter');
  await page.waitForSelector('.ai-setup-block:has-text("Ollama is running, but no models installed.")');

  await ollama.close();
  stopped = true;
  await page.click('#ai-close');
  await page.click('#btn-ai');
  await waitFor(() => page.getAttribute('#ai-dot', 'title'), 'the dot', 10000, { done: (x) => x === 'Ollama not running' });
  assert.equal(await page.textContent('#ai-model-current'), 'Ollama offline');
  await page.fill('#ai-input', 'hello again');
  await page.press('#ai-input', 'Enter');
  await page.waitForSelector('.ai-setup-block:has-text("No local AI configured yet.")');
  assert.equal(await page.evaluate(() => localStorage.getItem('zq-ai-open')), '1');

  // Codex without its CLI: the button says so and the card offers the install.
  const codexBtn = page.locator('.ai-provider-btn[data-provider="codex"]');
  await waitFor(() => codexBtn.getAttribute('title'), 'the Codex tooltip', 5000, { done: (x) => x === 'Codex CLI not installed — click to install' });
  assert.ok(await codexBtn.evaluate((b) => b.classList.contains('unavailable')));
  await codexBtn.click();
  await page.waitForSelector('.ai-codex-card:has-text("Codex CLI not installed")');
  assert.equal(await page.textContent('.ai-codex-card .btn-primary'), 'Install Codex CLI');
  assert.match(await page.textContent('.ai-codex-card'), /npm i -g @openai\/codex && codex login/);
  assert.equal(await page.getAttribute('#ai-input', 'placeholder'), 'Ask Codex anything. @ to use plugins or mention files');
  await page.focus('#ai-input');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#ai-panel:not(.open)', { state: 'attached' });
  assert.equal(await page.evaluate(() => localStorage.getItem('zq-ai-open')), '0');
  assert.deepEqual(errors, []);
});

test('AI drawer: a Codex picture lands in the media panel', async (t) => {
  const { fakeCodexCli } = require('../lib/fake-codex.cjs');
  const { home } = makeHome('qd-e2e-ai-img-');
  t.after(() => removeHome(home));
  const cli = fakeCodexCli(home);
  const fs = await import('node:fs');
  fs.mkdirSync(path.join(home, '.codex'), { recursive: true });
  fs.writeFileSync(path.join(home, '.codex', 'auth.json'), '{}');
  const ollama = await startFakeOllama();
  t.after(() => ollama.close());
  const sc = await startSidecar({
    home,
    script: path.join(ROOT, 'tests', 'e2e', 'ai', 'sidecar-with-standins.cjs'),
    env: { AI_OLLAMA_STAND_IN: ollama.url, AI_CODEX_CLI: cli.file },
  });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`, { offline: true });
  await waitShellPrompt(page);
  await page.click('#btn-ai');
  const codexBtn = page.locator('.ai-provider-btn[data-provider="codex"]');
  await waitFor(() => codexBtn.getAttribute('title'), 'Codex ready', 10000, { done: (x) => x === 'OpenAI Codex — runs the official Codex CLI' });
  await codexBtn.click();
  // The chosen permission mode reaches the CLI as its own switch.
  await page.click('#ai-permission-btn');
  await page.click('#ai-permission-menu .ai-drop-row:has-text("Auto-review")');
  assert.equal(await page.textContent('#ai-permission-label'), 'Auto-review');
  await page.fill('#ai-input', '/image a red cat');
  await page.press('#ai-input', 'Enter');
  await page.waitForSelector('.ai-assistant .ai-reply:has-text("Saved to ")');
  const saved = (await page.textContent('.ai-assistant .ai-reply')).replace(/^.*Saved to /s, '').trim();
  assert.ok(fs.existsSync(saved), saved);
  const call = cli.calls().pop();
  assert.ok(call.argv.includes('--approve-for-me'));
  assert.match(call.input, /Description: a red cat/);
  await waitFor(() => page.evaluate((p) => [...document.querySelectorAll('.media-card')].some((c) => (c.dataset.filepath || '') === p || (c.dataset.src || '').includes(encodeURIComponent(p))), saved), 'the media card');
  assert.deepEqual(errors, []);
});

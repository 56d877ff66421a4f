// The chat view over the real Claude Code and Codex CLIs (installed from npm
// by the test set-up), offline against the local fake model server: a
// write the user refuses in the view's tray shows as refused, with no
// diff, and nothing is written; Escape interrupts a turn; a reply Codex
// streams shows in the view word by word before its record lands.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { openLaunchPage } from './lib/launch-page.mjs';
import { typeLine, waitShellPrompt } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { cliPath, makeHome, seedClaude, claudeEnv, seedCodex, codexEnv } = require('../agent-clis/setup');
const { startFakeModelServer, STREAM_REPLY } = require('../agent-clis/fake-model-server');

const CLAUDE = cliPath('claude');
const CODEX = cliPath('codex');
for (const k of ['CI', 'CONTINUOUS_INTEGRATION', 'BUILD_NUMBER', 'RUN_ID']) delete process.env[k];
const SKIP = !(CLAUDE && CODEX) && 'the real CLIs are not installed (scripts/setup.sh installs them)';

// A page whose shells find the CLIs on PATH and start in the project.
async function openApp(t, prefix, seed) {
  const server = await startFakeModelServer({ slowMs: 3000, streamMs: 500 });
  t.after(() => server.close());
  const { home, project } = makeHome(prefix);
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const env = seed(home, project, server.url);
  const bin = path.join(home, 'bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(CLAUDE, path.join(bin, 'claude'));
  fs.symlinkSync(CODEX, path.join(bin, 'codex'));
  const app = await openLaunchPage(t, { home, env: { ...env, PATH: `${bin}${path.delimiter}${process.env.PATH}`, TERM: 'xterm-256color', LANG: 'C.UTF-8' } });
  await waitShellPrompt(app.page);
  return { ...app, server, project };
}

// Starts the CLI in the first tab; the chat view opens on it by itself.
async function startAgent(page, project, command) {
  await typeLine(page, `cd '${project}' && clear && ${command}`);
  await page.waitForSelector('#agent-skin.open', { timeout: 30000 });
  await page.waitForFunction(() => document.querySelector('#agent-skin .as-pill-text').textContent === 'Ready', null, { timeout: 40000 });
}

async function sendPrompt(page, text) {
  await page.locator('#agent-skin .as-input').fill(text);
  await page.keyboard.press('Enter');
}

test('real Claude Code in the chat view: a write refused in the tray shows as refused and nothing is written; Escape interrupts a turn', { skip: SKIP }, async (t) => {
  const { page, errors, project } = await openApp(t, 'qd-skin-real-refuse-', (home, project, url) => {
    seedClaude(home, project);
    return claudeEnv(home, url);
  });
  await startAgent(page, project, 'claude');
  await sendPrompt(page, 'please WRITE_FILE now');
  // While the question is up the card says it waits, and shows no diff.
  await page.waitForSelector('#agent-skin .as-tray:not([hidden]) .as-opt', { timeout: 30000 });
  await page.waitForFunction(() => {
    const c = document.querySelector('#agent-skin .as-tool');
    return c && c.querySelector('.as-meta').textContent === 'waiting for your approval';
  }, null, { timeout: 15000 });
  assert.equal(await page.locator('#agent-skin .as-tool .as-verb').textContent(), 'Write');
  assert.equal(await page.locator('#agent-skin .as-tool .as-diff').count(), 0);
  await page.locator('#agent-skin .as-tray .as-opt', { hasText: /^\s*\d*\s*No\b/ }).first().click();
  await page.waitForFunction(() => {
    const c = document.querySelector('#agent-skin .as-tool');
    return c && c.querySelector('.as-meta').textContent === 'refused';
  }, null, { timeout: 30000 });
  assert.equal(await page.locator('#agent-skin .as-tool .as-verb').textContent(), 'Write');
  assert.equal(await page.locator('#agent-skin .as-tool .as-diff').count(), 0, 'no diff for a write that did not happen');
  assert.match(await page.locator('#agent-skin .as-tool .as-card-body').textContent(), /You refused this change: the file was not written\./);
  assert.equal(fs.existsSync(path.join(project, 'notes.md')), false);

  // Escape in the composer interrupts the next turn: its reply never comes.
  const pill = () => page.locator('#agent-skin .as-pill-text').textContent();
  await page.waitForFunction(() => document.querySelector('#agent-skin .as-pill-text').textContent === 'Ready', null, { timeout: 20000 });
  await sendPrompt(page, 'please answer SLOW');
  await page.waitForFunction(() => document.querySelector('#agent-skin .as-pill-text').textContent === 'Working', null, { timeout: 20000 });
  await page.locator('#agent-skin .as-input').focus();
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.querySelector('#agent-skin .as-pill-text').textContent === 'Ready', null, { timeout: 10000 });
  await page.waitForTimeout(4000); // past the model's pause
  assert.equal(await pill(), 'Ready');
  assert.ok(!(await page.locator('#agent-skin .as-log').textContent()).includes('Hello from the fake model.'), 'the interrupted turn has no reply');
  assert.deepEqual(errors, []);
});

test('real Codex in the chat view: a streamed reply shows word by word before its record', { skip: SKIP }, async (t) => {
  const { page, errors, project } = await openApp(t, 'qd-skin-real-stream-', (home, project, url) => {
    seedCodex(home, project, url);
    return codexEnv(home);
  });
  await startAgent(page, project, 'codex');
  await sendPrompt(page, 'please STREAM a reply');
  const seen = await page.evaluate((full) => new Promise((resolve, reject) => {
    const texts = [];
    const started = Date.now();
    const tick = () => {
      const s = document.querySelector('#agent-skin .as-streaming .as-text');
      const t = s ? s.textContent.replace(/\s+/g, ' ').trim() : '';
      if (t && !texts.includes(t)) texts.push(t);
      const replies = [...document.querySelectorAll('#agent-skin .as-reply:not(.as-streaming .as-reply)')].map((n) => n.textContent);
      if (replies.some((r) => r.includes(full)) && !s) { resolve(texts); return; }
      if (Date.now() - started > 40000) { reject(new Error(`no record of the reply; seen ${JSON.stringify(texts)}`)); return; }
      setTimeout(tick, 100);
    };
    tick();
  }), STREAM_REPLY);
  assert.ok(seen.length >= 3, `the text grew in the view: ${JSON.stringify(seen)}`);
  for (const s of seen) assert.ok(STREAM_REPLY.startsWith(s), `a part of the reply: ${JSON.stringify(s)}`);
  assert.equal((await page.locator('#agent-skin .as-log').textContent()).split(STREAM_REPLY).length - 1, 1, 'the reply shows once');
  assert.deepEqual(errors, []);
});

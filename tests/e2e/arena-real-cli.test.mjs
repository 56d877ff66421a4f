// An arena run with the real Claude Code and Codex CLIs (installed from npm
// by the test set-up), offline against the local fake model server: each
// starts in its own arena folder, gets its task once (the server's request
// log), and the fake model hands solution.html in through the app's
// arena_push_artifact tool; both tiles preview their artifact, and the
// token counts come from the CLIs' own session records.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, waitFor as waitUntil, ROOT } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { cliPath, makeHome, seedClaude, claudeEnv, seedCodex, codexEnv } = require('../agent-clis/setup');
const { startFakeModelServer } = require('../agent-clis/fake-model-server');
const { startCatalogueStandIn } = require('../arena-catalogue/stand-in.cjs');

const CLAUDE = cliPath('claude');
const CODEX = cliPath('codex');
for (const k of ['CI', 'CONTINUOUS_INTEGRATION', 'BUILD_NUMBER', 'RUN_ID']) delete process.env[k];
const ROOT_ENV = process.getuid && process.getuid() === 0 ? { IS_SANDBOX: '1' } : {};
const SKIP = !(CLAUDE && CODEX) && 'the real CLIs are not installed (scripts/setup.sh installs them)';
const waitFor = (fn, what, ms = 90000) => waitUntil(fn, what, ms, { every: 250 });

// The request is a turn the user's words started (not a tool result or a
// title request): its last item is the user's message, holding `text`.
function userTurnWith(body, text) {
  if (Array.isArray(body.tools) && body.tools.length === 0) return false;
  const msgs = Array.isArray(body.messages) ? body.messages : null;
  const last = msgs ? msgs[msgs.length - 1] : (Array.isArray(body.input) ? body.input[body.input.length - 1] : null);
  if (!last || last.role !== 'user') return false;
  const parts = typeof last.content === 'string' ? [{ type: 'text', text: last.content }] : (last.content || []);
  return parts.some((p) => (p.type === 'text' || p.type === 'input_text') && p.text.includes(text));
}

function acceptBypassMode(home) {
  const settings = path.join(home, '.claude', 'settings.json');
  fs.writeFileSync(settings, JSON.stringify({ ...JSON.parse(fs.readFileSync(settings, 'utf8')), skipDangerousModePermissionPrompt: true }));
  const cfgFile = path.join(home, '.claude.json');
  fs.writeFileSync(cfgFile, JSON.stringify({ ...JSON.parse(fs.readFileSync(cfgFile, 'utf8')), bypassPermissionsModeAccepted: true }));
}

test('real Claude Code and Codex in an arena run: one task each, hand-ins through the tool, exact tokens', { skip: SKIP }, async (t) => {
  const server = await startFakeModelServer({ slowMs: 1000 });
  t.after(() => server.close());
  const standIn = await startCatalogueStandIn({});
  t.after(() => standIn.stop());
  const { home, project } = makeHome('qd-arena-real-');
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  seedClaude(home, project);
  acceptBypassMode(home);
  seedCodex(home, project, server.url);
  const bin = path.join(home, 'bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(CLAUDE, path.join(bin, 'claude'));
  fs.symlinkSync(CODEX, path.join(bin, 'codex'));
  const sc = await startSidecar({
    home,
    script: path.join(ROOT, 'tests', 'e2e', 'arena', 'sidecar-with-catalogue.cjs'),
    env: {
      ...ROOT_ENV, ...claudeEnv(home, server.url), ...codexEnv(home), ARENA_STAND_IN: standIn.base,
      PATH: `${bin}${path.delimiter}${process.env.PATH}`, TERM: 'xterm-256color', LANG: 'C.UTF-8',
    },
  });
  t.after(() => sc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, errors } = await openPage(browser, `${sc.origin}/`, { offline: true });
  await page.waitForFunction(() => document.querySelectorAll('#tab-strip .tab').length === 1, null, { timeout: 20000 });
  const reg = await page.evaluate(async () => (await fetch('/api/mcp-install', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })).json());
  assert.equal(reg.ok, true, JSON.stringify(reg));

  await page.click('#btn-quenk-arena');
  await page.waitForSelector('#arena-modal.open');
  await page.fill('#arena-quick-compare-input', 'claude vs codex');
  await page.press('#arena-quick-compare-input', 'Enter');
  await page.waitForFunction(() => document.querySelectorAll('.arena-contestant').length === 2);
  // A model Codex has no metadata for offers the tool server's tools directly.
  await page.$eval('.arena-contestant[data-letter="B"] .arena-model', (i) => { i.value = 'gpt-fake'; });
  await page.fill('#arena-prompt', 'Make a page that greets the judge');
  await page.click('#btn-arena-start');
  await page.waitForSelector('body.arena-active', { timeout: 15000 });
  const id = await page.evaluate(() => window.__quenkArenaId);
  const state = () => page.evaluate(() => window.__quenkCore.arena.arenaState.contestants.map((c) => ({
    letter: c.letter, done: Boolean(c.doneAt), kind: c.artifact && c.artifact.kind, source: c._tokensSource, tokens: c._tokens, cwd: c.cwd, note: c._note,
  })));

  const screens = () => page.evaluate(async () => Promise.all(window.__quenkCore.arena.arenaState.contestants.map(async (c) => (c.sid ? (await (await fetch(`/api/sessions/${c.sid}/screen`)).json()).text : ''))));
  // What the model was asked: the tools offered and how each turn ended.
  const asked = () => server.requests.map((q) => {
    const b = q.body || {};
    const tools = (b.tools || []).map((x) => x.name || (x.function && x.function.name) || x.type).filter((n) => /quenk|arena/.test(String(n)));
    const last = JSON.stringify((b.input || b.messages || []).slice(-1)).slice(0, 300);
    return `${q.path} tools=${JSON.stringify(tools)} last=${last}`;
  }).join('\n');
  await waitFor(async () => (await state()).every((c) => c.done), 'both hand-ins').catch(async (err) => {
    throw new Error(`${err.message}: ${JSON.stringify(await state())}\n${(await screens()).join('\n-----\n')}\n${asked()}`);
  });
  for (const [L, vendor] of [['A', 'claude'], ['B', 'codex']]) {
    const turns = server.requests.filter((q) => userTurnWith(q.body || {}, `You are contestant ${L} in an QuenkArena battle (arena_id="${id}").`));
    assert.equal(turns.length, 1, `${vendor}: the task reached the model once`);
    const src = await page.$eval(`.arena-tile[data-letter="${L}"] iframe.arena-artifact-frame`, (f) => f.getAttribute('src'));
    await waitFor(async () => {
      const f = page.frames().find((x) => x.url().endsWith(src));
      return f && (await f.textContent('#made-by').catch(() => '')) === `${vendor} for ${L}`;
    }, `${vendor}'s page in tile ${L}`, 20000);
  }
  // Exact counts from the CLIs' records, once the hand-ins are in.
  await waitFor(async () => (await state()).every((c) => c.source === 'jsonl' && c.tokens > 0), 'exact tokens', 30000).catch(async (err) => {
    throw new Error(`${err.message}: ${JSON.stringify(await state())}`);
  });
  assert.deepEqual(errors, []);
});

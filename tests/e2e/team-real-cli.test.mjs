// A team whose lead is the real Claude Code CLI (installed from npm by the
// test set-up), offline against the local fake model server, and whose
// worker is the fake agent: the lead's prompt reaches the model once and
// names its room and tools, and the lead's own tool call posts into the
// team's room, which the room panel and the Nodes view's stream show.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { openLaunchPage } from './lib/launch-page.mjs';
import { waitFor as waitUntil } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { cliPath, makeHome, seedClaude, claudeEnv } = require('../agent-clis/setup');
const { startFakeModelServer, ROOM_POST_TEXT } = require('../agent-clis/fake-model-server');
const { makeFakeBin, readFakeLog } = require('../fake-agent/make-bin.js');

const CLAUDE = cliPath('claude');
for (const k of ['CI', 'CONTINUOUS_INTEGRATION', 'BUILD_NUMBER', 'RUN_ID']) delete process.env[k];
const ROOT_ENV = process.getuid && process.getuid() === 0 ? { IS_SANDBOX: '1' } : {};
const waitFor = (fn, what, ms = 90000) => waitUntil(fn, what, ms, { every: 250 });

// The answer a person gives once to Claude Code's Bypass Permissions warning.
function acceptBypassMode(home) {
  const settings = path.join(home, '.claude', 'settings.json');
  const cur = JSON.parse(fs.readFileSync(settings, 'utf8'));
  fs.writeFileSync(settings, JSON.stringify({ ...cur, skipDangerousModePermissionPrompt: true }));
  const cfgFile = path.join(home, '.claude.json');
  const cfg = JSON.parse(fs.readFileSync(cfgFile, 'utf8'));
  fs.writeFileSync(cfgFile, JSON.stringify({ ...cfg, bypassPermissionsModeAccepted: true }));
}

const userTexts = (body) => (Array.isArray(body.messages) ? body.messages : []).filter((m) => m.role === 'user')
  .map((m) => (typeof m.content === 'string' ? m.content : (m.content || []).filter((p) => p.type === 'text').map((p) => p.text).join('\n')));

test('real Claude Code as a team\'s lead: its prompt names the room and tools, and its tool call posts into that room', { skip: !CLAUDE && 'the real CLIs are not installed (scripts/setup.sh installs them)' }, async (t) => {
  const server = await startFakeModelServer({ slowMs: 1000 });
  t.after(() => server.close());
  const { home, project } = makeHome('qd-team-real-');
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  seedClaude(home, project);
  acceptBypassMode(home);
  const real = path.join(home, 'bin');
  fs.mkdirSync(real);
  fs.symlinkSync(CLAUDE, path.join(real, 'claude'));
  const fakes = makeFakeBin(path.join(home, 'fakebin'));
  const log = path.join(home, 'fake.log');
  const { page, toasts } = await openLaunchPage(t, {
    home,
    env: {
      ...ROOT_ENV, ...claudeEnv(home, server.url), PATH: [real, fakes, process.env.PATH].join(path.delimiter),
      TERM: 'xterm-256color', LANG: 'C.UTF-8', FAKE_LOG: log,
    },
    blockedPause: 1000,
  });
  await page.evaluate(() => fetch('/api/swarm/memory', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ preferredName: 'Ada' }) }));
  const reg = await page.evaluate(async () => (await fetch('/api/mcp-install', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })).json());
  assert.equal(reg.ok, true, JSON.stringify(reg));
  await page.evaluate((dir) => { window.__quenkTopCwd = dir; }, project);

  await page.evaluate(() => window.__quenkCore.team.launchTeam({
    goal: 'ROOM_POST the plan', lead: { vendor: 'claude', model: '', effort: '' },
    workers: [{ vendor: 'codex', model: 'gpt-5.4', effort: '', role: 'check the facts' }],
  }));
  const launched = await waitFor(() => toasts.find((s) => /^Team launched — 2 tabs, grid on, chat on, room team-[0-9a-z]+$/.test(s)), `the launched toast (${JSON.stringify(toasts)})`);
  const room = /room (team-[0-9a-z]+)$/.exec(launched)[1];

  // The lead's prompt reached the model once, naming its room and tools.
  const carrying = () => server.requests.filter((q) => q.path === '/v1/messages' && userTexts(q.body || {}).some((u) => u.includes('You are the LEAD of a multi-agent team in Quenkdesk.')));
  await waitFor(() => carrying().length || null, 'the lead\'s prompt at the model');
  const prompt = userTexts(carrying()[0].body).find((u) => u.includes('You are the LEAD'));
  assert.ok(prompt.includes(`Shared chat room id: "${room}"`));
  for (const tool of ['swarm_room_post', 'swarm_spawn', 'swarm_check_stuck', 'terminal_write']) assert.ok(prompt.includes(tool), tool);
  assert.ok(prompt.includes('START NOW. First action: CLARIFY (step 0)'));

  // Its own tool call posts into the team's room.
  const posted = await waitFor(async () => {
    const h = await page.evaluate(async (r) => (await fetch('/api/rooms')).json().then((d) => d.rooms.find((x) => x.id === r)), room);
    return h && h.count >= 2 ? h : null;
  }, 'the lead\'s post in the team room').catch((err) => {
    const asked = server.requests.filter((q) => q.path === '/v1/messages').map((q) => (q.body.tools || []).map((x) => x.name).filter((n) => n.startsWith('mcp__')));
    throw new Error(`${err.message}; tools offered ${JSON.stringify(asked)}`);
  });
  assert.equal(posted.topic, 'ROOM_POST the plan');
  await waitFor(async () => (await page.$$eval('#swarm-room .swarm-msg', (els) => els.map((e) => `${e.querySelector('.swarm-msg-author').textContent}: ${e.querySelector('.swarm-msg-body').textContent}`)))
    .some((x) => x === `Claude: ${ROOM_POST_TEXT.replace(/\*\*/g, '')}`) || null, 'the post in the room panel');
  await page.selectOption('#swarm-view-select', 'topology');
  await waitFor(async () => (await page.$$eval('.topo-stream-body', (els) => els.map((e) => e.textContent).join(' '))).includes('room tool') || null, 'the post in the Nodes view\'s stream');

  // The worker got its prompt once.
  const worker = await waitFor(() => {
    const submits = readFakeLog(log).records.filter((r) => r.kind === 'submit' && r.text.trim());
    return submits.length ? submits : null;
  }, 'the worker\'s prompt');
  assert.equal(worker.length, 1);
  assert.ok(worker[0].text.startsWith(`You are Codex in Quenkdesk SwarmRoom "${room}". Role: check the facts`));
});

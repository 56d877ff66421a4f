// Agent launching without the DOM: command lines, the shell prompt test,
// markers, a tab's model and identity, the prompt's bytes, when an agent
// took the prompt, the Enter keys, the Ready grid's vendors and duplicate
// pruning.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  launchCommand, hasShellPrompt, showsMarker, agentRunning, modelOfTab, identityOf, promptBytes, promptTaken, enterKey,
  readyGridCandidates, readyGridModel, readyGridTitle, duplicatesToClose, AGENT_LAUNCH_VENDORS, READY_MARKERS,
} from '../src/core/launch-rules.js';

const ESC = '\x1b';

test('launchCommand: the command line per vendor, values quoted as one shell word', () => {
  const rows = [
    [{ vendor: 'claude' }, 'claude --dangerously-skip-permissions'],
    [{ vendor: 'claude', model: 'claude-opus-4-7' }, "claude --dangerously-skip-permissions --model 'claude-opus-4-7'"],
    [{ vendor: 'codex', model: 'gpt-5.5', effort: 'high' }, "codex --yolo -m 'gpt-5.5' -c 'model_reasoning_effort=high'"],
    [{ vendor: 'gemini', model: 'x', effort: 'y' }, 'AGY_CLI_HIDE_ACCOUNT_INFO=1 agy --dangerously-skip-permissions'],
    [{ vendor: 'grok', model: 'grok-build', effort: 'max' }, "grok --model 'grok-build' --effort 'max' --permission-mode bypassPermissions --always-approve --no-memory --no-subagents --no-plan"],
    [{ vendor: 'opencode', model: 'openai/gpt-5' }, "OPENCODE_YOLO=true opencode -m 'openai/gpt-5'"],
    [{ vendor: 'cursor', model: 'auto' }, "agent --force --model 'auto'"],
    [{ vendor: 'copilot' }, 'copilot --yolo'],
    [{ vendor: 'ollama' }, "ollama run 'gemma3:4b'"],
    [{ vendor: 'shell' }, ''],
    // The CLIs' own permission prompts kept.
    [{ vendor: 'claude', skipPermissions: false }, 'claude'],
    [{ vendor: 'codex', model: 'gpt-5.5', skipPermissions: false }, "codex -m 'gpt-5.5'"],
    [{ vendor: 'gemini', skipPermissions: false }, 'AGY_CLI_HIDE_ACCOUNT_INFO=1 agy'],
    [{ vendor: 'grok', skipPermissions: false }, 'grok --no-memory --no-subagents --no-plan'],
    [{ vendor: 'opencode', skipPermissions: false }, 'opencode'],
    [{ vendor: 'cursor', skipPermissions: false }, 'agent'],
    [{ vendor: 'copilot', skipPermissions: false }, 'copilot'],
  ];
  for (const [opts, cmd] of rows) assert.equal(launchCommand(opts), cmd, JSON.stringify(opts));
  // A model holding a quote (and shell syntax) arrives as one argument.
  const cmd = launchCommand({ vendor: 'claude', model: "o'x $(touch nope); `id`" });
  const args = JSON.parse(execFileSync('/bin/bash', ['-c', `printargs() { node -e 'console.log(JSON.stringify(process.argv.slice(1)))' -- "$@"; }; ${cmd.replace(/^claude/, 'printargs')}`], { encoding: 'utf8' }));
  assert.deepEqual(args, ['--dangerously-skip-permissions', '--model', "o'x $(touch nope); `id`"]);
  assert.equal(AGENT_LAUNCH_VENDORS.length, 7);
  assert.equal(READY_MARKERS.codex.ms, 35000);
});

test('the shell prompt: a line ending in a prompt character within its first 81 characters', () => {
  const rows = [
    ['user@host:~$ ', true], ['host% ', true], ['~/src ❯ ', true], ['➜ ', true], ['➜  project ', false], ['PS> ', true], ['root@box:/# ', true],
    [`${ESC}[1;32muser@host${ESC}[0m:~$ `, true],
    ['Welcome to the machine\r\nlast login: today', false],
    [`${'x'.repeat(85)}$ `, false],
    ['', false],
  ];
  for (const [raw, yes] of rows) assert.equal(hasShellPrompt(raw), yes, JSON.stringify(raw));
});

test('markers, a running agent, a tab\'s model and identity', () => {
  assert.equal(showsMarker('  ⏸ manual mode on · ? for shortcuts', 'claude'), true);
  assert.equal(showsMarker('hello', 'claude'), false);
  assert.equal(agentRunning('╭─ box', 'claude'), true);
  assert.equal(agentRunning('╭─ box', 'shell'), false);
  assert.equal(agentRunning(`│ >_ OpenAI Codex (v0.1)\r\n${'.'.repeat(40)}`, 'codex'), true);
  const rows = [
    [{ model: 'gpt-5.5', title: 'Codex · gpt-5.4' }, 'gpt-5.5'],
    [{ title: 'Codex · gpt-5.4' }, 'gpt-5.4'],
    [{ title: 'Claude · default' }, ''],
    [{ title: 'Shell', agentTitle: 'OpenCode: openai/gpt-5' }, 'openai/gpt-5'],
    [{ title: 'Shell' }, ''],
  ];
  for (const [tab, model] of rows) assert.equal(modelOfTab(tab), model, JSON.stringify(tab));
  assert.equal(identityOf('Claude', 'Opus'), 'claude:opus');
  assert.equal(readyGridTitle('Codex', ''), 'Codex · default');
});

test('the prompt as typed: controls gone, lines as one bracketed paste or joined', () => {
  const rows = [
    ['build it\x03; rm -rf ~', false, 'build it; rm -rf ~'],
    [`a\x04b\rc${ESC}[201~d${ESC}e\u009bf`, false, 'abc[201~def'],
    ['one\r\ntwo', false, 'one two'],
    ['one\ntwo', true, `${ESC}[200~one\ntwo${ESC}[201~`],
    [`one\n${ESC}[201~\x03two`, true, `${ESC}[200~one\n[201~two${ESC}[201~`],
    ['one\n\ntwo\tthree', false, 'one two\tthree'],
  ];
  for (const [prompt, bracketed, bytes] of rows) assert.equal(promptBytes(prompt, bracketed), bytes, JSON.stringify(prompt));
  for (const [prompt] of rows) {
    const out = promptBytes(prompt, false);
    assert.ok(!/[\x00-\x08\x0b-\x1f\x7f-\x9f]/.test(out), `no control left in ${JSON.stringify(out)}`);
  }
});

test('promptTaken: work words count, the echo of the prompt and old screen lines do not', () => {
  const prompt = 'use the web tool while thinking and writing the report';
  const screen = ' ▐▛███▜▌   Claude Code v2.1.348\r\n▝▜█████▛▘  Opus 5.5 · API Usage Billing\r\n  ▘▘ ▝▝    /home/me/a-project-with-a-long-folder-name-for-the-test';
  const footer = '  ⏸ manual mode on · ? for shortcuts';
  const rows = [
    ['echo only, holding the words', `❯ ${prompt}\r\n`, '', false],
    ['echo wrapped over box lines', `│ > use the web tool while thinki │\r\n│ ng and writing the report        │\r\n`, '', false],
    ['the agent at work', `❯ ${prompt}\r\n✻ Thinking… (esc to interrupt)\r\n`, '', true],
    ['a redraw of an old line with a word', '  Tip: try the web search tool\r\n', '  Tip: try the web search tool\r\n', false],
    ['echo followed by 120 more characters', `${prompt}\r\n${'x'.repeat(130)}`, '', true],
    ['a short echo and little more', `${prompt} ok`, '', false],
    ['whole-screen redraws around the growing echo', [5, 20, prompt.length].map((n) => `${screen}\r\n❯ ${prompt.slice(0, n)}\r\n${footer}\r\n`).join(''), `${screen}\r\n${footer}\r\n`, false],
  ];
  for (const [what, since, before, taken] of rows) assert.equal(promptTaken(since, prompt, before), taken, what);
  assert.equal(promptTaken('• Working (0s • esc to interrupt)', 'hi'), true);
});

test('Enter keys: CR for every agent, Grok rotates CR, LF and ESC O M', () => {
  assert.deepEqual([0, 1, 2, 3].map((n) => enterKey('claude', n)), ['\r', '\r', '\r', '\r']);
  assert.deepEqual([0, 1, 2, 3].map((n) => enterKey('grok', n)), ['\r', '\n', '\x1bOM', '\r']);
  assert.deepEqual([0, 1, 2].map((n) => enterKey('shell', n, 'Enter:send · Space:prompt')), ['\r', '\n', '\x1bOM']);
});

test('Ready grid vendors and duplicate pruning', () => {
  const status = { claude: { status: 'ready' }, codex: { status: 'not_installed' }, gemini: { status: 'needs_auth' }, opencode: { status: 'not_installed' }, copilot: { status: 'not_installed' } };
  assert.deepEqual(readyGridCandidates(status, (k) => k === 'claude'), { launch: ['gemini', 'grok', 'cursor'], missing: ['codex', 'opencode', 'copilot'] });
  assert.deepEqual(readyGridCandidates(null, () => false).launch, ['gemini', 'grok', 'cursor', 'claude', 'codex', 'opencode', 'copilot']);
  // Vendors the status does not cover (Grok, Cursor) or covers by another
  // program (Copilot by gh) are looked up on the path.
  const programs = { claude: true, codex: true, gemini: true, grok: false, cursor: false, opencode: true, copilot: false };
  const ready = { claude: { status: 'ready' }, codex: { status: 'ready' }, gemini: { status: 'ready' }, opencode: { status: 'ready' }, copilot: { status: 'ready' } };
  assert.deepEqual(readyGridCandidates(ready, (k) => k === 'codex', programs), { launch: ['gemini', 'claude', 'opencode'], missing: ['grok', 'cursor', 'copilot'] });
  // The model: never over the CLI's own configuration, OpenCode only on a configured provider.
  const oc = AGENT_LAUNCH_VENDORS.find((v) => v.key === 'opencode').models;
  const modelRows = [
    ['claude', ['claude-opus-4-7'], { model: null }, 'claude-opus-4-7'],
    ['claude', ['claude-opus-4-7'], { model: 'sonnet' }, ''],
    ['codex', ['gpt-5.5'], null, 'gpt-5.5'],
    ['gemini', ['auto'], { model: null }, ''],
    ['opencode', oc, { model: null, providers: [] }, ''],
    ['opencode', oc, { model: null, providers: ['openrouter'] }, ''],
    ['opencode', oc, { model: null, providers: ['openrouter', 'openai'] }, 'openai/gpt-5'],
    ['opencode', oc, { model: 'openrouter/qwen', providers: ['anthropic'] }, ''],
    ['opencode', oc, null, ''],
  ];
  for (const [vendor, list, config, model] of modelRows) assert.equal(readyGridModel(vendor, list, config), model, JSON.stringify([vendor, config]));
  const tabs = [
    { id: 'a', v: 'claude', m: 'opus', run: false },
    { id: 'b', v: 'claude', m: 'opus', run: true },
    { id: 'c', v: 'codex', m: 'gpt', run: false },
    { id: 'd', v: 'codex', m: 'gpt', run: false },
    { id: 'e', v: 'codex', m: 'GPT', run: true },
    { id: 'f', v: 'grok', m: '', run: true },
  ];
  const r = duplicatesToClose(tabs, { identity: (t) => identityOf(t.v, t.m), running: (t) => t.run });
  assert.deepEqual(r.close.map((t) => t.id), ['a', 'c', 'd']);
  assert.deepEqual(r.kept.map((t) => t.id), []);
  const both = duplicatesToClose([{ id: 'x', run: true }, { id: 'y', run: true }], { identity: () => 'k', running: (t) => t.run });
  assert.deepEqual([both.close.length, both.kept.map((t) => t.id)], [0, ['y']], 'a running duplicate is reported, not killed');
});

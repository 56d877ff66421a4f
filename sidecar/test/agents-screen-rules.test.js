'use strict';
// The screen rules over real screens of the CLIs (recorded by
// tests/agent-clis/capture.js) and over screens drawn like them.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { readScreen, pendingInput } = require('../lib/agents/screen-rules');

const DIR = path.join(__dirname, 'fixtures', 'agents', 'screens');

test('recorded screens of the real CLIs give their states', () => {
  const files = fs.readdirSync(DIR).filter((n) => n.endsWith('.json')).sort();
  assert.ok(files.length >= 10);
  for (const f of files) {
    const fx = JSON.parse(fs.readFileSync(path.join(DIR, f), 'utf8'));
    const live = readScreen(fx.vendor, fx.lines);
    assert.equal(live.state, fx.expect.state, `${f}: state`);
    if (fx.expect.state === 'blocked') assert.ok(live.reason, `${f}: a reason`);
    if (fx.expect.options) assert.equal(live.menu.options.length, fx.expect.options, `${f}: options`);
    if (fx.expect.question) assert.equal(live.menu.question, fx.expect.question, `${f}: question`);
    if (fx.expect.selected) assert.equal(live.menu.options.findIndex((o) => o.selected) + 1, fx.expect.selected, `${f}: selected`);
    if (fx.expect.state === 'busy') assert.ok(live.status, `${f}: status line`);
    if (fx.expect.status) assert.equal(live.status, fx.expect.status, `${f}: status line`);
  }
});

const fixture = (name) => JSON.parse(fs.readFileSync(path.join(DIR, `${name}.json`), 'utf8'));

test('menus of the real CLIs: rows, selection, details, hints', () => {
  const claude = readScreen('claude', fixture('claude-approval').lines);
  assert.deepEqual(claude.menu.options.map((o) => o.n), [1, 2, 3, 4]);
  assert.equal(claude.menu.options[3].label, 'No');
  assert.deepEqual(claude.menu.details, ['Bash command', 'Create a file and list the directory', 'touch made-by-fake.txt && ls -la']);
  assert.deepEqual(claude.hints, [{ keys: 'tab', action: 'amend' }, { keys: 'esc', action: 'cancel' }]);

  const codex = readScreen('codex', fixture('codex-approval').lines);
  assert.equal(codex.menu.options[0].label, 'Yes, proceed (y)');
  assert.equal(codex.menu.options[2].input, true, 'the "tell Codex what to do" row asks for text');
  assert.ok(codex.menu.details.includes('$ touch made-by-fake.txt && ls -la'));

  const trust = readScreen('claude', fixture('claude-trust').lines);
  assert.deepEqual(trust.menu.options.map((o) => [o.label, o.selected]), [['No, exit', true], ['Yes, I trust this folder', false]]);
  assert.equal(trust.reason, 'Claude Code asks whether to trust this folder');

  const style = readScreen('claude', fixture('claude-first-run-style').lines);
  assert.equal(style.reason, 'Claude Code runs its first-time set-up');
  assert.deepEqual([style.menu.options[0].label, style.menu.options[0].current], ['Auto (match terminal)', true]);
  assert.equal(style.menu.options.length, 7);

  const signIn = readScreen('codex', fixture('codex-sign-in').lines);
  assert.equal(signIn.state, 'blocked');
  assert.equal(signIn.menu.options[0].description, 'Usage included with Plus, Pro, Business, and Enterprise plans');

  const picker = readScreen('claude', fixture('claude-model-picker').lines);
  assert.deepEqual([picker.menu.options[0].label, picker.menu.options[0].current], ['Default (recommended)', true]);
  assert.equal(picker.menu.options[4].description, 'Haiku 5.5 · Fastest for quick answers · $0.10/$0.50 per Mtok ($0.50/$2.50 for prompts over 100k)');
  assert.deepEqual(picker.menu.details, ['Your pick is the default for new sessions. For other models, use --model.']);
  assert.equal(picker.menu.effort.level, 'medium');

  const busy = readScreen('claude', fixture('claude-busy').lines);
  assert.match(busy.status, /^[✻✶✽✢·∷*] \S+…$/);
  assert.deepEqual(busy.hints.find((h) => h.keys === 'esc'), { keys: 'esc', action: 'interrupt' });
  assert.equal(readScreen('codex', fixture('codex-busy').lines).status, '• Working (0s)');
});

// Screens as the other CLIs (and the fake) draw them.
const CASES = [
  { name: 'scrolled menu with more rows both ways', vendor: 'claude', state: 'choice', lines: [
    ' Do you want to proceed?', '   ↑ 2 more', '   3. Option 3', ' ❯ 4. Option 4', '   5. Option 5', '   ↓ 3 more', '', ' esc to cancel',
  ], check: (l) => { assert.deepEqual([l.menu.moreAbove, l.menu.moreBelow], [2, 3]); assert.equal(l.menu.options.find((o) => o.selected).n, 4); } },
  { name: 'check boxes make a multi menu', vendor: 'claude', state: 'choice', lines: [
    ' Which files?', ' ❯ 1. [✔] a.txt', '   2. [ ] b.txt', '   3. [x] c.txt', '', ' enter to select · esc to cancel',
  ], check: (l) => { assert.equal(l.menu.kind, 'multi'); assert.deepEqual(l.menu.options.map((o) => o.checked), [true, false, true]); } },
  { name: 'gemini approval box', vendor: 'gemini', state: 'choice', lines: [
    '│ ? Shell  touch x │', '│ Allow execution of [Shell]? │', '│ ● 1. Allow once │', '│ 2. Allow for this session │', '│ 3. No, suggest changes (esc) │',
  ], check: () => {} },
  { name: 'gemini ready', vendor: 'gemini', state: 'ready', lines: ['──────', ' >   Type your message or @path/to/file', ' Shift+Tab to accept edits'] },
  { name: 'gemini busy', vendor: 'gemini', state: 'busy', lines: [' ⠏ Thinking... (esc to cancel, 0s)', ' >   Type your message or @path/to/file'] },
  { name: 'gemini trust', vendor: 'gemini', state: 'blocked', lines: ['Do you trust the files in this folder?', '● 1. Trust folder (projx2)', '  2. Trust parent folder (runs)', '  3. Don\'t trust'] },
  { name: 'opencode ready', vendor: 'opencode', state: 'ready', lines: ['┃  Ask anything… "Fix a TODO in the codebase"', '┃  Build · Fake Model Fake local'] },
  { name: 'opencode busy', vendor: 'opencode', state: 'busy', lines: ['┃  Ask anything…', '   ■■■■■■⬝⬝  esc interrupt'] },
  { name: 'opencode permission', vendor: 'opencode', state: 'choice', lines: ['△ Permission required', '# Shell command', '$ touch x', 'Allow once   Allow always   Reject', '⇆ select  enter confirm'],
    check: (l) => assert.deepEqual(l.menu.options.map((o) => o.label), ['Allow once', 'Allow always', 'Reject']) },
  { name: 'claude sign-in', vendor: 'claude', state: 'blocked', lines: [' Login', ' Select login method:', ' ❯ 1. Claude account with subscription · Pro, Max', '   2. Anthropic Console account · API usage billing', '   3. 3rd-party platform', ' esc to cancel'] },
  { name: 'claude offline onboarding', vendor: 'claude', state: 'blocked', lines: ['Unable to connect to Anthropic services', 'Failed to connect to api.anthropic.com: ENOTFOUND'] },
  { name: 'codex trust', vendor: 'codex', state: 'blocked', lines: ['  Folder access', '  /p', '  Trust this folder? Codex can read, edit, and run files here.', '› 1. Trust and continue', '  2. Back to Agent Command Center', '  enter continue · esc back · ^c quit'] },
  { name: 'a numbered list in the conversation is no menu', vendor: 'claude', state: 'ready', lines: ['● Steps:', '  1. Install', '  2. Build', '────', '❯\u00a0', '────', '  ? for shortcuts'] },
  { name: 'nothing known yet', vendor: 'claude', state: null, lines: ['$ claude'] },
  { name: 'grok ready (shared rules)', vendor: 'grok', state: 'ready', lines: ['  Grok CLI', '  Build anything', '  Enter:send · Space:prompt · ctrl-w worktree'] },
];

test('screens drawn like the CLIs', () => {
  for (const c of CASES) {
    const live = readScreen(c.vendor, c.lines);
    assert.equal(live.state, c.state, c.name);
    if (c.check) c.check(live);
  }
});

test('screen text stays data: labels are kept as plain strings', () => {
  const live = readScreen('claude', [' Do you want to proceed?', ' ❯ 1. <img src=x onerror=alert(1)>', '   2. No', ' esc to cancel']);
  assert.equal(live.menu.options[0].label, '<img src=x onerror=alert(1)>');
  assert.equal(typeof live.menu.question, 'string');
});

test('the text waiting in the agent\'s input line', () => {
  const cases = [
    ['claude', 'claude-ready', ''],
    ['claude', 'claude-busy', ''],
    ['codex', 'codex-ready', 'Ask Codex to do anything'],
    ['gemini', 'gemini-busy', 'Type your message or @path/to/file'],
  ];
  for (const [vendor, name, want] of cases) assert.equal(pendingInput(vendor, fixture(name).lines), want, name);
  assert.equal(pendingInput('claude', ['❯ old prompt', '────', '❯\u00a0half typed', '────']), 'half typed');
  assert.equal(pendingInput('claude', ['❯ old prompt', ' Do you want to proceed?', ' ❯ 1. Yes']), null, 'past prompts are not the input line');
  assert.equal(pendingInput('gemini', ['│ > please answer │']), 'please answer');
  assert.equal(pendingInput('claude', ['no box here']), null);
});

test('the reply Codex is writing, read off its screen while it works', () => {
  const screen = (...middle) => [
    '',
    '╭──────────────────────────────────────╮',
    '│ >_ OpenAI Codex (v0.177.3)           │',
    '│    ~/project                         │',
    '╰──────────────────────────────────────╯',
    '',
    '› please STREAM a reply',
    '',
    ...middle,
    '',
    '› Ask Codex to do anything',
    '',
    '  GPT-5.5 default · ~/project · please STREAM a reply',
    '  ← for agents · esc to interrupt',
  ];
  const rows = [
    [['• The streamed reply comes in word'], 'The streamed reply comes in word'],
    [['• The streamed reply comes in word by word, the way a model', '  writes it, and ends', '', '  here.'], 'The streamed reply comes in word by word, the way a model\nwrites it, and ends\n\nhere.'],
    // A paragraph before a tool row is not the one being written.
    [['• I will run a shell command.', '    ▸ Running touch made.txt', '', '• Done, the file', '  is there'], 'Done, the file\nis there'],
    [['• I will run a shell command.', '    ▸ Running touch made.txt'], 'I will run a shell command.'],
    [['◦ Working (3s • esc to interrupt)'], undefined],
    [['• Working (3s • esc to interrupt)'], undefined],
  ];
  for (const [middle, want] of rows) {
    const live = readScreen('codex', screen(...middle));
    assert.equal(live.state, 'busy', middle.join('|'));
    assert.equal(live.streaming, want, middle.join('|'));
  }
  // An earlier turn's reply is not this turn's.
  const earlier = readScreen('codex', ['› first', '• Earlier answer.', '', '› second', '', '◦ Working (0s • esc to interrupt)', '', '› Ask Codex to do anything', '  ← for agents · esc to interrupt']);
  assert.equal(earlier.streaming, undefined);
  // Not while it is ready, and not for the recorded screens without a reply.
  assert.equal(readScreen('codex', fixture('codex-done').lines).streaming, undefined);
  assert.equal(readScreen('codex', fixture('codex-busy').lines).streaming, undefined);
});

test('OpenCode between its two Escapes still works', () => {
  const screen = (footer) => ['  ┃  please answer', '     ▣  Build · Fake Model', '  ┃  Build · Fake Model Fake local', `   ⬝⬝⬝■■■⬝⬝  ${footer}                 tab agents  ctrl+p commands`];
  assert.equal(readScreen('opencode', screen('esc interrupt')).state, 'busy');
  assert.equal(readScreen('opencode', screen('esc again to interrupt')).state, 'busy');
});

'use strict';
// The bytes behind the agent actions, and the program names behind detection.
const test = require('node:test');
const assert = require('node:assert');
const a = require('../lib/agents/actions');
const { programOf, agentOfArgv } = require('../lib/agents/names');

test('prompt text: controls stripped, attachment paths quoted, bracketed paste framing', () => {
  const cases = [
    ['plain', 'fix the bug', [], 'fix the bug'],
    ['escape sequences and bells lose their control bytes', 'a\x1b[2Jb\x07c\x9b31m', [], 'a[2Jbc31m'],
    ['Ctrl-C, Ctrl-D and CR inside do not reach the agent', 'x\x03y\x04z\rw', [], 'xyz\nw'],
    ['tabs and line breaks stay', 'a\tb\nc', [], 'a\tb\nc'],
    ['paths after the text, one space each', 'look', ['/tmp/a.png', "/tmp/it's here.png"], "look /tmp/a.png '/tmp/it'\\''s here.png'"],
    ['a path with a control character is dropped', 'x', ['/tmp/a\x1bb'], 'x'],
    ['only files', '', ['/tmp/a b'], "'/tmp/a b'"],
  ];
  for (const [name, text, files, want] of cases) assert.equal(a.promptText(text, files), want, name);
  assert.equal(a.pasteBytes('two\nlines', { bracketedPaste: true }), '\x1b[200~two\nlines\x1b[201~');
  assert.equal(a.pasteBytes('x', { bracketedPaste: false }), 'x');
  // The end marker cannot be smuggled in: ESC never survives stripping.
  assert.ok(!a.promptText('a\x1b[201~rm -rf ~\r').includes('\x1b'));
});

test('keys follow the cursor-key mode and screen key names', () => {
  const cases = [
    ['esc', false, '\x1b'], ['enter', false, '\r'], ['tab', false, '\t'], ['shift+tab', false, '\x1b[Z'],
    ['ctrl+c', false, '\x03'], ['ctrl+o', false, '\x0f'], ['⌃C', false, '\x03'], ['^T', false, '\x14'],
    ['up', false, '\x1b[A'], ['up', true, '\x1bOA'], ['↓', false, '\x1b[B'], ['↓', true, '\x1bOB'],
    ['f2', false, '\x1bOQ'], ['y', false, 'y'], ['?', false, '?'],
  ];
  for (const [name, app, want] of cases) assert.equal(a.keyBytes(name, app), want, `${name} app=${app}`);
  assert.equal(a.sequenceBytes('ctrl+o ctrl+e'), '\x0f\x05');
  assert.equal(a.sequenceBytes('↑/↓', true), '\x1bOA');
  assert.equal(a.sequenceBytes('hyper+x'), null);
  assert.equal(a.sequenceBytes(''), null);
  assert.equal(a.keyBytes('\x1b'), null);
  assert.deepEqual(['interrupt', 'esc', 'up', 'down', 'rm'].map((k) => a.actionKey(k, { appCursor: true })), ['\x1b', '\x1b', '\x1bOA', '\x1bOB', null]);
  assert.equal(a.actionKey('interrupt', { agent: false }), '\x03');
  // OpenCode stops a turn on a second Escape only.
  assert.deepEqual(a.actionKey('interrupt', { vendor: 'opencode' }), [{ data: '\x1b', after: 250 }, '\x1b']);
  assert.equal(a.actionKey('interrupt', { vendor: 'claude' }), '\x1b');
});

test('choosing, effort and submit', () => {
  const numbered = { options: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11].map((n) => ({ n, selected: n === 2 })) };
  assert.deepEqual(a.chooseBytes(numbered, 3), ['3']);
  assert.deepEqual(a.chooseBytes(numbered, 11), [...Array(9).fill('\x1b[B'), '\r'], 'past 9: arrows from the selected row');
  assert.deepEqual(a.chooseBytes(numbered, 11, { appCursor: true }).slice(0, 1), ['\x1bOB']);
  assert.equal(a.chooseBytes(numbered, 12), null);
  const loose = { options: [{ n: 1, selected: true }, { n: 2 }], pick: 'arrows' };
  Object.defineProperty(loose, 'pick', { value: 'arrows' });
  assert.deepEqual(a.chooseBytes(loose, 2), ['\x1b[B', '\r']);
  assert.deepEqual(a.chooseBytes(loose, 1), ['\r']);
  const inline = { options: [{ n: 1, selected: true }, { n: 2 }, { n: 3 }] };
  Object.defineProperty(inline, 'pick', { value: 'arrows' });
  Object.defineProperty(inline, 'horizontal', { value: true });
  assert.deepEqual(a.chooseBytes(inline, 3), ['\x1b[C', '\x1b[C', '\r']);
  assert.deepEqual(a.effortBytes({ levels: ['low', 'medium', 'high'], level: 'high' }, 'low'), ['\x1b[D', '\x1b[D']);
  assert.equal(a.effortBytes({ levels: ['low'], level: 'low' }, 'max'), null);
  assert.deepEqual(a.submitBytes({ tabs: [{ label: 'A', current: true }, { label: 'B' }, { label: 'Submit', submit: true }] }), ['\x1b[C', '\x1b[C', '\r']);
  assert.deepEqual(a.submitBytes({}), ['\r']);
});

test('the program of a command line: argv[0], or the script run by an interpreter', () => {
  const cases = [
    [['claude'], 'claude', 'claude'],
    [['/home/u/.local/bin/claude', '--resume', 'x'], 'claude', 'claude'],
    [['node', '/usr/lib/node_modules/@openai/codex/bin/codex.js'], 'codex', 'codex'],
    [['/usr/bin/node', '--no-warnings', '/x/bundle/gemini.js'], 'gemini', 'gemini'],
    [['python3', '-m', 'qwen', 'chat'], 'qwen', 'qwen'],
    [['python3.11', '/opt/tools/grok'], 'grok', 'grok'],
    [['bun', '/x/opencode'], 'opencode', 'opencode'],
    [['/bin/sh', '/tmp/fakebin/agy'], 'agy', 'agy'],
    [['/x/claude.exe'], 'claude', 'claude'],
    [['agent', '--force'], 'agent', 'cursor-agent'],
    [['node', '-e', 'claude()'], 'node', null],
    [['node'], 'node', null],
    [['bash'], 'bash', null],
    [['vim', 'claude.md'], 'vim', null],
    [[], '', null],
  ];
  for (const [argv, prog, agent] of cases) {
    assert.equal(programOf(argv), prog, argv.join(' '));
    assert.equal(agentOfArgv(argv), agent, argv.join(' '));
  }
});

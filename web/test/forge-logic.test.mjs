// Forge, modules and CLI updates: the decisions and texts of the page,
// without a DOM.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  formatStars, subtitle, needsDialog, menuTargets, collectParams, installError, moduleSlug, vendorOf, moduleClasses, pillOf, cliRun, outdatedSummary, updateLines,
} from '../src/forge/logic.js';

test('stars', () => {
  const cases = [[1234567, '1.2M'], [1500, '1.5k'], [999, '999'], [1000, '1k'], [0, null], [null, null], [-3, null], ['x', null]];
  for (const [n, want] of cases) assert.equal(formatStars(n), want, String(n));
});

test('card subtitle: slug, else @owner, else the repository without its host', () => {
  const cases = [
    [{ slug: 'io.github.a/b', owner: 'a', repo: 'https://github.com/a/b' }, 'io.github.a/b'],
    [{ owner: 'a', repo: 'https://github.com/a/b' }, '@a'],
    [{ repo: 'https://github.com/a/b' }, 'a/b'],
    [{ repo: 'https://example.org/x' }, 'https://example.org/x'],
  ];
  for (const [item, want] of cases) assert.equal(subtitle(item), want);
});

test('the install dialog: always for Claude Code and all agents, else only with parameters', () => {
  const none = { args: [], env: [] };
  const some = { args: [], env: [{ name: 'K' }] };
  const cases = [[none, 'codex', false], [none, 'gemini', false], [none, 'claude', true], [none, 'all', true], [some, 'codex', true], [null, 'opencode', false]];
  for (const [params, target, want] of cases) assert.equal(needsDialog(params, target), want, `${target} ${JSON.stringify(params)}`);
  // A skill or extension always shows its pinned source first.
  for (const kind of ['skill', 'gemini-extension']) for (const target of ['codex', 'gemini', 'claude', 'all']) assert.equal(needsDialog(none, target, kind), true, `${kind} ${target}`);
  assert.equal(needsDialog(none, 'codex', 'mcp'), false);
});

test('the install menu offers the agents an item can go to', () => {
  const cases = [
    [{ kind: 'mcp' }, ['all', 'claude', 'codex', 'gemini', 'opencode']],
    [{ kind: 'skill', agents: ['claude', 'codex', 'gemini', 'opencode'] }, ['all', 'claude', 'codex', 'gemini', 'opencode']],
    [{ kind: 'gemini-extension', agents: ['gemini'] }, ['all', 'gemini']],
    [{ kind: 'mcp', agents: ['claude', 'gemini', 'opencode'] }, ['all', 'claude', 'gemini', 'opencode']],
  ];
  for (const [item, want] of cases) assert.deepEqual(menuTargets(item), want, JSON.stringify(item));
});

test('parameters: empty optional values left out, required empty ones named', () => {
  const params = { args: [{ name: '--project', required: true }, { name: '--verbose' }], env: [{ name: 'TOKEN', required: true }, { name: 'REGION' }] };
  const cases = [
    [{ 'args:--project': 'A', 'env:TOKEN': 't', 'args:--verbose': '', 'env:REGION': '' }, { args: { '--project': 'A' }, env: { TOKEN: 't' } }, []],
    [{ 'args:--project': '', 'env:TOKEN': '', 'env:REGION': 'eu' }, { args: {}, env: { REGION: 'eu' } }, ['args:--project', 'env:TOKEN']],
  ];
  for (const [values, want, missing] of cases) assert.deepEqual(collectParams(params, values), { params: want, missing });
});

test('install failure texts', () => {
  const cases = [
    [null, 'sidecar offline'],
    [{ ok: false, error: 'nope' }, 'nope'],
    [{ ok: false, results: [{ agent: 'codex', ok: false, error: 'bad toml' }, { agent: 'claude', ok: true }, { agent: 'gemini', ok: false, error: 'x' }] }, 'codex: bad toml, gemini: x'],
    [{ ok: false }, 'install failed'],
  ];
  for (const [reply, want] of cases) assert.equal(installError(reply), want);
});

test('module slugs, vendors and body classes', () => {
  assert.equal(moduleSlug('Cli.My Tool'), 'cli-my-tool');
  for (const [text, want] of [['My Tool!', 'my-tool'], ['agent', 'agent'], [' --x__Y-- ', 'x-y']]) assert.equal(vendorOf(text), want);
  const { remove, add } = moduleClasses([{ id: 'arena', enabled: false }, { id: 'cli-x', enabled: true }]);
  assert.ok(remove.includes('module-forge-mcp-enabled') && remove.includes('module-cli-x-disabled'));
  assert.deepEqual(add, ['module-arena-disabled', 'module-cli-x-enabled']);
});

test('tile pills and CLI module runs', () => {
  const cases = [
    [{ kind: 'agent-cli', installed: true }, 'agent'], [{ kind: 'cli', installed: true }, 'installed'], [{ kind: 'cli', installed: false }, 'install'],
    [{ kind: 'feature', locked: true, enabled: true }, 'required'], [{ kind: 'feature', enabled: true }, 'active'], [{ kind: 'feature', enabled: false }, 'disabled'],
  ];
  for (const [m, want] of cases) assert.equal(pillOf(m), want, JSON.stringify(m));
  assert.deepEqual(cliRun({ title: 'My Tool!', binary: 'mytool', installed: false, installCommand: 'pipx install mytool' }), { command: 'pipx install mytool', installer: true, title: 'Install · My Tool!' });
  assert.deepEqual(cliRun({ binary: 'mytool', installed: true }), { command: 'mytool', installer: false, title: 'CLI · mytool' });
  assert.equal(cliRun({ title: 'X', installed: false, installCommand: '' }), null);
});

test('the outdated summary changes only with the outdated set', () => {
  const a = { codex: { outdated: true, installed: '0.1.0', latest: '0.2.0' }, claude: { outdated: false, installed: '2.0.0', latest: '2.0.0' } };
  const b = { claude: { outdated: false }, codex: { outdated: true, installed: '0.1.0', latest: '0.2.0' } };
  const c = { codex: { outdated: true, installed: '0.1.0', latest: '0.3.0' } };
  assert.equal(outdatedSummary(a), 'codex@0.1.0→0.2.0');
  assert.equal(outdatedSummary(a), outdatedSummary(b));
  assert.notEqual(outdatedSummary(a), outdatedSummary(c));
  assert.equal(outdatedSummary({}), '');
});

test('update result lines', () => {
  const reply = {
    results: [
      { key: 'codex', ok: true, changed: true, before: '0.1.0', after: '0.2.0', method: 'npm', cmd: 'npm install -g @openai/codex@0.2.0' },
      { key: 'gemini', ok: true, changed: false, sameAsLatest: true, after: '0.9.1' },
      { key: 'claude', ok: false, changed: false, method: 'npm', warning: 'npm exited 1', stderr: 'a\nb\nc\nd\n' },
    ],
    note: '2 of 3 updated',
  };
  assert.deepEqual(updateLines(reply), [
    '── codex ── ✓ 0.1.0 → 0.2.0  [via npm]',
    '   $ npm install -g @openai/codex@0.2.0',
    '── gemini ── ✓ already latest (0.9.1)  [via auto]',
    '── claude ── ⚠ no version change  [via npm]',
    '   ⚠ npm exited 1',
    '     b', '     c', '     d',
    '2 of 3 updated',
  ]);
});

import test from 'node:test';
import assert from 'node:assert/strict';
import { createSurfaces, screenText } from '../src/scripting/surfaces.js';

// A terminal whose screen is `rows` (lines of text), viewport at the end.
function fakeTerminal(lines, rows = 3) {
  const term = {
    rows, cols: 10, lines,
    buffer: { active: {
      get viewportY() { return Math.max(0, term.lines.length - rows); },
      get length() { return term.lines.length; },
      getLine: (y) => (y < term.lines.length ? { translateToString: () => term.lines[y].padEnd(10, ' ') } : null),
    } },
    resize(c, r) { term.cols = c; term.rows = r; },
  };
  return term;
}

function setup({ connected = true, createOk = true } = {}) {
  const sent = [];
  const handlers = new Map();
  const tabs = [{ id: 'a', title: 'one', vendor: null }, { id: 'b', title: '', vendor: 'codex', cwd: '/w' }];
  const switched = [];
  const closed = [];
  const term = fakeTerminal(['$ ls', 'x', '$ ']);
  const s = createSurfaces({
    send: (m) => { sent.push(m); return true; },
    isConnected: () => connected,
    terminal: () => term,
    tabs: () => ({
      getTabs: () => tabs, getActiveTabId: () => 'a', beforeSwitch: [],
      switchTab: (id) => switched.push(id), closeTabNow: (id) => closed.push(id),
      createTab: (title, opts) => { sent.push({ create: title, opts }); return createOk; },
    }),
    onMessage: (type, fn) => { handlers.set(type, fn); return () => handlers.delete(type); },
    doc: null,
  });
  return { s, sent, handlers, switched, closed, term, tabs };
}

test('typing, the screen, tabs by index or id', () => {
  const { s, sent, switched, closed, term } = setup();
  s.quenkdesk.exec('echo hi');
  assert.deepEqual(sent.at(-1), { type: 'input', data: 'echo hi\r' });
  assert.equal(s.quenkdesk.getScreen(), ['$ ls', 'x', '$ '].map((l) => l.padEnd(10, ' ')).join('\n'));
  term.lines.push('more');
  assert.equal(s.quenkdesk.getScreen().split('\n')[0].trim(), 'x');
  assert.equal(s.quenkdesk.getScrollback().split('\n').length, 4);
  const cases = [[1, 'b'], ['a', 'a'], [99, null], ['zz', null]];
  for (const [ref, want] of cases) {
    const before = switched.length;
    assert.equal(s.quenkdesk.switchTab(ref), want !== null);
    assert.equal(switched.length > before ? switched.at(-1) : null, want);
  }
  assert.equal(s.quenkdesk.closeTab(0), true);
  assert.deepEqual(closed, ['a']);
  assert.deepEqual(s.studio.listAgentTabs(), [{ id: 'b', vendor: 'codex', title: 'codex' }]);
  assert.deepEqual(s.studio.activeTab(), { id: 'a', vendor: 'shell', title: 'one' });
  assert.equal(s.studio.sendToTab(null, 'x', { submit: false }), true);
  assert.deepEqual(sent.at(-1), { type: 'input', sessionId: 'a', data: 'x' });
  assert.equal(s.studio.sendToTab('b', 'y'), true);
  assert.deepEqual(sent.at(-1), { type: 'input', sessionId: 'b', data: 'y\r' });
  assert.equal(s.studio.sendToTab('nope', 'y'), false);
  assert.deepEqual(s.coreTabs.list()[1], { id: 'b', title: '', cwd: '/w', vendor: 'codex' });
  assert.equal(s.studio.spawnAgent({ cwd: '/p' }), true);
  assert.deepEqual(sent.at(-1), { create: 'agent', opts: { vendor: 'claude', cwd: '/p', focus: true } });
  assert.equal(s.studio.mountTerminalInto({}), false, 'no document: no container');
  assert.equal(s.studio.restoreTerminal(), false);
});

test('while disconnected nothing is typed; newTab rejects instead of hanging', async () => {
  const { s, sent } = setup({ connected: false, createOk: false });
  assert.equal(s.quenkdesk.type('x'), false);
  assert.equal(sent.length, 0);
  await assert.rejects(s.quenkdesk.newTab('T'), /Not connected/);
});

test('newTab resolves with the next tab-created; waiters reject with their texts', async () => {
  const { s, handlers } = setup();
  const p = s.quenkdesk.newTab('T1');
  handlers.get('tab-created')({ sessionId: 'new-id' });
  assert.equal(await p, 'new-id');
  assert.equal(handlers.has('tab-created'), false, 'the listener is removed');
  assert.match(await s.quenkdesk.waitForText('ls'), /\$ ls/);
  await assert.rejects(s.quenkdesk.waitForText('absent', 0), { message: 'Timeout: "absent" not found after 0ms' });
  await assert.rejects(s.quenkdesk.waitForText('a('), SyntaxError);
  assert.equal(screenText(null), '');
});

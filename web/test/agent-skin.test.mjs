// The agent chat view's rules under Node: when a tab shows as a chat, the
// stored preferences, the header, the choice tray's model, pending prompts,
// the refresh protocol on a fake clock and its polling rates.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  decideSkin, syncAction, togglePref, loadPrefs, savePrefs, autoOn, flagOn, loadSkin, KEYS, headerModel, shortenHome,
  isHttpUrl, pillText, menuKind, trayHeading, isEffortScale, effortLabel, traySignature, moreKeyCount, groupOptions,
  askPreview, livePending, sendButtonMode, threadEntry, threadMatches, parseCodexMcp, SKIN_JOBS, isImageFile, extTag,
} from '../src/agent-skin/logic.js';
import { createRefresher } from '../src/agent-skin/refresh.js';
import { createPower, IDLE_AFTER_MS } from '../src/core/power.js';
import { createClock, createStorage, createWindowEnv } from './helpers/fake-env.mjs';

test('decision table: liveAgent x preference x auto x grid x suspended', () => {
  const claude = { id: 't', liveAgent: 'claude' };
  // [tab, pref, auto, grid, suspended, shows]
  const rows = [
    [claude, undefined, true, false, false, true],
    [claude, undefined, false, false, false, false],
    [claude, 'skin', false, false, false, true],
    [claude, 'term', true, false, false, false],
    [claude, 'skin', true, true, false, false],
    [claude, 'skin', true, false, true, false],
    [{ id: 't', liveAgent: 'codex' }, undefined, true, false, false, true],
    [{ id: 't', liveAgent: 'opencode' }, undefined, true, false, false, true],
    [{ id: 't', liveAgent: 'gemini' }, 'skin', true, false, false, false],
    [{ id: 't', liveAgent: null }, 'skin', true, false, false, false],
    [{ id: 't' }, undefined, true, false, false, false],
    [null, 'skin', true, false, false, false],
  ];
  for (const [tab, pref, auto, gridActive, suspended, want] of rows) {
    assert.equal(decideSkin({ tab, pref, auto, gridActive, suspended }), want, JSON.stringify({ tab, pref, auto, gridActive, suspended }));
  }
  // What sync does with the decision.
  const acts = [
    [{ suspended: true, show: false, openOn: 'a', tabId: 'a' }, 'keep'],
    [{ suspended: false, show: true, openOn: null, tabId: 'a' }, 'open'],
    [{ suspended: false, show: true, openOn: 'b', tabId: 'a' }, 'open'],
    [{ suspended: false, show: true, openOn: 'a', tabId: 'a' }, 'keep'],
    [{ suspended: false, show: false, openOn: 'a', tabId: 'a' }, 'close'],
    [{ suspended: false, show: false, openOn: null, tabId: 'a' }, 'keep'],
  ];
  for (const [input, want] of acts) assert.equal(syncAction(input), want, JSON.stringify(input));
  // The toggle.
  assert.deepEqual(togglePref({ tab: { liveAgent: 'bash' }, openOnTab: false }), { toast: true });
  assert.deepEqual(togglePref({ tab: { liveAgent: 'claude' }, openOnTab: false }), { pref: 'skin' });
  assert.deepEqual(togglePref({ tab: { liveAgent: 'claude' }, openOnTab: true }), { pref: 'term' });
  assert.deepEqual(togglePref({ tab: { liveAgent: null }, openOnTab: true }), { pref: 'term' }, 'an open view can always be closed');
});

test('storage keys: values that do not parse count as absent', () => {
  const cases = [
    [{}, {}],
    [{ [KEYS.tabs]: '{"a":"skin","b":"term","c":"other"}' }, { a: 'skin', b: 'term' }],
    [{ [KEYS.tabs]: 'not json' }, {}],
    [{ [KEYS.tabs]: '[1,2]' }, {}],
    [{ [KEYS.tabs]: 'null' }, {}],
  ];
  for (const [init, want] of cases) assert.deepEqual(loadPrefs(createStorage(init)), want, JSON.stringify(init));
  const s = createStorage();
  savePrefs(s, { a: 'term' });
  assert.equal(s.getItem('agentSkin.tabs'), '{"a":"term"}');
  assert.equal(autoOn(createStorage()), true);
  assert.equal(autoOn(createStorage({ 'agentSkin.auto': '0' })), false);
  assert.equal(autoOn(createStorage({ 'agentSkin.auto': 'off' })), true, 'only "0" turns it off');
  assert.equal(flagOn(createStorage(), KEYS.side), true);
  assert.equal(flagOn(createStorage({ 'agentSkin.side': 'off' }), KEYS.side), false);
  assert.equal(loadSkin(createStorage({ 'agentSkin.skin': '{bad' })), null);
  const broken = { getItem() { throw new Error('blocked'); }, setItem() { throw new Error('blocked'); } };
  assert.deepEqual(loadPrefs(broken), {});
  assert.equal(autoOn(broken), true);
  savePrefs(broken, { a: 'skin' });
});

test('header: title, subtitle and home folders', () => {
  const cases = [
    [{ meta: { title: 'Fix the build', cwd: '/home/ann/proj', model: 'opus', effort: 'high' } }, 'claude', '', ['Fix the build', 'opus  ·  high effort  ·  ~/proj']],
    [{ meta: { cwd: '/home/ann/proj' } }, 'codex', '', ['Codex · proj', '~/proj']],
    [{ meta: {} }, 'opencode', '', ['OpenCode', '']],
    [{ meta: { cwd: '/srv/home/x' } }, 'weird', '/srv/home', ['weird · x', '~/x']],
    [{}, null, '', ['Agent', '']],
  ];
  for (const [d, vendor, home, [title, sub]] of cases) {
    const h = headerModel(d, vendor, home);
    assert.deepEqual([h.title, h.sub], [title, sub], JSON.stringify(d));
  }
  const paths = [
    ['/home/ann/x/y', '', '~/x/y'], ['/home/ann', '', '~'], ['/Users/bob/p', '', '~/p'], ['/opt/h/a', '/opt/h', '~/a'],
    ['/opt/hx/a', '/opt/h', '/opt/hx/a'], ['/homeless/a', '', '/homeless/a'], ['relative/home/a', '', 'relative/home/a'],
  ];
  for (const [p, home, want] of paths) assert.equal(shortenHome(p, home), want, p);
  for (const [u, ok] of [['https://claude.ai/code/x', true], ['http://127.0.0.1:9/x', true], ['javascript:alert(1)', false], ['file:///etc/passwd', false], ['data:text/html,x', false], ['', false]]) {
    assert.equal(isHttpUrl(u), ok, u);
  }
  assert.deepEqual(['busy', 'ready', 'choice', 'blocked', 'loading', 'unknown', null, 'odd'].map(pillText),
    ['Working', 'Ready', 'Waiting for you', 'Waiting for you', 'Starting…', 'Connected', 'Connecting…', 'odd']);
});

test('choice tray: kinds, headings, effort scales and groups', () => {
  const kinds = [
    ['Do you want to proceed?', 'approval'], ['Would you like to run the following command?', 'approval'],
    ['Would you like to make these changes?', 'approval'], ['Allow execution of this command?', 'approval'],
    ['This needs permission', 'approval'], ['Select model', 'picker'], ['Choose a preset', 'picker'],
    ['Which file should I edit?', 'ask'], ['', 'ask'],
  ];
  for (const [q, k] of kinds) assert.equal(menuKind(q), k, q);
  assert.equal(trayHeading('Do you want to proceed?', 'Claude'), 'Claude needs your approval');
  assert.equal(trayHeading('Select model', 'Codex'), 'Codex');
  assert.equal(trayHeading('Which one?', ''), 'The agent is asking');
  const effort = ['Low  fast', 'Medium', 'High  slower', 'Custom'].map((label, i) => ({ n: i + 1, label }));
  assert.equal(isEffortScale(effort), true);
  assert.equal(isEffortScale(effort.slice(0, 2)), false);
  assert.equal(isEffortScale([{ label: 'Yes' }, { label: 'No' }, { label: 'High' }]), false);
  assert.equal(effortLabel('High  slower, deeper'), 'High');
  const groups = groupOptions([{ label: 'a', group: 'Recent (3)' }, { label: 'b', group: 'All' }, { label: 'c', group: 'Recent (3)' }, { label: 'd' }]);
  assert.deepEqual(groups.map((g) => [g.name, g.options.map((o) => o.label)]), [['Recent', ['a', 'c']], ['All', ['b']], ['', ['d']]]);
});

test('choice tray: "n more" key counts and the signature', () => {
  const nine = (sel, extra = {}) => ({ question: 'Pick', options: Array.from({ length: 9 }, (_, i) => ({ n: i + 1, label: `Option ${i + 1}`, selected: i === sel })), ...extra });
  // [menu, dir, presses]
  const rows = [
    [nine(2, { moreBelow: 3 }), 'down', 9],
    [nine(0, { moreBelow: 3 }), 'down', 11],
    [nine(8, { moreBelow: 3 }), 'down', 3],
    [nine(2, { moreAbove: 4 }), 'up', 6],
    [nine(-1, { moreBelow: 1 }), 'down', 9],
    [nine(2, { moreBelow: 1000 }), 'down', 200],
  ];
  for (const [menu, dir, want] of rows) assert.equal(moreKeyCount(menu, dir), want, JSON.stringify([menu.options.findIndex((o) => o.selected), dir, menu.moreBelow, menu.moreAbove]));
  const a = nine(2, { moreBelow: 3 });
  assert.equal(traySignature(a, null), traySignature(nine(2, { moreBelow: 3, hint: 'other hint' }), null), 'the hint is not part of it');
  for (const changed of [nine(3, { moreBelow: 3 }), nine(2, { moreBelow: 2 }), nine(2, { moreBelow: 3, question: 'Other' })]) {
    assert.notEqual(traySignature(a, null), traySignature(changed, null));
  }
  assert.notEqual(traySignature(a, { id: 'ask1' }), traySignature(a, { id: 'ask2' }));
  assert.equal(traySignature(null), '');
});

test('choice tray: the preview of the asked tool call', () => {
  const now = 10_000_000;
  assert.deepEqual(askPreview({ at: now - 1000, tool: 'Bash', input: { command: 'ls', description: 'List' } }, now), { kind: 'bash', text: 'ls', note: 'List' });
  assert.equal(askPreview({ at: now - 31 * 60 * 1000, tool: 'Bash', input: { command: 'ls' } }, now), null, 'older than 30 minutes');
  const w = askPreview({ at: now, tool: 'Write', input: { file_path: '/a', content: Array.from({ length: 65 }, (_, i) => `l${i}`).join('\n') } }, now);
  assert.match(w.text, /l59\n… 5 more lines$/);
  const e = askPreview({ at: now, tool: 'Edit', input: { file_path: '/a', old_string: 'x', new_string: 'y' } }, now);
  assert.equal(e.text, '- x\n+ y');
  const big = askPreview({ at: now, tool: 'Other', input: { s: 'z'.repeat(9000) } }, now);
  assert.equal(big.text.length, 4000);
});

test('pending prompts go once the transcript holds them, or after ten minutes', () => {
  const now = 50_000_000;
  const p = (text, at = now) => ({ text, at, images: [] });
  const user = (...texts) => ({ role: 'user', blocks: texts.map((t) => (t.startsWith('/') ? { type: 'command', text: t } : { type: 'text', text: t })) });
  const rows = [
    [[p('hello')], [user('hello')], []],
    [[p('hello  world')], [user('hello\nworld')], []],
    [[p('world')], [user('[Image #1] world')], []],
    [[p('hello')], [user('hello there')], ['hello']],
    [[p('hello')], [{ role: 'assistant', blocks: [{ type: 'text', text: 'hello' }] }], ['hello']],
    [[p('/compact now')], [user('/compact', 'now')], []],
    [[p('old', now - 11 * 60 * 1000)], [], []],
  ];
  for (const [pending, messages, left] of rows) assert.deepEqual(livePending(pending, messages, now).map((x) => x.text), left, JSON.stringify(pending));
  // The send button.
  const modes = [
    [{ busy: true, text: '', uploading: false, attachments: 0 }, 'stop'],
    [{ busy: true, text: 'x', uploading: false, attachments: 0 }, 'queue'],
    [{ busy: false, text: '  ', uploading: false, attachments: 0 }, 'disabled'],
    [{ busy: false, text: '', uploading: false, attachments: 1 }, 'send'],
    [{ busy: false, text: 'x', uploading: true, attachments: 0 }, 'disabled'],
  ];
  for (const [input, want] of modes) assert.equal(sendButtonMode(input), want, JSON.stringify(input));
  assert.deepEqual([isImageFile('a.PNG'), isImageFile('x', 'image/webp'), isImageFile('a.txt', 'text/plain')], [true, true, false]);
  assert.deepEqual([extTag('notes.markdown'), extTag('a.js'), extTag('none')], ['MARK', 'JS', '']);
});

test('threads: titles, search and Codex MCP lines', () => {
  const rows = [
    [{ id: 'a', title: 'mine', userTitled: true, vendor: 'claude', where: 'p' }, 'Conv', ['mine', 'Conv']],
    [{ id: 'a', title: 'mine', userTitled: true, vendor: 'claude', where: 'p' }, 'mine', ['mine', '']],
    // The agent's title for the tab does not replace the name the user gave it.
    [{ id: 'a', title: 'Fix it', tabTitle: 'mine', userTitled: true, vendor: 'claude', where: 'p' }, 'Fix it', ['mine', 'Fix it']],
    [{ id: 'a', title: 'Fix it', tabTitle: 'mine', userTitled: true, vendor: 'claude', where: 'p' }, '', ['mine', 'Fix it']],
    [{ id: 'a', title: 'bash', vendor: null, where: 'proj' }, '', ['proj', '']],
    [{ id: 'a', title: 'ZSH', vendor: null, where: 'proj' }, '', ['proj', '']],
    [{ id: 'a', title: 'claude', vendor: 'claude', where: 'proj' }, 'Fix it', ['Fix it', '']],
    [{ id: 'a', title: 'build', vendor: 'gemini', where: 'proj' }, '', ['build', '']],
  ];
  for (const [t, conv, [title, second]] of rows) {
    const e = threadEntry(t, conv);
    assert.deepEqual([e.title, e.conversation], [title, second], JSON.stringify(t));
  }
  assert.equal(threadEntry({ id: 'a', title: 'x', vendor: 'gemini' }).vendor, null);
  const e = threadEntry({ id: 'a', title: 'bash', vendor: null, where: 'web' });
  assert.deepEqual(['terminal', 'web', 'claude', ''].map((q) => threadMatches(e, q)), [true, true, false, true]);
  const screen = 'old\nMCP Tools\n  • stale: connected (1 tool)\n/mcp\n🔌  MCP Tools\n\n  • docs: connected (3 tools)\n  • tracker: auth required (0 tools)\n  • db: failed to start (1 tool)\n';
  assert.deepEqual(parseCodexMcp(screen).map((s) => [s.name, s.tools, s.dot]), [['docs', 3, 'ok'], ['tracker', 0, 'warn'], ['db', 1, 'error']]);
  assert.deepEqual(parseCodexMcp('nothing'), []);
});

// A stub digest route: each call waits for the test to answer it.
function stubRoute() {
  const calls = [];
  const apiFetch = (path, init) => new Promise((resolve, reject) => {
    const call = { path, init, resolve: (body) => resolve({ json: async () => body }), reject };
    if (init && init.signal) init.signal.addEventListener('abort', () => reject(new Error('aborted')));
    calls.push(call);
  });
  return { calls, apiFetch };
}
const tick = () => new Promise((r) => setImmediate(r));

test('refresh: single flight, version and tail, stale replies dropped, abort at 10 s', async () => {
  const clock = createClock();
  const route = stubRoute();
  const view = { tab: 'a b', version: null, tail: 40 };
  const applied = [];
  const r = createRefresher({
    apiFetch: route.apiFetch,
    state: () => ({ ...view }),
    apply: (tab, body) => { applied.push([tab, body]); if (body.version) view.version = body.version; },
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
  });
  const first = r.run();
  assert.equal(await r.run(), false, 'a second call while one runs is dropped');
  assert.equal(route.calls.length, 1);
  assert.equal(route.calls[0].path, '/api/skin/a%20b?v=&tail=40');
  route.calls[0].resolve({ ok: true, version: 'v1', messages: [] });
  assert.equal(await first, true);
  assert.equal(applied.length, 1);

  // The next one carries the version.
  const second = r.run();
  assert.equal(route.calls[1].path, '/api/skin/a%20b?v=v1&tail=40');
  // The tab changes while it runs: the reply is dropped.
  view.tab = 'other';
  route.calls[1].resolve({ ok: true, version: 'v2' });
  assert.equal(await second, false);
  assert.equal(applied.length, 1);

  // No tab: nothing is asked.
  view.tab = null;
  assert.equal(await r.run(), false);
  assert.equal(route.calls.length, 2);

  // A request that hangs is aborted after 10 s; the next one can run.
  view.tab = 'c';
  const hung = r.run();
  await tick();
  clock.advance(9999);
  await tick();
  assert.equal(r.running, true);
  clock.advance(1);
  assert.equal(await hung, false);
  assert.equal(r.running, false);
  const again = r.run();
  assert.equal(route.calls.length, 4);
  route.calls[3].resolve(null);
  assert.equal(await again, false, 'an empty reply changes nothing');
  assert.equal(clock.pending(), 0, 'no timer left behind');
});

test('refresh: polling rates by power state and visibility', () => {
  // [state, period]
  const rows = [['active', 700], ['lite', 1500], ['idle', 3000], ['hidden', null]];
  for (const [state, period] of rows) {
    const clock = createClock();
    const w = createWindowEnv();
    const power = createPower({
      now: clock.now, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout, window: w.window, document: w.document,
      root: w.root, storage: createStorage(state === 'lite' ? { 'quenk-lite': '1' } : {}), log: () => {},
    });
    if (state === 'idle') { w.blur(); clock.advance(IDLE_AFTER_MS + 50); }
    if (state === 'hidden') w.hide();
    let runs = 0;
    const { ms, ...rest } = SKIN_JOBS.refresh;
    power.interval(() => { runs += 1; }, ms, rest);
    const before = runs;
    clock.advance(30000);
    const n = runs - before;
    if (period === null) assert.equal(n, 0, state);
    else assert.ok(Math.abs(n - 30000 / period) <= 1, `${state}: ${n} runs in 30 s`);
  }
});

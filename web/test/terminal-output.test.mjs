// The output path's choreography over a fake clock and terminal: the ordered
// write queue, restores (stale runs never reveal, the terminal is never left
// hidden), snapshot/scrollback handling, the snapshot cache, input heal.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createOutputPath, clampTimeout, mentionsAgentBanner, HEAL_TOAST, BLANK_HINT } from '../src/terminal/output.js';
import { writePieces, WRITE_PIECE } from '../src/terminal/output/write-queue.js';
import { hasVisibleContent, serializeWithinCap, createSnapshotCache } from '../src/terminal/snapshot-cache.js';
import { createAsyncClock, createFakeTerm, fakeElement } from './helpers/terminal-fakes.mjs';
import { createPrivacyRedactor } from '../src/privacy/redactor.js';
import { createPassiveIngest } from '../src/usage/ingest.js';
import { createEmitter } from '../src/core/services.js';

function setup({ confirm = 'auto', active = 'A', connected = true, extra = {} } = {}) {
  const clock = createAsyncClock();
  const term = createFakeTerm(clock, { confirm });
  const container = fakeElement();
  const viewport = fakeElement();
  const sent = [];
  const toasts = [];
  const state = { active, connected, masked: [] };
  const events = createEmitter('terminal', ['tab-output', 'tile-replace', 'active-output']);
  const out = createOutputPath({
    term,
    events,
    viewportEl: () => viewport,
    containerEl: () => container,
    now: clock.now,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
    requestFrame: clock.requestFrame,
    cancelFrame: clock.cancelFrame,
    send: (m) => sent.push(m),
    isConnected: () => state.connected,
    activeTabId: () => state.active,
    fit: () => {},
    mask: (t) => { state.masked.push(t); return t.replace(/secret/g, '******'); },
    toast: (t) => toasts.push(t),
    focusIfFree: () => {},
    serialize: (n) => `screen(${n})`,
    isHidden: () => false,
    isArabicOff: () => false,
    usageFeed: () => null,
    ...extra,
  });
  const hidden = () => container.style.visibility === 'hidden';
  return { clock, term, container, viewport, sent, toasts, state, out, hidden, events };
}

test('write timeouts are limited to 250..5000 ms', () => {
  assert.deepEqual([undefined, 10, 250, 3000, 9000].map(clampTimeout), [2000, 250, 250, 3000, 5000]);
});

test('writes happen in order; an unconfirmed write completes at its time-out', async () => {
  const h = setup({ confirm: 'never' });
  const done = [];
  h.out.writeToTerminal('one', { timeoutMs: 100 }).then(() => done.push(1));
  h.out.writeToTerminal('two').then(() => done.push(2));
  await h.clock.advance(1);
  assert.deepEqual(h.term.written, ['one']);
  await h.clock.advance(249);
  assert.deepEqual(h.term.written, ['one', 'two'], 'the first entry timed out at 250 ms');
  assert.deepEqual(done, [1]);
  await h.clock.advance(2000);
  assert.deepEqual(done, [1, 2]);
});

test('an entry is skipped when the active tab changed; a failed write does not stop later ones', async () => {
  const h = setup();
  h.term.confirm = 'never';
  h.out.writeToTerminal('for A 1', { timeoutMs: 300 });
  h.out.writeToTerminal('for A 2');
  await h.clock.advance(1);
  h.state.active = 'B';
  await h.clock.advance(5000);
  assert.deepEqual(h.term.written, ['for A 1'], 'queued entry for A skipped after the switch');
  h.term.confirm = 'auto';
  h.term.failNext = true;
  h.out.writeToTerminal('boom');
  h.out.writeToTerminal('after');
  await h.clock.advance(10);
  assert.deepEqual(h.term.written.slice(1), ['after']);
  assert.equal(await h.out.awaitTerminalWrites(), undefined);
});

test('output reaches the main terminal only for the active tab; masked there, unmasked to scrapers', async () => {
  const ingested = [];
  const h = setup({ extra: { usageFeed: () => (d, o) => ingested.push([d, o.replay, o.sessionId]) } });
  const tabOutput = [];
  h.events.on('tab-output', (id, text) => tabOutput.push([id, text]));
  h.out.handleOutput({ type: 'output', sessionId: 'B', data: 'background secret' });
  h.out.handleOutput({ type: 'output', sessionId: 'A', data: 'visible secret\r\n' });
  h.out.handleOutput({ type: 'output', data: 'no session\r\n' });
  await h.clock.advance(50);
  assert.deepEqual(h.term.written, ['visible ******\r\nno session\r\n']);
  // The scrapers learn each chunk's session (they read usage screens only
  // from a session whose CLI is in front).
  assert.deepEqual(ingested, [['background secret', false, 'B'], ['visible secret\r\n', false, 'A'], ['no session\r\n', false, null]]);
  assert.deepEqual(tabOutput, [['B', 'background ******'], ['A', 'visible ******\r\n']]);
});

test('the usage scrapers get only the end of a long chunk they keep, masked, a secret across the cut included', async () => {
  const redactor = createPrivacyRedactor();
  const key = `GITHUB_TOKEN=${'Qz8'.repeat(20)}`;
  const line = (i) => `\x1b[32m${String(i).padStart(6, '0')}\x1b[0m plain output of a build step\r\n`;
  const before = Array.from({ length: 3000 }, (_, i) => line(i)).join('');
  // The kept end starts in the middle of the secret's value.
  const after = `${Array.from({ length: 400 }, (_, i) => line(i)).join('').slice(0, 16384 - 30 - 9)}\r\n`;
  const data = `${before}export ${'v'.repeat(3000)} ${key} tail\r\n${after}`;
  // The terminal masks secrets only (its masked text is cut for the
  // scrapers), or more than that (the scrapers' end is masked for them).
  for (const secretsOnly of [false, true]) {
    let ownMasking = 0;
    const passive = createPassiveIngest({ x: { p: { id: 'x' } } }, { now: () => 0 });
    const fed = [];
    const feed = (text, opts) => { fed.push(text); passive.ingest(text, opts); };
    feed.keptFrom = passive.keptFrom;
    const h = setup({
      extra: {
        mask: (t) => (secretsOnly ? redactor.maskSecrets(t) : t.replaceAll('plain', '*****')),
        masksSecretsOnly: () => secretsOnly,
        maskSecretsFrom: (t, from) => { ownMasking += 1; return redactor.maskSecretsFrom(t, from); },
        usageFeed: () => feed,
      },
    });
    const rows = [['output', 'handleOutput', 'B'], ['snapshot', 'handleSnapshot', 'C'], ['scrollback', 'handleScrollback', 'D']];
    for (const [kind, handler, sessionId] of rows) {
      const what = `${kind}${secretsOnly ? ', secrets only' : ''}`;
      fed.length = 0;
      h.out[handler]({ type: kind, sessionId, data });
      const from = passive.keptFrom(data);
      assert.ok(from > data.indexOf(key) + 13 && from < data.indexOf(key) + key.length, `${what}: the cut falls inside the secret`);
      assert.equal(fed.length, 1, what);
      assert.ok(fed[0].length < data.length / 4, `${what}: only the end is fed`);
      assert.ok(!fed[0].includes('Qz8Qz8') && !passive.buffers.x.includes('Qz8Qz8'), `${what}: the secret is masked`);
      assert.ok(redactor.maskSecrets(data).endsWith(fed[0]), `${what}: the end of the whole chunk masked`);
    }
    assert.equal(ownMasking, secretsOnly ? 0 : 3, 'a chunk is masked once when the terminal masks secrets only');
  }
});

test('a snapshot restores the active tab: reset first, queries stripped, hidden until painted, then revealed and cached', async () => {
  const h = setup();
  h.out.handleSnapshot({ type: 'snapshot', sessionId: 'A', data: 'prompt$ \x1b[c\x1b]11;?\x07ls' });
  assert.equal(h.hidden(), true);
  await h.clock.advance(400);
  assert.deepEqual(h.term.written, ['\x1bcprompt$ ls']);
  assert.equal(h.hidden(), false);
  assert.equal(h.out.cache.get('A'), 'prompt$ \x1b[c\x1b]11;?\x07ls');
  assert.equal(h.out.stripTerminalReports('12;5R'), '', 'reports suppressed after a restore');
  await h.clock.advance(6000);
  assert.equal(h.out.stripTerminalReports('12;5R'), '12;5R');
});

test('a snapshot for another tab is only cached; a scrollback after a snapshot of the same session is ignored', async () => {
  const h = setup();
  h.out.handleSnapshot({ type: 'snapshot', sessionId: 'B', data: 'bee' });
  assert.equal(h.out.cache.get('B'), 'bee');
  h.out.handleSnapshot({ type: 'snapshot', sessionId: 'A', data: 'from snapshot' });
  h.out.handleScrollback({ type: 'scrollback', sessionId: 'A', data: 'from ring 1' });
  await h.clock.advance(400);
  assert.deepEqual(h.term.written, ['\x1bcfrom snapshot']);
  h.out.handleScrollback({ type: 'scrollback', sessionId: 'A', data: 'from ring 2' });
  await h.clock.advance(400);
  assert.deepEqual(h.term.written, ['\x1bcfrom snapshot', '\x1bcfrom ring 2']);
  const grid = [];
  h.events.on('tile-replace', (id, text) => grid.push([id, text]));
  h.out.handleScrollback({ type: 'scrollback', sessionId: 'A', data: 'tile only', grid: true });
  await h.clock.advance(400);
  assert.equal(h.term.written.length, 2, 'grid scrollback never reaches the main terminal');
  assert.deepEqual(grid, [['A', 'tile only']]);
});

test('switching during a restore: only the newer one reveals, and the terminal is never left hidden', async () => {
  const h = setup({ confirm: 'never' });
  const reveals = [];
  const origSet = Object.getOwnPropertyDescriptor(h.container.style, 'visibility');
  assert.ok(origSet);
  let vis = '';
  Object.defineProperty(h.container.style, 'visibility', {
    get: () => vis,
    set: (v) => { vis = v; reveals.push([h.clock.now(), v]); },
  });
  const first = h.out.restoreSnapshot('first screen', { sessionId: 'A' });
  await h.clock.advance(100);
  h.state.active = 'B';
  const second = h.out.restoreSnapshot('second screen', { sessionId: 'B' });
  await h.clock.advance(10);
  h.term.confirm = 'auto';
  await h.clock.advance(5000);
  assert.equal(await first, false, 'the older restore reports itself stale');
  assert.equal(await second, true);
  assert.equal(vis, '', 'shown at the end');
  assert.equal(h.out.cache.get('A'), undefined, 'the stale run caches nothing');
  assert.equal(h.out.cache.get('B'), 'second screen');
  assert.equal(h.out.inflightRestore(), null);
  assert.ok(h.term.written.includes('\x1bcsecond screen'));
});

test('a restore that never finishes is shown again by the safety timer', async () => {
  const h = setup({ confirm: 'never' });
  h.out.restoreSnapshot('stuck', { sessionId: 'A' });
  await h.clock.advance(100);
  assert.equal(h.hidden(), true);
  await h.clock.advance(8000);
  assert.equal(h.hidden(), false);
});

test('reattach sends attach then, on the next frame, resize, and reveals', async () => {
  const h = setup();
  const token = h.out.hideUntilPainted(1000);
  assert.ok(token > 0);
  h.out.reattachActiveSession();
  assert.deepEqual(h.sent, [{ type: 'attach', sessionId: 'A', cols: 80, rows: 24 }]);
  await h.clock.advance(200);
  assert.deepEqual(h.sent[1], { type: 'resize', sessionId: 'A', cols: 80, rows: 24 });
  assert.equal(h.hidden(), false);
  h.sent.length = 0;
  h.out.reattachActiveSession({ reattach: false });
  await h.clock.advance(200);
  assert.deepEqual(h.sent, []);
});

test('nudgeResize sends one column fewer, then the true size', async () => {
  const h = setup();
  h.out.nudgeResize('A', 80);
  await h.clock.advance(79);
  assert.equal(h.sent.length, 0);
  await h.clock.advance(31);
  assert.deepEqual(h.sent, [
    { type: 'resize', sessionId: 'A', cols: 79, rows: 24 },
    { type: 'resize', sessionId: 'A', cols: 80, rows: 24 },
  ]);
  h.sent.length = 0;
  h.out.nudgeResize('B', 10);
  await h.clock.advance(100);
  assert.deepEqual(h.sent, [], 'not for an inactive tab');
});

test('blank watchdog: re-attaches twice, then shows the hint; a screen with text is just revealed', async () => {
  const h = setup();
  h.out.scheduleBlankCheck('A', 900);
  await h.clock.advance(900);
  assert.equal(h.sent.filter((m) => m.type === 'attach').length, 1);
  await h.clock.advance(2200);
  assert.equal(h.sent.filter((m) => m.type === 'attach').length, 2);
  await h.clock.advance(2200);
  assert.equal(h.sent.filter((m) => m.type === 'attach').length, 2, 'no third retry');
  await h.clock.advance(600);
  assert.ok(h.term.written.includes(BLANK_HINT));
  assert.equal(h.hidden(), false);

  const g = setup();
  g.term.lines = ['user@host:~$ '];
  g.out.scheduleBlankCheck('A', 100);
  await g.clock.advance(2000);
  assert.equal(g.sent.length, 0);
  assert.equal(g.hidden(), false);
});

test('blank watchdog waits for a new tab\'s first output for up to 15 s', async () => {
  const h = setup();
  h.out.markWaiting('A');
  h.out.scheduleBlankCheck('A', 900);
  await h.clock.advance(10_000);
  assert.equal(h.sent.length, 0);
  h.out.handleOutput({ type: 'output', sessionId: 'A', data: '$ ' });
  assert.equal(h.out.waiting.has('A'), false);
});

test('input heal: re-attaches once after 9 s of typing without output, not again within 30 s', async () => {
  const h = setup();
  h.out.noteInput('abc');
  await h.clock.advance(8000);
  assert.equal(h.out.runInputHeal(), false, 'still waiting');
  await h.clock.advance(1100);
  assert.equal(h.out.runInputHeal(), true);
  assert.deepEqual(h.sent[0], { type: 'attach', sessionId: 'A', cols: 80, rows: 24 });
  assert.deepEqual(h.toasts, [HEAL_TOAST]);
  h.out.noteInput('def');
  await h.clock.advance(10_000);
  assert.equal(h.out.runInputHeal(), false, 'healed less than 30 s ago');
  h.out.handleOutput({ type: 'output', sessionId: 'A', data: 'x' });
  h.out.noteInput('ghi');
  await h.clock.advance(40_000);
  assert.equal(h.out.runInputHeal(), false, 'a tab that produced output is never healed');
  assert.equal(h.toasts.length, 1);
});

test('snapshot cache: at most 40, newest kept, blank text never replaces an entry', () => {
  let t = 0;
  const c = createSnapshotCache(() => t);
  for (let i = 0; i < 45; i += 1) { t += 1; c.put(`tab${i}`, `screen ${i}`); }
  assert.equal(c.size, 40);
  assert.equal(c.has('tab0'), false);
  assert.equal(c.has('tab44'), true);
  assert.equal(c.put('tab44', '\x1b[2J\x1b[H   '), false);
  assert.equal(c.get('tab44'), 'screen 44');
  assert.equal(c.put('new', '\x1b[0m'), true, 'a blank first entry is stored');
  assert.equal(c.put('', 'x'), false);
  assert.equal(hasVisibleContent('\x1b]0;t\x07\x1b(B\x1b[31m \r\n'), false);
  assert.equal(hasVisibleContent('\x1b[31m$'), true);
});

test('a 600 000-character screen is serialised again with 200, then 50 lines', () => {
  const calls = [];
  const text = serializeWithinCap((n) => { calls.push(n); return 'x'.repeat(n === 50 ? 100 : 600_000); }, 5000);
  assert.deepEqual(calls, [5000, 200, 50]);
  assert.equal(text.length, 100);
});

test('capture stores the active tab\'s screen and waits only briefly for a busy queue', async () => {
  const h = setup({ confirm: 'never' });
  h.out.writeToTerminal('slow', { timeoutMs: 5000 });
  const p = h.out.captureActiveSnapshot();
  await h.clock.advance(300);
  await p;
  assert.equal(h.out.cache.get('A'), 'screen(5000)');
});

test('agent banners are spotted through escape sequences and spacing', () => {
  const rows = [['Welcome to \x1b[1mClaude\x1b[0m   Code', true], ['OpenAI codex v1', true], ['claudecode', false], ['Cursor\nAgent', true], ['plain', false],
    ['Co\x1b[1mde\x1b[0mx', true], ['CLAUDE\tCODE', true], ['gemini 3.5 flashy', false], ['\x1b]0;Gemini 3.5 Flash\x07', false],
    ['ANTIGRAVITY  cli', true], ['GeMiNi 3.5 FLASH', true], ['cURSOR aGENT', true], [`${'x'.repeat(40000)} claude code`, true], ['cursors agent', false]];
  for (const [text, want] of rows) assert.equal(mentionsAgentBanner(text), want, text);
});

test('output is acknowledged once the terminal parsed it: the active tab on write, other tabs at once', async () => {
  const h = setup({ confirm: 'never' });
  const acks = () => h.sent.filter((m) => m.type === 'output-ack').map((m) => m.bytes);
  h.out.acks.reset();
  assert.deepEqual(acks(), [0], 'a connection starts counting from zero');
  h.out.handleOutput({ type: 'output', sessionId: 'B', data: 'x'.repeat(100) });
  assert.deepEqual(acks(), [0, 100], 'another tab: nothing to draw, acknowledged at once');
  const big = 'y'.repeat(70 * 1024);
  h.out.handleOutput({ type: 'output', sessionId: 'A', data: big });
  h.out.handleOutput({ type: 'output', sessionId: 'A', data: 'tail' });
  await h.clock.advance(20);
  assert.equal(h.term.written.join(''), big + 'tail');
  assert.deepEqual(acks(), [0, 100], 'not before the terminal confirms the write');
  await h.clock.advance(2000);
  assert.equal(acks().slice(2).reduce((a, b) => a + b, 0), big.length + 4, 'the write completed: all of it');
  const seen = acks().length;
  // Output dropped before it was written (a restore clears the buffers
  // while right-to-left text waits for the rest of its line) still counts.
  const written = h.term.written.length;
  h.out.handleOutput({ type: 'output', sessionId: 'A', data: 'ab مرحبا' });
  h.out.clearOutputBuffers();
  await h.clock.advance(200);
  assert.equal(h.term.written.length, written, 'nothing was written');
  assert.deepEqual(acks().slice(seen), [8]);
  // Binary frames are counted in their bytes, as the sidecar counts them,
  // whatever their text's length (rows: text, bytes, active tab).
  const rows = [['héllo wörld', 13, 'B'], ['日本語', 9, 'A'], ['🚀', 4, 'A']];
  for (const [data, bytes, tab] of rows) {
    const before = acks().length;
    h.out.handleOutput({ type: 'output', sessionId: tab, data, bytes });
    await h.clock.advance(2100);
    assert.equal(acks().slice(before).reduce((a, b) => a + b, 0), bytes, `${data} on ${tab}`);
  }
});

test('following output scrolls the viewport at most once per frame and never while writing', async () => {
  const h = setup();
  let reads = 0;
  let height = 1000;
  Object.defineProperty(h.viewport, 'scrollHeight', { get() { reads += 1; return height; } });
  h.viewport.clientHeight = 100;
  let scrolls = 0;
  h.term.scrollToBottom = () => { scrolls += 1; };
  for (let i = 0; i < 50; i += 1) h.out.handleOutput({ type: 'output', sessionId: 'A', data: `line ${i}\r\n` });
  for (let i = 0; i < 20; i += 1) h.out.goBottom();
  assert.equal(reads, 0, 'no layout is read while the output is written');
  await h.clock.advance(16);
  assert.ok(reads <= 2, `the viewport height was read ${reads} times in one frame`);
  assert.equal(h.viewport.scrollTop, 1000, 'the viewport ends at the bottom');
  assert.ok(scrolls >= 1);
  height = 2000;
  await h.clock.advance(200);
  const before = reads;
  h.out.goBottom();
  await h.clock.advance(16);
  assert.equal(h.viewport.scrollTop, 2000);
  assert.ok(reads - before <= 2);
});

test('a pin keeps following through scrolls until the user presses the scroll bar or turns the wheel', async () => {
  // [what, the user's act before the scroll event, following after it]
  const rows = [
    ['no act: a scroll while pinned', null, true],
    ['a press on the scroll bar', (out) => out.onScrollBarPress(), false],
    ['a wheel turn up', (out) => out.onWheel({ deltaY: -40 }), false],
  ];
  for (const [what, act, following] of rows) {
    const h = setup();
    h.out.followOutput(1800);
    const b = h.term.buffer.active;
    b.baseY = 300;
    b.viewportY = 200;
    if (act) act(h.out);
    h.out.onScroll();
    assert.equal(h.out.follow.following, following, what);
  }
});

test('a long write reaches the emulator in pieces, no character cut in two', () => {
  const rocket = '🚀';
  const cases = [
    ['short', 'abc', 4, ['abc']],
    ['exact size', 'abcd', 4, ['abcd']],
    ['one over', 'abcde', 4, ['abcd', 'e']],
    ['a pair at the cut moves whole to the next piece', `abc${rocket}de`, 4, ['abc', `${rocket}de`]],
    ['a pair ending at the cut stays', `ab${rocket}cd`, 4, [`ab${rocket}`, 'cd']],
  ];
  for (const [what, text, size, want] of cases) assert.deepEqual(writePieces(text, size), want, what);
  const flood = 'y\n'.repeat(3 * WRITE_PIECE);
  const pieces = writePieces(flood);
  assert.ok(pieces.every((p) => p.length <= WRITE_PIECE));
  assert.equal(pieces.join(''), flood);
});

test('a merged write is acknowledged in one message, in pieces to the emulator', async () => {
  const h = setup({ confirm: 'auto' });
  const acks = () => h.sent.filter((m) => m.type === 'output-ack').map((m) => m.bytes);
  h.out.acks.reset();
  const chunk = 'y\n'.repeat(10 * 1024);
  for (let i = 0; i < 5; i += 1) h.out.handleOutput({ type: 'output', sessionId: 'A', data: chunk });
  await h.clock.advance(2000);
  assert.equal(h.term.written.join(''), chunk.repeat(5));
  assert.ok(h.term.written.every((p) => p.length <= WRITE_PIECE), 'no piece over the limit');
  assert.deepEqual(acks(), [0, 5 * chunk.length], 'one acknowledgement for the write that carried them all');
});

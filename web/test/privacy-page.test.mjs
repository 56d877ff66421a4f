// Privacy mode in the page, under Node: the output path holding back a
// chunk's end that may start a secret, the stored state and its toasts,
// learning from selections and typed input, and re-masking.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createOutputPath } from '../src/terminal/output.js';
import { createPrivacyRedactor } from '../src/privacy/redactor.js';
import {
  createPrivacyControls, TEXTS, DEMO_KEY, MANUAL_KEY, STYLE_KEY, RULES_KEY, statusLine,
} from '../src/privacy/controls.js';
import { createInputPath } from '../src/input/input-path.js';
import { TAIL_HOLD_MS } from '../src/terminal/output/tail-hold.js';
import { createAsyncClock, createFakeTerm, fakeElement } from './helpers/terminal-fakes.mjs';
import { createTimerQueue } from './helpers/fake-env.mjs';
import { createEmitter } from '../src/core/services.js';

const C = (s) => `\x1b[7;2m${s.replace(/[^\r\n]/g, ' ')}\x1b[27;22m`;
const D = (s) => `\x1b[2m${s}\x1b[22m`;

function outputPath({ hold = true } = {}) {
  const clock = createAsyncClock();
  const term = createFakeTerm(clock);
  const redactor = createPrivacyRedactor();
  const tiles = [];
  const events = createEmitter('terminal', ['tab-output', 'tile-replace', 'active-output']);
  events.on('tab-output', (id, text) => tiles.push([id, text]));
  const out = createOutputPath({
    term,
    events,
    viewportEl: () => fakeElement(),
    containerEl: () => fakeElement(),
    now: clock.now,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
    requestFrame: clock.requestFrame,
    cancelFrame: clock.cancelFrame,
    send: () => {},
    isConnected: () => true,
    activeTabId: () => 'A',
    fit: () => {},
    mask: (t, o) => redactor.maskSecrets(t, o),
    maskSecrets: (t) => redactor.maskSecrets(t),
    holdsTail: hold ? (t) => redactor.holdsTail(t) : undefined,
    toast: () => {},
    focusIfFree: () => {},
    serialize: () => '',
    isHidden: () => false,
    isArabicOff: () => true,
    usageFeed: () => null,
  });
  return { clock, term, out, tiles };
}

test('a key split across two output chunks is never written unmasked', async () => {
  const cases = [
    ['$ echo OPENAI_API_KEY=abcd', '1234efgh\r\n', `$ echo OPENAI_API_KEY=${C('abcd1234efgh')}\r\n`],
    ['token sk-proj-abcdefghij', 'klmnopqrstuvwxyz0123\r\n', `token ${C('sk-proj-abcdefghijklmnopqrstuvwxyz0123')}\r\n`],
    ['jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOi', 'IxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_Xg\r\n',
      `jwt ${C('eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_Xg')}\r\n`],
  ];
  for (const [first, second, shown] of cases) {
    const h = outputPath();
    h.out.handleOutput({ sessionId: 'A', data: first });
    h.out.handleOutput({ sessionId: 'A', data: second });
    await h.clock.advance(100);
    assert.equal(h.term.written.join(''), shown, first);
    assert.equal(h.tiles.map((t) => t[1]).join(''), shown, 'tiles and tab records get the masked text too');
  }
});

test('a held chunk end goes out after a short wait; a typed key is never held', async () => {
  const h = outputPath();
  h.out.handleOutput({ sessionId: 'A', data: 'partial sk-proj-abc' });
  await h.clock.advance(5);
  assert.equal(h.term.written.join(''), 'partial ');
  await h.clock.advance(TAIL_HOLD_MS);
  assert.equal(h.term.written.join(''), 'partial sk-proj-abc');
  h.out.handleOutput({ sessionId: 'A', data: 's' });
  h.out.handleOutput({ sessionId: 'A', data: 'plain words\r\n$ ' });
  await h.clock.advance(2);
  assert.equal(h.term.written.join(''), 'partial sk-proj-abcsplain words\r\n$ ');
});

test('a secret printed in two writes some time apart never shows; the wait is bounded', async () => {
  const key = 'sk-ant-api03-abcdefghijklmnopqrstuvwxyz012345';
  // [first write, second write, ms between them]
  const cases = [
    ['$ echo OPENAI_API_KEY=ab', 'cd1234efgh\r\n', 50],
    [`token ${key.slice(0, 9)}`, `${key.slice(9)}\r\n`, 50],
    [`token ${key.slice(0, 9)}`, `${key.slice(9)}\r\n`, 93],
    [`key: ${key.slice(0, 1)}`, `${key.slice(1)} done\r\n`, 120],
  ];
  for (const [first, second, gap] of cases) {
    const h = outputPath();
    h.out.handleOutput({ sessionId: 'A', data: 'start\r\n' });
    h.out.handleOutput({ sessionId: 'A', data: first });
    await h.clock.advance(gap);
    h.out.handleOutput({ sessionId: 'A', data: second });
    await h.clock.advance(TAIL_HOLD_MS * 2);
    const shown = h.term.written.join('');
    for (const secret of ['abcd1234efgh', 'cd1234efgh', key.slice(9), key]) assert.ok(!shown.includes(secret), `${first} | ${gap} ms: ${JSON.stringify(shown)}`);
    assert.ok(shown.includes('\x1b[7;2m'), 'masked');
  }
  // A rest that comes after the wait is concealed all the same: only what
  // waited shows.
  for (const [first, second, shown] of [
    [`token ${key.slice(0, 9)}`, `${key.slice(9)} done\r\n`, `token ${key.slice(0, 9)}${C(key.slice(9))} done\r\n`],
    ['$ echo OPENAI_API_KEY=ab', 'cd1234efgh\r\nnext line\r\n', `$ echo OPENAI_API_KEY=ab${C('cd1234efgh')}\r\nnext line\r\n`],
  ]) {
    const late = outputPath();
    late.out.handleOutput({ sessionId: 'A', data: first });
    await late.clock.advance(TAIL_HOLD_MS + 500);
    late.out.handleOutput({ sessionId: 'A', data: second });
    await late.clock.advance(TAIL_HOLD_MS * 2);
    assert.equal(late.term.written.join(''), shown, first);
  }
  // Bounded: a token that stays a possible start goes out after the wait,
  // counted from when it was first held even while it grows.
  const h = outputPath();
  h.out.handleOutput({ sessionId: 'A', data: 'x sk-proj-a' });
  await h.clock.advance(TAIL_HOLD_MS - 10);
  h.out.handleOutput({ sessionId: 'A', data: 'b' });
  assert.equal(h.term.written.join(''), 'x ');
  await h.clock.advance(20);
  assert.equal(h.term.written.join(''), 'x sk-proj-ab');
  // A new token after the held one ended gets a wait of its own.
  h.out.handleOutput({ sessionId: 'A', data: 'x sk-proj-c' });
  await h.clock.advance(TAIL_HOLD_MS - 10);
  h.out.handleOutput({ sessionId: 'A', data: ' y ghp_' });
  await h.clock.advance(20);
  assert.equal(h.term.written.join(''), 'x sk-proj-abx sk-proj-c y ');
  await h.clock.advance(TAIL_HOLD_MS);
  assert.equal(h.term.written.join(''), 'x sk-proj-abx sk-proj-c y ghp_');
});

test('a snapshot sends a held chunk end first', async () => {
  const h = outputPath();
  h.out.handleOutput({ sessionId: 'A', data: 'x ghp_abc' });
  h.out.handleSnapshot({ sessionId: 'A', data: 'SCREEN' });
  await h.clock.advance(3000);
  const all = h.term.written.join('');
  assert.ok(all.indexOf('ghp_abc') >= 0 && all.indexOf('ghp_abc') < all.indexOf('SCREEN'), JSON.stringify(h.term.written));
});

function memoryStorage(init = {}) {
  const m = new Map(Object.entries(init));
  return {
    getItem: (k) => (m.has(k) ? m.get(k) : null),
    setItem: (k, v) => m.set(k, String(v)),
    removeItem: (k) => m.delete(k),
    dump: () => Object.fromEntries(m),
  };
}

function page(init = {}, extra = {}) {
  const timers = createTimerQueue(1_000_000);
  const storage = memoryStorage(init);
  const seen = { toasts: [], remasks: 0, body: null, tailForgotten: 0 };
  const controls = createPrivacyControls({
    storage,
    toast: (t) => seen.toasts.push(t),
    now: timers.now,
    setTimer: timers.add,
    clearTimer: timers.clear,
    setBodyClass: (on) => { seen.body = on; },
    render: () => {},
    remaskScreen: () => { seen.remasks += 1; },
    forgetTypedTail: () => { seen.tailForgotten += 1; },
    selection: () => extra.selection || '',
    prompt: () => extra.prompt ?? null,
    confirm: () => extra.confirm ?? true,
  });
  const run = (ms) => { const end = timers.now() + ms; for (let t = timers.takeNext(end); t; t = timers.takeNext(end)) t.fn(); timers.moveTo(end); };
  return { controls, storage, seen, run };
}

test('privacy mode survives a restart only once the user set it', () => {
  const stray = page({ [DEMO_KEY]: '1' });
  assert.equal(stray.controls.isOn(), false);
  assert.equal(stray.storage.getItem(DEMO_KEY), null, 'a stray stored mode is removed');
  const kept = page({ [DEMO_KEY]: '1', [MANUAL_KEY]: '1', [STYLE_KEY]: 'blur' });
  assert.equal(kept.controls.isOn(), true);
  assert.equal(kept.controls.getPrivacyStyle(), 'blur');
  assert.equal(kept.controls.maskTerminalText('a@x.io'), `\x1b[2m${'\u2592'.repeat(6)}\x1b[22m`);
});

test('toggling: stored, toasts, body class, re-mask, aliases restart', () => {
  const p = page();
  assert.equal(p.controls.maskTerminalText('a@x.io OPENAI_API_KEY=abcd1234efgh'), `a@x.io OPENAI_API_KEY=${C('abcd1234efgh')}`);
  p.controls.setPrivacyMode(true);
  assert.deepEqual([p.storage.getItem(DEMO_KEY), p.storage.getItem(MANUAL_KEY), p.seen.body, p.seen.remasks], ['1', '1', true, 1]);
  assert.deepEqual(p.seen.toasts, [TEXTS.on]);
  assert.equal(p.controls.maskTerminalText('a@x.io b@y.io'), `${D('user1@example.com')} ${D('user2@example.com')}`);
  p.controls.setPrivacyMode(true);
  assert.equal(p.seen.remasks, 1, 'unchanged and not forced: nothing');
  p.controls.setPrivacyMode(false, { persist: false, silent: true });
  assert.equal(p.storage.getItem(DEMO_KEY), '1', 'not persisted');
  assert.equal(p.seen.tailForgotten, 1);
  p.controls.setPrivacyMode(true, { silent: true });
  assert.equal(p.controls.maskTerminalText('b@y.io'), D('user1@example.com'));
  p.controls.setPrivacyStyle('Bogus');
  assert.equal(p.storage.getItem(STYLE_KEY), 'mixed');
  assert.equal(p.seen.toasts.at(-1), 'Privacy style: mixed');
});

test('learning: regex rules and kept exact values are stored (never in the clear), session values are not', () => {
  const p = page();
  p.controls.learnPrivacyRedaction('SERPER_API_KEY=abcdefghij', 'selection');
  assert.equal(p.controls.isOn(), true, 'learning turns privacy mode on');
  assert.equal(p.seen.toasts.at(-1), TEXTS.learnedRegex);
  p.controls.learnPrivacyRedaction('Zq9-kept-value-77', 'context-menu', { persistLiteral: true });
  assert.equal(p.seen.toasts.at(-1), TEXTS.learnedPermanent);
  p.controls.learnPrivacyRedaction('Zq9-kept-value-77', 'context-menu', { persistLiteral: true });
  p.controls.learnPrivacyRedaction('session-only-value', 'manual');
  assert.equal(p.seen.toasts.at(-1), TEXTS.learnedSession);
  const stored = p.storage.getItem(RULES_KEY);
  assert.ok(!stored.includes('Zq9-kept-value-77') && !stored.includes('session-only-value'), stored);
  const rules = JSON.parse(stored);
  assert.deepEqual(rules.map((r) => r.mode), ['literal', 'regex'], 'the same value again replaces its rule');
  assert.equal(statusLine(rules), '1 persisted regex rule, 1 exact local blur rule.');
  assert.equal(p.controls.maskTerminalText('v Zq9-kept-value-77 session-only-value'), `v ${C('Zq9-kept-value-77')} ${C('session-only-value')}`);
  // After a restart the kept value is still masked, from its hash.
  const later = page({ [RULES_KEY]: stored });
  assert.equal(later.controls.maskTerminalText('v Zq9-kept-value-77 session-only-value'), `v ${C('Zq9-kept-value-77')} session-only-value`);
  assert.equal(later.controls.maskTerminalText('SERPER_API_KEY=abcdefghij'), `SERPER_API_KEY=${C('abcdefghij')}`);
  p.controls.learnPrivacyRedaction('   ');
  assert.equal(p.seen.toasts.at(-1), TEXTS.noText);
  const cleared = page({ [RULES_KEY]: stored }, { confirm: true });
  assert.equal(cleared.controls.clearLearnedRules(), true);
  assert.equal(cleared.storage.getItem(RULES_KEY), '[]');
  assert.equal(cleared.seen.toasts.at(-1), TEXTS.cleared);
  assert.equal(page({ [RULES_KEY]: '{broken' }).controls.rules().length, 0, 'unreadable storage counts as no rules');
});

test('learning from the selection, else from the prompt', () => {
  const sel = page({}, { selection: 'MY_APP_TOKEN=abcdefgh1234' });
  assert.equal(sel.controls.learnFromSelection().mode, 'regex');
  const asked = page({}, { prompt: 'pasted-secret-value' });
  assert.equal(asked.controls.learnFromSelection().mode, 'literal');
});

test('typed input: which chunks are learned from, and the re-masks that follow', () => {
  const p = page({ [DEMO_KEY]: '1', [MANUAL_KEY]: '1' });
  const c = p.controls;
  assert.equal(c.shouldLearnTyped('a'), false);
  assert.equal(c.shouldLearnTyped(' '), true);
  assert.equal(c.shouldLearnTyped('long-paste-xx'), true);
  assert.equal(c.shouldLearnTyped('='), true);
  p.run(100);
  assert.equal(c.shouldLearnTyped('_'), false, 'at most every 180 ms');
  p.run(100);
  assert.equal(c.shouldLearnTyped('_'), true);
  const before = p.seen.remasks;
  c.rememberTypedSecret('export DB_PASSWORD=correct-horse-battery ', 'input');
  p.run(119);
  assert.equal(p.seen.remasks, before);
  p.run(1);
  assert.equal(p.seen.remasks, before + 1);
  assert.equal(c.maskTerminalText('correct-horse-battery'), C('correct-horse-battery'));
  c.rememberTypedSecret('ghp_pastedtoken123', 'paste');
  p.run(50);
  assert.equal(p.seen.remasks, before + 2);
  p.run(170);
  assert.equal(p.seen.remasks, before + 3, 'a paste gets a second re-mask');
  c.setPrivacyMode(false, { silent: true });
  assert.equal(c.rememberTypedSecret('export X_TOKEN=abcdefghijk', 'input'), null, 'nothing is learned while off');
  assert.equal(c.maskTerminalText('correct-horse-battery'), 'correct-horse-battery', 'turning off forgets learned values');
});

test('a value typed after NAME= is learned on its own: Enter, erasing and other keys end it', () => {
  // [keys typed, the value whose echo is masked, a word that stays visible]
  const cases = [
    [['export GH_TOKEN=abcdefgh12', '\r', 'ls', ' '], 'abcdefgh12', 'abcdefgh12ls'],
    [['export GH_TOKEN=abcdefgh1x', '\x7f', '2', '\r'], 'abcdefgh12', 'abcdefgh1x'],
    [['DB_PASSWORD=zyxwvut987', '\x03', 'pwd', ' '], 'zyxwvut987', 'zyxwvut987pwd'],
  ];
  for (const [keys, value, glued] of cases) {
    const p = page({ [DEMO_KEY]: '1', [MANUAL_KEY]: '1' });
    const c = p.controls;
    const path = createInputPath({
      isConnected: () => true,
      send: () => {},
      privacy: { test: (tail, chunk) => c.shouldLearnTyped(chunk), learn: (tail, kind) => c.rememberTypedSecret(tail, kind) },
    });
    for (const k of keys) {
      // One key at a time, as typed, far enough apart for punctuation to count.
      for (const ch of k.length > 1 && !/[\r\x03\x7f]/.test(k) ? [...k] : [k]) { path.handle(ch); p.run(200); }
    }
    assert.equal(c.maskTerminalText(`$ ${value}\r\n`), `$ ${C(value)}\r\n`, keys.join(' '));
    assert.equal(c.maskTerminalText(`x ${glued.replace(value, '')} y`), `x ${glued.replace(value, '')} y`, 'the next word is not taken for it');
  }
});

test('the word after NAME: in prose is not a secret; a value there still is', () => {
  const p = page({ [DEMO_KEY]: '1', [MANUAL_KEY]: '1' });
  const c = p.controls;
  const prose = 'Auth conflict: unset ANTHROPIC_API_KEY: claude /logout, or GITHUB_TOKEN: required.';
  assert.equal(c.maskTerminalText(prose), prose);
  c.rememberTypedSecret(`${prose} `, 'paste');
  assert.equal(c.maskTerminalText('required claude'), 'required claude', 'nothing learned from prose');
  assert.equal(c.maskTerminalText('ANTHROPIC_API_KEY: abcd1234efgh'), `ANTHROPIC_API_KEY: ${C('abcd1234efgh')}`);
  assert.equal(c.maskTerminalText('GITHUB_TOKEN: "required"'), `GITHUB_TOKEN: "${C('required')}"`);
  assert.equal(c.maskTerminalText('MY_API_KEY=claude'), `MY_API_KEY=${C('claude')}`);
});

import test from 'node:test';
import assert from 'node:assert/strict';
import {
  hasRtl, shapeArabic, reorderRun, reorderLine, reorderForDisplay, createRtlPipeline, LETTER_FORMS, RTL_TAIL_MS,
} from '../src/terminal/rtl.js';
import { createAsyncClock } from './helpers/terminal-fakes.mjs';

const cp = (...codes) => String.fromCodePoint(...codes);

// سلام = seen lam alef meem; مرحبا = meem reh hah beh alef; عليكم = ain lam yeh kaf meem
const SALAM = '\u0633\u0644\u0627\u0645';
const SALAM_SHAPED = cp(0xFEB3, 0xFEE0, 0xFE8E, 0xFEE1);
const MARHABA = '\u0645\u0631\u062D\u0628\u0627';
const MARHABA_SHAPED = cp(0xFEE3, 0xFEAE, 0xFEA3, 0xFE92, 0xFE8E);
const ALAIKUM = '\u0639\u0644\u064A\u0643\u0645';
const ALAIKUM_SHAPED = cp(0xFECB, 0xFEE0, 0xFEF4, 0xFEDC, 0xFEE2);
const rev = (s) => Array.from(s).reverse().join('');

test('the presentation-form table covers the 36 joining letters', () => {
  assert.equal(LETTER_FORMS.size, 36);
  assert.deepEqual(LETTER_FORMS.get(0x0621), { isolated: 0xFE80 });
  assert.deepEqual(LETTER_FORMS.get(0x064A), { isolated: 0xFEF1, final: 0xFEF2, initial: 0xFEF3, medial: 0xFEF4 });
  assert.equal(LETTER_FORMS.get(0x0627).initial, undefined);
});

test('joined letter forms', () => {
  const rows = [
    ['initial, final after a non-joiner, medial, final', MARHABA, MARHABA_SHAPED],
    ['alef breaks the join before meem', SALAM, SALAM_SHAPED],
    ['all medial in the middle', ALAIKUM, ALAIKUM_SHAPED],
    ['a lone letter is isolated', '\u0628', cp(0xFE8F)],
    ['harakat are transparent to joining', '\u0628\u064E\u0628', cp(0xFE91, 0x064E, 0xFE90)],
    ['a space ends the join', '\u0628 \u0628', cp(0xFE8F, 0x20, 0xFE8F)],
    ['hamza never joins', '\u0628\u0621\u0628', cp(0xFE8F, 0xFE80, 0xFE8F)],
    ['non-Arabic text is unchanged', 'abc', 'abc'],
  ];
  for (const [name, input, want] of rows) assert.equal(shapeArabic(input), want, name);
});

test('reordering a run', () => {
  const rows = [
    ['a word is reversed', MARHABA, rev(MARHABA_SHAPED)],
    ['an opening bracket becomes a closing one', `(${SALAM}`, `${rev(SALAM_SHAPED)})`],
    ['digits keep their order', `${SALAM} 123 ${ALAIKUM}`, `${rev(ALAIKUM_SHAPED)} 123 ${rev(SALAM_SHAPED)}`],
    ['a dotted version stays one piece', `${SALAM} v1.2-3`, `v1.2-3 ${rev(SALAM_SHAPED)}`],
    ['guillemets are mirrored', `\u00AB${SALAM}\u00BB`, `\u00AB${rev(SALAM_SHAPED)}\u00BB`],
  ];
  for (const [name, input, want] of rows) assert.equal(reorderRun(input), want, name);
});

test('reordering lines', () => {
  const rows = [
    ['plain text is unchanged', 'hello world', 'hello world'],
    ['a mostly right-to-left line reverses its words; Latin keeps its order',
      `${MARHABA} abc ${SALAM}`, `${rev(SALAM_SHAPED)} abc ${rev(MARHABA_SHAPED)}`],
    ['a single bracket word is mirrored in a mostly right-to-left line',
      `${MARHABA} ( ${SALAM}`, `${rev(SALAM_SHAPED)} ) ${rev(MARHABA_SHAPED)}`],
    ['a Latin line reorders its phrase in place',
      `The word ${SALAM} 123 ${ALAIKUM} is a greeting`,
      `The word ${rev(ALAIKUM_SHAPED)} 123 ${rev(SALAM_SHAPED)} is a greeting`],
    ['box drawing keeps the line in phrase mode', `│ ${SALAM} │`, `│ ${rev(SALAM_SHAPED)} │`],
  ];
  for (const [name, input, want] of rows) assert.equal(reorderLine(input), want, name);
});

test('escape sequences and line breaks pass unchanged', () => {
  const text = `\x1b[31m${SALAM}\x1b[0m\r\nok\n\x1b]0;title\x07${MARHABA}`;
  const want = `\x1b[31m${rev(SALAM_SHAPED)}\x1b[0m\r\nok\n\x1b]0;title\x07${rev(MARHABA_SHAPED)}`;
  assert.equal(reorderForDisplay(text), want);
  assert.equal(reorderForDisplay('no rtl \x1b[1m here'), 'no rtl \x1b[1m here');
  assert.equal(hasRtl('abc'), false);
  assert.equal(hasRtl(cp(0xFEE1)), true);
});

function pipeline(clock, opts = {}) {
  const out = [];
  const p = createRtlPipeline({
    write: (t) => out.push(t),
    requestFrame: clock.requestFrame,
    cancelFrame: clock.cancelFrame,
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
    isHidden: () => Boolean(opts.hidden && opts.hidden()),
    isOff: () => Boolean(opts.off && opts.off()),
    maxBatch: opts.maxBatch,
  });
  return { p, out };
}

test('pipeline: plain text goes straight on; text after gathered right-to-left text keeps its order', async () => {
  const clock = createAsyncClock();
  const { p, out } = pipeline(clock);
  p.push('a');
  p.push('b\r\n');
  assert.deepEqual(out, ['a', 'b\r\n']);
  p.push(SALAM);
  p.push(' x\r\n');
  p.push('c');
  assert.deepEqual(out, ['a', 'b\r\n'], 'gathered until the frame');
  await clock.advance(16);
  assert.deepEqual(out.slice(2), [`${reorderLine(`${SALAM} x`)}\r\n`, 'c']);
  p.push('d');
  assert.deepEqual(out.slice(4), ['d']);
});

test('pipeline: right-to-left lines are cut at delimiters and a tail waits for more', async () => {
  const clock = createAsyncClock();
  const { p, out } = pipeline(clock);
  p.push(`${SALAM}\r\n${MARHABA.slice(0, 2)}`);
  await clock.advance(16);
  assert.deepEqual(out, [`${rev(SALAM_SHAPED)}\r\n`]);
  p.push(`${MARHABA.slice(2)}\x1b[K`);
  await clock.advance(16);
  assert.deepEqual(out.slice(1), [`${rev(MARHABA_SHAPED)}\x1b[K`]);
  p.push(`${SALAM}`);
  await clock.advance(16 + RTL_TAIL_MS - 1);
  assert.equal(out.length, 2, 'the tail is still carried');
  await clock.advance(1);
  assert.deepEqual(out.slice(2), [rev(SALAM_SHAPED)]);
  await clock.advance(1000);
  assert.equal(out.length, 3, 'flushed once');
});

test('pipeline: a colour change does not cut a line, plain text after a tail is written', async () => {
  const clock = createAsyncClock();
  const { p, out } = pipeline(clock);
  p.push(`${SALAM}\x1b[31m`);
  p.push(' end\n');
  await clock.advance(16);
  assert.deepEqual(out, [`${rev(SALAM_SHAPED)}\x1b[31m end\n`]);
  assert.equal(p.pending(), 0);
});

test('pipeline: hidden pages flush on a short timer; big batches flush at once', async () => {
  const clock = createAsyncClock();
  let hidden = true;
  const { p, out } = pipeline(clock, { hidden: () => hidden, maxBatch: 10 });
  p.push('abc');
  await clock.advance(16);
  assert.deepEqual(out, ['abc']);
  hidden = false;
  p.push('0123456789');
  assert.deepEqual(out, ['abc', '0123456789'], 'written without waiting for a frame');
});

test('pipeline: flush writes the frame and the tail now; clear drops both; off writes unchanged', async () => {
  const clock = createAsyncClock();
  let off = false;
  const { p, out } = pipeline(clock, { off: () => off });
  p.push(`x${SALAM}`);
  await clock.advance(16);
  p.push('more');
  p.flush();
  assert.equal(out.join(''), reorderForDisplay(`x${SALAM}more`));
  p.push(SALAM);
  p.clear();
  await clock.advance(500);
  assert.equal(p.pending(), 0);
  const before = out.length;
  off = true;
  p.push(SALAM);
  await clock.advance(16);
  assert.deepEqual(out.slice(before), [SALAM]);
});

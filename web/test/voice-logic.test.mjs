import test from 'node:test';
import assert from 'node:assert/strict';
import {
  STORE, cycleList, cycleStep, autoPick, needsChooser, chipLabel, chipClass, shortLabel, modelOptions, voiceLanguage,
  transcribeQuery, money, duration, clock, costText, meterLevel, createResampler, toInt16, createFramer,
  FRAME_SAMPLES, MAX_QUEUED_FRAMES, completedWords, liveTarget, diffInput, terminalText, pasteWrap, micErrorText,
} from '../src/voice/logic.js';

function memoryStorage(init = {}) {
  const m = new Map(Object.entries(init));
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), removeItem: (k) => m.delete(k) };
}
const avail = (...ids) => ({ providers: Object.fromEntries(['local', 'gemini-live', 'gemini', 'groq', 'openrouter', 'mistral', 'voxtral'].map((id) => [id, { available: id === 'local' || ids.includes(id) }])) });

test('the cycle: available providers in a fixed order, voxtral never, local alone opens the key dialog', () => {
  const cases = [
    [null, ['local']],
    [{}, ['local']],
    [avail(), ['local']],
    [avail('groq', 'voxtral'), ['local', 'groq']],
    [avail('openrouter', 'mistral', 'gemini', 'gemini-live', 'groq'), ['local', 'gemini-live', 'gemini', 'groq', 'mistral', 'openrouter']],
  ];
  for (const [status, list] of cases) assert.deepEqual(cycleList(status), list);
  assert.deepEqual(cycleStep(['local'], 'local'), { open: 'groq-dialog' });
  assert.deepEqual(cycleStep(['local', 'groq', 'mistral'], 'groq'), { select: 'mistral' });
  assert.deepEqual(cycleStep(['local', 'groq', 'mistral'], 'mistral'), { select: 'local' });
  assert.deepEqual(cycleStep(['local', 'groq'], 'voxtral'), { select: 'local' });
});

test('the automatic choice after start and the first-use chooser', () => {
  const cases = [
    // [stored, status, picked]
    [{}, avail('groq', 'mistral'), 'mistral'],
    [{}, avail('openrouter'), 'openrouter'],
    [{}, avail(), null],
    [{ [STORE.provider]: 'local', [STORE.chosen]: '1' }, avail('groq'), null],
    [{ [STORE.provider]: 'groq', [STORE.chosen]: '1' }, avail('gemini-live'), null],
    [{ [STORE.provider]: 'groq' }, avail('gemini-live', 'groq'), 'gemini-live'],
  ];
  for (const [stored, status, picked] of cases) assert.equal(autoPick(status, memoryStorage(stored)), picked, JSON.stringify(stored));
  assert.equal(needsChooser(memoryStorage()), true);
  assert.equal(needsChooser(memoryStorage({ [STORE.provider]: 'local' })), false);
  assert.equal(needsChooser(memoryStorage({ [STORE.chosen]: '1' })), false);
});

test('chip labels, classes and model options', () => {
  assert.deepEqual(['local', 'gemini-live', 'groq', 'voxtral', 'mistral'].map((id) => [chipLabel(id), chipClass(id)]), [
    ['Local', ''], ['Live · Gemini', 'live'], ['Cloud · Groq', 'cloud'], ['Cloud · voxtral', 'cloud'], ['Cloud · Mistral 🇫🇷', 'cloud'],
  ]);
  assert.equal(shortLabel('groq'), 'Groq Whisper');
  assert.deepEqual(modelOptions('groq')[0], { value: 'whisper-large-v3-turbo', label: 'whisper-large-v3-turbo · fastest, default' });
  assert.deepEqual(modelOptions('openrouter').map((o) => o.label), ['whisper-large-v3-turbo (OR)', 'whisper-large-v3 (OR)']);
  assert.deepEqual(modelOptions('local'), []);
});

test('the transcription query: provider, model, language and the French prompt', () => {
  const cases = [
    [{ provider: 'groq', model: 'whisper-large-v3', language: 'fr', seconds: 2.345 },
      'filename=voice.webm&model=whisper-large-v3&provider=groq&language=fr&prompt=Voici+une+transcription+en+fran%C3%A7ais.&seconds=2.3'],
    [{ provider: 'groq', language: 'auto' }, 'filename=voice.webm&provider=groq'],
    [{ provider: 'gemini-live', model: 'x', language: 'en' }, 'filename=voice.webm&provider=gemini&language=en'],
    [{ provider: 'local', language: 'auto', seconds: 1 }, 'filename=voice.webm&provider=local&seconds=1.0'],
  ];
  for (const [input, query] of cases) assert.equal(transcribeQuery(input), query);
  assert.equal(voiceLanguage(memoryStorage(), 'fr-FR'), 'fr');
  assert.equal(voiceLanguage(memoryStorage(), 'sw'), 'auto');
  assert.equal(voiceLanguage(memoryStorage({ [STORE.lang]: 'auto' }), 'fr'), 'auto');
});

test('money, durations, the timer, the spend text and the meter', () => {
  assert.deepEqual([0, 0.00123, 0.0456, 3.14159, 12].map(money), ['0', '0.0012', '0.046', '3.14', '12.00']);
  assert.deepEqual([12, 59.4, 90].map(duration), ['12 s', '59 s', '1.5 min']);
  assert.deepEqual([0, 9999, 61000, 600000].map(clock), ['0:00', '0:09', '1:01', '10:00']);
  assert.equal(costText({ ok: true, totalUsd: 0.5, budget: { monthlyUsd: 2 } }), '$0.500 / $2.00');
  assert.equal(costText({ ok: true, totalUsd: 0.5, budget: { monthlyUsd: null } }), '$0.500 this month');
  assert.equal(costText({ ok: true, totalUsd: 0, budget: { monthlyUsd: null } }), '');
  assert.deepEqual([[128, 128], [128, 176], [0, 128], [255]].map((b) => meterLevel(Uint8Array.from(b))), [0, 50, 100, 100]);
});

const sine = (rate, n, hz, from = 0) => Float32Array.from({ length: n }, (_, i) => Math.sin((2 * Math.PI * hz * (i + from)) / rate));

test('resampling a sine to 16 kHz keeps its shape and carries the remainder between blocks', () => {
  for (const rate of [48000, 44100, 16000]) {
    const rs = createResampler(rate);
    const parts = [];
    const block = rate === 44100 ? 128 : 4800;
    for (let at = 0; at < rate; at += block) parts.push(rs(sine(rate, Math.min(block, rate - at), 440, at)));
    const out = Float32Array.from(parts.flatMap((p) => Array.from(p)));
    assert.ok(Math.abs(out.length - 16000) <= 1, `${rate}: ${out.length} samples for one second`);
    const expected = sine(16000, out.length, 440);
    // Each output is the mean of the input samples in its window: its
    // centre is off by at most one input sample.
    const shift = rate / 16000 / 2 - 0.5;
    let worst = 0;
    for (let i = 0; i < out.length; i++) {
      const want = Math.sin((2 * Math.PI * 440 * (i * (rate / 16000) + shift)) / rate);
      worst = Math.max(worst, Math.abs(out[i] - want));
    }
    assert.ok(worst < 0.07, `${rate}: worst deviation ${worst}`);
    assert.ok(expected.length === out.length);
  }
  assert.equal(createResampler(48000)(new Float32Array(4800)).length, 1600);
  // On a ramp every output is the middle of its window of input samples,
  // wherever the blocks are cut.
  const rate = 44100;
  const ratio = rate / 16000;
  const rs = createResampler(rate);
  const out = [];
  let fed = 0;
  for (const size of [100, 37, 128, 3, 500]) {
    const start = fed;
    out.push(...rs(Float32Array.from({ length: size }, (_, i) => (start + i) / 1000)));
    fed += size;
  }
  out.forEach((v, i) => {
    const lo = Math.ceil(i * ratio);
    const hi = Math.ceil((i + 1) * ratio);
    assert.ok(Math.abs(v - (lo + hi - 1) / 2 / 1000) < 1e-6, `output ${i}: ${v}`);
  });
  assert.equal(out.length, Math.floor(768 / ratio));
});

test('16-bit samples: clamped, negative times 32768, positive times 32767', () => {
  assert.deepEqual(Array.from(toInt16([-1, 1, 1.7, -2, 0, 0.5])), [-32768, 32767, 32767, -32768, 0, 16384]);
});

test('frames of 1,600 samples, queued up to 60 before the socket is ready', () => {
  const sent = [];
  const f = createFramer((buf) => sent.push(buf));
  f.push(new Int16Array(FRAME_SAMPLES * 70 + 100).fill(7));
  assert.equal(sent.length, 0);
  assert.equal(f.queued(), MAX_QUEUED_FRAMES);
  f.ready();
  assert.equal(sent.length, MAX_QUEUED_FRAMES);
  f.push(new Int16Array(FRAME_SAMPLES - 100).fill(9));
  assert.equal(sent.length, MAX_QUEUED_FRAMES + 1);
  const last = new Int16Array(sent.at(-1));
  assert.equal(sent.at(-1).byteLength, 3200);
  assert.deepEqual([last[0], last[99], last[100], last[FRAME_SAMPLES - 1]], [7, 7, 9, 9]);
});

test('live text in the terminal: completed words only, then the smallest erase and retype', () => {
  const cases = [
    // [finals, interim, typed before, target, input]
    [[], 'hello wor', '', 'hello', 'hello'],
    [['Hello world'], '', 'hello', 'Hello world', `${'\x7f'.repeat(5)}Hello world`],
    [['Hello world'], 'and th', 'Hello world', 'Hello world and', ' and'],
    [['one'], 'two', 'one', 'one', ''],
    [['café 😀'], '', 'café 😀x', 'café 😀', '\x7f'],
    [['a 😀b'], '', 'a 😀c', 'a 😀b', '\x7fb'],
  ];
  for (const [finals, interim, typed, target, input] of cases) {
    assert.equal(liveTarget(finals, interim), target);
    assert.equal(diffInput(typed, target), input, JSON.stringify([typed, target]));
  }
  assert.equal(completedWords('nospace'), '');
});

test('text typed into a terminal loses line breaks and control characters; a whole transcript is a paste', () => {
  assert.equal(terminalText('rm -rf x\r\nls\x1b[31m\x07 ok\u0085'), 'rm -rf x ls[31m ok');
  assert.equal(pasteWrap('ls -la', true), '\x1b[200~ls -la\x1b[201~');
  assert.equal(pasteWrap('ls -la', false), 'ls -la');
});

test('microphone errors by name', () => {
  const t = (k, en, vars) => (vars ? en.replace('{name}', vars.name) : en);
  assert.deepEqual(['NotFoundError', 'TrackStartError', 'OverconstrainedError', 'AbortError', ''].map((name) => micErrorText({ name }, t)), [
    'No microphone found', 'Microphone is busy or unavailable', 'Selected mic unavailable — choose another microphone', 'Mic failed (AbortError)', 'Mic failed',
  ]);
});

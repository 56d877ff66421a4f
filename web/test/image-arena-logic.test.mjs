// The image arena's page rules: option labels, cost and token texts, the
// key status line, which slots become tiles, the request body per mode,
// the checks before a run and what a voice plan does to the slots.
import test from 'node:test';
import assert from 'node:assert/strict';
import { interpolate } from '../src/core/i18n.js';
import {
  clampSlotCount, optionLabel, formatCost, formatTokens, formatLatency, keyStatus, tilesFor, generationBody,
  generationJson, startProblem, splitDataUrl, pictureName, outcome, applyPlan, planCost, recorderType, DEFAULT_SLOT_MODELS,
} from '../src/image-arena/logic.js';

const t = (key, english, vars) => interpolate(english, vars);

test('costs, tokens and latency read as the tiles show them', () => {
  const costs = [
    [0.0004, '$0.00040'], [0.004, '$0.0040'], [0.04, '$0.040'], [1.5, '$1.50'], [0, '$0.00000'],
    [0.001, '$0.0010'], [0.01, '$0.010'], [1, '$1.00'], [undefined, '—'], [null, '—'], [Number.NaN, '—'],
  ];
  for (const [usd, want] of costs) assert.equal(formatCost(usd), want, String(usd));
  assert.deepEqual([formatTokens(1290), formatTokens(1234567), formatTokens(undefined), formatTokens(0)], ['1,290', '1,234,567', '0', '0']);
  assert.deepEqual([formatLatency(1234), formatLatency(60), formatLatency(undefined)], ['1.2s', '0.1s', '—']);
  assert.deepEqual([planCost(0.16647), planCost(undefined), planCost(0)], ['$0.166', '?', '$0.000']);
});

test('a model option names its price and the back end that serves it', () => {
  const cases = [
    [{ label: 'Nano Banana Pro', input_per_M: 2, output_per_M: 120, using_backend: 'gemini-direct', available: true }, 'Nano Banana Pro · $2/M in · $120/M out · via gemini'],
    [{ label: 'GPT-5 Image Mini', input_per_M: 2.5, output_per_M: 8, using_backend: 'openai-direct', available: true }, 'GPT-5 Image Mini · $2.5/M in · $8/M out · via openai'],
    [{ label: 'FLUX.2 Pro', image_flat_usd: 0.03, using_backend: 'openrouter', available: true }, 'FLUX.2 Pro · $0.03/img · via OR'],
    [{ label: 'Mystery', available: false }, 'Mystery · flat · key missing'],
    [{ label: 'Nano Banana 2', input_per_M: 0.5, output_per_M: 60, available: false }, 'Nano Banana 2 · $0.5/M in · $60/M out · key missing'],
  ];
  for (const [m, want] of cases) assert.equal(optionLabel(m, t), want);
});

test('the key status line counts the back ends the loaded models use', () => {
  const m = (...backends) => backends.map((b, i) => ({ id: `m${i}`, using_backend: b }));
  const cases = [
    [[], false, 'No API keys saved.'],
    [m(undefined, undefined), false, 'No API keys saved.'],
    [m('openai-direct', 'openrouter', 'openrouter'), true, '2 keys saved (openai, openrouter) — add more in Settings for full coverage'],
    [m('gemini-direct'), true, '1 key saved (gemini) — add more in Settings for full coverage'],
    [m('openrouter', 'gemini-direct', 'openai-direct'), true, '3 keys saved (gemini, openai, openrouter) · all backends ready'],
  ];
  for (const [models, ok, text] of cases) {
    const s = keyStatus(models, t);
    assert.deepEqual([s.ok, s.text], [ok, text]);
  }
  assert.match(keyStatus([], t).explain, /^Image Battle needs at least one of: Gemini/);
});

test('slots: the count is clamped, skipped slots make no tile, tiles keep their slot letters', () => {
  const counts = [['4', 4], ['1', 1], ['0', 1], ['-3', 1], ['9', 4], ['x', 4], ['', 4], [undefined, 4], ['2.7', 2]];
  for (const [v, want] of counts) assert.equal(clampSlotCount(v), want, String(v));
  const models = [{ id: 'a/x', label: 'X' }, { id: 'b/y', label: 'Y' }];
  assert.deepEqual(tilesFor(['a/x', '', 'b/y'], models), [
    { letter: 'A', id: 'a/x', label: 'X' }, { letter: 'C', id: 'b/y', label: 'Y' },
  ]);
  assert.deepEqual(tilesFor(['', '', '', 'z/unknown'], models), [{ letter: 'D', id: 'z/unknown', label: 'z/unknown' }]);
  assert.equal(DEFAULT_SLOT_MODELS.length, 4);
});

test('the reference is sent in edit mode only; the run is refused with the reason', () => {
  const reference = { mime: 'image/png', b64: 'iVBORw0KGgo=' };
  const base = { model: 'a/x', prompt: 'cat', aspect: '1:1', size: '2K', reference };
  assert.deepEqual(generationBody({ ...base, mode: 'text' }), { model: 'a/x', prompt: 'cat', aspect_ratio: '1:1', image_size: '2K' });
  assert.deepEqual(generationBody({ ...base, mode: 'edit' }), {
    model: 'a/x', prompt: 'cat', aspect_ratio: '1:1', image_size: '2K', reference_image_b64: 'iVBORw0KGgo=', reference_mime: 'image/png',
  });
  for (const args of [{ ...base, mode: 'text' }, { ...base, mode: 'edit' }, { ...base, prompt: 'a "quoted" \\ prompt\n', mode: 'edit' }]) {
    assert.deepEqual(JSON.parse(generationJson(args)), generationBody(args), args.mode);
  }
  const cases = [
    [{ prompt: '  ', mode: 'text', reference: null, slotValues: ['a/x'] }, 'Enter a prompt first'],
    [{ prompt: 'cat', mode: 'edit', reference: null, slotValues: ['a/x'] }, 'Upload a reference image first'],
    [{ prompt: 'cat', mode: 'text', reference: null, slotValues: ['', ''] }, 'Pick at least one model'],
    [{ prompt: 'cat', mode: 'text', reference: null, slotValues: ['', 'a/x'] }, ''],
    [{ prompt: 'cat', mode: 'edit', reference, slotValues: ['a/x'] }, ''],
  ];
  for (const [input, want] of cases) assert.equal(startProblem(input, t), want);
  assert.deepEqual(splitDataUrl('data:image/webp;base64,UklGRg=='), { mime: 'image/webp', b64: 'UklGRg==' });
  assert.equal(splitDataUrl('https://example.com/a.png'), null);
  assert.equal(pictureName('google/gemini-3-pro-image-preview'), 'gemini-3-pro-image-preview.png');
});

test('a tile\'s outcome: the error, else the message, hint or a default', () => {
  const cases = [
    [null, false, '✕ failed', 'Generation failed'],
    [{ ok: false }, false, '✕ failed', 'Generation failed'],
    [{ ok: false, error: '401 Unauthorized', message: 'bad key', hint: 'Check the key' }, false, '✕ 401 Unauthorized', 'bad key'],
    [{ ok: false, error: 'no key', hint: 'Save a key' }, false, '✕ no key', 'Save a key'],
    [{ ok: true, image_b64: 'x' }, true, '✓ done', undefined],
  ];
  for (const [reply, ok, status, detail] of cases) assert.deepEqual(outcome(reply, t), { ok, status, ...(ok ? {} : { detail }) });
});

test('a voice plan fills at most four slots, and only with models the pickers offer', () => {
  const offered = ['a', 'b', 'c', 'd', 'e', 'f'];
  const match = (...ids) => ({ matched: ids.map((id) => ({ id, user_said: id })) });
  const cases = [
    [match('a', 'b', 'c', 'd', 'e', 'f'), 4, ['a', 'b', 'c', 'd']],
    [match('b', 'zzz'), 2, ['b', null]],
    [match(), 1, [null]],
    [{}, 1, [null]],
  ];
  for (const [plan, count, picks] of cases) assert.deepEqual(applyPlan(plan, offered), { count, picks });
});

test('the recorder type is the first one the browser takes', () => {
  assert.equal(recorderType((x) => x === 'audio/webm' || x === 'audio/ogg'), 'audio/webm');
  assert.equal(recorderType((x) => x === 'audio/ogg'), 'audio/ogg');
  assert.equal(recorderType(() => false), '');
  assert.equal(recorderType(() => { throw new Error('no'); }), '');
  assert.equal(recorderType(() => true), 'audio/webm;codecs=opus');
});

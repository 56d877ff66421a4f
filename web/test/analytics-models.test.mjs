import test from 'node:test';
import assert from 'node:assert/strict';
import {
  ageDays, ageText, contextText, priceChips, modelsInRange, statusText, resolveAlias, modelPageUrl,
  isTypableModelId, unseenModels, withDismissed, bannerPrice, contextOf,
} from '../src/analytics/models-format.js';

const t = (key, english, vars) => english.replace(/\{(\w+)\}/g, (m, k) => (vars && k in vars ? vars[k] : m));
const NOW = Date.UTC(2026, 11, 18, 12);
const daysAgo = (d) => Math.floor((NOW - d * 86400000) / 1000);

test('ages, context and prices as the rows show them', () => {
  for (const [days, want] of [[0, 'today'], [1, '1d ago'], [2, '2d ago'], [45, '45d ago']]) assert.equal(ageText(days, t), want);
  assert.equal(ageDays(daysAgo(3) - 10, NOW), 3);
  assert.equal(ageDays(daysAgo(-1), NOW), 0, 'a creation time ahead of the clock is today');
  for (const [n, want] of [[1000000, '1.0M'], [2097152, '2.1M'], [131072, '131k'], [999499, '999k'], [0, ''], [null, ''], ['x', '']]) assert.equal(contextText(n), want, String(n));
  assert.equal(contextOf({ top_provider: { context_length: 5 } }), 5);
  const cases = [
    [{ prompt: '0', completion: '0' }, ['FREE']],
    [{ prompt: '0.00000125', completion: '0.00001' }, ['IN $1.25/M', 'OUT $10.0/M']],
    [{ prompt: '0.00015', completion: '0.0006' }, ['IN $150/M', 'OUT $600/M']],
    [{ prompt: '0', completion: '0.000002' }, ['IN $0.00/M', 'OUT $2.00/M']],
    [null, ['IN —', 'OUT —']],
    [{ prompt: null, completion: '0.000001' }, ['IN —', 'OUT $1.00/M']],
  ];
  for (const [pricing, want] of cases) assert.deepEqual(priceChips(pricing, t).map((c) => c.text), want, JSON.stringify(pricing));
  assert.equal(bannerPrice({ prompt: '0.000003', completion: '0.000015' }, t), '$3.00/M in · $15.00/M out');
  assert.equal(bannerPrice(null, t), '');
});

test('ranges: newest first, within the window, capped', () => {
  const models = [];
  for (let i = 0; i < 100; i++) models.push({ id: `a/m${i}`, created: daysAgo(i * 0.95) });
  models.push({ id: 'a/undated' }, null);
  // [range, models listed]: 8 fall within a week, 32 within a month (cap 25), 95 within 90 days (cap 50)
  for (const [range, count] of [['week', 8], ['month', 25], ['all', 50]]) {
    const got = modelsInRange(models, range, NOW);
    assert.equal(got.length, count, range);
    assert.deepEqual(got.map((m) => m.id), models.slice(0, count).map((m) => m.id), `${range}: newest first`);
  }
  assert.deepEqual(modelsInRange([{ id: 'x/old', created: daysAgo(8) }], 'week', NOW), []);
  assert.equal(statusText({ count: 3, source: 'cache', fetchedAt: NOW - 7.5 * 60000 }, NOW, t), '3 models · cached 7m ago');
  assert.equal(statusText({ count: 3, source: 'live', fetchedAt: NOW }, NOW, t), '3 models · live');
});

test('aliases resolve to the newest plain catalogue id of the author holding every word', () => {
  const catalogue = [
    { id: 'anthropic/claude-sonnet-4', created: 100 },
    { id: 'anthropic/claude-sonnet-4.5', created: 300 },
    { id: 'anthropic/claude-sonnet-5-preview', created: 900 },
    { id: 'anthropic/claude-sonnet-4-2025-05-14', created: 800 },
    { id: 'anthropic/claude-sonnet-4.6:free', created: 950 },
    { id: '~anthropic/claude-sonnet-latest', created: 999 },
    { id: 'anthropic/claude-opus-4', created: 700 },
    { id: 'other/claude-sonnet-9', created: 990 },
    { id: 'google/gemini_flash-2', created: 10 },
  ];
  const cases = [
    ['~anthropic/claude-sonnet-latest', 'anthropic/claude-sonnet-4.5'],
    ['~anthropic/Claude-Opus', 'anthropic/claude-opus-4'],
    ['~google/gemini-flash-latest', 'google/gemini_flash-2'],
    ['~anthropic/claude-haiku-latest', 'anthropic/claude-haiku-latest'],
    ['~solo', 'solo'],
    ['acme/plain', 'acme/plain'],
  ];
  for (const [id, want] of cases) assert.equal(resolveAlias(id, catalogue), want, id);
  assert.equal(modelPageUrl('acme/x'), 'https://openrouter.ai/models/acme/x');
  assert.equal(modelPageUrl('~acme/x-latest'), 'https://openrouter.ai/~acme/x-latest');
});

test('ids typed into a command line, and the skipped models', () => {
  for (const [id, ok] of [['acme/m-1.5:free', true], ['acme/m;rm -rf', false], ['$(x)', false], ['a/../b', false], ['', false], [' acme/m', false], ['a'.repeat(201), false]]) {
    assert.equal(isTypableModelId(id), ok, id);
  }
  assert.deepEqual(unseenModels([{ id: 'a' }, { id: 'b' }, null, { name: 'no id' }], ['a']).map((m) => m.id), ['b']);
  let l = [];
  for (let i = 0; i < 205; i++) l = withDismissed(l, `m${i}`);
  assert.equal(l.length, 200);
  assert.equal(l[0], 'm5');
  assert.deepEqual(withDismissed(['a', 'b'], 'a'), ['a', 'b'], 'added once');
});

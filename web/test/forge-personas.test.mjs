// Workspace personas: names and aliases of the onboarding's profiles.
import test from 'node:test';
import assert from 'node:assert/strict';
import { normalisePersona } from '../src/forge/personas.js';

test('personas from stored profiles: empty is all, aliases map, unknown ids are none', () => {
  const ids = ['cloud', 'mobile', 'ai-engineer', 'web', 'all'];
  const cases = [['', 'all'], [null, 'all'], ['cloud', 'cloud'], ['mobile-cloud', 'cloud'], ['vibe-mobile', 'mobile'], ['power', 'all'], ['ai-engineer', 'ai-engineer'], ['gamer', null], ['web', 'web']];
  for (const [value, want] of cases) assert.equal(normalisePersona(value, ids), want, String(value));
  assert.equal(normalisePersona('web', ['cloud', 'all']), null, 'not an id of the onboarding');
});

import test from 'node:test';
import assert from 'node:assert/strict';
import {
  startAgentsBusyJob, setAgentsBusySource, wakeAgentsBusy, updateAgentsBusy,
  BUSY_CHECK_MS, BUSY_REST_MS, BUSY_WINDOW_MS,
} from '../src/core/agents-busy.js';

test('agents-busy looks in seldom at rest, and an agent\'s output wakes it at once', () => {
  let period = null;
  let kicks = 0;
  const tabs = [{ liveAgent: null, lastOutputAt: 0 }];
  setAgentsBusySource(() => tabs);
  let now = 1_000_000;
  startAgentsBusyJob((fn, ms) => {
    period = ms;
    return { kick() { kicks += 1; fn(); }, stop() {} };
  }, () => now);
  assert.equal(updateAgentsBusy(now), '');
  assert.equal(period(), BUSY_REST_MS, 'nothing busy: the rest period');

  tabs[0].lastOutputAt = now;
  assert.equal(wakeAgentsBusy(now), false, 'output of a plain shell changes nothing');
  assert.equal(kicks, 0);

  tabs[0].liveAgent = 'claude';
  now += 1500;
  tabs[0].lastOutputAt = now;
  assert.equal(wakeAgentsBusy(now), true, 'an agent\'s output wakes the job');
  assert.equal(kicks, 1);
  assert.equal(period(), BUSY_CHECK_MS, 'a name shown: the short period');
  assert.equal(wakeAgentsBusy(now + 1200), false, 'already shown: no further kick');

  now += BUSY_WINDOW_MS;
  assert.equal(updateAgentsBusy(now), '', 'quiet agent: the name goes');
  assert.equal(period(), BUSY_REST_MS);
});

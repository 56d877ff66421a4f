import test from 'node:test';
import assert from 'node:assert';
import { reconnectDelay } from '../src/transport/schedule.js';

test('reconnect schedule', () => {
  const desktop = [1, 2, 3, 4, 5, 6, 20].map((n) => reconnectDelay(n, true));
  assert.deepEqual(desktop, [800, 1100, 1400, 1700, 2000, 2000, 2000]);
  assert.deepEqual([1, 2, 9].map((n) => reconnectDelay(n, false)), [3000, 3000, 3000]);
});

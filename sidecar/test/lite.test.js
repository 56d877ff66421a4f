'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { decideLite } = require('../lib/routes/lite');

const GB = 1024 * 1024 * 1024;

test('lite mode: explicit modes win, auto follows the memory size', () => {
  const cases = [
    ['on', 64 * GB, true, 'on'],
    ['off', 2 * GB, false, 'off'],
    ['auto', 8 * GB, true, 'auto'],
    ['auto', 16 * GB, false, 'auto'],
    ['weird', 4 * GB, true, 'auto'],
  ];
  for (const [mode, mem, lite, shown] of cases) {
    const r = decideLite(mode, mem);
    assert.equal(r.lite, lite, `${mode} ${mem}`);
    assert.equal(r.mode, shown);
    assert.equal(typeof r.reason, 'string');
  }
});

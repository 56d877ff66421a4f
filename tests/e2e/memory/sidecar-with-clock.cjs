'use strict';
// A test's composition root: the sidecar of server.js with the 3D stand-in
// engine and a clock of the test's own for the engines' idle policy. Each
// SIGUSR2 moves that clock two hours on and runs the sampling timer's
// work at once, printing "idle check: <stopped engines>" (this file is
// never shipped).

const { runTestSidecar } = require('../lib/test-sidecar.cjs');

const TWO_HOURS = 2 * 3600 * 1000;
let offset = 0;

runTestSidecar({ blenderCommand: false, idleClock: () => Date.now() + offset }, (sidecar) => {
  process.on('SIGUSR2', () => {
    offset += TWO_HOURS;
    sidecar.services.memory.tick().then((stopped) => { console.log(`idle check: ${stopped.join(',') || '-'}`); });
  });
});

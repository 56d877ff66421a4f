// Alternates runs of the program and the reference, prints the medians and
// the program's times as ratios to the reference's in the same round: its
// window made (against the reference's) and its sidecar's page loaded
// (against the reference's page load).
// With the test build of the program given too, it also times the terminal
// ready (attached to a shell that printed), as shipped and with the
// sidecar's readiness polled every 150 ms as it used to be.
// usage: node compare.mjs <program> <reference> <runs> [<test-program>]
import { busyMachine, startLoad } from '../lib/busy.mjs';
import { timeToMarks } from './measure.mjs';
import { median } from '../lib/stats.mjs';

const [program, reference, runsText, testProgram] = process.argv.slice(2);
const runs = Math.max(1, Number(runsText) || 7);
await busyMachine();
startLoad();
const f0 = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
const mmm = (xs) => `${Math.min(...xs).toFixed(2)} / ${median(xs).toFixed(2)} / ${Math.max(...xs).toFixed(2)}`;

const sides = [
  { name: 'quenkdesk', marks: ['window', 'page'], run: () => timeToMarks(program, [], { until: 'page' }) },
  { name: 'reference', marks: ['window', 'load'], run: () => timeToMarks(reference, [], { until: 'load' }) },
];
if (testProgram) {
  sides.push({ name: 'test build', marks: ['window', 'page', 'ready'], run: () => timeToMarks(testProgram, [], { until: 'ready' }) });
  sides.push({ name: 'test build, 150 ms polls', marks: ['window', 'page', 'ready'],
    run: () => timeToMarks(testProgram, ['--ready-poll-ms', '150'], { until: 'ready' }) });
}
const label = { window: 'window made', load: 'page load', page: 'sidecar page', ready: 'terminal ready' };
// One warm-up of each (disk cache, font cache), not counted.
for (const s of sides) await s.run();
for (const s of sides) s.ms = Object.fromEntries(s.marks.map((m) => [m, []]));
for (let i = 0; i < runs; i++) {
  for (const s of sides) {
    const got = await s.run();
    for (const m of s.marks) s.ms[m].push(got[m]);
  }
}
for (const s of sides) {
  for (const m of s.marks) console.log(`${s.name.padEnd(26)} ${label[m].padEnd(15)} median ${median(s.ms[m]).toFixed(0)} ms  (${f0(s.ms[m])})`);
}
const ratio = (a, b) => a.map((x, i) => x / b[i]);
const [app, ref] = sides;
console.log(`ratio quenkdesk window made / reference's: min/median/max ${mmm(ratio(app.ms.window, ref.ms.window))}`);
console.log(`ratio quenkdesk sidecar page / reference page load: min/median/max ${mmm(ratio(app.ms.page, ref.ms.load))} (goal <= 1.2)`);
if (testProgram) {
  const [test, slow] = sides.slice(2);
  console.log(`ratio test build terminal ready / reference page load: min/median/max ${mmm(ratio(test.ms.ready, ref.ms.load))}`);
  console.log(`ratio terminal ready, readiness polled every 10 ms / every 150 ms: min/median/max ${mmm(ratio(test.ms.ready, slow.ms.ready))}`);
}

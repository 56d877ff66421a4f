// Alternates runs of the program and the reference, prints the medians and
// their ratio. With the test build of the program given too, it also
// alternates that build as shipped and with the sidecar's readiness polled
// every 150 ms as it used to be, and prints that ratio (same run).
// usage: node compare.mjs <program> <reference> <runs> [<test-program>]
import { timeToPageLoad } from './measure.mjs';

const [program, reference, runsText, testProgram] = process.argv.slice(2);
const runs = Math.max(1, Number(runsText) || 7);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const f0 = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
const mmm = (xs) => `${Math.min(...xs).toFixed(2)} / ${median(xs).toFixed(2)} / ${Math.max(...xs).toFixed(2)}`;

const sides = [
  { name: 'quenkdesk', run: () => timeToPageLoad(program) },
  { name: 'reference', run: () => timeToPageLoad(reference) },
];
if (testProgram) {
  sides.push({ name: 'test build', run: () => timeToPageLoad(testProgram) });
  sides.push({ name: 'test build, 150 ms polls', run: () => timeToPageLoad(testProgram, ['--ready-poll-ms', '150']) });
}
// One warm-up of each (disk cache, font cache), not counted.
for (const s of sides) await s.run();
for (const s of sides) s.ms = [];
for (let i = 0; i < runs; i++) for (const s of sides) s.ms.push(await s.run());
for (const s of sides) console.log(`${s.name.padEnd(26)} median ${median(s.ms).toFixed(0)} ms  (${f0(s.ms)})`);
const ratio = (a, b) => a.ms.map((x, i) => x / b.ms[i]);
console.log(`ratio quenkdesk/reference: min/median/max ${mmm(ratio(sides[0], sides[1]))} (goal <= 1.2)`);
if (testProgram) {
  console.log(`ratio readiness polled every 10 ms / every 150 ms: min/median/max ${mmm(ratio(sides[2], sides[3]))}`);
}

// Alternates runs of the program and the reference, prints the medians and
// their ratio. usage: node compare.mjs <program> <reference> <runs>
import { timeToPageLoad } from './measure.mjs';

const [program, reference, runsText] = process.argv.slice(2);
const runs = Math.max(1, Number(runsText) || 7);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// One warm-up of each (disk cache, font cache), not counted.
await timeToPageLoad(program);
await timeToPageLoad(reference);
const a = [];
const b = [];
for (let i = 0; i < runs; i++) {
  a.push(await timeToPageLoad(program));
  b.push(await timeToPageLoad(reference));
}
const ma = median(a);
const mb = median(b);
console.log(`quenkdesk  median ${ma.toFixed(0)} ms  (${a.map((x) => x.toFixed(0)).join(', ')})`);
console.log(`reference  median ${mb.toFixed(0)} ms  (${b.map((x) => x.toFixed(0)).join(', ')})`);
console.log(`ratio ${(ma / mb).toFixed(2)} (goal <= 1.2)`);

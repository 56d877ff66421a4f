// The trend line's points: 308 x 44 view box, inset 2, scale the larger of
// 100 and the highest value.
export function sparklinePoints(values) {
  const n = values.length;
  if (n < 2) return '';
  const scale = Math.max(100, ...values);
  return values.map((v, i) => `${(2 + (i * 304) / (n - 1)).toFixed(1).replace(/\.0$/, '')},${(42 - (v / scale) * 40).toFixed(1)}`).join(' ');
}

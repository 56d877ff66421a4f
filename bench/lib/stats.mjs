// Summaries the benches print.

// The middle value; with an even count, the mean of the two middle ones.
export function median(xs) {
  const a = [...xs].sort((p, q) => p - q);
  return a.length % 2 ? a[(a.length - 1) / 2] : (a[a.length / 2 - 1] + a[a.length / 2]) / 2;
}

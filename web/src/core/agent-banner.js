// Banner detection: which agent CLI a tab runs, read from the start of its
// output. One pattern per vendor with a banner, in the registry's order; the
// index of the pattern that matched is the detection's priority (lower is
// better, 0 is final).
import { stripAnsi } from './term-text.js';
import { vendorsInOrder } from './vendors.js';
import { BANNER_RULES } from './banner-rules.js';

export const BANNER_HEAD_CHARS = 3072;
export const BANNER_MIN_CHARS = 40;

// In the registry's banner order; a vendor whose rule name has no reader
// here has no banner.
const PATTERNS = vendorsInOrder('banner', 'banner')
  .filter((v) => BANNER_RULES[v.banner])
  .map((v) => ({ vendor: v.key, test: BANNER_RULES[v.banner] }));

// The detection of a text (raw output), or null.
export function detectBanner(raw) {
  const head = stripAnsi(String(raw ?? '').slice(0, BANNER_HEAD_CHARS));
  if (head.length < BANNER_MIN_CHARS) return null;
  for (let i = 0; i < PATTERNS.length; i += 1) {
    const title = PATTERNS[i].test(head);
    if (title) return { vendor: PATTERNS[i].vendor, title, priority: i };
  }
  return null;
}

// Whether a new detection replaces the one a tab has.
export function betterDetection(prev, next) {
  if (!next) return false;
  if (!prev) return true;
  if (prev.priority === 0) return false;
  return next.priority < prev.priority;
}

// Whether the text shows any of the banners.
export const matchesBanner = (raw) => detectBanner(raw) !== null;

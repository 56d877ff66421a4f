'use strict';
// Terminal output is cut where the terminal's reads happen to end, which can
// be inside a character. completeLength(bytes) is the length of the longest
// prefix that does not end in the first bytes of a character still to come:
// the output up to there can be decoded (or sent as one frame) on its own,
// and the 1 to 3 bytes after it wait for the rest of their character.
// Bytes that can never start a valid character are not held: they decode to
// U+FFFD wherever they stand.

// The length of the sequence a lead byte starts (0: not a lead byte).
function sequenceLength(b) {
  if (b >= 0xc2 && b <= 0xdf) return 2;
  if (b >= 0xe0 && b <= 0xef) return 3;
  if (b >= 0xf0 && b <= 0xf4) return 4;
  return 0;
}

function completeLength(bytes) {
  const n = bytes.length;
  // Look back over at most three continuation bytes for the lead byte.
  for (let back = 1; back <= 3 && back <= n; back += 1) {
    const b = bytes[n - back];
    if (b < 0x80) return n;
    if (b >= 0xc0) {
      const need = sequenceLength(b);
      return need > back ? n - back : n;
    }
  }
  return n;
}

module.exports = { completeLength };

// The terminal's own buffer read as text lines: soft-wrapped rows joined into
// one logical line, trailing blanks trimmed, empty lines left out. This is the
// one record of the active tab's output that the all-tabs search and the tab
// preview read (other tabs keep theirs while they are in the background).
//
// logicalLines(buffer, limit): at most the last `limit` lines, oldest first.
export function logicalLines(buffer, limit = Infinity) {
  const out = [];
  if (!buffer) return out;
  let parts = [];
  for (let y = buffer.length - 1; y >= 0 && out.length < limit; y -= 1) {
    const row = buffer.getLine(y);
    if (!row) continue;
    parts.push(row.translateToString(!parts.length));
    if (row.isWrapped && y > 0) continue;
    const text = parts.reverse().join('').replace(/\s+$/, '');
    parts = [];
    if (text !== '') out.push(text);
  }
  return out.reverse();
}

// Terminal text helpers the grid and agent launching share: escape
// sequences removed, the activity line of a raw buffer, buffer trimming and
// the prepared buffer replayed into an emulator.

// CSI, OSC (ended by BEL or ST), DCS/SOS/PM/APC strings, two-byte escapes.
const ANSI_RE = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?|\x1b[PX^_][^\x1b]*(?:\x1b\\)?|\x1b[@-Z\\-_]|\x1b[()*+][0-9A-Za-z]/g;

// Escape sequences removed, cursor-forward turned into spaces (at most 40),
// CR LF and lone CR as line breaks, other controls but tab dropped.
export function stripAnsi(text) {
  return String(text ?? '')
    .replace(/\x1b\[(\d*)C/g, (m, n) => ' '.repeat(Math.min(40, Math.max(1, Number(n) || 1))))
    .replace(ANSI_RE, '')
    .replace(/\r\n/g, '\n')
    .replace(/\r/g, '\n')
    .replace(/[\u0000-\u0008\u000b-\u001f\u007f]/g, '');
}

export const RAW_KEEP = 32768;
export const RAW_SLACK = 1.25;

// Where a buffer of `text` may start when only its last `keep` characters
// stay: at the first line break inside the kept part (so no escape sequence
// or surrogate pair is cut), else at a place that is neither inside an
// escape sequence nor between the halves of a surrogate pair.
export function trimStart(text, keep = RAW_KEEP) {
  if (text.length <= keep) return 0;
  let at = text.length - keep;
  const nl = text.indexOf('\n', at);
  if (nl >= 0 && nl - at < 2048) return nl + 1;
  const low = text.charCodeAt(at);
  if (low >= 0xdc00 && low <= 0xdfff) at += 1;
  const esc = text.lastIndexOf('\x1b', at);
  if (esc >= 0 && at - esc < 64) {
    const rest = text.slice(esc, esc + 128);
    const m = /^\x1b(?:\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(?:\x07|\x1b\\)|[@-_])/.exec(rest);
    if (m && esc + m[0].length > at) at = esc + m[0].length;
  }
  return at;
}

// The raw buffer after appending: trimmed to `keep` once it is 1.25 times that.
export function appendRaw(buf, text, keep = RAW_KEEP) {
  const next = buf + text;
  if (next.length <= keep * RAW_SLACK) return next;
  return next.slice(trimStart(next, keep));
}

// appendRaw for output kept before masking: a cut that does not fall at a
// line start also drops the rest of the token it went through, so the end
// of a secret whose start was trimmed away is never masked on its own
// (where no pattern would know it).
export function appendSource(buf, text, keep = RAW_KEEP) {
  const next = buf + text;
  if (next.length <= keep * RAW_SLACK) return next;
  let at = trimStart(next, keep);
  if (at > 0 && next[at - 1] !== '\n') {
    const ws = next.slice(at, at + 4096).search(/\s/);
    at = ws >= 0 ? at + ws : Math.min(next.length, at + 4096);
  }
  return next.slice(at);
}

const BOX_ONLY = /^[\s\u2500-\u257f\u2580-\u259f\-=_*~]*$/;

// Border characters a TUI draws at the ends of a line (an input box's sides).
const EDGE = /^[\s\u2500-\u257f|▌▐]+|[\s\u2500-\u257f|▌▐]+$/g;

// The activity line of a parsed screen: its rows as text (top to bottom),
// read from the last row that is not blank up over at most 40 rows; the
// first row that holds more than borders, blanks and rules, without the
// borders at its ends, cut to 71 characters and "…".
export function screenActivity(rows) {
  const list = Array.isArray(rows) ? rows : [];
  let last = list.length - 1;
  while (last >= 0 && String(list[last] ?? '').trim() === '') last -= 1;
  for (let i = last, n = 0; i >= 0 && n <= 40; i -= 1, n += 1) {
    const line = String(list[i] ?? '');
    if (line.trim() === '' || BOX_ONLY.test(line)) continue;
    const t = line.replace(EDGE, '');
    if (!t) continue;
    return t.length > 72 ? `${t.slice(0, 71)}…` : t;
  }
  return '';
}

// The rows of an emulator buffer (xterm.js or @xterm/headless) as text, a
// row the terminal wrapped joined to the one before it.
export function bufferRows(buffer, rows, start = buffer.baseY) {
  const out = [];
  for (let y = 0; y < rows; y += 1) {
    const line = buffer.getLine(start + y);
    const text = line ? line.translateToString(true) : '';
    if (line && line.isWrapped && out.length) out[out.length - 1] += text;
    else out.push(text);
  }
  return out;
}

const RESTORE_BANNER = 'previous session (content restored after crash/quit)';

// The buffer as it is replayed: the restore banner kept once (its last
// line), and a tail of blank lines and a cursor-up that would move above
// the replayed text rewritten.
export function prepareBuffer(raw) {
  let text = String(raw ?? '');
  if (text.indexOf(RESTORE_BANNER) !== text.lastIndexOf(RESTORE_BANNER)) {
    const parts = text.split('\n');
    let last = -1;
    for (let i = 0; i < parts.length; i += 1) if (parts[i].includes(RESTORE_BANNER)) last = i;
    text = parts.filter((p, i) => i === last || !p.includes(RESTORE_BANNER)).join('\n');
  }
  const cut = Math.max(0, text.length - 8192);
  const tail = text.slice(cut);
  const m = /((?:\r\n){2,})\x1b\[(\d*)A((?:\x1b\[[\d;?]*[A-Za-z])*)$/.exec(tail);
  if (!m) return text;
  const k = m[1].length / 2;
  const n = Number(m[2]) || 1;
  let mid = '';
  if (n > k) mid = `\x1b[${n - k}A`;
  else if (n < k) mid = '\r\n'.repeat(k - n);
  return text.slice(0, cut + m.index) + mid + m[3];
}

// A shell prompt at the end of a line, within its first 81 characters.
export function showsShellPrompt(raw) {
  const lines = stripAnsi(raw).split('\n');
  return lines.some((l) => /[$%❯➜>#]\s*$/.test(l.slice(0, 81)) && l.trim() !== '');
}

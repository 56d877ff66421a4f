// bufferToHtml: the rows of a terminal buffer (xterm.js or
// @xterm/headless, same API) as HTML, one span per run of equal style. Used
// for the snapshots of tiles without a live emulator. Text is escaped and
// every colour that reaches a style attribute is a checked CSS colour.

const ANSI_NAMES = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white',
  'brightBlack', 'brightRed', 'brightGreen', 'brightYellow', 'brightBlue', 'brightMagenta', 'brightCyan', 'brightWhite'];
export const ANSI_FALLBACK = Object.freeze(['#2e3436', '#cc0000', '#4e9a06', '#c4a000', '#3465a4', '#75507b', '#06989a', '#d3d7cf',
  '#555753', '#ef2929', '#8ae234', '#fce94f', '#729fcf', '#ad7fa8', '#34e2e2', '#eeeeec']);

const COLOR_RE = /^(?:#[0-9a-f]{3,4}|#[0-9a-f]{6}|#[0-9a-f]{8}|(?:rgb|rgba|hsl|hsla)\(\s*[\d.%\s,/+-]+\)|[a-z]{3,20})$/i;

// A theme colour when it is a plain CSS colour, else the fallback.
export function safeColor(value, fallback) {
  const s = typeof value === 'string' ? value.trim() : '';
  return s && COLOR_RE.test(s) ? s : fallback;
}

const hex2 = (n) => n.toString(16).padStart(2, '0');
const rgbHex = (v) => `#${hex2((v >> 16) & 255)}${hex2((v >> 8) & 255)}${hex2(v & 255)}`;

export function paletteColor(i, theme = {}) {
  if (i < 16) return safeColor(theme[ANSI_NAMES[i]], ANSI_FALLBACK[i]);
  if (i < 232) {
    const n = i - 16;
    const level = (k) => (k === 0 ? 0 : 55 + 40 * k);
    return `#${hex2(level(Math.floor(n / 36)))}${hex2(level(Math.floor(n / 6) % 6))}${hex2(level(n % 6))}`;
  }
  const g = 8 + 10 * (i - 232);
  return `#${hex2(g)}${hex2(g)}${hex2(g)}`;
}

function cellColor(cell, fg, theme) {
  if (fg ? cell.isFgDefault() : cell.isBgDefault()) return null;
  const v = fg ? cell.getFgColor() : cell.getBgColor();
  if (fg ? cell.isFgRGB() : cell.isBgRGB()) return rgbHex(v);
  return paletteColor(v, theme);
}

const escapeText = (s) => s.replace(/[&<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;'));

function styleOf(cell, theme, defFg, defBg) {
  let fg = cellColor(cell, true, theme);
  let bg = cellColor(cell, false, theme);
  if (cell.isInverse()) {
    const f = fg || defFg;
    fg = bg || defBg;
    bg = f;
  }
  const parts = [];
  if (fg) parts.push(`color:${fg}`);
  if (bg) parts.push(`background:${bg}`);
  if (cell.isBold()) parts.push('font-weight:700');
  if (cell.isDim()) parts.push('opacity:.6');
  if (cell.isItalic()) parts.push('font-style:italic');
  if (cell.isUnderline()) parts.push('text-decoration:underline');
  if (cell.isInvisible()) parts.push('visibility:hidden');
  return parts.join(';');
}

const blankCell = (cell) => {
  const ch = cell.getChars();
  return (ch === '' || ch === ' ') && cell.isBgDefault() && !cell.isInverse();
};

export function bufferToHtml(buffer, rows, cols, theme = {}, start = buffer.baseY) {
  const defFg = safeColor(theme.foreground, '#ddd');
  const defBg = safeColor(theme.background, '#000');
  const out = [];
  let cell = null;
  for (let y = 0; y < rows; y += 1) {
    const line = buffer.getLine(start + y);
    if (!line) { out.push(''); continue; }
    const width = Math.min(cols, line.length);
    let end = width;
    while (end > 0) {
      cell = line.getCell(end - 1, cell);
      if (!cell || !blankCell(cell)) break;
      end -= 1;
    }
    let html = '';
    let runStyle = null;
    let runText = '';
    const flush = () => {
      if (!runText) return;
      html += runStyle ? `<span style="${runStyle}">${escapeText(runText)}</span>` : escapeText(runText);
      runText = '';
    };
    for (let x = 0; x < end; x += 1) {
      cell = line.getCell(x, cell);
      if (!cell || cell.getWidth() === 0) continue;
      const st = styleOf(cell, theme, defFg, defBg);
      if (st !== runStyle) { flush(); runStyle = st; }
      runText += cell.getChars() || ' ';
    }
    flush();
    out.push(html);
  }
  return out.join('\n');
}

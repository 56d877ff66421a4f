// Colour texts as the settings accept them: "#rgb", "#rrggbb" and
// "rgb(...)" / "rgba(...)" (channels rounded and clamped to 0-255, alpha to
// 0-1). Anything else is no colour at all, so a typed or imported value never
// reaches a style unchecked.

const NUM = '[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:e[-+]?\\d+)?%?';
const RGB_RE = new RegExp(`^rgba?\\(\\s*(${NUM})\\s*(?:,\\s*|\\s+)(${NUM})\\s*(?:,\\s*|\\s+)(${NUM})\\s*(?:(?:,|/)\\s*(${NUM})\\s*)?\\)$`, 'i');

const clamp = (n, lo, hi) => Math.min(hi, Math.max(lo, n));

function channel(text) {
  const v = parseFloat(text);
  if (!Number.isFinite(v)) return null;
  const n = text.endsWith('%') ? (v * 255) / 100 : v;
  return clamp(Math.round(n), 0, 255);
}

function alpha(text) {
  if (text === undefined) return 1;
  const v = parseFloat(text);
  if (!Number.isFinite(v)) return null;
  return clamp(text.endsWith('%') ? v / 100 : v, 0, 1);
}

// { r, g, b, a } or null.
export function parseColor(value) {
  if (typeof value !== 'string') return null;
  const s = value.trim();
  let m = /^#([0-9a-f]{3})$/i.exec(s);
  if (m) {
    const [r, g, b] = m[1].split('').map((c) => parseInt(c + c, 16));
    return { r, g, b, a: 1 };
  }
  m = /^#([0-9a-f]{6})$/i.exec(s);
  if (m) {
    const n = parseInt(m[1], 16);
    return { r: (n >> 16) & 255, g: (n >> 8) & 255, b: n & 255, a: 1 };
  }
  m = RGB_RE.exec(s);
  if (m) {
    const r = channel(m[1]);
    const g = channel(m[2]);
    const b = channel(m[3]);
    const a = alpha(m[4]);
    if (r === null || g === null || b === null || a === null) return null;
    return { r, g, b, a };
  }
  return null;
}

const hex2 = (n) => n.toString(16).padStart(2, '0');

// "#rrggbb" of a colour text (alpha dropped), or the fallback.
export function colorToHex(value, fallback = null) {
  const c = typeof value === 'object' && value !== null ? value : parseColor(value);
  if (!c) return fallback;
  return `#${hex2(c.r)}${hex2(c.g)}${hex2(c.b)}`;
}

// "rgba(r,g,b,a)" of a colour text with the given alpha, or null.
export function colorWithAlpha(value, a) {
  const c = parseColor(value);
  if (!c) return null;
  const al = Math.round(clamp(Number(a), 0, 1) * 1000) / 1000;
  return `rgba(${c.r},${c.g},${c.b},${al})`;
}

// The colour in the form it is stored: "#rrggbb" when opaque, else
// "rgba(...)"; null when it is no colour.
export function normalizeColor(value) {
  const c = parseColor(value);
  if (!c) return null;
  return c.a >= 1 ? colorToHex(c) : `rgba(${c.r},${c.g},${c.b},${Math.round(c.a * 1000) / 1000})`;
}

// Theme colours a plug-in may also give as "#rrggbbaa" (selection colours).
export function normalizeThemeColor(value) {
  if (typeof value === 'string' && /^#[0-9a-f]{8}$/i.test(value.trim())) return value.trim().toLowerCase();
  return normalizeColor(value);
}

// Terminal fonts: the font stacks, detection of an installed terminal font,
// and the family the settings ask for. The page ships its own face under the
// alias "Quenkdesk Nerd Font" (see web/styles/terminal.css).

export const SHIPPED_FONT_ALIAS = 'Quenkdesk Nerd Font';
export const PRIMARY_NERD_FONT = 'MesloLGL Nerd Font Mono';

// The shipped faces to load before the terminal draws, as font-loading
// queries [font, sample text]. The symbols face covers only the private use
// areas (unicode-range), so a query loads it only when its sample text holds
// such a character: each sample has a letter (text faces) and an icon.
export const SHIPPED_FACE_SAMPLE = 'm\ue0b0\u{f0001}';
export function shippedFaceQueries() {
  return [PRIMARY_NERD_FONT, SHIPPED_FONT_ALIAS].flatMap((f) => [
    [`14px "${f}"`, SHIPPED_FACE_SAMPLE], [`bold 14px "${f}"`, SHIPPED_FACE_SAMPLE],
  ]);
}

export const NERD_TAIL = [
  'MesloLGL Nerd Font Mono', 'MesloLGS NF', 'MesloLGS Nerd Font Mono', 'Hack Nerd Font Mono',
  'FiraCode Nerd Font Mono', 'JetBrainsMono Nerd Font Mono', SHIPPED_FONT_ALIAS,
];
const SYSTEM_MONO = ['SF Mono', 'Menlo', 'Monaco', 'Consolas', 'DejaVu Sans Mono'];

export const DETECTION_CANDIDATES = [
  'MesloLGL Nerd Font Mono', 'MesloLGS Nerd Font Mono', 'MesloLGS NF', 'MesloLGM Nerd Font Mono',
  'MesloLGLDZ Nerd Font Mono', 'MesloLGMDZ Nerd Font Mono', 'MesloLGSDZ Nerd Font Mono',
  'JetBrainsMono Nerd Font Mono', 'JetBrainsMono Nerd Font', 'JetBrainsMono NF',
  'FiraCode Nerd Font Mono', 'FiraCode Nerd Font', 'Hack Nerd Font Mono', 'Hack Nerd Font',
  'CaskaydiaCove Nerd Font Mono', 'CaskaydiaCove NF', 'SF Mono', 'Cascadia Code', 'JetBrains Mono',
  'Fira Code', 'Menlo', 'Monaco', 'Consolas', 'DejaVu Sans Mono',
];

const DETECT_TEXT = 'mmmmmmmmmmlli0123456789';

export function quote(family) {
  return `"${String(family).replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

export function defaultFontStack() {
  return [...SYSTEM_MONO, ...NERD_TAIL].map(quote).concat('monospace').join(', ');
}

// The stack for a named family: F first (quotes escaped), then the
// fallbacks. "auto", empty or the shipped alias give the default stack.
export function fontStackFor(family) {
  if (!family || family === 'auto' || family === SHIPPED_FONT_ALIAS) return defaultFontStack();
  const first = family === 'monospace' ? 'monospace' : quote(family);
  return [first, ...[...SYSTEM_MONO, ...NERD_TAIL].map(quote), 'monospace'].join(', ');
}

// Measures candidates against the monospace and serif widths; the first one
// whose width differs from either is installed. measure(fontCss) -> width,
// or null when no canvas is available.
export function detectFontWith(measure) {
  try {
    const mono = measure(`14px monospace`);
    const serif = measure(`14px serif`);
    if (mono === null || serif === null || mono === undefined) return { family: null, stack: defaultFontStack() };
    for (const cand of DETECTION_CANDIDATES) {
      const a = measure(`14px ${quote(cand)}, monospace`);
      const b = measure(`14px ${quote(cand)}, serif`);
      if (a !== mono || b !== serif) return { family: cand, stack: fontStackFor(cand) };
    }
  } catch {
    /* no canvas */
  }
  return { family: null, stack: defaultFontStack() };
}

// measure(fontCss) -> the width of text in that font, or null without a
// canvas.
export function canvasMeasurer(doc = document, text = DETECT_TEXT) {
  let ctx = null;
  try { ctx = doc.createElement('canvas').getContext('2d'); } catch { ctx = null; }
  if (!ctx) return () => null;
  return (font) => {
    ctx.font = font;
    return ctx.measureText(text).width;
  };
}

// The family the settings ask for: "auto" (or the alias, or nothing) means
// the detected stack, any other value its named stack.
export function wantedFontStack(settingsFamily, detected) {
  if (!settingsFamily || settingsFamily === 'auto' || settingsFamily === SHIPPED_FONT_ALIAS) return detected;
  return fontStackFor(settingsFamily);
}

export function readSettingsFontFamily(storage = globalThis.localStorage) {
  try {
    const raw = storage && storage.getItem('zq-settings');
    if (!raw) return 'auto';
    const s = JSON.parse(raw);
    return s && typeof s.fontFamily === 'string' && s.fontFamily ? s.fontFamily : 'auto';
  } catch {
    return 'auto';
  }
}

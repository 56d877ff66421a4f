// The main terminal's fixed defaults: options, colours and image limits.

export const DEFAULT_TERMINAL_CONTRAST = 1;

export const DEFAULT_THEME = Object.freeze({
  background: '#000000',
  foreground: '#f0f0f0',
  cursor: '#a78bfa',
  cursorAccent: '#000000',
  selectionBackground: '#4c4fff44',
  selectionForeground: '#ffffff',
  black: '#000000',
  red: '#e34040',
  green: '#3dd68c',
  yellow: '#f5c542',
  blue: '#5b8af5',
  magenta: '#c97bea',
  cyan: '#29d7e4',
  white: '#d4d4d4',
  brightBlack: '#6b7280',
  brightRed: '#ff6b6b',
  brightGreen: '#6ee7b7',
  brightYellow: '#fcd34d',
  brightBlue: '#93b4ff',
  brightMagenta: '#e0abff',
  brightCyan: '#67e8f9',
  brightWhite: '#ffffff',
});

export const IMAGE_ADDON_OPTIONS = Object.freeze({
  enableSizeReports: true,
  pixelLimit: 16777216,
  sixelSupport: true,
  sixelScrolling: true,
  sixelPaletteLimit: 256,
  sixelSizeLimit: 25000000,
  storageLimit: 128,
  showPlaceholder: true,
  iipSupport: true,
  iipSizeLimit: 20000000,
});

export const SCROLLBACK_LINES = 5000;
export const SCROLLBACK_LINES_LITE = 2000;

// Options for a new main terminal. lite: lite mode; active: power state is
// "active"; fontFamily: the detected stack; linkHandler: the OSC 8 handler.
export function terminalOptions({ lite = false, active = true, fontFamily, linkHandler } = {}) {
  const opts = {
    cursorBlink: active && !lite,
    fontSize: 14,
    fontWeight: 'normal',
    fontWeightBold: 'bold',
    fontFamily,
    minimumContrastRatio: DEFAULT_TERMINAL_CONTRAST,
    customGlyphs: true,
    rescaleOverlappingGlyphs: true,
    scrollback: lite ? SCROLLBACK_LINES_LITE : SCROLLBACK_LINES,
    fastScrollModifier: 'alt',
    letterSpacing: 0,
    lineHeight: 1,
    allowProposedApi: true,
    allowTransparency: true,
    theme: { ...DEFAULT_THEME },
  };
  if (linkHandler) opts.linkHandler = linkHandler;
  return opts;
}

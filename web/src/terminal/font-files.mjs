// Build helper (not part of the page bundle): copies the terminal's font
// faces from npm packages into the page's fonts/ folder. The page offers
// them under the alias "Quenkdesk Nerd Font" (web/styles/terminal.css):
// DejaVu Sans Mono (the Bitstream Vera design that Meslo is derived from)
// for text, and the Nerd Font symbols for prompt and file icons.
import fs from 'node:fs';
import path from 'node:path';

export const TERMINAL_FONT_FILES = [
  ['@fontsource/dejavu-mono/files/dejavu-mono-latin-400-normal.woff2', 'QuenkdeskNerdFont-Regular.woff2'],
  ['@fontsource/dejavu-mono/files/dejavu-mono-latin-700-normal.woff2', 'QuenkdeskNerdFont-Bold.woff2'],
  ['@azurity/pure-nerd-font/PureNerdFont.woff2', 'QuenkdeskNerdFont-Symbols.woff2'],
  ['@fontsource/dejavu-mono/LICENSE', 'LICENSE-DejaVu.txt'],
];

export function copyTerminalFonts(nodeModules, fontsDir) {
  fs.mkdirSync(fontsDir, { recursive: true });
  for (const [src, name] of TERMINAL_FONT_FILES) {
    const from = path.join(nodeModules, src);
    if (fs.existsSync(from)) fs.copyFileSync(from, path.join(fontsDir, name));
    else console.warn(`terminal font missing: ${src} (run npm ci)`);
  }
}

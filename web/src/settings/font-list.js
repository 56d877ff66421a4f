// The terminal font families the font picker offers, and the test whether
// one is available to the page (installed, or loaded as a web font).
import { quote, canvasMeasurer } from '../terminal/fonts.js';

export const FONT_FAMILIES = [
  { value: 'auto', label: 'Auto (WezTerm-style)', badge: false },
  { value: 'MesloLGL Nerd Font Mono', label: 'MesloLGL Nerd Font Mono' },
  { value: 'MesloLGS NF', label: 'MesloLGS NF' },
  { value: 'Fira Code', label: 'Fira Code' },
  { value: 'JetBrains Mono', label: 'JetBrains Mono' },
  { value: 'Source Code Pro', label: 'Source Code Pro' },
  { value: 'IBM Plex Mono', label: 'IBM Plex Mono' },
  { value: 'Roboto Mono', label: 'Roboto Mono' },
  { value: 'Inconsolata', label: 'Inconsolata' },
  { value: 'Space Mono', label: 'Space Mono' },
  { value: 'Anonymous Pro', label: 'Anonymous Pro' },
  { value: 'Menlo', label: 'Menlo (system)' },
  { value: 'Monaco', label: 'Monaco (system)' },
  { value: 'Courier', label: 'Courier (system)' },
  { value: 'monospace', label: 'System Mono', badge: false },
];

export const FONT_SAMPLE_LINES = [
  '$ git log --oneline',
  '• 1f2c4a fix(arena): WINNER → 18/18',
  'let x = (a, b) => a + b; // mono test',
];

const PROBE_TEXT = 'mmmmmmmmmmlli0Ofi 1234567890';

// measure(fontCss) -> width (or null without a canvas). A family is
// available when, at 72 px, it measures differently from the plain
// monospace or serif fallback it is paired with.
export function fontInstalledWith(measure, family) {
  try {
    const mono = measure('72px monospace');
    const serif = measure('72px serif');
    if (typeof mono !== 'number' || typeof serif !== 'number') return false;
    const a = measure(`72px ${quote(family)}, monospace`);
    const b = measure(`72px ${quote(family)}, serif`);
    return a !== mono || b !== serif;
  } catch {
    return false;
  }
}

export const probeMeasurer = (doc = document) => canvasMeasurer(doc, PROBE_TEXT);

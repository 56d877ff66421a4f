// Character widths: every terminal of the page measures with the Unicode 11
// tables, so emoji take two cells as the agent CLIs (and the sidecar's copy
// of each screen) expect. Without them an emoji is one cell wide and a
// program that draws its own input line garbles it.
import { Unicode11Addon } from '@xterm/addon-unicode11';

const done = new WeakSet();

// Loads the tables into `term` once; false when the terminal refused them.
export function useWideCharacters(term, Addon = Unicode11Addon) {
  if (!term || done.has(term)) return true;
  try {
    term.loadAddon(new Addon());
    term.unicode.activeVersion = '11';
    done.add(term);
    return true;
  } catch (err) {
    console.warn('[terminal] Unicode 11 widths unavailable', err);
    return false;
  }
}

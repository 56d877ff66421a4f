// The plain-text form of the terminal masking, for views that draw text
// rather than terminal cells (the agent chat view): a concealed value
// becomes a run of full blocks (the terminal shows it as a reverse-video
// run of blanks), the blur style keeps its shade characters and an alias
// stays as its text. The text given is plain: escape sequences in it are
// dropped before masking, so the only ones left are the masking's own.
import { stripEscapes } from './patterns.js';

export const PLAIN_FILL = '\u2588';
const REVERSE_RUN = /\x1b\[7;2m([^\x1b]*)\x1b\[27;22m/g;

// Terminal-masked text -> the same masking without terminal styling.
export function toPlainText(masked) {
  if (typeof masked !== 'string' || !masked.includes('\x1b')) return masked;
  return stripEscapes(masked.replace(REVERSE_RUN, (_, body) => body.replace(/ /g, PLAIN_FILL)));
}

// mask(text) is the terminal masking (secrets, and identifiers while
// privacy mode is on).
export function maskPlainText(mask, text) {
  if (typeof text !== 'string' || text === '') return text;
  const plain = text.includes('\x1b') ? stripEscapes(text) : text;
  return toPlainText(mask(plain));
}

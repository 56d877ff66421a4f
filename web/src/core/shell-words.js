// Turning file paths into text typed into a shell: quoting, refusal of
// control characters, and bracketed paste.

// C0 controls, DEL and C1 controls. A path holding one could drive the line
// editor (ESC sequences, CR, ETX...) instead of being read as a word.
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

export function hasControlChars(text) {
  return CONTROL.test(String(text ?? ''));
}

const PLAIN_WORD = /^[A-Za-z0-9/._\-+@:,=%~]+$/;

// A shell word inside single quotes, each single quote written as '\''.
export function singleQuote(text) {
  return `'${String(text ?? '').replace(/'/g, "'\\''")}'`;
}

// A shell word: unchanged when it holds only safe characters, else single
// quoted.
export function shellQuote(path) {
  const s = String(path ?? '');
  return PLAIN_WORD.test(s) ? s : singleQuote(s);
}

export const PASTE_START = '\x1b[200~';
export const PASTE_END = '\x1b[201~';

export function bracketPaste(text, bracketed) {
  return bracketed ? `${PASTE_START}${text}${PASTE_END}` : text;
}

// The text a dropped path types into the shell: { ok: true, text } or
// { ok: false, reason } when the path is empty or holds control characters.
// alwaysQuote single-quotes even a path that needs no quoting.
export function droppedPathInput(path, { bracketed = false, alwaysQuote = false } = {}) {
  const s = String(path ?? '');
  if (!s) return { ok: false, reason: 'empty' };
  if (hasControlChars(s)) return { ok: false, reason: 'control' };
  const word = alwaysQuote ? singleQuote(s) : shellQuote(s);
  return { ok: true, text: bracketPaste(`${word} `, bracketed) };
}

// "@" and the path (in double quotes unless it is a plain word) and a space,
// as "Insert @path" types it. Double quotes keep $ ` \ " special in a shell,
// so those are escaped too.
export function atPathInput(path, { bracketed = false } = {}) {
  const s = String(path ?? '');
  if (!s) return { ok: false, reason: 'empty' };
  if (hasControlChars(s)) return { ok: false, reason: 'control' };
  const word = PLAIN_WORD.test(s) ? s : `"${s.replace(/["\\$`]/g, '\\$&')}"`;
  return { ok: true, text: bracketPaste(`@${word} `, bracketed) };
}

// Media kind of a path by its extension, or null.
const KINDS = {
  image: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp'],
  video: ['mp4', 'webm', 'mkv', 'avi', 'mov'],
  audio: ['mp3', 'wav', 'ogg', 'flac', 'aac', 'm4a'],
  pdf: ['pdf'],
};
export function mediaKindOf(path) {
  const m = /\.([A-Za-z0-9]+)$/.exec(String(path ?? ''));
  if (!m) return null;
  const ext = m[1].toLowerCase();
  for (const [kind, exts] of Object.entries(KINDS)) if (exts.includes(ext)) return kind;
  return null;
}

export function baseName(path) {
  const s = String(path ?? '').replace(/[\\/]+$/, '');
  const i = Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\'));
  return i >= 0 ? s.slice(i + 1) : s;
}

// What the chat shows of a path it also acts on. The element keeps the
// real path (data-path, data-file, the address it loads); the text drawn
// is the path with the home folder as "~" (or its base name), passed
// through the page's display function show(text) -> text: the privacy
// masking, with the same stable aliases as everywhere else. Without one the
// path shows as it is; a display function that fails shows nothing rather
// than the real name.
import { baseName, homePath, str } from './text.js';

export function showText(show, text) {
  const s = str(text);
  if (typeof show !== 'function' || s === '') return s;
  try { return str(show(s)); } catch { return ''; }
}

// A path as shown: "~" for the home folder, then the display function.
export const pathShown = (path, show) => showText(show, homePath(path));

// The base name of a path as shown.
export const nameShown = (path, show) => showText(show, baseName(path));

// The clipboard: the browser's own when it has one, else the window shell's
// (the desktop bridge's clipboard part).
import { bridgeOf } from './desktop.js';

export async function copyText(text) {
  if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
    await navigator.clipboard.writeText(text);
    return;
  }
  const b = bridgeOf();
  if (b && b.clipboard && typeof b.clipboard.writeText === 'function') {
    await b.clipboard.writeText(text);
    return;
  }
  throw new Error('Clipboard API not available');
}

export async function readClipboardText() {
  if (navigator.clipboard && typeof navigator.clipboard.readText === 'function') {
    try {
      return await navigator.clipboard.readText();
    } catch (err) {
      const b = bridgeOf();
      if (!(b && b.clipboard && typeof b.clipboard.readText === 'function')) throw err;
    }
  }
  const b = bridgeOf();
  if (b && b.clipboard && typeof b.clipboard.readText === 'function') return b.clipboard.readText();
  return '';
}

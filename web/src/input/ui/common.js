// Small shared helpers of the terminal input UI.
import { bridgeOf, codedError, NO_DESKTOP } from '../../transport/desktop.js';
import { installStyleSheet } from '../../core/dom.js';

export { toast } from '../../core/toast.js';
export { copyText, readClipboardText } from '../../transport/clipboard.js';

// The window shell's bridge, or null in a plain browser.
export const bridge = () => bridgeOf();

export const isDesktop = () => bridge() !== null;

// A native command through the bridge; rejects without one.
export function invokeNative(cmd, args = {}) {
  const b = bridge();
  const core = b && b.core;
  if (!core || typeof core.invoke !== 'function') return Promise.reject(codedError(NO_DESKTOP, 'Desktop only'));
  try {
    return Promise.resolve(core.invoke(cmd, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

export function errorText(err) {
  if (err === null || err === undefined) return 'unknown error';
  if (typeof err === 'string') return err;
  return err.message || String(err);
}

export function fileUrl(path) {
  const b = bridge();
  try {
    if (b && b.core && typeof b.core.convertFileSrc === 'function') return b.core.convertFileSrc(path);
  } catch { /* fall through */ }
  return `file://${encodeURI(path)}`;
}

// Privacy masking of terminal text, when the redactor is present.
export function maskText(text) {
  try {
    if (typeof window.maskTerminalText === 'function') return window.maskTerminalText(text);
  } catch { /* unmasked */ }
  return text;
}

export function installStyle(css) {
  installStyleSheet('quenk-input-style', css);
}

// A contestant's live terminal inside its tile (outside blind mode): its
// session's output replayed and followed, keys typed into it sent through
// the terminal's input path (report replies stripped), fitted to the tile.
//
//   const handle = attachTileTerminal(tile, c, { label, send, themeOf })
//   themeOf(sessionId): the terminal theme of a session (the settings')
//   handle.write(data), handle.fit(), handle.dispose()
import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import {
  terminal, detectedFont, lockTerminalColors, registerTerminal, suppressTerminalReports, sendSessionInput,
} from '../terminal/index.js';
import { DEFAULT_TERMINAL_CONTRAST } from '../terminal/options.js';

const REFIT_MS = 80;

function themeFor(sid, themeOf) {
  try { return themeOf(sid); } catch { return (terminal && terminal.options.theme) || undefined; }
}

export function attachTileTerminal(tile, c, { label, send, themeOf }) {
  const sid = c.sid;
  const host = document.createElement('div');
  host.className = 'arena-term';
  tile.body.replaceChildren(host);
  const term = new Terminal({
    fontSize: 11,
    fontFamily: detectedFont || 'monospace',
    cursorBlink: true,
    scrollback: 500,
    minimumContrastRatio: (terminal && terminal.options.minimumContrastRatio) || DEFAULT_TERMINAL_CONTRAST,
    customGlyphs: true,
    rescaleOverlappingGlyphs: true,
    letterSpacing: 0,
    lineHeight: 1,
    theme: themeFor(sid, themeOf),
    allowProposedApi: true,
  });
  const fitAddon = new FitAddon();
  lockTerminalColors(term);
  term.loadAddon(fitAddon);
  term.open(host);
  registerTerminal(term, { tabId: sid, sessionId: sid, label, kind: 'arena-tile' });
  suppressTerminalReports(2500);
  if (c._raw) term.write(c._raw);
  term.onData((d) => { sendSessionInput(sid, d); });
  host.addEventListener('mousedown', () => term.focus());
  let last = '';
  const fit = () => {
    if (!host.isConnected || host.offsetParent === null) return;
    try { fitAddon.fit(); } catch { return; }
    const size = `${term.cols}x${term.rows}`;
    if (term.cols > 2 && term.rows > 2 && size !== last) {
      last = size;
      send({ type: 'resize', sessionId: sid, cols: term.cols, rows: term.rows });
    }
  };
  requestAnimationFrame(() => requestAnimationFrame(fit));
  let timer = 0;
  let disposed = false;
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => { clearTimeout(timer); timer = setTimeout(fit, REFIT_MS); }) : null;
  if (observer) observer.observe(host);
  return {
    sid,
    write: (data) => term.write(data),
    fit,
    dispose() {
      if (disposed) return;
      disposed = true;
      clearTimeout(timer);
      if (observer) observer.disconnect();
      term.dispose();
      host.remove();
    },
  };
}

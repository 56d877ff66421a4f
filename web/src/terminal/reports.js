// Terminal reports: the answers an emulator types back (cursor position,
// device attributes, colours...). After a screen restore a replayed query
// makes the emulator answer into the shell, so restores remove the queries,
// and while a restore runs (and for a short time after it) input is cleaned
// of report replies and of stray fragments. The rest of the time replies go
// through: programs that ask (vttest, editors asking for the cursor position,
// colour probes) get their answer, and keys that look like replies, such as
// Shift+F3 (CSI 1;2R), reach the program.

// Queries that make the emulator answer: device attributes (CSI [?>] n c),
// device status (CSI [?>] n n), window reports (CSI ... 14/16/18/19/20/21 t),
// colour queries (OSC 10/11/12 or 4;n with "?"), and ESC Z.
const QUERY_RES = [
  /\x1b\[[?>]?\d*c/g,
  /\x1b\[[?>]?\d*n/g,
  /\x1b\[(?:\d*;)*(?:14|16|18|19|20|21)t/g,
  /\x1b\](?:1[012]|4;\d+);\?(?:\x07|\x1b\\)/g,
  /\x1bZ/g,
];

export function stripTerminalQueries(text) {
  if (!text || text.indexOf('\x1b') === -1) return text || '';
  let out = text;
  for (const re of QUERY_RES) out = out.replace(re, '');
  return out;
}

// Report replies in input: OSC replies (ESC ] 1-4 digits ; text BEL|ST),
// CSI replies with a "?", ">" or "=" prefix, cursor position reports
// (CSI n;n R), window reports (CSI ... t), focus reports (CSI I / CSI O).
const REPLY_RES = [
  /\x1b\]\d{1,4};[^\x07\x1b]*(?:\x07|\x1b\\)/g,
  /\x1b\[[?>=][\d;]*[A-Za-z]/g,
  /\x1b\[\d+;\d+R/g,
  /\x1b\[[\d;]*t/g,
  /\x1b\[[IO]/g,
];

// A bare report fragment (the ESC [ got lost): optional ?, > or =, digits
// and ";" then R, c or t; or up to 3 digits, an optional ";" and rgb:hex/hex.
// At least one digit is required before R/c/t, so that a user typing "cd"
// or "touch" right after a tab switch is never swallowed.
const FRAGMENT_RE = /^(?:[?>=]?\d[\d;]*[Rct]|\d{0,3};?rgb:[0-9a-fA-F/]+)/;

// Report suppression state: restores in progress and a time until which
// stray fragments are dropped. now() is injectable for tests.
// F3 with Shift, Ctrl or Alt is CSI 1;<mod>R, the same bytes as a cursor
// position report for row 1; a key press just before tells them apart.
const F3_KEY_RE = /^\x1b\[1;\d+R$/;
const KEY_WINDOW_MS = 100;

export function createReportGuard(now = () => Date.now()) {
  let until = 0;
  let restores = 0;
  let f3Until = 0;
  return {
    // Called with every key event the emulator sees.
    noteKey(ev) {
      if (ev && ev.type === 'keydown' && ev.key === 'F3') f3Until = now() + KEY_WINDOW_MS;
    },
    suppress(ms = 1500) {
      const end = now() + ms;
      if (end > until) until = end;
    },
    beginRestore() { restores += 1; },
    endRestore() {
      restores = Math.max(0, restores - 1);
      if (restores === 0) this.suppress(1500);
    },
    restoresInProgress() { return restores; },
    active() { return restores > 0 || now() < until; },
    strip(input) {
      if (typeof input !== 'string' || input === '') return input;
      if (!this.active()) return input;
      if (f3Until >= now() && F3_KEY_RE.test(input)) return input;
      let rest = input;
      if (rest.indexOf('\x1b') !== -1) for (const re of REPLY_RES) rest = rest.replace(re, '');
      if (rest && FRAGMENT_RE.test(rest)) return '';
      return rest;
    },
  };
}

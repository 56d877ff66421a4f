'use strict';
// The page's error reports on their way into the sidecar's log
// (~/.quenk/sidecar.log, which the desktop app opens as the sidecar's
// output). A report may hold anything an error text held, and a page in a
// loop can send thousands a second, so each report is
//   - masked with the page's own privacy redactor (web/src/privacy; the
//     same patterns, with every kind concealed: secrets, tokens, e-mail
//     addresses, account identifiers),
//   - cut to MAX_LINE_CHARS, with control characters escaped so it can
//     never forge another line,
//   - let through a token bucket (BURST reports, then PER_SECOND a second);
//     the reports dropped meanwhile are counted in one line,
//   - and counted against a budget of RUN_BUDGET_BYTES for the whole run;
//     past it one last line says so and the rest are dropped.
// The launcher rotates the log at start when it has grown past its cap, so
// with this budget the file stays bounded.
//
//   const log = createPageLog({ write, now })
//   await log.report(level, msg) -> true when written, false when dropped

const path = require('node:path');
const { pathToFileURL } = require('node:url');

const MAX_LINE_CHARS = 2000;
// Masked before cutting, so a secret that the cut would halve is still
// recognised; the text beyond this is never written anyway.
const MASK_WINDOW_CHARS = 4 * MAX_LINE_CHARS;
const BURST = 20;
const PER_SECOND = 2;
const RUN_BUDGET_BYTES = 1024 * 1024;

const PRIVACY_DIR = path.join(__dirname, '..', '..', '..', 'web', 'src', 'privacy');

let maskerPromise = null;

// mask(text) -> the text with every value the redactor knows concealed,
// as plain text (concealed values become runs of blocks).
function loadMasker() {
  if (!maskerPromise) {
    maskerPromise = Promise.all([
      import(pathToFileURL(path.join(PRIVACY_DIR, 'redactor.js')).href),
      import(pathToFileURL(path.join(PRIVACY_DIR, 'plain.js')).href),
    ]).then(([{ createPrivacyRedactor }, { maskPlainText }]) => {
      const redactor = createPrivacyRedactor({ enabled: true, style: 'redact' });
      return (text) => maskPlainText((t) => redactor.mask(t), text);
    });
  }
  return maskerPromise;
}

function escapeControls(text) {
  return text.replace(/[\u0000-\u001f\u007f]/g, (c) => {
    if (c === '\n') return '\\n';
    if (c === '\r') return '\\r';
    if (c === '\t') return '\\t';
    return `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`;
  });
}

// The log line of one report: masked, escaped, at most MAX_LINE_CHARS of
// text (a cut says how long the report was).
async function pageLogLine(level, msg) {
  const mask = await loadMasker();
  const masked = escapeControls(mask(msg.length > MASK_WINDOW_CHARS ? msg.slice(0, MASK_WINDOW_CHARS) : msg));
  let text = masked;
  if (masked.length > MAX_LINE_CHARS || msg.length > MASK_WINDOW_CHARS) {
    // Never end on half a surrogate pair or half an escape.
    let cut = masked.slice(0, MAX_LINE_CHARS);
    if (/[\uD800-\uDBFF]$/.test(cut)) cut = cut.slice(0, -1);
    cut = cut.replace(/\\(?:u[0-9a-f]{0,3})?$/, '');
    text = `${cut}… (${msg.length} characters)`;
  }
  return `[page] ${level} ${text}`;
}

function createPageLog({ write, now = Date.now } = {}) {
  let tokens = BURST;
  let filled = now();
  let dropped = 0;
  let spent = 0;
  let closed = false;

  function take() {
    const t = now();
    tokens = Math.min(BURST, tokens + ((t - filled) / 1000) * PER_SECOND);
    filled = t;
    if (tokens < 1) return false;
    tokens -= 1;
    return true;
  }

  function emit(line) {
    spent += Buffer.byteLength(line) + 1;
    write(line);
  }

  return {
    async report(level, msg) {
      if (closed || !take()) {
        if (!closed) dropped += 1;
        return false;
      }
      const line = await pageLogLine(level, msg);
      if (closed) return false;
      const notes = [];
      if (dropped > 0) notes.push(`[page] warn ${dropped} page reports dropped (more than ${PER_SECOND} a second)`);
      const need = [...notes, line].reduce((n, l) => n + Buffer.byteLength(l) + 1, 0);
      if (spent + need > RUN_BUDGET_BYTES) {
        closed = true;
        emit(`[page] warn page reports are no longer logged in this run (${RUN_BUDGET_BYTES} bytes written)`);
        return false;
      }
      dropped = 0;
      for (const l of notes) emit(l);
      emit(line);
      return true;
    },
  };
}

module.exports = { createPageLog, pageLogLine, MAX_LINE_CHARS, BURST, PER_SECOND, RUN_BUDGET_BYTES };

// Right-to-left display for terminal output. Terminals have no bidirectional
// layout, so Arabic-script text is turned into visual order with joined
// letter forms (Arabic Presentation Forms-B) before it is written. This is a
// display approximation: the buffer keeps the visual order.

const RTL_RE = /[\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF]/;
const ARABIC_LETTER_RE = /[\u0600-\u06FF\u0750-\u077F]/g;
const ASCII_LETTER_RE = /[A-Za-z]/g;
const BOX_DRAWING_RE = /[\u2500-\u257F]/;

export function hasRtl(text) {
  return typeof text === 'string' && RTL_RE.test(text);
}

// ---- joined letter forms ----

// The 36 joining letters and how many presentation forms each has in
// U+FE80..U+FEFC, in code point order: 1 = isolated only, 2 = isolated and
// final, 4 = isolated, final, initial, medial.
const FORM_COUNTS = [
  [0x0621, 1], [0x0622, 2], [0x0623, 2], [0x0624, 2], [0x0625, 2], [0x0626, 4], [0x0627, 2],
  [0x0628, 4], [0x0629, 2], [0x062A, 4], [0x062B, 4], [0x062C, 4], [0x062D, 4], [0x062E, 4],
  [0x062F, 2], [0x0630, 2], [0x0631, 2], [0x0632, 2], [0x0633, 4], [0x0634, 4], [0x0635, 4],
  [0x0636, 4], [0x0637, 4], [0x0638, 4], [0x0639, 4], [0x063A, 4],
  [0x0641, 4], [0x0642, 4], [0x0643, 4], [0x0644, 4], [0x0645, 4], [0x0646, 4], [0x0647, 4],
  [0x0648, 2], [0x0649, 2], [0x064A, 4],
];

// letter -> { isolated, final, initial, medial } (absent forms undefined)
export const LETTER_FORMS = (() => {
  const map = new Map();
  let cp = 0xFE80;
  for (const [letter, count] of FORM_COUNTS) {
    const f = { isolated: cp };
    if (count >= 2) f.final = cp + 1;
    if (count === 4) { f.initial = cp + 2; f.medial = cp + 3; }
    map.set(letter, f);
    cp += count;
  }
  return map;
})();

function isTransparent(cp) {
  return (cp >= 0x064B && cp <= 0x0652) || cp === 0x0670;
}

// Replaces each joining letter by its contextual presentation form.
export function shapeArabic(text) {
  const cps = Array.from(text, (c) => c.codePointAt(0));
  const out = cps.slice();
  const neighbour = (i, step) => {
    for (let j = i + step; j >= 0 && j < cps.length; j += step) {
      if (isTransparent(cps[j])) continue;
      return cps[j];
    }
    return undefined;
  };
  for (let i = 0; i < cps.length; i += 1) {
    const forms = LETTER_FORMS.get(cps[i]);
    if (!forms) continue;
    const prev = LETTER_FORMS.get(neighbour(i, -1));
    const next = LETTER_FORMS.get(neighbour(i, 1));
    const joinPrev = Boolean(prev && prev.initial !== undefined && forms.final !== undefined);
    const joinNext = Boolean(forms.initial !== undefined && next && next.final !== undefined);
    let form;
    if (joinPrev && joinNext) form = forms.medial ?? forms.final ?? forms.isolated;
    else if (joinPrev) form = forms.final ?? forms.isolated;
    else if (joinNext) form = forms.initial ?? forms.isolated;
    else form = forms.isolated;
    out[i] = form;
  }
  return String.fromCodePoint(...out);
}

// ---- reordering ----

const MIRROR = { '(': ')', ')': '(', '[': ']', ']': '[', '{': '}', '}': '{', '<': '>', '>': '<', '\u00AB': '\u00BB', '\u00BB': '\u00AB' };

function mirrorChar(c) {
  return MIRROR[c] || c;
}

// Left-to-right pieces inside a run: ASCII letters and digits, Arabic-Indic
// digits, and ".", "-" or "_" between two of them.
const LTR_PIECE_RE = /[A-Za-z0-9\u0660-\u0669\u06F0-\u06F9]+(?:[._-][A-Za-z0-9\u0660-\u0669\u06F0-\u06F9]+)*/g;

export function reorderRun(run) {
  const shaped = shapeArabic(run);
  const pieces = [];
  let last = 0;
  for (const m of shaped.matchAll(LTR_PIECE_RE)) {
    if (m.index > last) pieces.push({ rtl: true, text: shaped.slice(last, m.index) });
    pieces.push({ rtl: false, text: m[0] });
    last = m.index + m[0].length;
  }
  if (last < shaped.length) pieces.push({ rtl: true, text: shaped.slice(last) });
  pieces.reverse();
  return pieces.map((p) => (p.rtl ? Array.from(p.text).reverse().map(mirrorChar).join('') : p.text)).join('');
}

function isMostlyRtl(line) {
  if (BOX_DRAWING_RE.test(line)) return false;
  const arabic = (line.match(ARABIC_LETTER_RE) || []).length;
  const ascii = (line.match(ASCII_LETTER_RE) || []).length;
  return arabic > ascii;
}

const SINGLE_BRACKET_RE = /^[()[\]{}<>\u00AB\u00BB]$/;

// An Arabic-script letter for phrase matching: any right-to-left character
// except the Arabic-Indic digits.
const L = '\\u0600-\\u065F\\u066A-\\u06EF\\u06FA-\\u06FF\\u0750-\\u077F\\u08A0-\\u08FF\\uFB50-\\uFDFF\\uFE70-\\uFEFF';
const PHRASE_INNER = `${L}0-9\\u0660-\\u0669\\u06F0-\\u06F9 .,:;!?"'()\\[\\]\\-\\u2013\\u2014`;
const PHRASE_RE = new RegExp(`[${L}](?:[${PHRASE_INNER}]*[${L}])?`, 'g');

export function reorderLine(line) {
  if (!hasRtl(line)) return line;
  if (isMostlyRtl(line)) {
    const tokens = line.match(/[ \t]+|[^ \t]+/g) || [];
    return tokens.map((tok) => {
      if (/^[ \t]/.test(tok)) return tok;
      if (hasRtl(tok)) return reorderRun(tok);
      if (SINGLE_BRACKET_RE.test(tok)) return mirrorChar(tok);
      return tok;
    }).reverse().join('');
  }
  return line.replace(PHRASE_RE, (phrase) => reorderRun(phrase));
}

// CSI, OSC (ended by BEL or ST) and two-character ESC sequences.
const ESCAPE_SPLIT_RE = /(\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[^[\]])/;
const LINE_SPLIT_RE = /(\r\n|\r|\n)/;

// Reorders a whole text for display: escape sequences pass unchanged and
// every line between them is handled on its own.
export function reorderForDisplay(text) {
  if (!hasRtl(text)) return text;
  const parts = text.split(ESCAPE_SPLIT_RE);
  let out = '';
  for (let i = 0; i < parts.length; i += 1) {
    const part = parts[i];
    if (i % 2 === 1) { out += part; continue; }
    if (!part) continue;
    const lines = part.split(LINE_SPLIT_RE);
    for (let j = 0; j < lines.length; j += 1) out += j % 2 === 1 ? lines[j] : reorderLine(lines[j]);
  }
  return out;
}

// ---- streaming pipeline ----

// Delimiters at which a carried tail may be cut: a line break, a CSI
// sequence whose final byte is a letter other than "M"/"m", an OSC sequence.
const DELIMITER_RE = /\r\n|\r|\n|\x1b\[[0-?]*[ -/]*[A-LN-Za-ln-z]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/;

export const RTL_TAIL_MS = 120;

// Gathers output per animation frame and writes it in order. Text without
// right-to-left characters while nothing is gathered or carried is written
// at once (the write queue batches it while the terminal is busy);
// otherwise it is cut at delimiters and reordered line by line, and a tail
// that still holds right-to-left text waits RTL_TAIL_MS for more.
// deps: write(text), requestFrame(fn) -> handle, cancelFrame(handle),
//       setTimer(fn, ms) -> handle, clearTimer(handle), isHidden(),
//       isOff() (right-to-left display switched off), maxBatch (chars).
export function createRtlPipeline(deps) {
  const maxBatch = deps.maxBatch || 256 * 1024;
  const HIDDEN_FLUSH_MS = 16;
  let frameText = '';
  let frameHandle = null;
  let frameIsTimer = false;
  let tail = '';
  let tailTimer = null;

  const cancelScheduled = () => {
    if (frameHandle === null) return;
    if (frameIsTimer) deps.clearTimer(frameHandle); else deps.cancelFrame(frameHandle);
    frameHandle = null;
  };

  const cancelTail = () => {
    if (tailTimer !== null) { deps.clearTimer(tailTimer); tailTimer = null; }
  };

  function handle(text) {
    if (!text) return;
    if (deps.isOff && deps.isOff()) {
      if (tail) { cancelTail(); deps.write(tail); tail = ''; }
      deps.write(text);
      return;
    }
    if (!tail && !hasRtl(text)) { deps.write(text); return; }
    cancelTail();
    tail += text;
    for (;;) {
      const m = DELIMITER_RE.exec(tail);
      if (!m) break;
      const before = tail.slice(0, m.index);
      deps.write(reorderForDisplay(before) + m[0]);
      tail = tail.slice(m.index + m[0].length);
    }
    if (!tail) return;
    if (!hasRtl(tail)) { deps.write(tail); tail = ''; return; }
    tailTimer = deps.setTimer(() => {
      tailTimer = null;
      if (!tail) return;
      const t = tail;
      tail = '';
      deps.write(reorderForDisplay(t));
    }, RTL_TAIL_MS);
  }

  function runFrame() {
    frameHandle = null;
    const text = frameText;
    frameText = '';
    handle(text);
  }

  function schedule() {
    if (frameHandle !== null) {
      // A frame was asked for but the page went hidden: frames stop firing
      // there, so move the flush to a short timer.
      if (!frameIsTimer && deps.isHidden && deps.isHidden()) {
        deps.cancelFrame(frameHandle);
        frameHandle = deps.setTimer(runFrame, HIDDEN_FLUSH_MS);
        frameIsTimer = true;
      }
      return;
    }
    if (deps.isHidden && deps.isHidden()) {
      frameIsTimer = true;
      frameHandle = deps.setTimer(runFrame, HIDDEN_FLUSH_MS);
    } else {
      frameIsTimer = false;
      frameHandle = deps.requestFrame(runFrame);
    }
  }

  return {
    push(text) {
      if (!text) return;
      // Plain text with nothing gathered or carried goes straight on; the
      // write queue batches it while the terminal is busy.
      if (!frameText && !tail && frameHandle === null && !hasRtl(text)) {
        deps.write(text);
        return;
      }
      frameText += text;
      if (frameText.length >= maxBatch) {
        cancelScheduled();
        runFrame();
        return;
      }
      schedule();
    },
    // Handles the frame text now and writes the reordered tail.
    flush() {
      cancelScheduled();
      const text = frameText;
      frameText = '';
      handle(text);
      cancelTail();
      if (tail) {
        const t = tail;
        tail = '';
        deps.write(reorderForDisplay(t));
      }
    },
    clear() {
      cancelScheduled();
      cancelTail();
      frameText = '';
      tail = '';
    },
    pending() { return frameText.length + tail.length; },
  };
}

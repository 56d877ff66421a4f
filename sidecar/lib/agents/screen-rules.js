'use strict';
// Tier 1 of the agent digest: what the agent's screen says. Each vendor has
// a table of rules tried in order over the visible lines; the first match
// gives the state ("blocked", "choice", "busy", "ready", "loading"), a reason
// for the blocked ones, and the rule's menu parser. The menu, the key hints
// and the status line are read by the shared parsers below. Everything read
// here is the screen's text and stays plain data.

const { AGENTS } = require('../vendors');

// `any`: one of the patterns is on screen; `all`: every one is; `menu`:
// "numbered" needs numbered options, "loose" also takes a list drawn with a
// cursor glyph and no numbers (dialogs), null reads no menu.
const CLAUDE_RULES = [
  { state: 'blocked', reason: 'Claude Code runs its first-time set-up', any: [/Choose the text style/, /Let's get started\./, /Security notes:[\s\S]*Press Enter to continue/], menu: 'loose' },
  { state: 'blocked', reason: 'Claude Code cannot reach its service', any: [/Unable to connect to Anthropic services/, /Failed to connect to api\.anthropic\.com/] },
  { state: 'blocked', reason: 'Claude Code asks whether to trust this folder', any: [/Quick safety check/i, /Yes, I trust this folder/, /Do you trust the files in this folder/], menu: 'loose' },
  { state: 'blocked', reason: 'Claude Code asks whether to use the API key in the environment', any: [/Detected a custom API key/], menu: 'loose' },
  { state: 'blocked', reason: 'Claude Code needs a sign-in', any: [/Select login method/, /Not logged in · (Please )?run \/login/i], menu: 'loose' },
  { state: 'blocked', reason: 'Claude Code asks about its default permission mode', any: [/Make auto mode your default permission mode\?/], menu: 'loose' },
  // The permission-skipping flag the launcher uses asks once to be accepted;
  // its default answer quits, so nothing may be typed into it.
  { state: 'blocked', reason: 'Claude Code asks to accept Bypass Permissions mode', any: [/running in Bypass Permissions mode/, /Yes, I accept/], menu: 'loose' },
  { state: 'blocked', reason: 'Claude Code did not start in this folder', any: [/didn't start because this folder isn't trusted/] },
  { state: 'choice', any: [/Do you want to (proceed|create|make|allow|edit|overwrite)/i, /↑\/↓ to navigate/, /esc to cancel/i, /Enter to select/i], menu: 'numbered', needMenu: true },
  { state: 'busy', any: [/esc to interrupt/i, /^\s*[✻✶✽✢·∷*✳]\s+\S+…/m] },
  { state: 'ready', any: [/\? for shortcuts/, /shift\+tab to cycle/, /^❯[\u00a0 ]/m, /mode on\b/, /\/effort/] },
  { state: 'loading', any: [/Claude Code v\d/] },
];

const CODEX_RULES = [
  { state: 'blocked', reason: 'Codex needs a sign-in', any: [/Sign in with ChatGPT/, /Welcome to Codex/], menu: 'numbered' },
  { state: 'blocked', reason: 'Codex asks whether to trust this folder', any: [/Trust this folder\?/, /Folder access/], menu: 'numbered' },
  { state: 'blocked', reason: 'Codex suggests another model', any: [/Try new model/], menu: 'numbered' },
  { state: 'blocked', reason: 'Codex cannot load its configuration', any: [/Error loading configuration/] },
  { state: 'choice', any: [/Would you like to (run|make|apply)/i, /Press enter to confirm or esc to cancel/i, /enter to confirm/i], menu: 'numbered', needMenu: true },
  { state: 'busy', any: [/esc to interrupt/i, /^\s*[◦•]\s+Working \(/m] },
  { state: 'ready', any: [/\? for shortcuts/, /Ask Codex to do anything/, /^› (?!\d+\.)/m] },
  { state: 'loading', any: [/OpenAI Codex/] },
];

const GEMINI_RULES = [
  { state: 'blocked', reason: 'the CLI asks whether to trust this folder', any: [/Do you trust the files in this folder\?/], menu: 'numbered' },
  { state: 'blocked', reason: 'the CLI needs a sign-in', any: [/How would you like to authenticate/, /Sign in with Google/], menu: 'numbered' },
  { state: 'choice', any: [/Allow execution of/i, /Apply this change\?/i, /Allow once/], menu: 'numbered', needMenu: true },
  { state: 'busy', any: [/esc to (cancel|interrupt)/i] },
  { state: 'ready', any: [/Type your message/, /\? for shortcuts/, /Shift\+Tab to accept edits/i] },
  { state: 'loading', any: [/Gemini CLI v?\d/, /Antigravity CLI/] },
];

const OPENCODE_RULES = [
  { state: 'choice', any: [/Permission required/, /Allow once\s+Allow always\s+Reject/], menu: 'inline' },
  { state: 'busy', any: [/esc interrupt/i, /esc to interrupt/i, /esc again to interrupt/i] },
  { state: 'ready', any: [/Ask anything/, /Type your message/, /\/help/, /ctrl\+p commands/] },
  { state: 'loading', any: [/opencode v?\d/i] },
];

// Agents without their own table: a menu, an interrupt hint, a prompt box.
const GENERIC_RULES = [
  { state: 'choice', any: [/esc to cancel/i, /Allow execution/i, /enter to (confirm|select)/i], menu: 'numbered', needMenu: true },
  { state: 'busy', any: [/esc to (interrupt|cancel)/i, /Thinking\.\.\./] },
  { state: 'ready', any: [/\? for shortcuts/, /Type (your message|to chat)/, /Send a message/, /Space:prompt/, /Build anything/, /\/help/, /Plan, search, build anything/, /╭─/] },
];

// The rule sets by the name a vendor's registry entry gives ("screenRules");
// every agent id of that vendor reads its screen with them.
const RULE_SETS = {
  claude: CLAUDE_RULES,
  codex: CODEX_RULES,
  gemini: GEMINI_RULES,
  opencode: OPENCODE_RULES,
};

// Agent id -> the value of `table` for its vendor's rule-set name.
function byAgent(table) {
  const out = {};
  for (const [id, a] of AGENTS) {
    const name = a.vendor.screenRules;
    if (name && Object.prototype.hasOwnProperty.call(table, name)) out[id] = table[name];
  }
  return out;
}

const VENDOR_RULES = byAgent(RULE_SETS);

const rulesFor = (vendor) => VENDOR_RULES[vendor] || GENERIC_RULES;

// The agent's input line (the lowest one on screen), to tell whether typed
// text is still waiting there.
const INPUT_LINES = byAgent({
  claude: /^❯(?:\u00a0(.*))?$/, // the box's line; past prompts have a plain space
  codex: /^› (.*)$/,
  gemini: /^\s*>\s+(.*)$/,
});
const GENERIC_INPUT_LINE = /^\s*>\s+(.*)$/;

// The text in the agent's input line, or null when none is found.
function pendingInput(vendor, lines) {
  const re = INPUT_LINES[vendor] || GENERIC_INPUT_LINE;
  const rows = (Array.isArray(lines) ? lines : []).map((l) => String(l).replace(/\s+$/, '').replace(/^(\s*)[│┃](?: |$)/, '$1').replace(/\s*[│┃]$/, ''));
  for (let i = rows.length - 1; i >= 0; i--) {
    const m = re.exec(rows[i]);
    if (m) return (m[1] || '').trim();
  }
  return null;
}

const CURSOR_GLYPHS = '❯›>●▶▸→';
const OPTION_RE = new RegExp(`^(\\s*)(?:([${CURSOR_GLYPHS}])\\s*)?(\\d{1,2})[.)]\\s+(?:(\\[[ xX✔✓]\\]|[☐☑☒◻◼])\\s*)?(.*?)\\s*$`);
const MORE_RE = /^\s*(?:[…]\s*)?([↑↓])\s*(\d+)\s+more\b/;
const RULE_LINE = /^[\s─━═╌┄▔▁-]*$/;
const isRuleLine = (l) => l.trim() !== '' && RULE_LINE.test(l) && /[─━═╌┄▔▁]/.test(l);
const FOOTER_RE = /\b(esc to|enter to|tab to|to confirm|to cancel|to navigate|to select|Press enter)\b/i;

function cleanLabel(s) {
  return String(s).trim();
}

// Numbered options: the longest run 1, 2, 3… (gaps of scrolled-out rows
// allowed when a "n more" row shows), the selected row marked by a cursor
// glyph, check boxes, indented description lines, "↑/↓ n more" rows.
function parseNumberedMenu(lines) {
  let best = null;
  for (let i = 0; i < lines.length; i++) {
    const m = OPTION_RE.exec(lines[i]);
    if (!m) continue;
    const run = { start: i, end: i, options: [], moreAbove: 0, moreBelow: 0 };
    let expect = Number(m[3]);
    let j = i;
    while (j < lines.length) {
      const line = lines[j];
      const om = OPTION_RE.exec(line);
      if (om && Number(om[3]) === expect) {
        const box = om[4];
        // Column layouts put the description after a run of spaces.
        const cols = /^(.*?\S)\s{2,}(\S.*)$/.exec(om[5]);
        const opt = { n: expect, label: cleanLabel(cols ? cols[1] : om[5]), description: cols ? cols[2].trim() : '', selected: !!om[2] };
        if (box) opt.checked = /[xX✔✓☑☒◼]/.test(box);
        run.options.push(opt);
        run.end = j;
        expect += 1;
        j += 1;
        continue;
      }
      const more = MORE_RE.exec(line);
      if (more) {
        if (more[1] === '↑') run.moreAbove = Number(more[2]);
        else run.moreBelow = Number(more[2]);
        run.end = j;
        j += 1;
        continue;
      }
      // A description: indented deeper than the option text, right under it.
      if (run.options.length && line.trim() !== '' && !FOOTER_RE.test(line) && !isRuleLine(line) && /^\s{3,}/.test(line) && !OPTION_RE.test(line)) {
        const last = run.options[run.options.length - 1];
        last.description = last.description ? `${last.description} ${line.trim()}` : line.trim();
        j += 1;
        continue;
      }
      if (line.trim() === '' && j + 1 < lines.length && OPTION_RE.test(lines[j + 1])) { j += 1; continue; }
      break;
    }
    // A run with the cursor on a row wins over one without (a numbered list
    // in the conversation above a menu); among equals the lowest on screen.
    const mark = (r) => (r.options.some((o) => o.selected) ? 1 : 0);
    if (run.options.length >= 2 && (!best || mark(run) >= mark(best))) best = run;
    i = Math.max(i, run.end);
  }
  // A "more" row just above the first option.
  if (best && best.start > 0) {
    const above = MORE_RE.exec(lines[best.start - 1]);
    if (above && above[1] === '↑') { best.moreAbove = Number(above[2]); best.start -= 1; }
  }
  return best;
}

// A dialog list drawn with a cursor glyph and no numbers ("❯ No, exit" /
// "  Yes, I trust this folder"): the rows around the cursor row that start
// at the same column; options are numbered from 1 in screen order.
function parseLooseMenu(lines) {
  const cur = lines.findIndex((l) => new RegExp(`^\\s*[${CURSOR_GLYPHS}]\\s+\\S`).test(l) && !/^\s*❯[\u00a0]/.test(l));
  if (cur < 0) return null;
  const cm = new RegExp(`^(\\s*)[${CURSOR_GLYPHS}](\\s+)`).exec(lines[cur]);
  const col = cm[1].length + 1 + cm[2].length;
  // A current-choice mark before the cursor row's text ("❯ ✔ Auto") shifts
  // the other rows' text two columns right.
  const marked = /^[✔✓]\s/.test(lines[cur].slice(col));
  const startCol = (l) => l.length - l.trimStart().length;
  const isRow = (l) => l.trim() !== '' && (startCol(l) === col || (marked && startCol(l) === col + 2)) && !FOOTER_RE.test(l) && !isRuleLine(l);
  let start = cur;
  while (start > 0 && isRow(lines[start - 1])) start -= 1;
  let end = cur;
  while (end + 1 < lines.length && isRow(lines[end + 1])) end += 1;
  const options = [];
  for (let i = start; i <= end; i++) {
    let text = lines[i].slice(col).trim();
    const num = /^(\d{1,2})[.)]\s+(.*)$/.exec(text);
    if (num) text = num[2];
    const current = /^[✔✓]\s+/.test(text);
    const opt = { n: options.length + 1, label: text.replace(/^[✔✓]\s+/, ''), description: '', selected: i === cur };
    if (current) opt.label += ' (current)';
    options.push(opt);
  }
  if (options.length < 2) return null;
  return { start, end, options, moreAbove: 0, moreBelow: 0, loose: true };
}

// opencode's one-line choice row: "Allow once   Allow always   Reject".
function parseInlineMenu(lines) {
  const i = lines.findIndex((l) => /Allow once\s+Allow always\s+Reject/.test(l));
  if (i < 0) return null;
  const labels = ['Allow once', 'Allow always', 'Reject'];
  return { start: i, end: i, options: labels.map((label, k) => ({ n: k + 1, label, description: '', selected: k === 0 })), moreAbove: 0, moreBelow: 0, inline: true };
}

// The question: the nearest line ending in "?" above the options (else the
// nearest text line). Details: the text between the question and the
// options, or else the text above the question up to a full-width rule.
const ASKING = /^(Would you like|Do you|Allow|Trust|Shall|Should|Which|What|How|Make|Proceed)/i;
function questionAbove(lines, start) {
  const text = (i) => lines[i].trim() !== '' && !isRuleLine(lines[i]);
  // A line that asks ("Would you like…?", "Do you…?") wins over a nearer
  // one that only ends in "?" ("Reason: …?").
  let q = -1;
  for (let i = start - 1; i >= 0 && i >= start - 12; i--) {
    if (!text(i) || !/\?\s*$/.test(lines[i].trim())) continue;
    if (q < 0) q = i;
    if (ASKING.test(lines[i].trim())) { q = i; break; }
  }
  // No question mark: the heading of the text block above the options (a
  // short line not ending in a full stop, "Select model"), else its nearest line.
  if (q < 0) {
    for (let i = start - 1; i >= 0 && i >= start - 4; i--) {
      if (isRuleLine(lines[i])) break;
      if (!text(i)) continue;
      if (q < 0) q = i;
      const t = lines[i].trim();
      if (t.length <= 60 && !/\.$/.test(t)) q = i;
    }
  }
  if (q < 0) return { question: '', details: [] };
  const details = [];
  for (let i = q + 1; i < start; i++) if (text(i)) details.push(lines[i].trim());
  if (!details.length) {
    for (let i = q - 1; i >= 0 && i >= q - 8; i--) {
      if (/^[\s─━═]+$/.test(lines[i]) && lines[i].trim() !== '') break;
      if (text(i)) details.unshift(lines[i].trim());
    }
  }
  return { question: lines[q].trim(), details };
}

const HINT_KEYS = '(?:esc|enter|tab|shift\\+tab|space|ctrl\\+[a-z]|⌃[A-Z]|\\^[A-Z]|f\\d{1,2}|\\?|↑\\/↓|←\\/→|[a-z])';
const HINT_RE = new RegExp(`(?:^|[·•|]|\\s{2}|\\bor\\b)\\s*(?:Press\\s+)?(${HINT_KEYS}(?:\\s+again)?)\\s+(?:to|for)\\s+([a-z][a-z -]*?[a-z])(?=\\s*(?:$|[·•|(]|\\s{2}|\\bor\\b))`, 'gi');

// Keys the screen suggests ("esc to interrupt", "shift+tab to cycle"),
// read from the bottom lines, each once.
function parseHints(lines) {
  const out = [];
  const seen = new Set();
  const tail = lines.slice(-8);
  for (const line of tail) {
    HINT_RE.lastIndex = 0;
    let m;
    while ((m = HINT_RE.exec(line))) {
      const keys = m[1].replace(/\s+again$/i, '').toLowerCase();
      const action = m[2].trim().toLowerCase();
      if (keys.length === 1 && !/[?]/.test(keys) && !/^to\b/.test(action)) {
        // single letters only where the screen names them as keys
        if (!/\((?:[a-z])\)/.test(line)) continue;
      }
      const k = `${keys}\0${action}`;
      if (seen.has(k)) continue;
      seen.add(k);
      out.push({ keys, action });
    }
  }
  return out;
}

// One line telling what the agent is doing: the spinner line without its
// key hint ("✻ Thinking… (3s · ↓ 13 tokens)").
function parseStatus(lines) {
  for (let i = lines.length - 1; i >= 0; i--) {
    const l = lines[i];
    const m = /^\s*([✻✶✽✢·∷*✳◦•⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏])\s+(.+)$/.exec(l);
    const timed = /esc to (interrupt|cancel)/i.test(l) || /\(\d+s\b/.test(l);
    if (m && (timed || (!/[•◦]/.test(m[1]) && /^\S+(…|\.\.\.)/.test(m[2])))) {
      return l.trim()
        // What the screen puts at the far right of the line is not part of it.
        .replace(/\s{3,}\S.*$/, '')
        .replace(/\(esc to (interrupt|cancel),\s*/i, '(')
        .replace(/\s*[·•]\s*esc to (interrupt|cancel)\)/i, ')')
        .replace(/\s*\(esc to (interrupt|cancel)\)/i, '')
        .replace(/,?\s*esc to (interrupt|cancel)/i, '')
        .replace(/\(\s*\)/, '')
        .trim();
    }
  }
  return '';
}

// The reply the agent is writing, as its screen shows it while it works
// (the CLIs write their session files only once a reply is complete).
// Codex draws it under the echo of the prompt as a "• " paragraph, its
// wrapped lines indented by two spaces, above its input line; the last
// such paragraph of the turn is the one being written.
const CODEX_ROW_MARK = /^\s*[▸◦•✔✗■└⎿›]/;
function codexReply(rows) {
  let input = -1;
  for (let i = rows.length - 1; i >= 0; i--) if (/^› /.test(rows[i])) { input = i; break; }
  if (input < 0) return '';
  let start = input - 1;
  while (start >= 0 && !/^› /.test(rows[start])) start -= 1;
  let at = -1;
  for (let i = input - 1; i > start; i--) {
    if (/^• /.test(rows[i]) && !/^• Working \(/.test(rows[i])) { at = i; break; }
  }
  if (at < 0) return '';
  const lines = [rows[at].slice(2)];
  for (let i = at + 1; i < input; i++) {
    const l = rows[i];
    if (l.trim() === '') { lines.push(''); continue; }
    if (!/^ {2}/.test(l) || CODEX_ROW_MARK.test(l)) break;
    lines.push(l.slice(2));
  }
  while (lines.length && lines[lines.length - 1].trim() === '') lines.pop();
  return lines.join('\n').trim();
}

const REPLY_READERS = byAgent({ codex: codexReply });

const CHECK_TABS_RE = /(?:[☐☒✔✓□■]\s*[^☐☒✔✓□■←→]+)/g;
function parseTabs(lines, start) {
  for (let i = Math.max(0, start - 14); i < start; i++) {
    const l = lines[i];
    if (!/Submit/.test(l) || !/[☐☒✔✓□]/.test(l)) continue;
    const tabs = [];
    for (const m of l.matchAll(CHECK_TABS_RE)) {
      const t = m[0].trim();
      const label = t.slice(1).trim();
      tabs.push({ label, done: /^[☒✔✓■]/.test(t), submit: /^Submit$/i.test(label) });
    }
    if (!tabs.some((t) => t.submit) && /Submit/.test(l)) tabs.push({ label: 'Submit', done: false, submit: true });
    return tabs.length ? tabs : null;
  }
  return null;
}

const EFFORT_LEVELS = ['low', 'medium', 'high', 'xhigh', 'max'];
function parseEffort(lines) {
  for (const l of lines) {
    const m = /\b(low|medium|high|xhigh|max)\s+effort\b.*←\s*\/?\s*→/i.exec(l) || /←\s*\/?\s*→\s*to (?:adjust|change) effort.*\b(low|medium|high|xhigh|max)\b/i.exec(l);
    if (m) return { levels: EFFORT_LEVELS, level: m[1].toLowerCase() };
  }
  return null;
}

function readMenu(lines, kind) {
  let run = null;
  if (kind === 'numbered' || kind === 'loose') run = parseNumberedMenu(lines);
  if (!run && kind === 'loose') run = parseLooseMenu(lines);
  if (!run && kind === 'inline') run = parseInlineMenu(lines);
  if (!run) return null;
  if (!run.options.some((o) => o.selected)) run.options[0].selected = true;
  const { question, details } = questionAbove(lines, run.start);
  const footer = lines.slice(run.end + 1).map((l) => l.trim()).find((t) => FOOTER_RE.test(t)) || '';
  const menu = {
    question,
    options: run.options.map((o) => {
      const opt = { n: o.n, label: o.label, description: o.description, selected: o.selected };
      if (o.checked !== undefined) opt.checked = o.checked;
      if (/type something|tell .* what to do differently|other\b.*\(type/i.test(o.label)) opt.input = true;
      const cur = /\s*\(current\)\s*$|\s+✔\s*$/.exec(o.label);
      if (cur) { opt.label = o.label.slice(0, cur.index).trim(); opt.current = true; }
      return opt;
    }),
    kind: run.options.some((o) => o.checked !== undefined) ? 'multi' : 'select',
    moreAbove: run.moreAbove,
    moreBelow: run.moreBelow,
    details,
    hint: footer,
  };
  const tabs = parseTabs(lines, run.start);
  if (tabs) menu.tabs = tabs;
  const effort = parseEffort(lines);
  if (effort) menu.effort = effort;
  if (/this (session|conversation) only|for this session/i.test(lines.join('\n')) && /don't ask again/i.test(lines.join('\n'))) menu.sessionKey = true;
  // How the options are picked: by digit, or by moving the cursor.
  Object.defineProperty(menu, 'pick', { value: run.loose || run.inline ? 'arrows' : 'digits', enumerable: false });
  Object.defineProperty(menu, 'horizontal', { value: !!run.inline, enumerable: false });
  return menu;
}

function matches(rule, text) {
  if (rule.all && !rule.all.every((re) => re.test(text))) return false;
  if (rule.any && !rule.any.some((re) => re.test(text))) return false;
  return true;
}

// The live state of an agent from its screen. `lines`: the visible lines;
// `vendor`: the agent id. Returns { vendor, state, status, hints, menu,
// reason, and while it works `streaming`: the reply it is writing, when its
// screen shows it }; state is null when no rule matched (the caller decides between
// "loading" and "unknown").
function readScreen(vendor, lines) {
  // Box borders around dialogs ("│ … │") are not part of their text.
  const rows = (Array.isArray(lines) ? lines : []).map((l) => String(l).replace(/\s+$/, '').replace(/^(\s*)[│┃](?: |$)/, '$1').replace(/\s*[│┃]$/, ''));
  const text = rows.join('\n');
  const live = { vendor, state: null, status: '', hints: parseHints(rows), menu: null, reason: '' };
  for (const rule of rulesFor(vendor)) {
    if (!matches(rule, text)) continue;
    const menu = rule.menu ? readMenu(rows, rule.menu) : null;
    if (rule.needMenu && !menu) continue;
    live.state = rule.state;
    live.menu = menu;
    if (rule.reason) live.reason = rule.reason;
    else if (menu) live.reason = menu.question || 'a question on screen';
    break;
  }
  if (live.state === 'busy') {
    live.status = parseStatus(rows);
    const reader = REPLY_READERS[vendor];
    const reply = reader ? reader(rows) : '';
    if (reply) live.streaming = reply;
  }
  return live;
}

module.exports = { readScreen, readMenu, parseHints, parseStatus, pendingInput, rulesFor, VENDOR_RULES, RULE_SETS, EFFORT_LEVELS };

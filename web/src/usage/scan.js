// Scanners over terminal output: the usage screens the CLIs print (Claude
// Code's "/usage", Codex's "/status") and their start banners (model and
// reasoning effort). A text that does not match gives null; nothing here
// throws into the output path.
import { slug, CREDIT_LABELS } from './normalize.js';

// A cursor move to the right stands for the blanks it skips.
export function cursorForwardToSpaces(text) {
  return text.replace(/\x1b\[(\d*)C/g, (m, n) => ' '.repeat(Math.min(Number(n) || 1, 200)));
}

// Claude's screen, cleaned: no OSC / DCS / APC / PM strings or CSI
// sequences, CR as LF, no other C0 controls but TAB and LF, no DEL, no NBSP.
export function cleanTerminalText(text) {
  return cursorForwardToSpaces(String(text ?? ''))
    .replace(/\x1b\][\s\S]*?(?:\x07|\x1b\\)/g, '')
    .replace(/\x1b[P_^][\s\S]*?(?:\x07|\x1b\\)/g, '')
    .replace(/\x1b\[[0-?]*[ -/]*[@-~]/g, '')
    .replace(/\r/g, '\n')
    .replace(/[\x00-\x08\x0b-\x1f\x7f]/g, '')
    .replace(/\u00a0/g, ' ');
}

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const DAY_MS = 24 * 3600 * 1000;

// A reset hint naming a date more than a day past (an old screen still in
// the buffer). The date is read at 23:59 local time.
export function staleResetHint(hint, now = Date.now()) {
  if (!hint) return false;
  const m = /\b([A-Za-z]{3,})\.?\s+(\d{1,2})\b/.exec(hint) || /\b(\d{1,2})\s+([A-Za-z]{3,})\b/.exec(hint);
  if (!m) return false;
  const [word, dayText] = /^\d/.test(m[1]) ? [m[2], m[1]] : [m[1], m[2]];
  const month = MONTHS.indexOf(word.slice(0, 3).toLowerCase());
  if (month < 0 || !MONTHS.some((mn) => word.toLowerCase().startsWith(mn))) return false;
  const day = Number(dayText);
  if (day < 1 || day > 31) return false;
  const year = new Date(now).getFullYear();
  // The year that puts the date nearest to now: a December date read in
  // early January is last year's, a January one read in December next year's.
  let at = new Date(year, month, day, 23, 59).getTime();
  if (now - at > 182 * DAY_MS) at = new Date(year + 1, month, day, 23, 59).getTime();
  else if (at - now > 182 * DAY_MS) at = new Date(year - 1, month, day, 23, 59).getTime();
  return now - at > DAY_MS;
}

const PCT_USED = /(\d{1,3})\s*%\s*used/;
const SECTION_END = /Current session|Current week|Extra usage/i;

function escapeRe(s) { return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }

// The section of `label` (a literal, any case): pct used and reset hint.
function readSection(text, label) {
  const re = new RegExp(escapeRe(label), 'i');
  const m = re.exec(text);
  if (!m) return null;
  const afterLabel = text.slice(m.index + m[0].length);
  const end = afterLabel.search(SECTION_END);
  const section = m[0] + (end >= 0 ? afterLabel.slice(0, end) : afterLabel);
  const head = section.slice(0, m[0].length + 1200);
  const p = PCT_USED.exec(head);
  if (!p) return null;
  const pct = Math.max(0, Math.min(100, Number(p[1])));
  const rest = section.slice(p.index + p[0].length, p.index + p[0].length + 260);
  const r = /Resets\s+([^\n]*)/.exec(rest);
  const hint = r ? r[1].trim() || null : null;
  return { pct, hint };
}

const CURRENCIES = { $: 'USD', '€': 'EUR', '£': 'GBP', '¥': 'JPY', '₹': 'INR', '₽': 'RUB', '₩': 'KRW', '฿': 'THB', '₺': 'TRY', '₪': 'ILS' };
const SYM = '[$€£¥₹₽₩฿₺₪]';
const CREDITS_RE = new RegExp(`Extra usage[\\s\\S]{0,300}?(\\d{1,3})%\\s*used[\\s\\S]{0,200}?(${SYM})([\\d,.]+)\\s*\\/\\s*(${SYM})([\\d,.]+)\\s*spent`, 'i');

const bucket = (id, name, pct, hint) => ({ id, name, pct, reset_iso: null, reset_hint: hint, window_seconds: null });

// What cleaning would change besides CR: escape sequences (ESC is among
// the controls), other controls, DEL and no-break spaces.
const NEEDS_CLEANING = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f\u00a0]/;
const SCREEN_MARK = /Current\s+(session|week)/i;

export function claudeScanUsagePanel(raw, now = Date.now()) {
  try {
    // A text that cleaning leaves alone (but for CR, a space to the mark
    // test as LF is) is tested as it is, without cleaning it first.
    if (typeof raw === 'string' && !NEEDS_CLEANING.test(raw) && !SCREEN_MARK.test(raw)) return null;
    const whole = cleanTerminalText(raw);
    if (!SCREEN_MARK.test(whole)) return null;
    // The newest screen in the text: from its last "Current session".
    const starts = [...whole.matchAll(/Current\s+session/gi)];
    const text = starts.length ? whole.slice(starts[starts.length - 1].index) : whole;
    const buckets = [];
    const session = readSection(text, 'Current session');
    if (!session) return null;
    buckets.push(bucket('five_hour', '5-hour session', session.pct, session.hint));
    const all = readSection(text, 'Current week (all models)');
    if (all) buckets.push(bucket('seven_day', 'Weekly · all models', all.pct, all.hint));
    const seen = new Set(buckets.map((b) => b.id));
    for (const m of text.matchAll(/Current week \(([^)\n]{1,40})\)/gi)) {
      const label = m[1];
      if (label.trim().toLowerCase() === 'all models') continue;
      const name = label.replace(/\s+only$/i, '').trim();
      const id = `seven_day_${slug(name)}`;
      if (seen.has(id)) continue;
      const sec = readSection(text, m[0]);
      if (!sec) continue;
      seen.add(id);
      buckets.push(bucket(id, `Weekly · ${name}`, sec.pct, sec.hint || (all ? all.hint : null)));
    }
    if (buckets.some((b) => staleResetHint(b.reset_hint, now))) return null;
    let credits = null;
    const c = CREDITS_RE.exec(String(raw ?? ''));
    if (c) {
      const num = (s) => Number(s.replace(/,/g, ''));
      credits = {
        label: CREDIT_LABELS.payg,
        pct: Math.max(0, Math.min(100, Number(c[1]))),
        used: num(c[3]),
        limit: num(c[5]),
        currency: CURRENCIES[c[2]] || c[2],
      };
    }
    return { buckets, credits, source: 'passive-tui' };
  } catch {
    return null;
  }
}

const FAMILY = '(Opus|Sonnet|Haiku|Fable)';
const cap = (s) => s.charAt(0).toUpperCase() + s.slice(1).toLowerCase();

export function claudeScanBanner(text) {
  try {
    const t = String(text ?? '');
    const m = new RegExp(`\\b${FAMILY}\\s+(\\d+(?:\\.\\d+)?)(?:\\s*\\(([^)]*)\\))?\\s+with\\s+(\\w+)\\s+effort`, 'i').exec(t);
    if (m) {
      const out = { model: `${cap(m[1])} ${m[2]}${m[3] !== undefined ? ` (${m[3]})` : ''}`, effort: m[4].toLowerCase() };
      const tail = t.slice(m.index, m.index + m[0].length + 80);
      const plan = /·\s*Claude\s+(Max|Pro|Team|Enterprise)/i.exec(tail);
      if (plan) out.plan = cap(plan[1]);
      return out;
    }
    const v = /Claude Code v\d/i.exec(t);
    if (!v) return null;
    const win = t.slice(v.index, v.index + 600);
    const fm = new RegExp(`\\b${FAMILY}\\s+(\\d+(?:\\.\\d+)?)(?:\\s*\\(([^)]*)\\))?`, 'i').exec(win);
    if (!fm) return null;
    const lvl = '(low|medium|high|xhigh|max)';
    const e = new RegExp(`\\b${lvl}\\s+effort`, 'i').exec(win) || new RegExp(`effort[:\\s]+${lvl}\\b`, 'i').exec(win) || new RegExp(`with\\s+${lvl}\\b`, 'i').exec(win);
    const ctx = fm[3] !== undefined ? fm[3].trim() : '';
    return { model: `${cap(fm[1])} ${fm[2]}${ctx ? ` (${ctx})` : ''}`, effort: e ? e[1].toLowerCase() : 'medium' };
  } catch {
    return null;
  }
}

export function codexScanBanner(text) {
  try {
    const t = String(text ?? '');
    let m = /Model\s*:\s*([A-Za-z0-9.-]+)\s*\(\s*reasoning\s+(\w+)/i.exec(t);
    if (m) return { model: m[1], effort: m[2].toLowerCase() };
    m = /model\s*=\s*([A-Za-z0-9.-]+)[^\n]*effort\s*=\s*(\w+)/i.exec(t);
    if (m) return { model: m[1], effort: m[2].toLowerCase() };
    m = /gpt-([A-Za-z0-9.-]+)\s*(?:·|reasoning)?\s*(low|medium|high|xhigh|max)/.exec(t);
    if (m) return { model: `gpt-${m[1]}`, effort: m[2].toLowerCase() };
    return null;
  } catch {
    return null;
  }
}

export function codexScanUsagePanel(text) {
  try {
    const t = String(text ?? '');
    if (!/5h\s*limit\s*:/i.test(t)) return null;
    const buckets = [];
    for (const m of t.matchAll(/(5h limit|Weekly limit)\s*:\s*\[[^\]]*\]\s*(\d{1,3})\s*%\s*(left|used)(?:\s*\(resets?\s*([^)]*)\))?/gi)) {
      const five = /^5h/i.test(m[1]);
      const id = five ? 'primary' : 'secondary';
      // The last panel in the text is the newest.
      const at = buckets.findIndex((b) => b.id === id);
      if (at >= 0) buckets.splice(at, 1);
      const n = Math.max(0, Math.min(100, Number(m[2])));
      const pct = m[3].toLowerCase() === 'left' ? 100 - n : n;
      buckets.push(bucket(id, five ? '5-hour window' : 'Weekly window', pct, m[4] !== undefined ? m[4].trim() || null : null));
    }
    return buckets.length ? { buckets, credits: null, source: 'passive-tui' } : null;
  } catch {
    return null;
  }
}

// Something that looks like a usage screen is in the text.
export const PANEL_MARKER = /Current session|Current week|5h limit|Weekly limit|Session Stats|Model Quota|Quota available|\d{1,3}\s*%\s*(used|remaining|left)/;

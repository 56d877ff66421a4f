// Cloud delete guard: recognises destructive cloud and cluster commands on
// the command line the user is about to run, so the input path can ask
// before they reach the shell. Pure functions; the input path owns the state.
import { translateOr } from '../core/i18n.js';

export const GUARD_STORAGE_KEY = 'quenk-cloud-destroy-guard';
export const LINE_BUFFER_MAX = 4096;

const SUDO = '^(?:sudo )?';
const TOOLS = '(?:aws|az|gcloud|kubectl|terraform|tofu|pulumi|helm|firebase)';
const VERBS = '(?:delete|destroy|uninstall|remove|rm)';

// Tried in this order on the normalised, lower-cased line.
export const GUARD_PATTERNS = [
  { re: new RegExp(`${SUDO}terraform(?: -chdir=\\S+)? destroy\\b`), reason: 'terraform destroy' },
  { re: new RegExp(`${SUDO}tofu(?: -chdir=\\S+)? destroy\\b`), reason: 'tofu destroy' },
  { re: new RegExp(`${SUDO}pulumi destroy\\b`), reason: 'pulumi destroy' },
  { re: new RegExp(`${SUDO}kubectl(?: \\S+){0,8} delete\\b`), reason: 'kubectl delete' },
  { re: new RegExp(`${SUDO}helm (?:uninstall|delete)\\b`), reason: 'helm uninstall/delete' },
  { re: new RegExp(`${SUDO}az .*\\bdelete\\b`), reason: 'az delete' },
  { re: new RegExp(`${SUDO}aws \\S+ delete\\S*`), reason: 'aws delete' },
  { re: new RegExp(`${SUDO}aws s3 rm\\b.*(?:^| )--recursive(?= |$)`), reason: 'aws s3 rm --recursive' },
  { re: new RegExp(`${SUDO}gcloud .*\\bdelete\\b`), reason: 'gcloud delete' },
  { re: new RegExp(`${SUDO}firebase .*\\bdelete\\b`), reason: 'firebase delete' },
  {
    test: (line) => /(?:^| )(?:--force|-f)(?= |$)/.test(line)
      && new RegExp(`\\b${VERBS}\\b`).test(line)
      && new RegExp(`\\b${TOOLS}\\b`).test(line),
    reason: 'forced destructive cloud command',
  },
];

// A backslash before a line break becomes a space, whitespace runs collapse,
// and the ends are trimmed.
export function normalizeCommandLine(line) {
  return String(line ?? '').replace(/\\\r?\n/g, ' ').replace(/\s+/g, ' ').trim();
}

// The reason a command line is destructive, or null.
export function matchDestructive(line) {
  const norm = normalizeCommandLine(line).toLowerCase();
  if (!norm || norm.startsWith('#')) return null;
  for (const p of GUARD_PATTERNS) {
    if (p.re ? p.re.test(norm) : p.test(norm)) return p.reason;
  }
  return null;
}

// Length of an escape sequence starting at data[i] (ESC), so the rest of a
// cursor key or report sequence is not taken for typed text.
function escapeLength(data, i) {
  const next = data[i + 1];
  if (next === '[') {
    let j = i + 2;
    while (j < data.length && /[0-?]/.test(data[j])) j += 1;
    while (j < data.length && /[ -/]/.test(data[j])) j += 1;
    return j < data.length ? j - i + 1 : data.length - i;
  }
  if (next === 'O' && i + 2 < data.length) return 3;
  if (next === undefined) return 1;
  return 2;
}

const PASTE_MARKS = new Set(['\x1b[200~', '\x1b[201~']);

// Replays input over a line buffer. Returns the new buffer and the lines that
// CR or LF completed, in order. CR, LF, ETX, NAK and ESC clear the buffer;
// BS and DEL remove the last character; printable characters are appended
// (the last LINE_BUFFER_MAX kept). A completed line that ends in a backslash
// continues on the next line, as the shell reads it. The bracketed-paste
// markers around pasted text do not clear the line.
export function replayLine(buffer, data) {
  let buf = String(buffer ?? '');
  const completed = [];
  const s = String(data ?? '');
  for (let i = 0; i < s.length; i += 1) {
    const ch = s[i];
    const code = ch.charCodeAt(0);
    if (ch === '\r' || ch === '\n') {
      if (ch === '\n' && s[i - 1] === '\r') continue; // CR LF is one line end
      if (buf.endsWith('\\')) { buf += '\n'; continue; }
      completed.push(buf);
      buf = '';
    } else if (ch === '\x1b') {
      const len = escapeLength(s, i);
      const seq = s.slice(i, i + len);
      if (!PASTE_MARKS.has(seq)) buf = '';
      i += len - 1;
    } else if (code === 0x03 || code === 0x15) {
      buf = '';
    } else if (code === 0x08 || code === 0x7f) {
      buf = buf.slice(0, -1);
    } else if (code >= 0x20) {
      buf += ch;
    }
  }
  if (buf.length > LINE_BUFFER_MAX) buf = buf.slice(-LINE_BUFFER_MAX);
  return { buffer: buf, completed };
}

// Judges an input chunk against the tab's line buffer. Returns
// { buffer, block: null | { line, reason } } without changing anything.
export function judgeInput(buffer, data) {
  const { buffer: next, completed } = replayLine(buffer, data);
  for (const line of completed) {
    const reason = matchDestructive(line);
    if (reason) return { buffer: next, block: { line: normalizeCommandLine(line), reason } };
  }
  return { buffer: next, block: null };
}

// The switch: on unless stored as "0".
export function guardSwitchOn(storage) {
  try {
    return storage?.getItem(GUARD_STORAGE_KEY) !== '0';
  } catch {
    return true;
  }
}

export function guardActive(switchOn, profile) {
  return Boolean(switchOn || (profile && profile.prodGuard));
}

// In a tab of a production profile the question names the profile.
export function guardConfirmText(line, reason, profile) {
  if (profile && profile.prodGuard) {
    const name = String(profile.name || profile.id || '');
    return translateOr('profiles.guard_confirm', 'Production profile “{profile}”: this tab asks before destructive commands.\n\n{line}\n\nMatched: {reason}\n\nRun it anyway?', { profile: name, line, reason });
  }
  return translateOr('settings.guard_confirm', 'Cloud Delete Guard blocked a destructive command:\n\n{line}\n\nMatched: {reason}\n\nRun it anyway?', { line, reason });
}

export const GUARD_TEXTS = {
  onLabel: 'BLOCK cloud delete / destroy commands',
  offLabel: 'Cloud delete guard is OFF',
  onStatus: 'Default ON. Requires confirmation before terraform destroy, az/aws/gcloud delete, kubectl delete, helm uninstall, pulumi destroy, and similar destructive cloud commands.',
  offStatus: 'OFF. Destructive cloud commands will pass through without Quenkdesk confirmation.',
};
const GUARD_KEYS = { onLabel: 'settings.guard_on_label', offLabel: 'settings.guard_off_label', onStatus: 'settings.guard_on_status', offStatus: 'settings.guard_off_status' };

// One of GUARD_TEXTS in the chosen language.
export function guardText(name) {
  return translateOr(GUARD_KEYS[name], GUARD_TEXTS[name]);
}

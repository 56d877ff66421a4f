// Pure helpers for what a tab shows: its label, its project, the short form
// of its cloud login, the project colour, the palette avatar and stamps.
// No DOM here; everything is tested under Node. What names an agent comes
// from the vendor registry.
import { VENDORS, AGENT_IDS, PROBE_PREFIX, isProbeTitle, wordsPattern } from '../core/vendors.js';

// Leading spinner and bullet characters programs put in front of titles.
const LEADING_MARKS = /^[\u2800-\u28FF\u25D0-\u25D3\u2733\u2734\u273B\u2726·*•\s]+/u;
const AGENT_GENERIC_TITLES = VENDORS.flatMap((v) => (v.titles && v.titles.generic) || []);
const GENERIC_TITLE = new RegExp(`^(?:shell|tab\\s*\\d+|-?(?:zsh|bash|fish|sh|login)|node|${wordsPattern(AGENT_GENERIC_TITLES)}|~)$`, 'i');
const HOME_FOLDER = /^\/(?:Users|home)\/[^/]+\/?$/;

export { PROBE_PREFIX };
export const isProbeTab = (t) => !!t && isProbeTitle(t.title);

// The last part of a folder path ("" for "/" or nothing).
export function folderName(cwd) {
  const parts = String(cwd || '').split('/').filter(Boolean);
  return parts.length ? parts[parts.length - 1] : '';
}

export function titleSourceOf(tab) {
  if (!tab) return 'auto';
  if (tab.titleSource === 'user' || tab.titleSource === 'api' || tab.titleSource === 'auto') return tab.titleSource;
  return tab.userTitle ? 'api' : 'auto';
}

export function tabProjectLabel(tab) {
  const cwd = tab && typeof tab.cwd === 'string' ? tab.cwd : '';
  if (!cwd) return '';
  if (HOME_FOLDER.test(cwd)) return '~';
  if (tab.project) return String(tab.project);
  return folderName(cwd);
}

export function stripTitleMarks(title) {
  return String(title ?? '').replace(LEADING_MARKS, '').trim();
}

export function tabDisplayLabel(tab) {
  if (!tab) return 'Shell';
  const title = typeof tab.title === 'string' ? tab.title : '';
  if (titleSourceOf(tab) === 'user' && title.trim() !== '') return title;
  // A tab that runs one program (a CLI's update) is named by its title
  // alone: the folder it started in says nothing of it.
  if (tab.runsProgram && title.trim() !== '') return title;
  const p = tabProjectLabel(tab);
  const t = stripTitleMarks(title);
  const generic = t === '' || t === p || (tab.cwd && t === folderName(tab.cwd)) || GENERIC_TITLE.test(t);
  if (p && generic) return p;
  if (p) return `${p} · ${t}`;
  if (t) return t;
  if (title) return title;
  return 'Shell';
}

// Reads "aws.arn" from either a flat { "aws.arn": ... } or a nested
// { aws: { arn } } identity.
function identityField(id, dotted) {
  if (!id || typeof id !== 'object') return '';
  const flat = id[dotted];
  if (typeof flat === 'string' && flat) return flat;
  const [group, key] = dotted.split('.');
  const nested = id[group];
  const v = nested && typeof nested === 'object' ? nested[key] : '';
  return typeof v === 'string' ? v : '';
}

export function cloudIdentityShort(identity) {
  if (!identity || typeof identity !== 'object') return '';
  const azure = identityField(identity, 'azure.sub');
  if (azure) return azure;
  const kube = identityField(identity, 'kube.context');
  if (kube) return kube;
  const project = identityField(identity, 'gcloud.project');
  if (project) return project;
  const account = identityField(identity, 'gcloud.account');
  if (account) return account.split('@')[0];
  const arn = identityField(identity, 'aws.arn');
  if (arn) {
    const m = /^arn:aws:iam::(\d+):(?:user|role)\/(.+)$/.exec(arn);
    return m ? `${m[2]}@${m[1].slice(0, 4)}…` : arn;
  }
  return '';
}

export function projectColor(name) {
  const s = String(name ?? '');
  let h = 0;
  for (let i = 0; i < s.length; i += 1) h = (Math.imul(h, 31) + s.charCodeAt(i)) | 0;
  return `hsl(${((h % 360) + 360) % 360}, 62%, 56%)`;
}

const AGENT_IN_TITLE = new RegExp(`\\b${wordsPattern(VENDORS.flatMap((v) => (v.titles && v.titles.words) || []))}\\b`, 'i');

// A tab that runs an agent CLI: it is replaced by a plain shell when the
// agent exits.
export function isAgentTab(tab) {
  if (!tab) return false;
  // A tab the sidecar opened to run one program (a CLI's update, "Update
  // codex") is not the agent at work, whatever its title names.
  if (tab.runsProgram) return false;
  if (tab.vendor || tab.agentTitle) return true;
  return AGENT_IN_TITLE.test(String(tab.title || ''));
}

// By agent id (the program's name the sidecar reports).
export const agentDisplayName = (key) => {
  const a = Object.prototype.hasOwnProperty.call(AGENT_IDS, key) ? AGENT_IDS[key] : null;
  return (a && a.name) || String(key || '');
};

// A folder as the close confirmation shows it: the home folder as "~".
export function homeShortFolder(cwd) {
  const s = String(cwd || '');
  return s.replace(/^\/(?:Users|home)\/[^/]+(?=\/|$)/, '~');
}

export function shortFolder(cwd, max = 42) {
  const s = String(cwd || '');
  return s.length > max ? `…${s.slice(-(max - 1))}` : s;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export function closedStamp(closedAt, now = Date.now()) {
  const s = Math.max(0, (now - closedAt) / 1000);
  if (s < 45) return 'just now';
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86400) return `${Math.floor(s / 3600)}h ago`;
  if (s < 7 * 86400) return `${Math.floor(s / 86400)}d ago`;
  const d = new Date(closedAt);
  return `${MONTHS[d.getMonth()]} ${d.getDate()}`;
}

// The palette's avatar for a title: a colour with an image or a letter.
// The first vendor whose pattern matches the lower-cased title gives it.
const AVATARS = VENDORS.filter((v) => v.avatar).map((v) => ({ ...v.avatar, re: new RegExp(v.avatar.pattern) }));
export function avatarFor(title) {
  const t = String(title || '');
  const low = t.toLowerCase();
  const pick = (color, img, letter) => ({ color, img: img || null, letter: letter || (t.trim()[0] || '›').toUpperCase() });
  for (const av of AVATARS) if (av.re.test(low)) return pick(av.color, av.image, av.letter);
  if (low.startsWith('arena')) return pick('#ffa24a', null, '⚒');
  return pick('#7a7f8a', null, '›');
}

// "#rrggbb" at 10% opacity.
export function tint(hex, alpha = 0.1) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex || '');
  if (!m) return 'transparent';
  return `rgba(${parseInt(m[1], 16)}, ${parseInt(m[2], 16)}, ${parseInt(m[3], 16)}, ${alpha})`;
}

export const restoreToastText = (n) => `🔄 Restoring ${n} ${n === 1 ? 'tab' : 'tabs'} from last session`;

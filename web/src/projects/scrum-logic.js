// Scrum ceremonies: rules free of the DOM — the ceremonies and their
// pictures, the stage's clock, a project card's facts and which report the
// stage shows as its own.

// mode -> [stage title key, English, button key, English, button title key, English]
export const CEREMONIES = Object.freeze({
  standup: ['scrum.title_standup', 'Daily Standup', 'scrum.btn_standup', 'Standup', 'scrum.btn_standup_title',
    'Daily standup: yesterday / today / blockers per active project — the agent verifies git + tickets and updates the board'],
  po: ['scrum.title_po', 'PO Weekly Review', 'scrum.btn_po', 'PO review', 'scrum.btn_po_title',
    'Weekly PO review: shipped or not, backlog triage, PROJECT_STATUS updates, unpushed-work callouts'],
  dev: ['scrum.title_dev', 'Dev Plan', 'scrum.btn_dev', 'Dev plan', 'scrum.btn_dev_title',
    'Dev plan: verify doing tickets against repo state, pick today\'s top 3'],
  planning: ['scrum.title_planning', 'Sprint Planning', 'scrum.btn_planning', 'Planning', 'scrum.btn_planning_title',
    'Interactive sprint planning: the agent walks the backlog WITH you, one question at a time, applying your decisions to the board live'],
  grooming: ['scrum.title_grooming', 'Backlog Grooming', 'scrum.btn_grooming', 'Grooming', 'scrum.btn_grooming_title',
    'Interactive backlog grooming: walks EVERY project (incl. unreleased betas), captures the bugs you know about as tickets, cleans stale ones'],
});
export const MODES = Object.freeze(Object.keys(CEREMONIES));
export const AGENTS = Object.freeze(['claude', 'codex', 'opencode']);
export const AGENT_NAMES = Object.freeze({ claude: 'Claude', codex: 'Codex', opencode: 'OpenCode' });
export const POLL_MS = 5000;
export const CELEBRATE_MS = 2600;
export const REPORT_SLACK_MS = 5000;
export const CARD_DELAY_MS = 80;
export const RING_R = 15;

const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

// A mode's title (through `t`) and picture; an unknown mode reads
// "Ceremony" with the standup picture.
export function ceremonyOf(mode, t = (k, en) => en) {
  if (!own(CEREMONIES, mode)) return { title: t('scrum.title_unknown', 'Ceremony'), picture: 'assets/scrum/standup.png' };
  const c = CEREMONIES[mode];
  return { title: t(c[0], c[1]), picture: `assets/scrum/${mode}.png` };
}

export const agentOf = (agent) => (AGENTS.includes(agent) ? agent : 'claude');
export const facePicture = (agent) => `assets/scrum/${agentOf(agent)}.png`;

// Elapsed time as m:ss.
export function clockText(ms) {
  const s = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// A project card's facts: done/total, the ring's share and its label, the
// git notes after the counts and the flags.
export function cardFacts(p) {
  const tasks = p.tasks || {};
  const done = Number(tasks.done) || 0;
  const total = Number(tasks.total) || 0;
  const share = total > 0 ? Math.min(1, done / total) : 0;
  const git = p.git || {};
  const extra = [];
  if (Number(git.ahead) > 0) extra.push(` · ↑${git.ahead}`);
  if (Number(git.dirtyCount) > 0) extra.push(` · ✎${git.dirtyCount}`);
  const f = p.flags || {};
  const flags = [];
  if (f.stale) flags.push('💤');
  if (f.unfinished) flags.push('🔨');
  if (!f.noStatus && !f.stale && !f.unfinished) flags.push('✓');
  return { done, total, share, percent: total > 0 ? `${Math.round(share * 100)}%` : '—', extra: extra.join(''), flags };
}

// The ring's dash: [filled, rest] along a circle of radius RING_R.
export function ringDash(share) {
  const c = 2 * Math.PI * RING_R;
  const filled = Math.max(0, Math.min(1, share)) * c;
  return [filled, c - filled];
}

// The report the stage takes as its own: the newest, when it is at most
// REPORT_SLACK_MS older than the stage's start; null otherwise.
export function stageReport(reports, startedAt) {
  const newest = Array.isArray(reports) ? reports[0] : null;
  if (!newest || !Number.isFinite(newest.at) || typeof newest.report !== 'string') return null;
  return newest.at >= startedAt - REPORT_SLACK_MS ? newest : null;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
// A history row's date: month, day, hour and minute.
export function reportDate(ms) {
  const d = new Date(ms);
  if (!Number.isFinite(d.getTime())) return '—';
  return `${MONTHS[d.getMonth()]} ${d.getDate()}, ${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

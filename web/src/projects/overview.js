// "Recent projects": the folders the tabs worked in over the last days,
// with their health chips; a row opens its board, "⌨ continue" a shell
// tab there.
import { el, replaceChildren } from '../core/dom.js';
import { projectColor, projectChips, relDate, shortDir } from './logic.js';
import { CEREMONIES, MODES, AGENTS, AGENT_NAMES, facePicture } from './scrum-logic.js';

const CHIPS = {
  'no-status': ['projects.chip_no_status', '❌ no summary', 'projects.chip_no_status_title', 'No PROJECT_STATUS.md — agents have no context to resume from. Open the board and file tickets to generate it.'],
  'no-git': ['projects.chip_no_git', '∅ no git', 'projects.chip_no_git_title', 'Folder is not a git repository — work here has no history.'],
  stale: ['projects.chip_stale', '💤 stalled', 'projects.chip_stale_title', 'No git commit and no ticket movement in the last {days} days.'],
  open: ['projects.chip_open', '🔨 {n} open', 'projects.chip_open_title', '{n} open ticket(s)'],
  dirty: ['projects.chip_dirty', '🔨 {n} dirty', 'projects.chip_open_title', '{n} open ticket(s)'],
  unpushed: ['projects.chip_unpushed', '↑{n} unpushed', 'projects.chip_unpushed_title', '{n} commit(s) not pushed to the remote.'],
  healthy: ['projects.chip_healthy', '✓ healthy', 'projects.chip_healthy_title', 'Has a status file, git-tracked, advancing, nothing left open.'],
};

function chipNode(c, p, staleDays, t) {
  const [key, text, titleKey, title] = CHIPS[c.kind];
  const vars = { n: c.count ?? 0, days: staleDays };
  let tip = t(titleKey, title, c.kind === 'dirty' ? { n: (p.tasks && p.tasks.open) || 0 } : vars);
  if ((c.kind === 'open' || c.kind === 'dirty') && c.dirty > 0) tip += t('projects.chip_dirty_files', ' · {n} uncommitted file(s)', { n: c.dirty });
  return el('span', { class: ['pa-chip', `pa-chip-${c.kind}`], text: t(key, text, vars), title: tip });
}

// The ceremony bar: the agent's face, the agent choice and a button per
// ceremony; a button calls env.startCeremony(mode, agent, its text).
function ceremonyBar(env) {
  const { t } = env;
  const face = el('img', { class: 'pa-scrum-face', src: facePicture('claude'), alt: '' });
  const pick = el('select', { class: 'pa-scrum-agent', title: t('scrum.agent_title', 'Which agent runs the ceremony') },
    AGENTS.map((a) => el('option', { value: a, text: AGENT_NAMES[a] })));
  pick.addEventListener('change', () => { face.src = facePicture(pick.value); });
  const buttons = MODES.map((mode) => {
    const [, , key, text, titleKey, title] = CEREMONIES[mode];
    const label = t(key, text);
    return el('button', {
      type: 'button', class: 'btn btn-small pa-scrum-btn', text: label, title: t(titleKey, title), dataset: { mode },
      on: { click: () => env.startCeremony(mode, pick.value, label) },
    });
  });
  return el('div', { class: 'pa-scrum' }, [face, pick, ...buttons]);
}

// env: { doc, t, call, home, now(), openBoard(project), openTab(dir), closeOthers(),
//        startCeremony(mode, agent, label) }
export function openOverview(env, days = 30) {
  const { doc, t } = env;
  env.closeOthers();
  const summary = el('span', { class: 'pa-summary' });
  const list = el('div', { class: 'pa-list' }, [el('div', { class: 'pa-empty', text: t('projects.loading', 'Loading…') })]);
  const close = () => { backdrop.remove(); doc.removeEventListener('keydown', onKey, true); };
  const card = el('div', { class: 'project-activity', role: 'dialog', 'aria-modal': 'true' }, [
    el('div', { class: 'pa-head' }, [
      el('span', { class: 'pa-title', text: t('projects.recent_title', '🕰 Recent projects') }),
      summary,
      env.startCeremony ? ceremonyBar(env) : null,
      el('button', { type: 'button', class: 'btn btn-small pa-close', text: '✕', title: t('projects.close', 'Close (Esc)'), on: { click: close } }),
    ]),
    el('div', { class: 'pa-legend', text: t('projects.legend', 'Click a project to open its 📋 board · ⌨ continue reopens a shell there. Flags: ❌ needs a PROJECT_STATUS summary · 💤 not advancing · 🔨 unfinished work · ∅ not git-tracked.') }),
    list,
  ]);
  const backdrop = el('div', { class: 'project-activity-backdrop', on: { mousedown: (e) => { if (e.target === backdrop) close(); } } }, [card]);
  function onKey(e) { if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); close(); } }
  doc.addEventListener('keydown', onKey, true);
  doc.body.append(backdrop);

  const words = {
    today: t('projects.today', 'today'),
    yesterday: t('projects.yesterday', 'yesterday'),
    daysAgo: (n) => t('projects.days_ago', '{n}d ago', { n }),
  };
  (async () => {
    const d = await env.call(`/api/projects/activity?days=${encodeURIComponent(days)}`);
    const projects = d && Array.isArray(d.projects) ? d.projects : [];
    summary.textContent = t('projects.summary', '{n} project(s) · last {days} days', { n: projects.length, days });
    if (!projects.length) {
      replaceChildren(list, [el('div', { class: 'pa-empty', text: t('projects.none', 'No terminal activity recorded yet — activity is tracked from now on, and currently open tabs appear immediately.') })]);
      return;
    }
    const now = env.now();
    replaceChildren(list, projects.map((p) => projectRow(p, { t, words, now, staleDays: d.staleDays, env, close })));
  })();
  return { close, element: backdrop };
}

function projectRow(p, { t, words, now, staleDays, env, close }) {
  let meta = t('projects.opened', 'opened {when}', { when: relDate(p.lastOpened, now, words) });
  if (p.liveTabs > 0) meta += t('projects.live', ' · live');
  if (p.git && p.git.repo) {
    meta += p.git.lastCommitAt ? t('projects.last_commit', ' · last commit {when}', { when: relDate(p.git.lastCommitAt, now, words) }) : t('projects.no_commits', ' · no commits');
  }
  const cont = p.dir ? el('button', {
    type: 'button', class: 'btn btn-small pa-continue', text: t('projects.continue', '⌨ continue'),
    title: t('projects.continue_title', 'Open a terminal tab in {dir} and continue', { dir: shortDir(p.dir, env.home) }),
    on: { click: (e) => { e.stopPropagation(); env.openTab(p.dir); close(); } },
  }) : null;
  const row = el('div', { class: 'pa-row', dataset: { project: p.project } }, [
    el('span', { class: 'pa-dot', style: { background: projectColor(p.project) } }),
    el('div', { class: 'pa-main' }, [
      el('div', { class: 'pa-name', text: p.project }),
      el('div', { class: 'pa-meta', text: meta }),
    ]),
    el('div', { class: 'pa-chips' }, projectChips(p).map((c) => chipNode(c, p, staleDays, t))),
    cont,
  ]);
  row.addEventListener('click', () => env.openBoard(p.project));
  return row;
}

// The project switcher under the tab bar's projects button: the open tabs
// grouped by project (or folder), a board button per group, and the way to
// the "Recent projects" overview.
import { el } from '../core/dom.js';
import { groupTabs, projectColor } from './logic.js';

// env: { doc, win, t, tabs() -> records, activeId(), switchTab(id), home,
//        openBoard(project), openOverview(), closeOthers() }
export function openSwitcher(env, anchor) {
  const { doc, win, t } = env;
  env.closeOthers();
  const groups = groupTabs(env.tabs(), env.activeId(), { home: env.home, noFolder: t('projects.no_folder', 'no folder') });
  const close = () => {
    pop.remove();
    doc.removeEventListener('mousedown', onDown, true);
    doc.removeEventListener('keydown', onKey, true);
  };
  const rows = [el('button', { type: 'button', class: 'ps-recent', text: t('projects.recent_30', '🕰 Recent projects — last 30 days'), on: { click: () => { close(); env.openOverview(); } } })];
  for (const g of groups) {
    const board = g.project || null;
    rows.push(el('div', { class: 'ps-group' }, [
      el('span', { class: 'ps-dot', style: { background: projectColor(g.project || 'general') } }),
      el('span', { class: 'ps-name', text: g.name }),
      el('span', { class: 'ps-count', text: String(g.tabs.length) }),
      el('button', {
        type: 'button', class: 'ps-board', text: '📋',
        title: t('projects.open_board', 'Open {project} ticket board', { project: board || t('projects.general', 'General') }),
        on: { click: () => { close(); env.openBoard(board); } },
      }),
    ]));
    for (const tab of g.tabs) {
      const label = `${tab.userTitle || tab.title || t('projects.shell', 'Shell')}${tab.alive === false ? t('projects.exited', ' exited') : ''}`;
      rows.push(el('button', {
        type: 'button', class: ['ps-tab', tab.id === env.activeId() ? 'active' : ''], text: label,
        on: { click: () => { close(); env.switchTab(tab.id); } },
      }));
    }
  }
  const pop = el('div', { class: 'project-switcher', role: 'menu' }, rows);
  doc.body.append(pop);
  const r = anchor.getBoundingClientRect();
  const w = pop.offsetWidth || 300;
  pop.style.top = `${Math.round(r.bottom + 4)}px`;
  pop.style.left = `${Math.round(Math.max(4, Math.min(r.left, win.innerWidth - w - 4)))}px`;
  function onDown(e) { if (!pop.contains(e.target) && e.target !== anchor && !anchor.contains(e.target)) close(); }
  function onKey(e) { if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); close(); } }
  doc.addEventListener('mousedown', onDown, true);
  doc.addEventListener('keydown', onKey, true);
  return { close, element: pop };
}

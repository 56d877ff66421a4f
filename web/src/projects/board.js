// A project's ticket board: "📋 Board" (To do / Doing / Done, cards moved
// by buttons or dragged) and "🗺 Roadmap" (shipped, in progress, planned),
// over the same task records as the tasks panel. Every change reloads it.
import { el, replaceChildren } from '../core/dom.js';
import { projectColor, COLUMNS, columnOf, boardTickets, roadmap, roadmapMarkdown, shortDate } from './logic.js';

const MAX_TITLE = 400;

// env: { doc, t, call(path, method, body) -> json|null, toast, copy(text) -> Promise<bool>, closeOthers() }
export function openBoard(env, project, view = 'board') {
  const { doc, t } = env;
  env.closeOthers();
  const name = project || t('projects.general', 'General');
  const colorName = project || 'general';
  const state = { view, tickets: [] };
  const count = el('span', { class: 'pb-count' });
  const body = el('div', { class: 'pb-body' });
  const viewBtn = (v, key, text) => el('button', { type: 'button', class: 'btn btn-small pb-view', dataset: { view: v }, text: t(key, text), on: { click: () => { state.view = v; draw(); } } });
  const copyBtn = el('button', { type: 'button', class: 'btn btn-small pb-copy', text: t('projects.copy_md', '⧉ Copy MD'), title: t('projects.copy_md_title', 'Copy roadmap as Markdown'), on: { click: copyRoadmap } });
  const close = () => { backdrop.remove(); doc.removeEventListener('keydown', onKey, true); };
  const card = el('div', { class: 'project-board', role: 'dialog', 'aria-modal': 'true' }, [
    el('div', { class: 'pb-head' }, [
      el('span', { class: 'pb-dot', style: { background: projectColor(colorName) } }),
      el('span', { class: 'pb-name', text: name }),
      count,
      viewBtn('board', 'projects.view_board', '📋 Board'),
      viewBtn('roadmap', 'projects.view_roadmap', '🗺 Roadmap'),
      copyBtn,
      el('button', { type: 'button', class: 'btn btn-small pb-close', text: '✕', title: t('projects.close', 'Close (Esc)'), on: { click: close } }),
    ]),
    body,
  ]);
  const backdrop = el('div', { class: 'project-board-backdrop', on: { mousedown: (e) => { if (e.target === backdrop) close(); } } }, [card]);
  function onKey(e) { if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); close(); } }
  doc.addEventListener('keydown', onKey, true);
  doc.body.append(backdrop);

  async function load() {
    const d = await env.call('/api/tasks');
    if (d && Array.isArray(d.tasks)) state.tickets = boardTickets(d.tasks, project);
    draw();
  }
  const change = async (task, body) => { await env.call(`/api/tasks/${encodeURIComponent(task.id)}`, 'PATCH', body); load(); };
  const remove = async (task) => { await env.call(`/api/tasks/${encodeURIComponent(task.id)}`, 'DELETE'); load(); };
  async function addTicket(title) {
    await env.call('/api/tasks', 'POST', { title, project: project || null });
    await load();
    const input = body.querySelector('.pb-new');
    if (input) input.focus();
  }

  async function copyRoadmap() {
    const sections = roadmap(state.tickets).map((s, i) => ({ title: t(s.key, s.text), items: s.items, dated: i === 0 }));
    const ok = await env.copy(roadmapMarkdown(name, sections));
    if (ok) env.toast(t('projects.roadmap_copied', '🗺 Roadmap copied as Markdown'));
  }

  function draw() {
    count.textContent = t('projects.tickets', '{n} ticket(s)', { n: state.tickets.length });
    copyBtn.hidden = state.view !== 'roadmap';
    for (const b of card.querySelectorAll('.pb-view')) b.classList.toggle('active', b.dataset.view === state.view);
    replaceChildren(body, state.view === 'roadmap' ? roadmapView(state.tickets, t) : boardView({ tickets: state.tickets, t, change, remove, addTicket }));
  }

  draw();
  load();
  return { close, reload: load, element: backdrop };
}

function boardView({ tickets, t, change, remove, addTicket }) {
  const input = el('input', { type: 'text', class: 'pb-new', maxLength: MAX_TITLE, placeholder: t('projects.new_ticket', 'New ticket — Enter to add') });
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || !input.value.trim()) return;
    e.preventDefault();
    addTicket(input.value.trim());
  });
  const titles = COLUMNS.map((c) => t(c.key, c.text));
  const columns = COLUMNS.map((c, i) => {
    const mine = tickets.filter((x) => columnOf(x) === c.status);
    const col = el('div', { class: 'pb-col', dataset: { status: c.status } }, [
      el('div', { class: 'pb-col-head', text: `${titles[i]} ${mine.length}` }),
      ...mine.map((task) => ticketCard(task, { t, change, remove, index: i, titles })),
    ]);
    // A card's drag stays a move: the page's own file-drop handling
    // further up never sees it.
    col.addEventListener('dragover', (e) => {
      if (!Array.from(e.dataTransfer.types || []).includes('text/x-quenk-ticket')) return;
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = 'move';
      col.classList.add('drop');
    });
    col.addEventListener('dragleave', () => col.classList.remove('drop'));
    col.addEventListener('drop', (e) => {
      if (!Array.from(e.dataTransfer.types || []).includes('text/x-quenk-ticket')) return;
      e.preventDefault();
      e.stopPropagation();
      col.classList.remove('drop');
      const id = e.dataTransfer.getData('text/x-quenk-ticket');
      const task = tickets.find((x) => x.id === id);
      if (task && columnOf(task) !== c.status) change(task, { status: c.status });
    });
    return col;
  });
  return [input, el('div', { class: 'pb-columns' }, columns)];
}

function ticketCard(task, { t, change, remove, index, titles }) {
  const move = (to) => el('button', {
    type: 'button', class: 'pb-move', text: to < index ? '◀' : '▶',
    title: t('projects.move_to', 'Move to {column}', { column: titles[to] }),
    on: { click: () => change(task, { status: COLUMNS[to].status }) },
  });
  const title = el('div', { class: 'pb-card-title', text: task.title });
  title.addEventListener('dblclick', () => editInPlace(title, task, change));
  const card = el('div', { class: 'pb-card', draggable: true, dataset: { id: task.id } }, [
    title,
    task.notes ? el('div', { class: 'pb-card-notes', text: task.notes.slice(0, 160) }) : null,
    el('div', { class: 'pb-card-actions' }, [
      index > 0 ? move(index - 1) : null,
      index < COLUMNS.length - 1 ? move(index + 1) : null,
      el('button', { type: 'button', class: 'pb-delete', text: '×', title: t('projects.delete_ticket', 'Delete ticket'), on: { click: () => remove(task) } }),
    ]),
  ]);
  card.addEventListener('dragstart', (e) => { e.dataTransfer.setData('text/x-quenk-ticket', task.id); e.dataTransfer.effectAllowed = 'move'; });
  return card;
}

function editInPlace(node, task, change) {
  const input = el('input', { type: 'text', class: 'pb-card-edit', maxLength: MAX_TITLE, value: task.title });
  let done = false;
  const finish = (save) => {
    if (done) return;
    done = true;
    const v = input.value.trim();
    if (save && v && v !== task.title) change(task, { title: v });
    else input.replaceWith(node);
  };
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); finish(true); } else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); finish(false); }
  });
  input.addEventListener('blur', () => finish(true));
  node.replaceWith(input);
  input.focus();
  input.select();
}

function roadmapView(tickets, t) {
  return roadmap(tickets).map((s, i) => el('div', { class: 'pb-road' }, [
    el('div', { class: 'pb-road-head', text: `${t(s.key, s.text)} ${s.items.length}` }),
    ...(s.items.length
      ? s.items.map((x) => el('div', { class: 'pb-road-item' }, [el('span', { text: x.title }), i === 0 && x.doneAt ? el('span', { class: 'pb-road-date', text: shortDate(x.doneAt) }) : null]))
      : [el('div', { class: 'pb-road-empty', text: t('projects.nothing_yet', 'nothing here yet') })]),
  ]));
}

// Builds the drawer's reply elements from the parts of logic.js: light
// Markdown as elements with text nodes only (model output is never parsed
// as HTML), run cards and task cards.
import { splitReply, inlineMd, blocksMd, decodeCommand, visibleCommand, isDangerous, lineCount, typedBytes } from './logic.js';

function el(doc, tag, cls, text) {
  const e = doc.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function inline(doc, parent, text) {
  for (const part of inlineMd(text)) {
    if (part.t === 'text') parent.appendChild(doc.createTextNode(part.text));
    else parent.appendChild(el(doc, part.t === 'code' ? 'code' : part.t === 'b' ? 'strong' : 'em', '', part.text));
  }
}

function tableEl(doc, b) {
  const table = el(doc, 'table', 'ai-table');
  for (const [rows, tag] of [[b.head, 'th'], [b.rows, 'td']]) {
    for (const row of rows) {
      const tr = el(doc, 'tr');
      for (const c of row) { const cell = el(doc, tag); inline(doc, cell, c); tr.appendChild(cell); }
      table.appendChild(tr);
    }
  }
  return table;
}

export function markdownEl(doc, text) {
  const box = el(doc, 'div', 'ai-md');
  for (const b of blocksMd(text)) {
    if (b.type === 'h') { const h = el(doc, `h${b.level + 2}`); inline(doc, h, b.text); box.appendChild(h); } else if (b.type === 'hr') box.appendChild(el(doc, 'hr'));
    else if (b.type === 'table') box.appendChild(tableEl(doc, b));
    else if (b.type === 'ul' || b.type === 'ol') {
      const list = el(doc, b.type);
      for (const item of b.items) { const li = el(doc, 'li'); inline(doc, li, item); list.appendChild(li); }
      box.appendChild(list);
    } else {
      const p = el(doc, 'p');
      b.lines.forEach((line, i) => { if (i) p.appendChild(el(doc, 'br')); inline(doc, p, line); });
      box.appendChild(p);
    }
  }
  return box;
}

// A run card: the decoded command shown with its control characters made
// visible; Approve types exactly that, with Enter (deps.run(bytes)). Automation is
// kept off it (the presenter refuses .run-card).
export function runCardEl(doc, raw, { t, run }) {
  const decoded = decodeCommand(raw);
  const danger = isDangerous(decoded);
  const card = el(doc, 'div', `run-card${danger ? ' dangerous' : ''}`);
  card.dataset.presenterDeny = '1';
  const head = el(doc, 'div', 'run-card-head', danger ? t('ai.run_dangerous', '⚠ DANGEROUS') : t('ai.run_label', '▶ run command'));
  const n = lineCount(decoded);
  if (n > 1) head.appendChild(el(doc, 'span', 'run-card-lines', t('ai.run_lines', '{n} lines', { n })));
  card.appendChild(head);
  card.appendChild(el(doc, 'pre', 'run-card-cmd', visibleCommand(decoded)));
  const row = el(doc, 'div', 'run-card-actions');
  const approve = el(doc, 'button', 'btn btn-primary run-approve', t('ai.run_approve', 'Approve & Run'));
  const skip = el(doc, 'button', 'btn run-skip', t('ai.run_skip', 'Skip'));
  approve.type = 'button';
  skip.type = 'button';
  approve.addEventListener('click', (e) => {
    if (!e.isTrusted) return;
    approve.disabled = true;
    skip.disabled = true;
    approve.textContent = t('ai.run_running', '✓ Running');
    run(typedBytes(decoded));
  });
  skip.addEventListener('click', () => {
    approve.disabled = true;
    skip.disabled = true;
    skip.textContent = t('ai.run_skipped', 'Skipped');
    card.classList.add('skipped');
  });
  row.append(approve, skip);
  card.appendChild(row);
  return card;
}

const DESTINATIONS = [
  ['quenk', 'ai.dest_quenk', 'Quenkdesk tasks panel', true],
  ['azure', 'ai.dest_azure', 'Azure DevOps', false],
  ['github', 'ai.dest_github', 'GitHub Issues', false],
];

// A task card: the proposal, destinations, Create and Skip. create(task)
// posts it to the tasks panel and resolves with true/false.
export function taskCardEl(doc, task, { t, create }) {
  const card = el(doc, 'div', 'ai-task-card');
  card.dataset.presenterDeny = '1';
  const head = `${t('ai.task_label', '✓ create task')}${task.durationMin ? ` · ${task.durationMin}m` : ''}`;
  card.appendChild(el(doc, 'div', 'ai-task-head', head));
  card.appendChild(el(doc, 'div', 'ai-task-title', task.title || t('ai.task_untitled', '(untitled task)')));
  if (task.notes) card.appendChild(el(doc, 'div', 'ai-task-notes', task.notes));
  card.appendChild(el(doc, 'div', 'ai-task-dest-label', t('ai.task_destination', 'Destination:')));
  const boxes = {};
  for (const [id, key, english, checked] of DESTINATIONS) {
    const label = el(doc, 'label', 'ai-task-dest');
    const box = el(doc, 'input');
    box.type = 'checkbox';
    box.checked = checked;
    boxes[id] = box;
    label.append(box, doc.createTextNode(` ${t(key, english)}`));
    if (id !== 'quenk') label.appendChild(el(doc, 'span', 'ai-task-setup', ` ${t('ai.task_setup_required', '(setup required)')}`));
    card.appendChild(label);
  }
  const status = el(doc, 'div', 'ai-task-status');
  const row = el(doc, 'div', 'run-card-actions');
  const go = el(doc, 'button', 'btn btn-primary', t('ai.task_create', 'Create'));
  const skip = el(doc, 'button', 'btn', t('ai.run_skip', 'Skip'));
  go.type = 'button';
  skip.type = 'button';
  go.addEventListener('click', async () => {
    const picked = Object.keys(boxes).filter((k) => boxes[k].checked);
    if (!picked.length) { status.textContent = t('ai.task_pick_one', 'Pick at least one destination.'); return; }
    go.disabled = true;
    const out = [];
    if (boxes.quenk.checked) {
      let ok = false;
      try { ok = await create(task); } catch { ok = false; }
      out.push(ok ? t('ai.task_done_quenk', '✓ Quenkdesk') : t('ai.task_failed_quenk', '✗ Quenkdesk (error)'));
    }
    if (boxes.azure.checked) out.push(t('ai.task_azure_setup', '⚠ Azure DevOps (configure MCP server under ⚒ Forge)'));
    if (boxes.github.checked) out.push(t('ai.task_github_setup', '⚠ GitHub Issues (configure MCP server under ⚒ Forge)'));
    status.textContent = out.join(' · ');
    go.textContent = t('ai.task_done', '✓ Done');
    skip.disabled = true;
  });
  skip.addEventListener('click', () => { go.disabled = true; skip.disabled = true; skip.textContent = t('ai.run_skipped', 'Skipped'); card.classList.add('skipped'); });
  row.append(go, skip);
  card.append(row, status);
  return card;
}

// A whole reply: text, code, run and task cards.
export function replyEl(doc, text, deps) {
  const box = el(doc, 'div', 'ai-reply');
  for (const part of splitReply(text)) {
    if (part.kind === 'md') box.appendChild(markdownEl(doc, part.text));
    else if (part.kind === 'code') box.appendChild(el(doc, 'pre', 'ai-code', part.code));
    else if (part.kind === 'run') box.appendChild(runCardEl(doc, part.command, deps));
    else if (part.kind === 'task') box.appendChild(taskCardEl(doc, part.task, deps));
  }
  return box;
}

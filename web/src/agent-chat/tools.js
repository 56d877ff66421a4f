// Tool cards: the verb and target of a tool call, its detail by tool kind
// (commands, edits and diffs, written files, plans, questions, reads,
// anything else as JSON) and its meta text. Every field of the block is
// agent data and is escaped where it lands.
import { escapeHtml, escapeAttr } from '../core/dom.js';
import { editLines, unifiedLines, writtenLines, countLines, countsText, diffCard } from './diff.js';
import { homePath, isMedia, plural, str } from './text.js';
import { pathShown, nameShown } from './shown.js';
import { ICONS } from '../core/chat-marks.js';

export const TOOL_VERBS = {
  Bash: 'Ran', shell: 'Ran', exec_command: 'Ran', local_shell: 'Ran',
  Read: 'Read',
  Edit: 'Edited', MultiEdit: 'Edited', edit: 'Edited', NotebookEdit: 'Edited', apply_patch: 'Edited',
  Write: 'Wrote',
  Grep: 'Searched',
  Glob: 'Found files',
  Explored: 'Explored',
  WebSearch: 'Searched the web', web_search: 'Searched the web',
  WebFetch: 'Fetched',
  Task: 'Delegated', Agent: 'Delegated',
  TodoWrite: 'Updated the plan', update_plan: 'Updated the plan', todowrite: 'Updated the plan',
  AskUserQuestion: 'Asked you',
  Skill: 'Used skill',
  exec: 'Ran a script',
  ExitPlanMode: 'Presented a plan',
  SendMessage: 'Messaged',
  Monitor: 'Watching',
  SendUserFile: 'Sent you a file',
  TaskCreate: 'Added a task',
  TaskUpdate: 'Updated a task',
  ToolSearch: 'Loaded tools',
  Artifact: 'Published a page',
  ScheduleWakeup: 'Scheduled a check-in',
};

// The verbs of a call that has not run (yet): the plain form for one that
// waits for the user's approval or that the user refused, the -ing form for
// one under way. A verb outside the table stays as it is.
const VERB_FORMS = {
  Ran: ['Run', 'Running'],
  Read: ['Read', 'Reading'],
  Edited: ['Edit', 'Editing'],
  Wrote: ['Write', 'Writing'],
  Searched: ['Search', 'Searching'],
  'Found files': ['Find files', 'Finding files'],
  Explored: ['Explore', 'Exploring'],
  'Searched the web': ['Search the web', 'Searching the web'],
  Fetched: ['Fetch', 'Fetching'],
  Delegated: ['Delegate', 'Delegating'],
  'Updated the plan': ['Update the plan', 'Updating the plan'],
  'Asked you': ['Ask you', 'Asking you'],
  'Used skill': ['Use skill', 'Using skill'],
  'Ran a script': ['Run a script', 'Running a script'],
  'Presented a plan': ['Present a plan', 'Presenting a plan'],
  Messaged: ['Message', 'Messaging'],
  'Sent you a file': ['Send you a file', 'Sending you a file'],
  'Added a task': ['Add a task', 'Adding a task'],
  'Updated a task': ['Update a task', 'Updating a task'],
  'Loaded tools': ['Load tools', 'Loading tools'],
  'Published a page': ['Publish a page', 'Publishing a page'],
  'Scheduled a check-in': ['Schedule a check-in', 'Scheduling a check-in'],
};

// The state of a call: "waiting" (for the user's approval: its id is the
// asked one), "running", "refused" (the user said no; it never ran),
// "failed" or "done".
export function toolState(block, askId) {
  if (!block || !block.done) return block && block.id && askId && block.id === askId ? 'waiting' : 'running';
  if (block.refused) return 'refused';
  return block.error ? 'failed' : 'done';
}

// The verb as the state reads it.
export function stateVerb(verb, state) {
  const forms = Object.prototype.hasOwnProperty.call(VERB_FORMS, verb) ? VERB_FORMS[verb] : null;
  if (!forms) return verb;
  if (state === 'waiting' || state === 'refused') return forms[0];
  if (state === 'running') return forms[1];
  return verb;
}

const STATE_NOTES = {
  waiting: 'waiting for your approval',
  refused: 'refused',
};
// A question waits for an answer, not for an approval.
const stateNote = (name, state) => (name === 'AskUserQuestion' && state === 'waiting' ? 'waiting for your answer' : STATE_NOTES[state] || '');

const SHELL_TOOLS = new Set(['Bash', 'shell', 'exec_command', 'local_shell', 'Explored']);
const EDIT_TOOLS = new Set(['Edit', 'MultiEdit', 'Write', 'edit', 'apply_patch', 'NotebookEdit']);
const PLAN_TOOLS = new Set(['TodoWrite', 'update_plan', 'todowrite']);
const READ_MAX = 3000;
const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
const list = (v) => (Array.isArray(v) ? v : []);
const text = (v) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : typeof v === 'object' ? JSON.stringify(v, null, 2) : String(v));

// { verb, target } of a tool block.
export function toolTitle(block) {
  const name = str(block && block.name);
  const input = obj(block && block.input);
  const summary = str(block && block.summary);
  if (name.startsWith('mcp__')) {
    const [, server = '', ...rest] = name.split('__');
    const tool = rest.join('__');
    const target = tool.replace(/_/g, ' ');
    return { verb: server.replace(/[_-]/g, ' '), target: summary ? `${target} · ${summary}` : target };
  }
  if (name === 'SendMessage' && block.input) {
    return { verb: TOOL_VERBS.SendMessage, target: [str(input.to), str(input.summary || input.message)].filter(Boolean).join(' · ') };
  }
  if (name === 'SendUserFile' && block.input) {
    return { verb: TOOL_VERBS.SendUserFile, target: str(input.file_path || input.path) || summary };
  }
  const verb = own(TOOL_VERBS, name) ? TOOL_VERBS[name] : name.replace(/_/g, ' ');
  const fallback = SHELL_TOOLS.has(name) ? shellCommand(input) : str(input.file_path || input.notebook_path || input.path);
  return { verb, target: summary || fallback };
}

export const cardIdOf = (block, title = toolTitle(block)) => (block && block.id ? `tool:${block.id}` : `tool:${title.verb}|${title.target}`);

// Files of a card that are not media, from the bridge's record of changes.
export function cardChanges(block, changes) {
  const id = block && block.id;
  const all = id && changes && own(changes, id) ? list(changes[id]) : [];
  return all.filter((c) => c && !isMedia(c.file));
}

const outBlock = (body, error) => (body ? `<pre class="as-out${error ? ' as-err' : ''}">${escapeHtml(body)}</pre>` : '');

// The diffs of recorded changes; their file names are shown through show().
function changeDiffs(changes, show) {
  const parts = [];
  let lines = [];
  for (const c of changes) {
    if (c.binary) { parts.push(`<div class="as-binary">${escapeHtml(pathShown(c.file, show))} — binary file changed</div>`); continue; }
    const ls = unifiedLines(str(c.diff));
    lines = lines.concat(ls);
    parts.push(diffCard(fileTitle(str(c.file), c.kind), ls, { show }));
  }
  return { html: parts.join(''), counts: countLines(lines) };
}

function fileTitle(file, kind) {
  if (kind === 'add') return `${file} (new)`;
  if (kind === 'delete') return `${file} (deleted)`;
  return file;
}

function shellCommand(input) {
  const cmd = Array.isArray(input.command) ? input.command.map(str).join(' ') : str(input.command || input.cmd);
  return cmd;
}

function planItems(input) {
  const items = list(input.todos).length ? list(input.todos) : list(input.plan);
  const rows = items.map((it) => {
    const o = obj(it);
    const status = str(o.status) || 'pending';
    const label = str(o.content || o.step || o.text);
    const box = status === 'completed' ? '✓' : status === 'in_progress' ? '◐' : '○';
    return `<li class="as-todo as-todo-${escapeAttr(status.replace(/[^a-z_]/gi, ''))}"><span class="as-todo-box">${box}</span>${escapeHtml(label)}</li>`;
  });
  return rows.length ? `<ul class="as-todos">${rows.join('')}</ul>` : '';
}

function questions(input, result) {
  const qs = list(input.questions);
  const chunks = qs.map((q) => {
    const o = obj(q);
    const opts = list(o.options).map((op) => `  · ${str(obj(op).label || (typeof op === 'string' ? op : ''))}`);
    return [str(o.question || o.header), ...opts].join('\n');
  });
  let body = chunks.join('\n\n');
  if (result) body += `${body ? '\n\n' : ''}→ ${result}`;
  return body;
}

// The answers a question tool got: every value written ="…" in its result.
export function answersOf(result) {
  return [...str(result).matchAll(/="([^"]*)"/g)].map((m) => m[1]).join(', ');
}

// The card of one tool block. ctx: { changes, opened, closed, fetched,
// tab, showPath, askId (the call waiting for approval) }: the recorded
// changes and a Codex edit's files name real paths, shown through showPath (the input is shown as it came). A closed card carries no detail (opening it draws the turn again),
// which keeps long conversations light. Returns { html, id, edit, open, waiting } where waiting tells
// that the full output still has to be fetched.
export function toolCard(original, ctx = {}) {
  const fetched = original && original.id && ctx.fetched ? ctx.fetched.get(original.id) : null;
  const block = fetched ? { ...original, ...fetched, more: false } : original || {};
  const name = str(block.name);
  const input = obj(block.input);
  const result = text(block.result);
  const error = Boolean(block.error);
  const title = toolTitle(block);
  const id = cardIdOf(block, title);
  const state = toolState(block, ctx.askId);
  // Only a call that ran shows what it did to files: one that waits, was
  // refused or failed wrote nothing.
  const happened = state === 'done';
  const changes = cardChanges(block, ctx.changes);
  const isEdit = EDIT_TOOLS.has(name) || changes.length > 0;
  const open = isEdit ? !(ctx.closed && ctx.closed.has(id)) : Boolean(ctx.opened && ctx.opened.has(id));
  const { metas, counts, detail: shown } = toolDetail(block, { name, input, result, error, state, happened, changes }, ctx);
  let detail = shown;
  if (counts) metas.unshift(countsText(counts));
  const shots = Number(block.images) || 0;
  if (shots > 0) metas.unshift(plural(shots, 'screenshot'));
  const waiting = Boolean(block.more) && Boolean(block.id);
  if (waiting) detail += '<div class="as-loading">Loading the full output…</div>';

  const note = stateNote(name, state);
  if (note) metas.unshift(note);
  const answers = name === 'AskUserQuestion' && block.done && !error ? answersOf(result) : '';
  const html = cardHtml({ block, id, state, title, isEdit, open, waiting, answers, metas, detail });
  return { html, id, edit: isEdit, open, waiting: waiting && open, toolId: block.id || '' };
}

function cardHtml({ block, id, state, title, isEdit, open, waiting, answers, metas, detail }) {
  return `<div class="as-card as-tool as-${state === 'waiting' ? 'waiting-card' : state}${isEdit ? ' as-edit' : ''}${open ? ' open' : ''}" data-card="${escapeAttr(id)}"`
    + `${block.id ? ` data-tool="${escapeAttr(block.id)}"` : ''}${waiting ? ' data-more="1"' : ''}>`
    + `<div class="as-card-head" data-act="toggle" role="button" tabindex="0" aria-expanded="${open}">`
    + `<span class="as-dot as-dot-${state}"></span><span class="as-verb">${escapeHtml(stateVerb(title.verb, state))}</span>`
    + `<span class="as-target">${escapeHtml(homePath(title.target))}</span>`
    + `${answers ? `<span class="as-answers"> → ${escapeHtml(answers)}</span>` : ''}`
    + `<span class="as-meta">${escapeHtml(metas.join(' · '))}</span>${ICONS.chevron}</div>`
    + `${open ? `<div class="as-card-body">${detail}</div>` : ''}</div>`;
}

// A card's detail by its tool: { detail (html), counts (of changed lines,
// or null), metas (short notes for the head) }. t: what toolCard read of
// the block.
function toolDetail(block, t, ctx) {
  const { name, input, result, error, state, happened, changes } = t;
  const out = { detail: '', counts: null, metas: [] };
  if (changes.length && (state === 'done' || state === 'running' || state === 'failed')) {
    const d = changeDiffs(changes, ctx.showPath);
    out.detail += d.html;
    out.counts = d.counts;
  }
  if (state === 'waiting' || state === 'refused') {
    out.detail += notRunDetail(name, input, state);
  } else if (SHELL_TOOLS.has(name)) {
    shellDetail(block, t, out);
  } else if ((name === 'Edit' || name === 'MultiEdit') && !changes.length) {
    if (happened) editDetail(t, out);
    else if (error) out.detail += outBlock(result, true);
  } else if (name === 'edit' && Array.isArray(block.files) && !changes.length) {
    filesDetail(block, t, ctx, out);
  } else if (name === 'Write') {
    writeDetail(t, out);
  } else if (PLAN_TOOLS.has(name)) {
    out.detail += planItems(input);
  } else if (name === 'AskUserQuestion') {
    out.detail += outBlock(questions(input, result), false);
  } else if (name === 'Read') {
    readDetail(t, out);
  } else if (!(changes.length && EDIT_TOOLS.has(name))) {
    if (Object.keys(input).length) out.detail += `<pre class="as-json">${escapeHtml(JSON.stringify(input, null, 2))}</pre>`;
    out.detail += outBlock(result, error);
  }
  return out;
}

function shellDetail(block, { input, result, error }, out) {
  const cmd = shellCommand(input);
  out.detail += `<pre class="as-cmd">$ ${escapeHtml(cmd)}</pre>${outBlock(result, error)}`;
  if (block.exitCode !== undefined && block.exitCode !== null && Number(block.exitCode) !== 0) out.metas.push(`exit ${str(block.exitCode)}`);
}

// Claude's Edit / MultiEdit without a recorded change: the diff of its strings.
function editDetail({ name, input, result, error }, out) {
  const edits = name === 'MultiEdit' && Array.isArray(input.edits) ? input.edits : [input];
  let all = [];
  for (const e of edits) {
    const ls = editLines(str(obj(e).old_string), str(obj(e).new_string));
    all = all.concat(ls);
    out.detail += diffCard(str(input.file_path), ls);
  }
  out.counts = countLines(all);
  if (error) out.detail += outBlock(result, true);
}

// A Codex edit without a recorded change: the diffs of its files.
function filesDetail(block, { result, error }, ctx, out) {
  let all = [];
  for (const f of block.files) {
    const o = obj(f);
    const ls = unifiedLines(str(o.diff));
    all = all.concat(ls);
    out.detail += diffCard(fileTitle(str(o.file), o.kind), ls, { show: ctx.showPath });
  }
  out.counts = countLines(all);
  if (error) out.detail += outBlock(result, true);
}

// The recorded change of the file, when there is one, stands for the
// written lines.
function writeDetail({ input, result, error, happened, changes }, out) {
  const w = writtenLines(str(input.content));
  const more = w.rest ? `<div class="as-dl as-more-lines"><span class="as-dt">… ${w.rest} more lines</span></div>` : '';
  if (!changes.length && happened) out.detail += diffCard(`${str(input.file_path)} (new)`, w.lines, { extra: more });
  if (happened) out.metas.push(`${w.total} lines`);
  if (error) out.detail += outBlock(result, true);
}

function readDetail({ input, result, error }, out) {
  out.detail += outBlock(result.slice(0, READ_MAX), error);
  if (input.offset !== undefined || input.limit !== undefined) {
    const from = Number(input.offset) || 1;
    out.metas.push(`lines ${from}–${from + (Number(input.limit) || 0)}`);
  }
}

// The detail of a call that did not run: what it would do, as plain text
// (no diff: nothing was written), and what it waits for or that it was
// refused.
function notRunDetail(name, input, state) {
  let what = '';
  if (SHELL_TOOLS.has(name)) what = `$ ${shellCommand(input)}`;
  else if (name === 'Write') {
    const lines = str(input.content).split('\n');
    what = lines.slice(0, 80).join('\n') + (lines.length > 80 ? `\n… ${lines.length - 80} more lines` : '');
  } else if (name === 'Edit' || name === 'MultiEdit') {
    const edits = name === 'MultiEdit' && Array.isArray(input.edits) ? input.edits : [input];
    what = edits.map((e) => `${str(obj(e).old_string)}\n→\n${str(obj(e).new_string)}`).join('\n\n');
  } else if (name === 'AskUserQuestion') what = questions(input, '');
  else if (Object.keys(input).length) what = JSON.stringify(input, null, 2);
  const edit = EDIT_TOOLS.has(name);
  let note;
  if (name === 'AskUserQuestion') note = state === 'waiting' ? 'Waiting for your answer.' : 'You did not answer.';
  else if (state === 'waiting') note = edit ? 'Waiting for your approval: nothing is written yet.' : 'Waiting for your approval: it has not run yet.';
  else note = edit ? 'You refused this change: the file was not written.' : 'You refused this call: it did not run.';
  return `${what ? `<pre class="as-cmd as-proposed">${escapeHtml(what)}</pre>` : ''}<div class="as-note as-note-${state}">${escapeHtml(note)}</div>`;
}

// The names of files a tool block touches (its input and its file list).
export function filesNamedBy(block) {
  const input = obj(block && block.input);
  const names = new Set();
  for (const k of ['file_path', 'path', 'notebook_path']) if (typeof input[k] === 'string') names.add(input[k]);
  for (const f of list(block && block.files)) if (f && typeof f.file === 'string') names.add(f.file);
  for (const e of list(input.edits)) if (e && typeof e.file_path === 'string') names.add(e.file_path);
  return names;
}

// The "Files changed" card of an assistant message; show() is what its
// file names are shown through.
export function filesChangedCard(key, files, { live = false, closed, show } = {}) {
  const id = `files:${key}`;
  const open = !(closed && closed.has(id));
  const d = changeDiffs(files, show);
  const names = files.map((f) => nameShown(f.file, show)).join(', ');
  return `<div class="as-card as-files as-edit${open ? ' open' : ''}" data-card="${escapeAttr(id)}">`
    + `<div class="as-card-head" data-act="toggle" role="button" tabindex="0" aria-expanded="${open}">`
    + `<span class="as-dot as-dot-${live ? 'running' : 'done'}"></span><span class="as-verb">${live ? 'Files changed so far' : 'Files changed'}</span>`
    + `<span class="as-target">${escapeHtml(names)}</span><span class="as-meta">${countsText(d.counts)}</span>${ICONS.chevron}</div>`
    + `${open ? `<div class="as-card-body">${d.html}</div>` : ''}</div>`;
}

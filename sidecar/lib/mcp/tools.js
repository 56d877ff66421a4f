'use strict';
// The tools the agents call: swarm rooms, their progress boards, the shared
// memory and artifacts. Each tool validates its arguments (zod schemas,
// bounded sizes) and answers with JSON text; a refused call is a tool error
// with the reason, never a thrown fault.

const { z } = require('zod');

const ROOM = z.string().regex(/^[A-Za-z0-9._-]{1,64}$/).refine((s) => s !== '.' && s !== '..', 'not a room id')
  .describe('the room id, for example "main" or "team-lx3k9"');
const SHORT = z.string().max(120);

const json = (value) => ({ content: [{ type: 'text', text: JSON.stringify(value) }] });
const refused = (err) => ({ isError: true, content: [{ type: 'text', text: String(err && err.message ? err.message : err) }] });

// Runs a tool body; store errors (bad room, too large, ...) become tool errors.
const safely = (fn) => async (args) => {
  try {
    return json(await fn(args));
  } catch (err) {
    if (err && typeof err.code === 'string') return refused(err);
    throw err;
  }
};

function registerRoomTools(server, { rooms }) {
  server.registerTool('swarm_room_post', {
    description: 'Post a message into a swarm room, where the user and the other agents read it. Markdown text.',
    inputSchema: {
      room: ROOM,
      text: z.string().max(64 * 1024).describe('the message, Markdown'),
      author: SHORT.optional().describe('your name as shown, for example "Claude (lead)"'),
      vendor: SHORT.optional().describe('your agent: claude, codex, gemini, opencode, ...'),
      kind: z.enum(['say', 'ask', 'plan', 'review', 'decision', 'artifact', 'system', 'summary', 'evidence', 'share', 'invite']).optional(),
      to: SHORT.optional().describe('who the message is for (a vendor or a name), without "@"'),
      parent_id: SHORT.optional().describe('the id of the message this answers'),
      media: z.array(z.object({ url: z.string().max(4096), title: SHORT.optional(), type: SHORT.optional() })).max(16).optional(),
      artifacts: z.array(z.object({ name: z.string().max(200), url: z.string().max(1024), size: z.number().optional(), mime: SHORT.optional() })).max(16).optional()
        .describe('artifacts saved with swarm_artifact_save, as it answered them'),
    },
  }, safely((a) => {
    const m = rooms.post(a.room, {
      text: a.text, author: a.author || a.vendor || 'agent', vendor: a.vendor, kind: a.kind, to: a.to, parentId: a.parent_id, media: a.media, artifacts: a.artifacts,
    });
    return { ok: true, id: m.id, ts: m.ts };
  }));

  server.registerTool('swarm_room_listen', {
    description: 'Read the newest messages of a swarm room, or those after the message with id since_id.',
    inputSchema: { room: ROOM, since_id: SHORT.optional(), limit: z.number().int().min(1).max(200).optional() },
  }, safely((a) => ({ ok: true, messages: rooms.store().since(a.room, a.since_id, a.limit ?? 50) })));

  server.registerTool('swarm_state_read', {
    description: 'Read the progress board of a swarm room: goal, sources with their status, progress and next instructions.',
    inputSchema: { room: ROOM },
  }, safely((a) => ({ ok: true, board: rooms.board(a.room) })));

  const SOURCE = z.object({
    site: SHORT.optional(), source: SHORT.optional(),
    status: z.enum(['pending', 'in_progress', 'done', 'blocked']).optional(),
    available: z.boolean().optional(), finding: z.string().max(2000).optional(), cost: SHORT.optional(), url: z.string().max(4096).optional(),
  });
  server.registerTool('swarm_state_update', {
    description: 'Update the progress board of a swarm room. Sources are merged by key; a null source removes it.',
    inputSchema: {
      room: ROOM,
      goal: z.string().max(2000).optional(),
      sources: z.record(z.string().max(120), SOURCE.nullable()).optional(),
      next_instructions: z.array(z.union([z.string().max(2000), z.object({ text: z.string().max(2000), done: z.boolean().optional() })])).max(50).optional(),
    },
  }, safely((a) => ({ ok: true, board: rooms.updateBoard(a.room, { goal: a.goal, sources: a.sources, nextInstructions: a.next_instructions }) })));

  server.registerTool('swarm_memory_read', {
    description: 'Read the swarm\'s shared memory (Markdown): who the user is and what the team keeps between sessions.',
    inputSchema: {},
  }, safely(() => {
    const m = rooms.memory().read();
    return { ok: true, text: m.text || rooms.memory().defaultText, preferredName: m.preferredName };
  }));

  server.registerTool('swarm_memory_update', {
    description: 'Replace the swarm\'s shared memory with new Markdown text (keep what is still true), or set only the user\'s preferred name.',
    inputSchema: { text: z.string().max(256 * 1024).optional(), preferred_name: SHORT.optional() },
  }, safely((a) => {
    if (a.text !== undefined) return rooms.memory().write(a.text);
    if (a.preferred_name !== undefined) return rooms.memory().setPreferredName(a.preferred_name);
    throw Object.assign(new Error('give text or preferred_name'), { code: 'bad-request' });
  }));

  server.registerTool('swarm_artifact_save', {
    description: 'Save a file (a report, a page, a picture) as an artifact of a swarm room; answers its url for a message\'s artifacts.',
    inputSchema: {
      room: ROOM,
      name: z.string().min(1).max(200).describe('the file name shown, for example "report.md"'),
      content: z.string().max(24 * 1024 * 1024),
      mime: SHORT.optional().describe('for example text/markdown, text/html, image/png'),
      encoding: z.enum(['utf8', 'base64']).optional().describe('base64 for binary content'),
    },
  }, safely((a) => {
    const bytes = Buffer.from(a.content, a.encoding === 'base64' ? 'base64' : 'utf8');
    const saved = rooms.store().saveArtifact(a.room, { name: a.name, content: bytes, mime: a.mime || mimeOf(a.name) });
    return { ok: true, name: saved.name, url: saved.url, size: saved.size, mime: saved.mime };
  }));
}

// The ceremony agents' tools: the tickets of the task store and the final
// report of a ceremony.
function registerScrumTools(server, { scrum, tasks }) {
  const TASK_ID = z.string().regex(/^[A-Za-z0-9_-]{1,80}$/).describe('the ticket id, as task_list answers it');
  const STATUS = z.enum(['pending', 'doing', 'done']);
  const notFound = (id) => Object.assign(new Error(`no ticket with id ${id}`), { code: 'not-found' });

  server.registerTool('scrum_report', {
    description: 'Post the final report of a scrum ceremony (standup, po, dev, planning or grooming) as Markdown; the user sees it on the ceremony stage.',
    inputSchema: {
      mode: z.enum(['standup', 'po', 'dev', 'planning', 'grooming']),
      report: z.string().min(1).max(64 * 1024).describe('the report, Markdown'),
    },
  }, safely((a) => {
    const r = scrum.report(a.mode, a.report);
    return { ok: true, at: r.at };
  }));

  server.registerTool('task_list', {
    description: 'List the user\'s tickets (tasks), optionally only those of one project (null or "" for General).',
    inputSchema: { project: z.string().max(200).nullable().optional() },
  }, safely((a) => {
    let list = tasks.store().list();
    if (a.project !== undefined) list = list.filter((t) => (t.project || null) === (a.project || null));
    return { ok: true, tasks: list.map(({ id, title, notes, status, project, doneAt }) => ({ id, title, notes, status, project, doneAt })) };
  }));

  server.registerTool('task_update', {
    description: 'Change a ticket: move it (status pending, doing or done), retitle it, change its notes or its project.',
    inputSchema: {
      id: TASK_ID, status: STATUS.optional(), title: z.string().max(400).optional(),
      notes: z.string().max(5000).optional(), project: z.string().max(200).nullable().optional(),
    },
  }, safely((a) => {
    const patch = {};
    for (const k of ['status', 'title', 'notes', 'project']) if (a[k] !== undefined) patch[k] = a[k];
    const task = tasks.store().update(a.id, patch);
    if (!task) throw notFound(a.id);
    return { ok: true, task };
  }));

  server.registerTool('task_create', {
    description: 'Add a ticket to a project\'s board (project null for General).',
    inputSchema: { title: z.string().min(1).max(400), notes: z.string().max(5000).optional(), project: z.string().max(200).nullable().optional() },
  }, safely((a) => ({ ok: true, task: tasks.store().create({ title: a.title, notes: a.notes, project: a.project ?? null }) })));
}

const MIME_BY_EXT = {
  '.md': 'text/markdown', '.markdown': 'text/markdown', '.html': 'text/html', '.htm': 'text/html', '.txt': 'text/plain',
  '.log': 'text/plain', '.json': 'application/json', '.png': 'image/png', '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg',
  '.gif': 'image/gif', '.webp': 'image/webp', '.svg': 'image/svg+xml', '.pdf': 'application/pdf', '.mp4': 'video/mp4',
  '.webm': 'video/webm', '.csv': 'text/csv',
};
function mimeOf(name) {
  const m = /\.[a-z0-9]+$/i.exec(String(name));
  return (m && MIME_BY_EXT[m[0].toLowerCase()]) || 'application/octet-stream';
}

module.exports = { registerRoomTools, registerScrumTools };

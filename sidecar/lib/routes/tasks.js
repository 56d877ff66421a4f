'use strict';
// Task routes (the tasks panel and the project boards):
//   GET    /api/tasks                    -> { ok, tasks }
//   POST   /api/tasks { title, notes?, durationMs?, project? } -> { ok, task }
//   PATCH  /api/tasks/:id { status | restart | durationMs | snoozeMs | title | notes | project | nudgedAt }
//                                        -> { ok, task }
//   DELETE /api/tasks/:id                -> { ok }
//   DELETE /api/tasks?keep=pending       -> { ok, deleted } (the done tasks go)
//   GET    /api/projects/activity?days=<n> -> { ok, projects, staleDays }
//   GET    /api/agent-sessions[?fresh=1]   -> { ok, sessions, projects, counts }
//   POST   /api/claude-sessions/:id/restore -> { ok, file }: a kept Claude transcript put back
//   POST   /api/scrum/run { vendor?, mode } -> { ok, sessionId }: a ceremony agent in a new tab
//   GET    /api/scrum/history              -> { ok, reports: [{ mode, at, report }] }, newest first

const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');

async function answer(fn) {
  try {
    return await fn();
  } catch (err) {
    if (err && typeof err.code === 'string' && !(err instanceof HttpError)) {
      if (err.code === 'no-home') throw new HttpError(503, err.message, HTTP_ERROR_CODES.NOT_AVAILABLE);
      if (err.code === 'bad-request') throw new HttpError(400, err.message, HTTP_ERROR_CODES.BAD_REQUEST);
      if (err.code === 'not-found') throw new HttpError(404, err.message, HTTP_ERROR_CODES.NOT_FOUND);
      if (err.code === 'exists') throw new HttpError(409, err.message, HTTP_ERROR_CODES.CONFLICT);
      if (err.code === 'not-installed') throw new HttpError(503, err.message, HTTP_ERROR_CODES.NOT_INSTALLED);
      if (err.code === 'not-available' || err.code === 'no-tab') throw new HttpError(503, err.message, HTTP_ERROR_CODES.NOT_AVAILABLE);
    }
    throw err;
  }
}

function register(router, ctx, services) {
  const { tasks, scrum } = services;
  router.get('/api/tasks', () => answer(() => ({ ok: true, tasks: tasks.store().list() })));
  router.post('/api/tasks', (req, res, { body }) => answer(() => ({ ok: true, task: tasks.store().create(body) })), { jsonOnly: true });
  router.patch('/api/tasks/:id', (req, res, { params, body }) => answer(() => {
    const task = tasks.store().update(params.id, body);
    if (!task) throw new HttpError(404, 'no such task', HTTP_ERROR_CODES.NOT_FOUND);
    return { ok: true, task };
  }), { jsonOnly: true });
  router.delete('/api/tasks/:id', (req, res, { params }) => answer(() => {
    if (!tasks.store().remove(params.id)) throw new HttpError(404, 'no such task', HTTP_ERROR_CODES.NOT_FOUND);
    return { ok: true };
  }));
  router.delete('/api/tasks', (req, res, { query }) => answer(() => {
    if (query.get('keep') !== 'pending') throw new HttpError(400, 'only the done tasks can be cleared (keep=pending)', HTTP_ERROR_CODES.BAD_REQUEST);
    return { ok: true, deleted: tasks.store().clearDone() };
  }));
  router.get('/api/agent-sessions', (req, res, { query }) => answer(async () => ({ ok: true, ...(await tasks.agentSessions({ fresh: query.get('fresh') === '1' })) })));
  router.post('/api/claude-sessions/:id/restore', (req, res, { params }) => answer(async () => ({ ok: true, ...(await tasks.restoreClaudeSession(params.id)) })));
  router.post('/api/scrum/run', (req, res, { body }) => answer(() => scrum.run(body)), { jsonOnly: true });
  router.get('/api/scrum/history', () => answer(() => ({ ok: true, reports: scrum.history() })));
  router.get('/api/projects/activity', (req, res, { query }) => answer(async () => ({ ok: true, ...(await tasks.activity(Number(query.get('days')) || 30)) })));
}

module.exports = { register };

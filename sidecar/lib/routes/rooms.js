'use strict';
// Swarm room routes:
//   GET    /api/swarm/state?room=<room>          -> { ok, board }
//   GET    /api/swarm/memory                      -> { ok, text, preferredName }
//   POST   /api/swarm/memory { preferredName }    -> { ok, text, preferredName }
//   GET    /api/rooms                             -> { ok, rooms: [{ id, topic, createdAt, count }] }
//   DELETE /api/rooms/:room                       -> { ok } (broadcasts "room-cleared")
//   DELETE /api/rooms                             -> { ok, deleted }
//   GET    /api/rooms/:room/artifacts             -> { ok, artifacts: [{ name, url, size, mime }] }
//   GET    /api/rooms/:room/artifacts/:file       -> the artifact's bytes
//   POST   /api/rooms/:room/post { author, vendor, text, kind, topic? }
//                                                 -> { ok, id } (broadcasts "room-message"; a
//                                                    topic is kept as the room's topic)
// Artifacts are agents' files: they are served with a sandbox policy, so
// an HTML artifact runs in an origin of its own even when opened directly.

const { HttpError } = require('../router');
const { sendFileBytes, plainFile } = require('../file-response');
const { HTTP_ERROR_CODES } = require('../protocol');

const ARTIFACT_HEADERS = {
  'Content-Security-Policy': 'sandbox allow-scripts allow-forms allow-popups',
  'X-Content-Type-Options': 'nosniff',
  'Cache-Control': 'no-store',
};

// Store errors become answers; anything else is a fault.
async function answer(fn) {
  try {
    return await fn();
  } catch (err) {
    if (err && typeof err.code === 'string' && !(err instanceof HttpError)) {
      const status = err.code === 'too-large' ? 413 : err.code === 'no-home' ? 503 : 400;
      const code = status === 413 ? HTTP_ERROR_CODES.TOO_LARGE : status === 503 ? HTTP_ERROR_CODES.NOT_AVAILABLE : HTTP_ERROR_CODES.BAD_REQUEST;
      throw new HttpError(status, err.message, code);
    }
    throw err;
  }
}

function register(router, ctx, services) {
  const { rooms } = services;
  router.get('/api/swarm/state', (req, res, { query }) => answer(() => ({ ok: true, board: rooms.board(query.get('room') || 'main') })));
  router.get('/api/swarm/memory', () => answer(() => rooms.memory().read()));
  router.post('/api/swarm/memory', (req, res, { body }) => answer(() => rooms.memory().setPreferredName(body.preferredName)), { jsonOnly: true });
  router.get('/api/rooms', () => answer(() => ({ ok: true, rooms: rooms.store().rooms() })));
  router.delete('/api/rooms', () => answer(() => ({ ok: true, deleted: rooms.deleteAll() })));
  router.delete('/api/rooms/:room', (req, res, { params }) => answer(() => {
    rooms.deleteRoom(params.room);
    return { ok: true };
  }));
  router.post('/api/rooms/:room/post', (req, res, { params, body }) => answer(() => {
    const b = body && typeof body === 'object' && !Array.isArray(body) ? body : {};
    const str = (v) => (typeof v === 'string' ? v : undefined);
    if (b.topic !== undefined && typeof b.topic !== 'string') throw new HttpError(400, 'topic must be a string', HTTP_ERROR_CODES.BAD_REQUEST);
    const m = rooms.post(params.room, { author: str(b.author), vendor: str(b.vendor), text: b.text, kind: str(b.kind), to: str(b.to) });
    if (b.topic && b.topic.trim()) rooms.store().setTopic(params.room, b.topic.trim());
    return { ok: true, id: m.id };
  }), { jsonOnly: true });
  router.get('/api/rooms/:room/artifacts', (req, res, { params }) => answer(() => ({ ok: true, artifacts: rooms.store().artifacts(params.room) })));
  router.get('/api/rooms/:room/artifacts/:file', async (req, res, { params }) => {
    const a = await answer(() => rooms.store().artifact(params.room, params.file));
    const st = a ? await plainFile(a.path) : null;
    if (!a || !st) throw new HttpError(404, 'no such artifact');
    const name = encodeURIComponent(a.name);
    await sendFileBytes(req, res, {
      file: a.path,
      size: st.size,
      headers: { ...ARTIFACT_HEADERS, 'Content-Type': a.mime, 'Content-Disposition': `inline; filename*=UTF-8''${name}` },
    });
  });
}

module.exports = { register };

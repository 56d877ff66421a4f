'use strict';
// What an arena run gives out once it is judged:
//   POST /api/arena/:id/finalize { prompt, startedAt, doneAt, runTests, contestants }
//                                  -> { ok, mdPath, tests: { L: status } } (summary.md in the run's folder)
//   GET  /api/arena/:id/export?format=md -> the Markdown report (text/markdown)
//   POST /api/arena/:id/reveal-manifest <manifest> -> { ok }
//   POST /api/arena/:id/reveal?format=portrait|square|landscape&mp4=1&quality=hd
//        body: the recording (Content-Type video/webm or video/mp4), or JPEG frames
//        one after another (Content-Type image/jpeg, &fps=<1..30>)
//                                  -> { ok, url, path } | { ok: false, code, error, hint }
//   POST /api/arena/:id/social-video?fps=<1..30>
//        body: the social picture's frames, JPEG or PNG pictures one after another
//        (Content-Type image/jpeg or image/png) -> { ok, url, path } (social-9x16.mp4)
//   GET  /api/arena/:id/reveal-progress?format=… -> { ok, state, seconds, total } (state "none" before any)
//   GET  /api/arena/:id/files/reveal-<format>.mp4 | social-9x16.mp4 -> the MP4 (ranges served)

const { HttpError, sendJson } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { RUN_ID_RE } = require('../arena/workspace');
const { plainFile, sendFileBytes } = require('../file-response');

const CODES = {
  'bad-request': [400, HTTP_ERROR_CODES.BAD_REQUEST],
  'not-found': [404, HTTP_ERROR_CODES.NOT_FOUND],
  conflict: [409, HTTP_ERROR_CODES.CONFLICT],
  'too-large': [413, HTTP_ERROR_CODES.TOO_LARGE],
  'unsupported-type': [415, HTTP_ERROR_CODES.UNSUPPORTED_TYPE],
  busy: [429, HTTP_ERROR_CODES.TOO_MANY],
  failed: [502, HTTP_ERROR_CODES.NOT_AVAILABLE],
  'no-home': [503, HTTP_ERROR_CODES.NOT_AVAILABLE],
  'not-installed': [503, HTTP_ERROR_CODES.NOT_INSTALLED],
};

const runId = (id) => {
  if (!RUN_ID_RE.test(id)) throw new HttpError(400, 'bad arena id', HTTP_ERROR_CODES.BAD_REQUEST);
  return id;
};

// Known failures answer { ok: false, code, error, hint? } with their status.
async function answer(res, fn) {
  try {
    return await fn();
  } catch (err) {
    const known = err && !(err instanceof HttpError) && CODES[err.code];
    if (!known) throw err;
    sendJson(res, known[0], { ok: false, code: known[1], error: err.message, ...(err.hint ? { hint: err.hint } : {}) });
    return undefined;
  }
}

function register(router, ctx, services) {
  const { arena } = services;
  if (!arena || !arena.summary) return;
  router.post('/api/arena/:id/finalize', (req, res, { params, body }) => answer(res, () => arena.summary.finalize(runId(params.id), body)), { jsonOnly: true });
  router.get('/api/arena/:id/export', (req, res, { params, query }) => answer(res, async () => {
    const id = runId(params.id);
    const format = query.get('format') || 'md';
    if (format !== 'md') throw new HttpError(400, 'only format=md is offered', HTTP_ERROR_CODES.BAD_REQUEST);
    const md = await arena.summary.markdown(id);
    res.writeHead(200, {
      'Content-Type': 'text/markdown; charset=utf-8', 'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff',
      'Content-Disposition': `attachment; filename="${id}.md"`,
    });
    res.end(md);
    return undefined;
  }));
  router.post('/api/arena/:id/reveal-manifest', (req, res, { params, body }) => answer(res, () => arena.reveal.saveManifest(runId(params.id), body)), { jsonOnly: true });
  router.post('/api/arena/:id/reveal', (req, res, { params, query }) => answer(res, () => arena.reveal.transcode(runId(params.id), {
    format: query.get('format'), quality: query.get('quality'), type: req.headers['content-type'], stream: req, fps: query.get('fps'),
  })).finally(() => { if (!req.readableEnded) req.resume(); }), { rawBody: true });
  router.post('/api/arena/:id/social-video', (req, res, { params, query }) => answer(res, () => arena.reveal.socialVideo(runId(params.id), {
    type: req.headers['content-type'], stream: req, fps: query.get('fps'),
  })).finally(() => { if (!req.readableEnded) req.resume(); }), { rawBody: true });
  router.get('/api/arena/:id/reveal-progress', (req, res, { params, query }) => {
    const p = arena.reveal.progress(runId(params.id), query.get('format'));
    return { ok: true, ...(p || { state: 'none', seconds: 0, total: null }) };
  });
  router.get('/api/arena/:id/files/:name', async (req, res, { params }) => {
    const file = arena.reveal.file(runId(params.id), params.name);
    const st = file ? await plainFile(file) : null;
    if (!st) throw new HttpError(404, 'no such file', HTTP_ERROR_CODES.NOT_FOUND);
    await sendFileBytes(req, res, {
      file, size: st.size,
      headers: { 'Content-Type': 'video/mp4', 'Cache-Control': 'no-store', 'X-Content-Type-Options': 'nosniff', 'Content-Disposition': `inline; filename="${params.name}"` },
    });
    return undefined;
  });
}

module.exports = { register };

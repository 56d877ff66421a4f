'use strict';
// Model arena routes:
//   GET  /api/models[?refresh=1]            -> { ok, vendors: { key: { models, default } }, catalogue: { ok, error? } }
//   GET  /api/or/models                     -> { ok, data: [catalogue entries] } | { ok: false, error }
//   GET  /api/or/aa-benchmarks?slug=<id>    -> { ok, data } | { ok: false, error }
//   GET  /api/or/endpoints?slug=<id>        -> { ok, data } | { ok: false, error }
//   GET  /api/or/activity?permaslug=<slug>  -> { ok, data } | { ok: false, error }
//   POST /api/workspace/prepare { sessionId, source: { type, value }, agents: [{ letter, vendor }] }
//                                           -> { ok, workspaces, errors }
//   POST /api/arena/:id/start { mode, reveal, judge, prompt, workspaceSource, contestants }
//   POST /api/arena/:id/vote { letter, score, thumbs, notes, winner, ttft_ms, done_ms, cost? }
//   GET  /api/arena/leaderboard?sortBy=balanced|speed|cost[&prompt=<text>]
//                                           -> { ok, rows, totalBattles }
//   POST /api/open-in-finder { path }      -> { ok } (/api/open-in-editor is the tabs routes')
//   GET  /api/arena/:id/state               -> { ok, artifacts: { L: artifact } }
//   POST /api/arena/:id/harvest { slot, cwd } -> { ok, harvested, artifact? }
//   GET  /api/arena/:id/artifacts/:file     -> the artifact's bytes
//   GET  /api/cli-usage?vendor=&cwd=&since=<ms> -> { ok, total_tokens, tokens_in, tokens_out, ... , source }
//   POST /api/agent-router/fail { vendor, model, reason } -> { ok }
//   POST /api/opencode/register-model { modelId, displayName } -> { ok, action: added | present, modelId }
// Artifacts are agents' files: served with a sandbox policy and no
// same-origin, so an HTML artifact runs in an origin of its own, framed or
// opened directly.

const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { RUN_ID_RE } = require('../arena/workspace');
const { sendFileBytes, plainFile } = require('../file-response');

const ARTIFACT_HEADERS = {
  'Content-Security-Policy': 'sandbox allow-scripts allow-forms allow-popups',
  'X-Content-Type-Options': 'nosniff',
  'Cache-Control': 'no-store',
};

const CODES = {
  'bad-request': [400, HTTP_ERROR_CODES.BAD_REQUEST],
  'not-found': [404, HTTP_ERROR_CODES.NOT_FOUND],
  'too-large': [413, HTTP_ERROR_CODES.TOO_LARGE],
  failed: [502, HTTP_ERROR_CODES.NOT_AVAILABLE],
  'no-home': [503, HTTP_ERROR_CODES.NOT_AVAILABLE],
  'not-installed': [503, HTTP_ERROR_CODES.NOT_INSTALLED],
};

async function serveArtifact(arena, req, res, params) {
  const a = await answer(() => arena.artifacts().file(runId(params.id), params.file));
  const st = a ? await plainFile(a.path) : null;
  if (!a || !st) throw new HttpError(404, 'no such artifact', HTTP_ERROR_CODES.NOT_FOUND);
  await sendFileBytes(req, res, {
    file: a.path,
    size: st.size,
    headers: { ...ARTIFACT_HEADERS, 'Content-Type': a.mime, 'Content-Disposition': `inline; filename*=UTF-8''${encodeURIComponent(a.name)}` },
  });
}

async function answer(fn) {
  try {
    return await fn();
  } catch (err) {
    const known = err && !(err instanceof HttpError) && CODES[err.code];
    if (known) throw new HttpError(known[0], err.message, known[1]);
    throw err;
  }
}

const runId = (id) => {
  if (!RUN_ID_RE.test(id)) throw new HttpError(400, 'bad arena id', HTTP_ERROR_CODES.BAD_REQUEST);
  return id;
};

function register(router, ctx, services) {
  const { arena } = services;
  if (!arena) return;
  router.get('/api/models', (req, res, { query }) => answer(() => arena.models({ refresh: query.get('refresh') === '1' })));
  router.get('/api/or/models', () => answer(() => arena.catalogue.models()));
  const detail = (kind, param) => (req, res, { query }) => answer(() => arena.catalogue.detail(kind, query.get(param)));
  router.get('/api/or/aa-benchmarks', detail('benchmarks', 'slug'));
  router.get('/api/or/endpoints', detail('endpoints', 'slug'));
  router.get('/api/or/activity', detail('activity', 'permaslug'));
  router.post('/api/workspace/prepare', (req, res, { body }) => answer(() => arena.prepare(body)), { jsonOnly: true });
  router.get('/api/arena/leaderboard', (req, res, { query }) => answer(() => arena.store().leaderboard({
    sortBy: query.get('sortBy') || 'balanced', prompt: query.get('prompt') || undefined,
  })));
  router.post('/api/arena/:id/start', (req, res, { params, body }) => answer(() => arena.store().start(runId(params.id), body)), { jsonOnly: true });
  router.post('/api/arena/:id/vote', (req, res, { params, body }) => answer(() => arena.store().vote(runId(params.id), body)), { jsonOnly: true });
  router.get('/api/arena/:id/state', (req, res, { params }) => answer(() => arena.artifacts().state(runId(params.id))));
  router.post('/api/arena/:id/harvest', (req, res, { params, body }) => answer(() => arena.artifacts().harvest(runId(params.id), body || {})), { jsonOnly: true });
  router.get('/api/arena/:id/artifacts/:file', (req, res, { params }) => serveArtifact(arena, req, res, params));
  router.get('/api/cli-usage', (req, res, { query }) => answer(() => arena.usage({
    vendor: query.get('vendor') || '', cwd: query.get('cwd') || '', since: Number(query.get('since')),
  })));
  router.post('/api/open-in-finder', (req, res, { body }) => answer(() => arena.open('finder', body)), { jsonOnly: true });
}

module.exports = { register };

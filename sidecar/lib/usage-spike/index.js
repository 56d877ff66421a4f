'use strict';
// Usage-spike routes:
//   POST /api/usage-spike/snapshot { vendor, sessionId, cwd } -> { ok, snapshot } (Claude only,
//        and only with the live-quota opt-in: the usage service is asked with the CLI's token;
//        with the tokens the session's conversation has used so far, when its file is known)
//   POST /api/usage-spike/classify { vendor, before, after, turn } -> { ok, result }
//   POST /api/usage-spike/incident { ...record } -> { ok, record } (a line in ~/.quenk/usage-incidents.jsonl)
//   POST /api/agent-router/fail { vendor, model, reason } -> { ok } (a line in ~/.quenk/agent-router-failures.jsonl,
//        and kept in memory for the team tools' vendor choice: lib/agent-router/failures.js)
//   GET  /api/agent-router/failures -> { ok, recent: [{ at, vendor, model, reason }], limited: { vendor: {...} } }

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { createUsageSnapshots } = require('../usage/snapshot');
const { snapshotOf, classify } = require('./classify');
const { createTokenCounter } = require('./tokens');
const { runtimeFile } = require('../paths');

const text = (v, max = 500) => (typeof v === 'string' ? v.slice(0, max) : null);
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

// The incident as stored: the fields the page sends, bounded.
const TEXTS = ['vendor', 'model', 'cwd', 'sessionId', 'severity', 'reason'];
const NUMBERS = ['expected_cost_usd', 'actual_extra_usage_delta_usd', 'subscription_pct_before', 'subscription_pct_after',
  'subscription_pct_delta', 'tokensIn', 'tokensOut', 'before_snapshot_ref', 'after_snapshot_ref'];

function incidentOf(body, now) {
  const rec = { id: crypto.randomUUID(), at: new Date(now).toISOString() };
  for (const k of TEXTS) rec[k] = text(body[k]);
  for (const k of NUMBERS) rec[k] = num(body[k]);
  return rec;
}

async function appendLine(file, rec) {
  await fs.promises.mkdir(path.dirname(file), { recursive: true, mode: 0o700 });
  await fs.promises.appendFile(file, `${JSON.stringify(rec)}\n`, { mode: 0o600 });
}

// The tokens used so far by the Claude Code conversation of a tab, or null.
async function sessionTokens(services, counter, sessionId) {
  const { sessions, agents } = services;
  const s = sessions && agents && typeof sessionId === 'string' ? sessions.get(sessionId) : null;
  if (!s || !s.agent || s.agent.id !== 'claude') return null;
  const reader = agents.reader(s);
  return reader && reader.file ? counter.count(reader.file) : null;
}

function register(router, ctx, services = {}) {
  const usage = createUsageSnapshots(ctx);
  const counter = createTokenCounter();

  router.post('/api/usage-spike/snapshot', async (req, res, { body }) => {
    const vendor = String(body.vendor || '').toLowerCase();
    if (vendor !== 'claude') return { ok: false, error: 'only Claude turns are measured' };
    const [snap, tokens] = await Promise.all([
      usage.snapshot({ only: 'claude', fresh: true }),
      sessionTokens(services, counter, body.sessionId).catch(() => null),
    ]);
    if (!snap.ok) return { ok: false, code: snap.code, error: snap.error };
    const c = snap.claude;
    if (!c || !c.available) return { ok: false, code: c && c.code, error: (c && c.error) || 'no usage figures' };
    const snapshot = snapshotOf(c.raw, vendor, Date.now());
    if (tokens) Object.assign(snapshot, { tokens_in: tokens.tokensIn, tokens_out: tokens.tokensOut });
    return { ok: true, snapshot };
  }, { jsonOnly: true });

  router.post('/api/usage-spike/classify', (req, res, { body }) => ({ ok: true, result: classify(body || {}) }), { jsonOnly: true });

  router.post('/api/usage-spike/incident', async (req, res, { body }) => {
    const file = runtimeFile(ctx, 'usage-incidents.jsonl');
    if (!file) return { ok: false, error: 'no home folder' };
    const record = incidentOf(body || {}, Date.now());
    try { await appendLine(file, record); } catch (err) { return { ok: false, error: err.message }; }
    return { ok: true, record };
  }, { jsonOnly: true });

  const failures = services.routerFailures || null;
  router.post('/api/agent-router/fail', async (req, res, { body }) => {
    const file = runtimeFile(ctx, 'agent-router-failures.jsonl');
    const rec = { at: new Date().toISOString(), vendor: text(body.vendor, 32), model: text(body.model, 200), reason: text(body.reason, 64) };
    if (!rec.vendor) return { ok: false };
    if (failures) failures.record(rec);
    if (!file) return { ok: false };
    try { await appendLine(file, rec); } catch { return { ok: false }; }
    return { ok: true };
  }, { jsonOnly: true });

  router.get('/api/agent-router/failures', () => ({
    ok: true,
    recent: failures ? failures.recent().map((e) => ({ ...e, at: new Date(e.at).toISOString() })) : [],
    limited: failures ? failures.limited() : {},
  }));
}

module.exports = { register, incidentOf };

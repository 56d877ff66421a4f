'use strict';
// Relay routes: POST /api/relay/build (the hand-over prompt for the next
// CLI, from the source CLI's newest session log in the folder) and POST
// /api/relay/receipt (a line per relay in ~/.quenk/relay-receipts.jsonl).

const fs = require('node:fs');
const path = require('node:path');
const { buildHandOver } = require('./handover');
const { homeDir, runtimeFile } = require('../paths');

const VENDOR = /^[a-z][a-z0-9-]{0,31}$/;
const MAX_TAIL = 8192;
const text = (v, max = 4096) => (typeof v === 'string' ? v.slice(0, max) : null);

// The receipt as stored: known fields only, texts bounded.
function receiptOf(body, now) {
  const kind = body.kind === 'fired' || body.kind === 'completed' ? body.kind : null;
  if (!kind) return null;
  const out = { at: now, kind, from: text(body.from, 32), to: text(body.to, 32), cwd: text(body.cwd) };
  if (kind === 'fired') {
    out.sessionFile = text(body.sessionFile);
    out.totalTurns = Number.isInteger(body.totalTurns) ? body.totalTurns : null;
    out.keptTurns = Number.isInteger(body.keptTurns) ? body.keptTurns : null;
  } else out.newSessionId = text(body.newSessionId, 128);
  return out;
}

function register(router, ctx) {
  router.post('/api/relay/build', async (req, res, { body }) => {
    const fromVendor = String(body.fromVendor || '').toLowerCase();
    const toVendor = String(body.toVendor || '').toLowerCase();
    if (!VENDOR.test(fromVendor) || !VENDOR.test(toVendor)) return { ok: false, error: 'unknown vendor' };
    const cwd = typeof body.cwd === 'string' && path.isAbsolute(body.cwd) ? body.cwd : '';
    const partialPty = typeof body.partialPty === 'string' ? body.partialPty.slice(-MAX_TAIL) : '';
    return buildHandOver({ home: homeDir(ctx), fromVendor, toVendor, cwd, partialPty });
  }, { jsonOnly: true });

  router.post('/api/relay/receipt', async (req, res, { body }) => {
    const rec = receiptOf(body || {}, Date.now());
    const file = runtimeFile(ctx, 'relay-receipts.jsonl');
    if (!rec || !file) return { ok: false };
    try {
      await fs.promises.mkdir(path.dirname(file), { recursive: true });
      await fs.promises.appendFile(file, `${JSON.stringify(rec)}\n`, { mode: 0o600 });
      return { ok: true };
    } catch { return { ok: false }; }
  }, { jsonOnly: true });
}

module.exports = { register, receiptOf };

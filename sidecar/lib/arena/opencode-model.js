'use strict';
// Makes an OpenRouter model an arena contestant picked known to OpenCode:
// an entry under provider.openrouter.models of ~/.config/opencode/opencode.json.
// The file is OpenCode's own: only plain JSON holding a settings object is
// changed, every other setting is kept, the old file is kept as a backup and
// the new one replaces it atomically; anything else is left as it is.
//
//   registerOpenCodeModel(home, { modelId: 'openrouter/<id>', displayName })
//     -> { ok: true, action: 'added' | 'present', modelId } | { ok: false, error }

const fs = require('node:fs');
const path = require('node:path');
const { replaceWithBackup } = require('../mcp/register');

// Segments of an id: letters, digits and . _ : - with at least one letter or digit.
const SEG = '[A-Za-z0-9._:-]*[A-Za-z0-9][A-Za-z0-9._:-]*';
const MODEL_RE = new RegExp(`^openrouter/(${SEG}(?:/${SEG})*)$`);
const isObject = (v) => Boolean(v) && typeof v === 'object' && !Array.isArray(v);

function registerOpenCodeModel(home, { modelId, displayName } = {}) {
  const m = MODEL_RE.exec(String(modelId ?? ''));
  if (!m || modelId.length > 240) return { ok: false, error: 'modelId must be openrouter/<model id>' };
  const id = m[1];
  const name = typeof displayName === 'string' && displayName.trim() ? displayName.replace(/[\0-\x1f\x7f]/g, '').trim().slice(0, 200) : id;
  if (!home) return { ok: false, error: 'no home folder' };
  const dir = path.join(home, '.config', 'opencode');
  const file = path.join(dir, 'opencode.json');
  let text = null;
  try { text = fs.readFileSync(file, 'utf8'); } catch (err) { if (err.code !== 'ENOENT') return { ok: false, error: err.message }; }
  let cfg = {};
  if (text !== null && text.trim() !== '') {
    try { cfg = JSON.parse(text); } catch { return { ok: false, error: `${file} is not plain JSON; left as it is` }; }
    if (!isObject(cfg)) return { ok: false, error: `${file} holds no settings object; left as it is` };
  }
  const provider = cfg.provider === undefined ? {} : cfg.provider;
  const router = provider.openrouter === undefined ? {} : provider.openrouter;
  const models = router.models === undefined ? {} : router.models;
  if (!isObject(provider) || !isObject(router) || !isObject(models)) return { ok: false, error: `${file} has an unexpected provider setting; left as it is` };
  if (Object.prototype.hasOwnProperty.call(models, id)) return { ok: true, action: 'present', modelId };
  cfg.provider = { ...provider, openrouter: { ...router, models: { ...models, [id]: { name } } } };
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  replaceWithBackup(file, `${JSON.stringify(cfg, null, 2)}\n`);
  return { ok: true, action: 'added', modelId };
}

module.exports = { registerOpenCodeModel };

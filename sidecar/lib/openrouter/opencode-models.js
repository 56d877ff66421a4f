'use strict';
// OpenCode and the catalogue's models: whether OpenCode knows a model
// ("openrouter/<id>": in its settings file or in the model list it keeps in
// its cache folder), and adding one to its settings file the careful way
// (a file that does not parse as plain JSON or a "provider" of another
// shape is left alone; the old file is kept as <file>.quenk-backup; the new
// one replaces it atomically with its mode). OpenCode reads opencode.json
// and opencode.jsonc of its settings folder together (it writes the .jsonc
// itself at its first start), so the model goes into the plain file and the
// .jsonc, which may hold comments, is never rewritten.

const fs = require('node:fs');
const path = require('node:path');
const { writeFileAtomic } = require('../atomic-file');
const { isModelId } = require('./catalogue');

const PROVIDER = 'openrouter';

const configFile = (home) => path.join(home, '.config', 'opencode', 'opencode.json');
const cacheFile = (home) => path.join(home, '.cache', 'opencode', 'models.json');

const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

// "openrouter/<id>" or "<id>" -> "<id>"; null when no model id.
function catalogueId(fullId) {
  const s = String(fullId || '');
  const id = s.startsWith(`${PROVIDER}/`) ? s.slice(PROVIDER.length + 1) : s;
  return isModelId(id) && !id.startsWith('~') ? id : null;
}

async function readJson(file) {
  let text;
  try { text = await fs.promises.readFile(file, 'utf8'); } catch { return null; }
  try { return JSON.parse(text); } catch { return null; }
}

function providerModels(cfg) {
  const p = isObject(cfg) && isObject(cfg.provider) ? cfg.provider[PROVIDER] : null;
  return isObject(p) && isObject(p.models) ? p.models : null;
}

// { ok, present } | { ok: false, error }.
async function hasModel(home, fullId) {
  const id = catalogueId(fullId);
  if (!id) return { ok: false, error: 'not a model id' };
  const own = providerModels(await readJson(configFile(home)));
  if (own && Object.prototype.hasOwnProperty.call(own, id)) return { ok: true, present: true };
  const cache = await readJson(cacheFile(home));
  const listed = isObject(cache) && isObject(cache[PROVIDER]) && isObject(cache[PROVIDER].models) ? cache[PROVIDER].models : null;
  return { ok: true, present: !!listed && Object.prototype.hasOwnProperty.call(listed, id) };
}

function backUp(file) {
  try {
    const st = fs.statSync(file);
    fs.copyFileSync(file, `${file}.quenk-backup`);
    fs.chmodSync(`${file}.quenk-backup`, st.mode & 0o600);
    return st.mode & 0o777;
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
    return 0o600;
  }
}

// { ok, action: 'added' | 'exists', file, modelId ("openrouter/<id>") } | { ok: false, error }.
function registerModel(home, modelId, displayName) {
  const id = catalogueId(modelId);
  if (!id) return { ok: false, error: 'not a model id' };
  const file = configFile(home);
  let cfg = {};
  let text = null;
  try { text = fs.readFileSync(file, 'utf8'); } catch (err) { if (err.code !== 'ENOENT') return { ok: false, error: err.message }; }
  if (text !== null && text.trim() !== '') {
    try { cfg = JSON.parse(text); } catch { return { ok: false, error: `${file} is not plain JSON; left as it is` }; }
    if (!isObject(cfg)) return { ok: false, error: `${file} holds no settings object; left as it is` };
  }
  const provider = cfg.provider === undefined ? {} : cfg.provider;
  const entry = provider[PROVIDER] === undefined ? {} : provider[PROVIDER];
  const models = entry.models === undefined ? {} : entry.models;
  if (!isObject(provider) || !isObject(entry) || !isObject(models)) return { ok: false, error: `${file} has a provider setting of another shape; left as it is` };
  if (Object.prototype.hasOwnProperty.call(models, id)) return { ok: true, action: 'exists', file, modelId: `${PROVIDER}/${id}` };
  const name = typeof displayName === 'string' && displayName.trim() ? displayName.trim().slice(0, 200) : id;
  cfg.provider = { ...provider, [PROVIDER]: { ...entry, models: { ...models, [id]: { name } } } };
  const mode = backUp(file);
  writeFileAtomic(file, `${JSON.stringify(cfg, null, 2)}\n`, { mode });
  return { ok: true, action: 'added', file, modelId: `${PROVIDER}/${id}` };
}

module.exports = { hasModel, registerModel, catalogueId, configFile };

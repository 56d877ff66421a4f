'use strict';
// Editing one server entry in an agent's own configuration file, the
// careful way: the file is parsed first and left alone when it does not
// parse; only our entry's text changes (the rest of the file keeps its
// bytes: JSON through jsonc-parser's minimal edits, TOML as text, one
// table); the result is parsed again and must hold exactly the old
// settings plus or minus our entry; the old file is kept beside it
// (<file>.quenk-backup); the new one is written to a temporary file,
// flushed and renamed over the old one, but only when the file still holds
// what we read (another program writing meanwhile wins, and we report it).

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { isDeepStrictEqual } = require('node:util');
const jsonc = require('jsonc-parser');
const lockfile = require('proper-lockfile');
const TOML = require('smol-toml');
const { replaceFileAtomic } = require('../atomic-file');

class ConfigError extends Error {}

const FORMAT = { formattingOptions: { insertSpaces: true, tabSize: 2, eol: '\n' } };

function readText(file) {
  try { return fs.readFileSync(file, 'utf8'); } catch (err) {
    if (err.code === 'ENOENT') return null;
    throw err;
  }
}

function plain(v) {
  if (Array.isArray(v)) return v.map(plain);
  if (v instanceof Date) return { date: String(v) };
  if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, plain(x)]));
  return v;
}
const same = (a, b) => isDeepStrictEqual(plain(a), plain(b));
const textDigest = (t) => crypto.createHash('sha256').update(t).digest('hex');
// A table's own member (never one inherited from Object.prototype).
const own = (c, name) => (c && Object.prototype.hasOwnProperty.call(c, name) ? c[name] : undefined);
const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

// --- JSON files (strict, or with comments where the CLI allows them) -------

function parseJson(text, file, { comments }) {
  if (text === null || text.trim() === '') return {};
  let data;
  if (comments) {
    const errors = [];
    data = jsonc.parse(text, errors, { allowTrailingComma: true });
    if (errors.length) throw new ConfigError(`${file} does not parse; left as it is`);
  } else {
    try { data = JSON.parse(text); } catch { throw new ConfigError(`${file} is not valid JSON; left as it is`); }
  }
  if (!isObject(data)) throw new ConfigError(`${file} holds no settings object; left as it is`);
  return data;
}

function jsonFormat({ container, comments = false }) {
  const containerOf = (data, file) => {
    const c = data[container];
    if (c !== undefined && !isObject(c)) throw new ConfigError(`${file} has a "${container}" that is not an object; left as it is`);
    return c;
  };
  return {
    parse: (text, file) => parseJson(text, file, { comments }),
    entry: (data, name, file) => own(containerOf(data, file), name),
    // -> { text, createdContainer }
    // -> { text, createdContainer, emptyContainer }: how to take it out again.
    set(text, data, name, value, file) {
      const c = containerOf(data, file);
      const base = text === null || text.trim() === '' ? '{}\n' : text;
      const edits = c !== undefined ? jsonc.modify(base, [container, name], value, FORMAT) : jsonc.modify(base, [container], { [name]: value }, FORMAT);
      return { text: jsonc.applyEdits(base, edits), createdContainer: c === undefined, emptyContainer: !!c && !Object.keys(c).length };
    },
    // Our entry out; when it was the only one, the container goes back to
    // how it was (absent, or written as {}).
    remove(text, data, name, file, { createdContainer, emptyContainer }) {
      const c = containerOf(data, file) || {};
      const onlyOurs = Object.keys(c).length === 1;
      if (onlyOurs && createdContainer) return jsonc.applyEdits(text, jsonc.modify(text, [container], undefined, FORMAT));
      if (onlyOurs && emptyContainer) return jsonc.applyEdits(text, jsonc.modify(text, [container], {}, FORMAT));
      return jsonc.applyEdits(text, jsonc.modify(text, [container, name], undefined, FORMAT));
    },
    without(data, name) {
      const c = { ...(data[container] || {}) };
      delete c[name];
      return { ...data, [container]: c };
    },
    with: (data, name, value) => ({ ...data, [container]: { ...(data[container] || {}), [name]: value } }),
    dropEmpty: container,
  };
}

// --- Codex's TOML ---------------------------------------------------------

const bareOr = (k) => `(?:${k}|"${k}"|'${k}')`;
const ANY_HEADER = /^\s*\[/;
const headerOf = (name) => new RegExp(`^\\s*\\[\\s*${bareOr('mcp_servers')}\\s*\\.\\s*${bareOr(name)}\\s*[.\\]]`);

function withoutTable(text, name) {
  const ours = headerOf(name);
  const kept = [];
  let inOurs = false;
  for (const line of text.split('\n')) {
    if (ANY_HEADER.test(line)) inOurs = ours.test(line);
    if (!inOurs) kept.push(line);
  }
  return kept.join('\n');
}

const tomlFormat = {
  parse(text, file) {
    try { return TOML.parse(text || ''); } catch { throw new ConfigError(`${file} is not valid TOML; left as it is`); }
  },
  entry(data, name, file) {
    const c = data.mcp_servers;
    if (c !== undefined && !isObject(c)) throw new ConfigError(`${file} has an mcp_servers that is not a table; left as it is`);
    return own(c, name);
  },
  set(text, data, name, value) {
    let base = text || '';
    if (data.mcp_servers && data.mcp_servers[name] !== undefined) base = withoutTable(base, name);
    const table = TOML.stringify({ mcp_servers: { [name]: value } });
    const appended = (base === '' ? '' : base.endsWith('\n') ? '\n' : '\n\n') + table;
    // The ledger keeps where the table went, not its text (values may be
    // secrets): its length and digest.
    return { text: base + appended, appended: { length: appended.length, digest: textDigest(appended) } };
  },
  remove(text, data, name, file, { appended }) {
    if (appended && appended.length > 0 && appended.length <= text.length) {
      const tail = text.slice(text.length - appended.length);
      if (textDigest(tail) === appended.digest) return text.slice(0, text.length - appended.length);
    }
    return withoutTable(text, name);
  },
  without(data, name) {
    const c = { ...(data.mcp_servers || {}) };
    delete c[name];
    return { ...data, mcp_servers: c };
  },
  with: (data, name, value) => ({ ...data, mcp_servers: { ...(data.mcp_servers || {}), [name]: value } }),
  dropEmpty: 'mcp_servers',
};

// Two settings documents equal, ignoring an empty server table on either
// side (removing our last entry may leave or drop it).
function sameSettings(a, b, key) {
  const norm = (d) => {
    const o = { ...d };
    if (isObject(o[key]) && !Object.keys(o[key]).length) delete o[key];
    return o;
  };
  return same(norm(a), norm(b));
}

async function writeChecked(file, before, after) {
  let mode = 0o600;
  if (before !== null) {
    try { mode = fs.statSync(file).mode & 0o777; } catch { /* gone meanwhile: caught below */ }
    await replaceFileAtomic(`${file}.quenk-backup`, before, { mode: mode & 0o600 });
  }
  const done = await replaceFileAtomic(file, after, { mode, beforeRename: () => readText(file) === before });
  if (!done) throw new ConfigError(`${file} changed while it was being written; left as the other program wrote it`);
}

// The program's own lock on its file (a <file>.lock folder, as the program
// makes it) held around `fn`, when the program has one; a lock held past
// the retries is reported, and nothing is written.
const LOCK_RETRIES = { retries: 10, minTimeout: 50, maxTimeout: 200 };
async function underLock(file, lock, fn) {
  if (!lock) return fn();
  let release;
  try {
    release = await lockfile.lock(file, { realpath: false, stale: 10000, retries: LOCK_RETRIES });
  } catch (err) {
    if (err && err.code === 'ELOCKED') throw new ConfigError(`${file} is locked by its program; left as it is, try again`);
    throw err;
  }
  try { return await fn(); } finally { await release().catch(() => {}); }
}

// The editors of the agents' formats, by name (lib/forge/agents.js).
const EDITORS = {
  claude: jsonFormat({ container: 'mcpServers' }),
  gemini: jsonFormat({ container: 'mcpServers', comments: true }),
  opencode: jsonFormat({ container: 'mcp', comments: true }),
  codex: tomlFormat,
};

function editorOf(name) {
  const format = EDITORS[name];
  if (!format) throw new ConfigError(`no editor for ${name}`);
  return format;
}

// The new text of `file` (now `text`) with our entry in:
// -> { changed: false } | { changed: true, next, info }. Pure, and run off
// the loop (an agent's file may be megabytes).
function planPut(formatName, file, text, name, value, owned) {
  const format = editorOf(formatName);
  const data = format.parse(text, file);
  const old = format.entry(data, name, file);
  if (old !== undefined && same(old, value)) return { changed: false };
  if (old !== undefined && !owned) throw new ConfigError(`${file} already has a server named "${name}" that Forge did not install; left as it is`);
  const { text: next, ...info } = format.set(text, data, name, value, file);
  let got;
  try { got = format.parse(next, file); } catch { got = null; }
  if (!got || !sameSettings(got, format.with(data, name, value), format.dropEmpty)) {
    throw new ConfigError(`${file} holds "${name}" in a form this installer does not edit; left as it is`);
  }
  return { changed: true, next, info };
}

// The new text with our entry out, when it is still the one we wrote (its
// digest): -> { changed: false } | { changed: true, next }.
function planDrop(formatName, file, text, name, digest, info) {
  const format = editorOf(formatName);
  const data = format.parse(text, file);
  const old = format.entry(data, name, file);
  if (old === undefined) return { changed: false };
  if (digest && entryDigest(old) !== digest) throw new ConfigError(`"${name}" in ${file} was changed after Forge installed it; left as it is`);
  const next = format.remove(text, data, name, file, info);
  let got;
  try { got = format.parse(next, file); } catch { got = null; }
  if (!got || !sameSettings(got, format.without(data, name), format.dropEmpty)) {
    throw new ConfigError(`${file} holds "${name}" in a form this installer does not edit; left as it is`);
  }
  return { changed: true, next };
}

// Runs planPut or planDrop in a worker thread.
function planOffLoop(kind, args) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(path.join(__dirname, 'edit-worker.js'), { workerData: { kind, args } });
    let answered = false;
    worker.once('message', (m) => {
      answered = true;
      if (m.ok) resolve(m.result);
      else reject(m.config ? new ConfigError(m.message) : new Error(m.message));
    });
    worker.once('error', (err) => { answered = true; reject(err); });
    worker.once('exit', (code) => { if (!answered) reject(new Error(`the editor stopped (${code})`)); });
  });
}

const readTextAsync = (file) => fs.promises.readFile(file, 'utf8').catch((err) => {
  if (err.code === 'ENOENT') return null;
  throw err;
});

// Adds or replaces our entry. -> { changed, createdContainer?, emptyContainer?,
// appended?, found?, left? }
const putEntry = (formatName, file, name, value, opts) => underLock(file, opts.lock, async () => {
  const text = await readTextAsync(file);
  const plan = await planOffLoop('put', [formatName, file, text, name, value, !!opts.owned]);
  if (!plan.changed) return { changed: false };
  await writeChecked(file, text, plan.next);
  // Digests of the file as we found and left it: a removal that finds it as
  // we left it puts the old bytes back from the backup.
  return { changed: true, ...plan.info, found: text === null ? null : textDigest(text), left: textDigest(plan.next) };
});

// Removes our entry when it is still the one we wrote (its digest).
// -> { changed }
const dropEntry = (formatName, file, name, opts) => underLock(file, opts.lock, async () => {
  const info = opts.info || {};
  const text = await readTextAsync(file);
  if (text === null) return { changed: false };
  if (info.found && info.left === textDigest(text)) {
    const backup = await readTextAsync(`${file}.quenk-backup`);
    if (backup !== null && textDigest(backup) === info.found) {
      await writeChecked(file, text, backup);
      return { changed: true };
    }
  }
  const plan = await planOffLoop('drop', [formatName, file, text, name, opts.digest || null, info]);
  if (!plan.changed) return { changed: false };
  await writeChecked(file, text, plan.next);
  return { changed: true };
});

// A digest of an entry's content (key order aside): what the ledger keeps
// instead of the entry, whose values may be secrets.
function entryDigest(v) {
  const canon = (x) => (Array.isArray(x) ? x.map(canon) : isObject(x) ? Object.fromEntries(Object.keys(x).sort().map((k) => [k, canon(x[k])])) : x);
  return crypto.createHash('sha256').update(JSON.stringify(canon(plain(v)))).digest('hex');
}

module.exports = {
  entryDigest, ConfigError, jsonFormat, tomlFormat, EDITORS, planPut, planDrop, putEntry, dropEntry, writeChecked, readText,
};

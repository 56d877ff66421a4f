'use strict';
// Registers our tool server with the agent CLIs, the careful way: the file
// is read and parsed first (a file that does not parse is left alone and
// reported), nothing is written when our entry is already there, a copy of
// the old file is kept beside it (<file>.quenk-backup), and the new one
// replaces it atomically with the old file's mode.
//
// The token is named only through the variable our shells carry
// (QUENK_MCP_TOKEN), so no secret is written into another program's file;
// the address too where the CLI expands variables (QUENK_MCP_URL).
//   Claude Code: ~/.claude.json "mcpServers"."quenkdesk", an http server
//   whose url and Authorization header Claude expands from the environment.
//   Codex: ~/.codex/config.toml [mcp_servers.quenkdesk], a Streamable HTTP
//   server: `url` and `bearer_token_env_var`. Codex reads the token from
//   the variable but takes the url as written, so the url is the running
//   sidecar's, and a sidecar started on another port points our entry at
//   itself (refreshCodexUrl).
//   Codex's file is edited as text, one table only, so the user's comments
//   and layout stay; the result is parsed again and written only when it
//   holds exactly the old settings plus our table.
//   OpenCode: ~/.config/opencode/opencode.json "mcp"."quenkdesk", a remote
//   server whose url and Authorization header OpenCode fills in from the
//   environment ({env:NAME}); only where OpenCode made its folder, and only
//   a file that parses as plain JSON (a file with comments is left alone).

const fs = require('node:fs');
const path = require('node:path');
const { isDeepStrictEqual } = require('node:util');
const TOML = require('smol-toml');
const lockfile = require('proper-lockfile');
const { writeFileAtomic } = require('../atomic-file');

// The name the CLIs know our server by (Claude Code calls its tools
// mcp__quenkdesk__<tool>).
const SERVER_NAME = 'quenkdesk';

const CLAUDE_ENTRY = Object.freeze({
  type: 'http',
  url: '${QUENK_MCP_URL}',
  headers: { Authorization: 'Bearer ${QUENK_MCP_TOKEN}' },
});

function readText(file) {
  try { return fs.readFileSync(file, 'utf8'); } catch (err) {
    if (err.code === 'ENOENT') return null;
    throw err;
  }
}

function replaceWithBackup(file, text) {
  let mode = 0o600;
  try {
    const st = fs.statSync(file);
    mode = st.mode & 0o777;
    fs.copyFileSync(file, `${file}.quenk-backup`);
    fs.chmodSync(`${file}.quenk-backup`, mode & 0o600);
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
  }
  writeFileAtomic(file, text, { mode });
}

// Claude Code locks its file while it writes it (a <file>.lock folder);
// ours is taken the same way, and a file locked now is left for later.
function withClaudeLock(file, out, fn) {
  let release;
  try {
    release = lockfile.lockSync(file, { realpath: false, stale: 10000 });
  } catch (err) {
    if (err && err.code === 'ELOCKED') return { ...out, error: `${file} is locked by Claude Code; left as it is, try again` };
    throw err;
  }
  try { return fn(); } finally { try { release(); } catch { /* already gone */ } }
}

// -> { cli, file, changed, error? }
function registerClaude(home) {
  const file = path.join(home, '.claude.json');
  const out = { cli: 'claude', file, changed: false };
  return withClaudeLock(file, out, () => registerClaudeLocked(file, out));
}

function registerClaudeLocked(file, out) {
  const text = readText(file);
  let cfg = {};
  if (text !== null && text.trim() !== '') {
    try { cfg = JSON.parse(text); } catch { return { ...out, error: `${file} is not valid JSON; left as it is` }; }
    if (!cfg || typeof cfg !== 'object' || Array.isArray(cfg)) return { ...out, error: `${file} holds no settings object; left as it is` };
  }
  const servers = cfg.mcpServers && typeof cfg.mcpServers === 'object' && !Array.isArray(cfg.mcpServers) ? cfg.mcpServers : {};
  if (JSON.stringify(servers[SERVER_NAME]) === JSON.stringify(CLAUDE_ENTRY)) return out;
  cfg.mcpServers = { ...servers, [SERVER_NAME]: CLAUDE_ENTRY };
  replaceWithBackup(file, `${JSON.stringify(cfg, null, 2)}\n`);
  return { ...out, changed: true };
}

const TOKEN_VAR = 'QUENK_MCP_TOKEN';

// Parsed TOML as plain data (the parser's tables have no prototype, and its
// dates are objects of their own), so two documents compare by content.
function plain(v) {
  if (Array.isArray(v)) return v.map(plain);
  if (v instanceof Date) return { date: String(v) };
  if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, plain(x)]));
  return v;
}
const sameData = (a, b) => isDeepStrictEqual(plain(a), plain(b));
const codexEntry = (url) => ({ url, bearer_token_env_var: TOKEN_VAR });

// A table header of ours: [mcp_servers.quenkdesk] or one of its sub-tables,
// keys bare or quoted.
const key = (k) => `(?:${k}|"${k}"|'${k}')`;
const OUR_HEADER = new RegExp(`^\\s*\\[\\s*${key('mcp_servers')}\\s*\\.\\s*${key(SERVER_NAME)}\\s*[.\\]]`);
const ANY_HEADER = /^\s*\[/;

// The text with our table (and its sub-tables) replaced by `entry`, in the
// place of the old one, else at the end.
function withCodexTable(text, entry) {
  const lines = text.split('\n');
  const kept = [];
  let at = -1;
  let inOurs = false;
  for (const line of lines) {
    if (ANY_HEADER.test(line)) inOurs = OUR_HEADER.test(line);
    if (inOurs) { if (at < 0) at = kept.length; continue; }
    kept.push(line);
  }
  const table = [`[mcp_servers.${SERVER_NAME}]`, ...Object.entries(entry).map(([k, v]) => `${k} = ${JSON.stringify(v)}`), ''];
  if (at < 0) {
    while (kept.length && kept[kept.length - 1].trim() === '') kept.pop();
    if (kept.length) kept.push('');
    at = kept.length;
  }
  kept.splice(at, 0, ...table);
  let out = kept.join('\n');
  if (!out.endsWith('\n')) out += '\n';
  return out;
}

// -> { cli, file, changed, skipped?, error? }; `url` is the tool server's
// address.
function registerCodex(home, { url }) {
  const dir = path.join(home, '.codex');
  const file = path.join(dir, 'config.toml');
  const out = { cli: 'codex', file, changed: false };
  // Only a Codex that is set up here (it made its folder) is registered.
  if (!fs.existsSync(dir)) return { ...out, skipped: true };
  const text = readText(file) ?? '';
  let cfg;
  try { cfg = TOML.parse(text); } catch { return { ...out, error: `${file} is not valid TOML; left as it is` }; }
  const servers = cfg.mcp_servers;
  if (servers !== undefined && (!servers || typeof servers !== 'object' || Array.isArray(servers))) {
    return { ...out, error: `${file} has an mcp_servers that is not a table; left as it is` };
  }
  const entry = codexEntry(url);
  if (servers && sameData(servers[SERVER_NAME], entry)) return out;
  const next = withCodexTable(text, entry);
  const want = { ...cfg, mcp_servers: { ...(servers || {}), [SERVER_NAME]: entry } };
  let got = null;
  try { got = TOML.parse(next); } catch { /* reported below */ }
  if (!sameData(got, want)) {
    return { ...out, error: `${file} defines ${SERVER_NAME} in a form this installer does not edit; left as it is` };
  }
  replaceWithBackup(file, next);
  return { ...out, changed: true };
}

// At start: a Codex entry of ours that names another address (the sidecar
// took another port) is pointed at this one. Nothing is written when there
// is no entry of ours (the user has not installed, or removed it).
function refreshCodexUrl(home, url) {
  const file = path.join(home, '.codex', 'config.toml');
  const text = readText(file);
  if (text === null) return { cli: 'codex', file, changed: false };
  let cfg;
  try { cfg = TOML.parse(text); } catch { return { cli: 'codex', file, changed: false }; }
  const ours = cfg.mcp_servers && cfg.mcp_servers[SERVER_NAME];
  if (!ours || typeof ours !== 'object' || ours.url === url) return { cli: 'codex', file, changed: false };
  return registerCodex(home, { url });
}

const OPENCODE_ENTRY = Object.freeze({
  type: 'remote',
  url: '{env:QUENK_MCP_URL}',
  headers: { Authorization: 'Bearer {env:QUENK_MCP_TOKEN}' },
  enabled: true,
});

// -> { cli, file, changed, skipped?, error? }
function registerOpenCode(home) {
  const dir = path.join(home, '.config', 'opencode');
  const file = path.join(dir, 'opencode.json');
  const out = { cli: 'opencode', file, changed: false };
  if (!fs.existsSync(dir)) return { ...out, skipped: true };
  const text = readText(file);
  let cfg = {};
  if (text !== null && text.trim() !== '') {
    try { cfg = JSON.parse(text); } catch { return { ...out, error: `${file} is not plain JSON; left as it is` }; }
    if (!cfg || typeof cfg !== 'object' || Array.isArray(cfg)) return { ...out, error: `${file} holds no settings object; left as it is` };
  }
  const servers = cfg.mcp;
  if (servers !== undefined && (!servers || typeof servers !== 'object' || Array.isArray(servers))) {
    return { ...out, error: `${file} has an mcp that is not an object; left as it is` };
  }
  if (servers && isDeepStrictEqual(servers[SERVER_NAME], OPENCODE_ENTRY)) return out;
  cfg.mcp = { ...(servers || {}), [SERVER_NAME]: OPENCODE_ENTRY };
  replaceWithBackup(file, `${JSON.stringify(cfg, null, 2)}\n`);
  return { ...out, changed: true };
}

// Registers with every CLI we know how to; one result per CLI.
// opts: { url } (the tool server's address).
function registerToolServer(home, opts = {}) {
  const results = [];
  const steps = [['claude', () => registerClaude(home)], ['codex', () => registerCodex(home, opts)], ['opencode', () => registerOpenCode(home)]];
  for (const [cli, fn] of steps) {
    try { results.push(fn()); } catch (err) { results.push({ cli, error: String(err && err.message ? err.message : err) }); }
  }
  return results;
}

module.exports = {
  registerToolServer, registerClaude, registerCodex, registerOpenCode, refreshCodexUrl, replaceWithBackup, codexEntry, withCodexTable, CLAUDE_ENTRY, OPENCODE_ENTRY, SERVER_NAME, TOKEN_VAR,
};

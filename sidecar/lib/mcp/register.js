'use strict';
// Registers our tool server with the agent CLIs, the careful way: the file
// is read and parsed first (a file that does not parse is left alone and
// reported), nothing is written when our entry is already there, a copy of
// the old file is kept beside it (<file>.quenk-backup), and the new one
// replaces it atomically with the old file's mode.
//
// The entries name the address and token only through the variables our
// shells carry (QUENK_MCP_URL, QUENK_MCP_TOKEN), so no secret and no port
// is written into another program's file.
//   Claude Code: ~/.claude.json "mcpServers"."quenkdesk", an http server
//   whose url and Authorization header Claude expands from the environment.

const fs = require('node:fs');
const path = require('node:path');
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

// -> { cli, file, changed, error? }
function registerClaude(home) {
  const file = path.join(home, '.claude.json');
  const out = { cli: 'claude', file, changed: false };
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

// Registers with every CLI we know how to; one result per CLI.
function registerToolServer(home) {
  const results = [];
  for (const fn of [registerClaude]) {
    try { results.push(fn(home)); } catch (err) { results.push({ cli: fn.name, error: String(err && err.message ? err.message : err) }); }
  }
  return results;
}

module.exports = { registerToolServer, registerClaude, CLAUDE_ENTRY, SERVER_NAME };

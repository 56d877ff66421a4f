'use strict';
// The model and reasoning effort the Codex CLI is set to, read from the top
// of ~/.codex/config.toml by the same line rules as the desktop program
// (not a TOML parser): top-level lines before the first table header, only
// double-quoted values, cut at the first "#" even inside the quotes.

const fs = require('node:fs');
const path = require('node:path');

// The quoted value of the rest of a line after its key, or null.
function parseTomlString(rest) {
  const r = rest.trimStart();
  if (!r.startsWith('=')) return null;
  let v = r.slice(1).trim();
  const hash = v.indexOf('#');
  if (hash >= 0) v = v.slice(0, hash).trim();
  return v.length >= 2 && v.startsWith('"') && v.endsWith('"') ? v.slice(1, -1) : null;
}

function parseCodexConfig(text) {
  const out = { model: null, effort: null };
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line.startsWith('[')) break;
    if (line.startsWith('model_reasoning_effort')) {
      const v = parseTomlString(line.slice('model_reasoning_effort'.length));
      if (v !== null) out.effort = v;
    } else if (line.startsWith('model')) {
      const v = parseTomlString(line.slice('model'.length));
      if (v !== null) out.model = v;
    }
  }
  return out;
}

// { ok, model, effort } or { ok: false, error }.
function readCodexConfig(home) {
  if (!home) return { ok: false, error: 'no home dir' };
  const file = path.join(home, '.codex', 'config.toml');
  if (!fs.existsSync(file)) return { ok: true, model: null, effort: null };
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(fs.readFileSync(file));
  } catch (err) {
    return { ok: false, error: err.message };
  }
  return { ok: true, ...parseCodexConfig(text) };
}

module.exports = { parseTomlString, parseCodexConfig, readCodexConfig };

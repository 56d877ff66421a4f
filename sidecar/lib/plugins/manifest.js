'use strict';
// Plug-in manifests (plugin.json inside a package) and the records the page
// reads. A manifest names what the plug-in contributes; the host decides
// its state: "invalid" (the manifest is broken or unsafe), "incompatible"
// (not for this system), "disabled" (switched off), "active" (its page
// module has been handed out) or "inactive" (ready).
//
// Every URL a manifest gives for its web files is a relative path inside
// the plug-in's own web folder: nothing outside it is ever loaded as the
// plug-in's frame or page module.

const ID_RE = /^[a-z0-9][a-z0-9._-]{0,63}$/;
const VERSION_RE = /^\d+\.\d+\.\d+(?:[-+][0-9A-Za-z.-]+)?$/;
const ENTRY_RE = /^[A-Za-z0-9_][A-Za-z0-9_./-]{0,199}$/;
const PLATFORMS = ['darwin', 'win32', 'linux'];
const KINDS = new Set(['iframe', 'module']);
const CONTRIB_LISTS = ['commands', 'panels', 'toolbar', 'settings', 'tabMenu', 'agents', 'skins'];

// A relative path of the plug-in's web folder: no "..", no backslash, no
// scheme, no leading slash.
function safeEntry(entry) {
  if (typeof entry !== 'string' || !ENTRY_RE.test(entry)) return false;
  return entry.split('/').every((part) => part !== '' && part !== '.' && part !== '..');
}

const text = (v, max = 500) => (typeof v === 'string' ? v.slice(0, max) : '');
const list = (v) => (Array.isArray(v) ? v : []);

function problemsOf(m) {
  const out = [];
  if (!m || typeof m !== 'object' || Array.isArray(m)) return ['the manifest is not an object'];
  if (typeof m.id !== 'string' || !ID_RE.test(m.id)) out.push('its id is missing or malformed');
  if (typeof m.version !== 'string' || !VERSION_RE.test(m.version)) out.push('its version is not of the form 1.2.3');
  if (typeof m.name !== 'string' || !m.name.trim()) out.push('it has no name');
  const ui = m.ui || {};
  if (!KINDS.has(ui.kind)) out.push('ui.kind must be "iframe" or "module"');
  else if (!safeEntry(ui.entry)) out.push('ui.entry must be a relative path inside its web folder');
  const c = m.contributes || {};
  for (const key of CONTRIB_LISTS) if (c[key] !== undefined && !Array.isArray(c[key])) out.push(`contributes.${key} must be a list`);
  for (const cmd of list(c.commands)) if (!cmd || typeof cmd.id !== 'string' || !cmd.id) out.push('a command has no id');
  for (const p of list(c.panels)) if (!p || typeof p.id !== 'string' || !p.id) out.push('a panel has no id');
  return out;
}

// The record the page reads (without `state`, `reason`, `enabled`, `settings`
// and `assets`, which the host adds).
function baseRecord(m) {
  const id = m.id;
  const c = m.contributes || {};
  const web = `/plugins/${encodeURIComponent(id)}/web/`;
  const contributes = {};
  for (const key of CONTRIB_LISTS) contributes[key] = list(c[key]).filter((x) => x && typeof x === 'object');
  // The page never gets a command's declared result: it asks for it.
  contributes.commands = contributes.commands.map((cmd) => ({ id: String(cmd.id), ...(cmd.keybinding ? { keybinding: String(cmd.keybinding) } : {}), ...(cmd.title ? { title: text(cmd.title, 200) } : {}) }));
  return {
    id,
    name: text(m.name, 200),
    version: m.version,
    publisher: text(m.publisher, 200),
    description: text(m.description, 2000),
    platforms: list(m.platforms).filter((p) => PLATFORMS.includes(p)),
    permissions: list(m.permissions).filter((p) => typeof p === 'string').map((p) => p.slice(0, 100)),
    web,
    ui: { kind: m.ui.kind, url: web + m.ui.entry },
    activationEvents: list(m.activationEvents).filter((e) => typeof e === 'string'),
    contributes,
  };
}

// The platform set when the manifest names none: every platform.
function runsHere(m, platform = process.platform) {
  const p = list(m.platforms).filter((x) => PLATFORMS.includes(x));
  return p.length === 0 || p.includes(platform);
}

// Compares two versions of the form 1.2.3 (a pre-release sorts first).
function compareVersions(a, b) {
  const parse = (v) => {
    const [core, pre] = String(v).split(/[-+]/, 2);
    return { nums: core.split('.').map((n) => Number(n) || 0), pre: pre || '' };
  };
  const x = parse(a);
  const y = parse(b);
  for (let i = 0; i < 3; i += 1) if ((x.nums[i] || 0) !== (y.nums[i] || 0)) return (x.nums[i] || 0) < (y.nums[i] || 0) ? -1 : 1;
  if (x.pre === y.pre) return 0;
  if (!x.pre) return 1;
  if (!y.pre) return -1;
  return x.pre < y.pre ? -1 : 1;
}

module.exports = { problemsOf, baseRecord, runsHere, compareVersions, safeEntry, ID_RE, PLATFORMS };

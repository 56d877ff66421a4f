'use strict';
// The agents Forge installs into, from the vendor registry
// (config/vendors.json, each vendor's "forge" entry): where each keeps its
// MCP servers, in which format, and where its skills live. Each format
// writes the neutral server entry (lib/forge/catalog-item.js buildServer) in the
// agent's own words.

const fs = require('node:fs');
const path = require('node:path');
const { VENDORS } = require('../vendors');
const { ConfigError } = require('./config-edit');

const FORMATS = {
  claude: {
    edit: 'claude',
    entry: (s) => (s.type === 'stdio'
      ? { type: 'stdio', command: s.command, args: s.args, env: s.env }
      : { type: s.type, url: s.url }),
  },
  gemini: {
    edit: 'gemini',
    entry: (s) => (s.type === 'stdio'
      ? { command: s.command, args: s.args, env: s.env }
      : s.type === 'http' ? { httpUrl: s.url } : { url: s.url }),
  },
  opencode: {
    edit: 'opencode',
    entry: (s) => (s.type === 'stdio'
      ? { type: 'local', command: [s.command, ...s.args], environment: s.env, enabled: true }
      : { type: 'remote', url: s.url, enabled: true }),
  },
  codex: {
    edit: 'codex',
    entry: (s) => {
      if (s.type === 'sse') throw new ConfigError('Codex does not take servers over SSE');
      if (s.type === 'http') return { url: s.url };
      const e = { command: s.command, args: s.args };
      if (Object.keys(s.env).length) e.env = s.env;
      return e;
    },
  },
};

const AGENTS = Object.freeze(VENDORS.filter((v) => v.forge && FORMATS[v.forge.format]).map((v) => Object.freeze({
  id: v.forge.agent,
  name: v.displayName || v.label,
  format: FORMATS[v.forge.format],
  file: v.forge.file,
  projectFile: v.forge.projectFile || null,
  // The agent locks its user file while it writes it (a <file>.lock folder).
  lock: v.forge.lock === true,
  home: v.forge.home,
  // Its folder of skills (<name>/SKILL.md and the skill's files), and of
  // extensions (<name>/gemini-extension.json and the rest), when it has one.
  skills: v.forge.skills || null,
  extensions: v.forge.extensions || null,
})));
const AGENT_IDS = AGENTS.map((a) => a.id);
const agentById = (id) => AGENTS.find((a) => a.id === id) || null;

// Set up here: the agent made its folder (or, for Claude Code, its file).
function available(agent, home) {
  if (fs.existsSync(path.join(home, agent.home))) return true;
  return fs.existsSync(path.join(home, agent.file));
}

// The configuration file an install writes: the user's, or for an agent
// with a project file, the project's.
function configFile(agent, home, { scope, projectDir }) {
  if (scope === 'project') {
    if (!agent.projectFile) throw new ConfigError(`${agent.name} has no project scope`);
    return path.join(projectDir, agent.projectFile);
  }
  return path.join(home, agent.file);
}

// The folder an agent keeps bundles of a kind in ('skill' or
// 'gemini-extension'), relative to the home folder, or null.
const bundleFolder = (agent, kind) => (kind === 'skill' ? agent.skills : kind === 'gemini-extension' ? agent.extensions : null);

// The skill folders an agent has.
function skillsOf(agent, home) {
  if (!agent.skills) return [];
  try {
    const dir = path.join(home, agent.skills);
    // A skill the user linked in from elsewhere counts too.
    const isFolder = (d) => d.isDirectory() || (d.isSymbolicLink() && (() => { try { return fs.statSync(path.join(dir, d.name)).isDirectory(); } catch { return false; } })());
    return fs.readdirSync(dir, { withFileTypes: true })
      .filter((d) => !d.name.startsWith('.') && isFolder(d))
      .map((d) => d.name)
      .sort();
  } catch { return []; }
}

module.exports = { AGENTS, AGENT_IDS, agentById, available, configFile, skillsOf, bundleFolder };

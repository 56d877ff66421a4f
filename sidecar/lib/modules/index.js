'use strict';
// Feature modules the user switches on and off, and CLI modules: any
// command-line agent registered with its program and install command.
//
//   GET  /api/modules -> { ok, modules }
//   POST /api/modules/:id/enable, /disable {} -> { ok, error?, modules }
//   POST /api/modules/cli/register {title, binary, installCommand, agent,
//        usage, swarm, arena} -> { ok, error?, state {modules}, module }
//
// The state is one JSON file of ours. A CLI module's program must be a
// bare command name; its install command is kept as text the page shows
// in a confirmation and types into a visible terminal tab; nothing here
// runs it.

const fs = require('node:fs');
const path = require('node:path');
const { writeFileAtomic } = require('../atomic-file');
const { dataDir, homeDir } = require('../paths');
const { whichInAugmentedPath } = require('../cli-status');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');

const FEATURES = Object.freeze([
  ['core-terminal', 'Core terminal', 'Terminal tabs, sessions and agents.', true],
  ['cloud-isolation', 'Cloud isolation', 'Run agents in isolated cloud profiles.'],
  ['privacy-mode', 'Privacy mode', 'Hide terminal text when sharing the screen.'],
  ['multi-grid-tiles', 'Multi-grid tiles', 'Several sessions side by side.'],
  ['mobile-preview', 'Mobile preview', 'Live preview of a web or mobile app.'],
  ['media-recording', 'Media and recording', 'Screen capture, pictures and videos.'],
  ['enterprise-ai', 'Enterprise AI', 'The AI drawer with your providers.'],
  ['agent-swarm', 'Agent swarm', 'Rooms where agents work together.'],
  ['arena', 'Arena and radar', 'Models side by side, and new models.'],
  ['forge-mcp', 'Forge and MCP', 'Install MCP servers into your agents.'],
  ['cli-updates', 'CLI updates', 'Keep the agent CLIs up to date.'],
].map(([id, title, description, locked = false]) => Object.freeze({ id, title, description, kind: 'feature', locked })));

const BINARY = /^[A-Za-z0-9][A-Za-z0-9._+-]{0,63}$/;
const FLAG = /^--?[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/;
const oneLine = (v, max) => typeof v === 'string' && v.length <= max && !/[\0-\x1f\x7f]/.test(v);

// "My Tool!" -> "my-tool".
function vendorSlug(text) {
  return String(text || '').trim().toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
}

function bad(text) { return new HttpError(400, text, HTTP_ERROR_CODES.BAD_REQUEST); }

// The registration the page sent -> a stored CLI module, or throws 400.
function cliModuleFrom(body) {
  const title = typeof body.title === 'string' ? body.title.trim() : '';
  const binary = typeof body.binary === 'string' ? body.binary.trim() : '';
  const installCommand = typeof body.installCommand === 'string' ? body.installCommand.trim() : '';
  if (!title && !binary) throw bad('a title or a program is needed');
  if (title && !oneLine(title, 80)) throw bad('the title must be one line of at most 80 characters');
  if (binary && !BINARY.test(binary)) throw bad('the program must be a bare command name');
  if (installCommand && !oneLine(installCommand, 2000)) throw bad('the install command must be one line');
  if (!binary && !installCommand) throw bad('a program or an install command is needed');
  const vendor = vendorSlug(binary || title);
  if (!vendor) throw bad('the title or program needs a letter or digit');
  const swarm = body.swarm && typeof body.swarm === 'object' ? body.swarm : {};
  const arena = body.arena && typeof body.arena === 'object' ? body.arena : {};
  const usage = body.usage && typeof body.usage === 'object' ? body.usage : {};
  const aliases = (Array.isArray(swarm.aliases) ? swarm.aliases : []).filter((a) => typeof a === 'string' && BINARY.test(a)).slice(0, 8);
  return {
    id: `cli-${vendor}`,
    title: title || binary,
    kind: body.agent === true ? 'agent-cli' : 'cli',
    binary,
    installCommand,
    vendor,
    enabled: true,
    swarm: { enabled: swarm.enabled === true, aliases },
    arena: { enabled: arena.enabled === true, modelArgument: typeof arena.modelArgument === 'string' && FLAG.test(arena.modelArgument) ? arena.modelArgument : null },
    usage: { mode: usage.mode === 'tui-scrape' ? 'tui-scrape' : 'none', vendor, supported: false },
  };
}

function createModules(ctx) {
  const file = path.join(dataDir(ctx), 'modules.json');
  let state = null;
  const load = () => {
    if (state) return state;
    try { state = JSON.parse(fs.readFileSync(file, 'utf8')); } catch { state = null; }
    if (!state || typeof state !== 'object') state = {};
    if (!state.enabled || typeof state.enabled !== 'object') state.enabled = {};
    if (!Array.isArray(state.cli)) state.cli = [];
    return state;
  };
  const save = () => writeFileAtomic(file, `${JSON.stringify(load(), null, 2)}\n`);

  async function list() {
    const s = load();
    const search = { pathVar: process.env.PATH, loginPath: await ctx.loginShellPath(), home: homeDir(ctx), fixedFolders: ctx.cliSearchFolders };
    const features = FEATURES.map((f) => ({
      ...f, enabled: f.locked || s.enabled[f.id] !== false, installed: true, binary: '', installCommand: '', swarm: { enabled: false }, arena: { enabled: false }, usage: { mode: 'none' },
    }));
    const clis = s.cli.map((m) => ({
      ...m, description: '', locked: false, enabled: s.enabled[m.id] !== false, installed: !!(m.binary && whichInAugmentedPath(m.binary, search)),
    }));
    return [...features, ...clis];
  }

  function known(id) {
    return FEATURES.find((f) => f.id === id) || load().cli.find((m) => m.id === id) || null;
  }

  return {
    list,
    async setEnabled(id, on) {
      const m = known(id);
      if (!m) return { ok: false, error: 'unknown module', modules: await list() };
      if (m.locked && !on) return { ok: false, error: `${m.title} is required`, modules: await list() };
      load().enabled[id] = on;
      save();
      return { ok: true, modules: await list() };
    },
    async register(body) {
      const m = cliModuleFrom(body);
      const s = load();
      s.cli = [...s.cli.filter((x) => x.id !== m.id), m];
      delete s.enabled[m.id];
      save();
      const modules = await list();
      return { ok: true, state: { modules }, module: modules.find((x) => x.id === m.id) };
    },
  };
}

function register(router, ctx, services) {
  const modules = services.modules || createModules(ctx);
  router.get('/api/modules', async () => ({ ok: true, modules: await modules.list() }));
  router.post('/api/modules/cli/register', (req, res, { body }) => modules.register(body && typeof body === 'object' ? body : {}), { jsonOnly: true });
  router.post('/api/modules/:id/enable', (req, res, { params }) => modules.setEnabled(params.id, true), { jsonOnly: true });
  router.post('/api/modules/:id/disable', (req, res, { params }) => modules.setEnabled(params.id, false), { jsonOnly: true });
}

module.exports = { register, createModules, vendorSlug, FEATURES };

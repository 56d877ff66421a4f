'use strict';
// Forge: the catalogue of MCP servers, skills and Gemini extensions, and
// their installation into the agents' own configuration files and folders,
// with a ledger of what we installed.
//
//   GET  /api/forge/catalog?q&kind&refresh=1 -> { ok, items, shown, total, cached }
//   GET  /api/forge/installed -> { ok, managed, configs, skills } (skills: each
//        agent's skill folders as found, whoever put them there)
//   POST /api/forge/required-params {item} -> { ok, params {args, env, authHint}, launch }
//   POST /api/forge/install {item, targets, params {args, env}, scope, cwd?} -> { ok, error, results }
//   POST /api/forge/remove {name, targets} -> { ok, error, results }
//
// The page sends the whole item back; only its id is read, and the item is
// looked up again in our own catalogue. A skill or Gemini extension is a
// folder of files at a pinned commit (lib/forge/bundles.js), written into the
// agent's own folder and removed file by file. Installs and removals run one at a
// time. Parameter values are written only into the agents' files, never
// into the ledger, a reply or a log line.

const fs = require('node:fs');
const path = require('node:path');
const { HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { homeDir, dataSubdir } = require('../paths');
const { forgeEndpoints } = require('./endpoints');
const { createCatalog } = require('./catalog');
const { checkValues, buildServer } = require('./catalog-item');
const { AGENTS, AGENT_IDS, agentById, available, configFile, skillsOf, bundleFolder } = require('./agents');
const { downloadBundle, writeBundle, removeWritten } = require('./bundles');
const { putEntry, dropEntry, entryDigest } = require('./config-edit');
const { createLedger } = require('./ledger');

const msg = (err) => String(err && err.message ? err.message : err);

function badRequest(text) {
  return new HttpError(400, text, HTTP_ERROR_CODES.BAD_REQUEST);
}

// ["all"] -> the agents set up here; [id] -> that agent.
function targetAgents(targets, home) {
  if (!Array.isArray(targets) || targets.length !== 1) throw badRequest('targets: ["all"] or one agent');
  if (targets[0] === 'all') return AGENTS.filter((a) => available(a, home));
  const agent = agentById(targets[0]);
  if (!agent) throw badRequest('unknown agent');
  return [agent];
}

function projectDirOf(body) {
  const dir = body.cwd;
  if (typeof dir !== 'string' || !path.isAbsolute(dir)) return null;
  try { return fs.statSync(dir).isDirectory() ? path.resolve(dir) : null; } catch { return null; }
}

function createForge(ctx, { fetch } = {}) {
  const dir = dataSubdir(ctx, 'forge', ctx.forgeDir);
  const catalog = createCatalog(forgeEndpoints(ctx), { file: path.join(dir, 'catalog.json'), fetch });
  const ledger = createLedger(path.join(dir, 'installed.json'));
  let queue = Promise.resolve();
  const oneAtATime = (fn) => {
    const run = queue.then(fn, fn);
    queue = run.catch(() => {});
    return run;
  };

  async function installInto(agent, home, { id, found, server, scope, projectDir }) {
    const agentScope = agent.projectFile ? scope : 'user';
    const file = configFile(agent, home, { scope: agentScope, projectDir });
    const entry = agent.format.entry(server);
    const before = ledger.agentRecord(id, agent.id);
    const owned = !!before && before.file === file;
    const r = await putEntry(agent.format.edit, file, found.launch.entryName, entry, { owned, lock: agent.lock && agentScope === 'user' });
    const info = r.changed ? { createdContainer: r.createdContainer, emptyContainer: r.emptyContainer, appended: r.appended, found: r.found, left: r.left } : (owned && before.info) || {};
    return { ok: true, file, scope: agentScope, name: found.launch.entryName, digest: entryDigest(entry), info };
  }

  // A skill or extension into one agent's folder: the files written into a
  // new folder, or nothing when the same commit is there from us already.
  async function bundleInto(agent, home, { id, bundle, files }) {
    const rel = bundleFolder(agent, bundle.kind);
    if (!rel) throw new Error(`${agent.name} has no folder for ${bundle.kind === 'skill' ? 'skills' : 'extensions'}`);
    const base = path.join(home, rel);
    const dest = path.join(base, bundle.dirName);
    const before = ledger.agentRecord(id, agent.id);
    const ours = before && before.ok && before.dir === dest;
    if (ours && before.commit === bundle.commit && fs.existsSync(dest)) return before;
    if (ours) {
      const { left } = await removeWritten(before);
      if (left) throw new Error(`${dest} holds files changed since Forge wrote them; left as it is`);
    }
    if (fs.existsSync(dest)) throw new Error(`${dest} is there already and Forge did not write it; left as it is`);
    await writeBundle(base, bundle.dirName, files);
    return { ok: true, kind: bundle.kind, dir: dest, commit: bundle.commit, files: files.map((f) => ({ path: f.path, sha: f.sha })) };
  }

  async function installBundle(body, home, id, found) {
    const { bundle } = found;
    if (body.scope !== undefined && body.scope !== 'user') return { ok: false, error: 'skills and extensions are installed for the user' };
    const all = Array.isArray(body.targets) && body.targets[0] === 'all';
    const agents = targetAgents(body.targets, home).filter((a) => !all || bundleFolder(a, bundle.kind));
    if (!agents.length) return { ok: false, error: 'no agent for this is set up here', results: [] };
    let files;
    try { files = await downloadBundle(catalog.codeHost, bundle); } catch (err) { return { ok: false, error: msg(err) }; }
    return installEach(agents, id, found, (agent) => bundleInto(agent, home, { id, bundle, files }));
  }

  // Installs into each agent in turn and lists the outcome per agent. A
  // failure is listed (the installed view shows it) unless an earlier
  // install there stands.
  async function installEach(agents, id, found, installOne) {
    const results = [];
    for (const agent of agents) {
      try {
        ledger.setAgent(id, found.item, agent.id, await installOne(agent));
        results.push({ agent: agent.id, ok: true });
      } catch (err) {
        if (!ledger.agentRecord(id, agent.id)?.ok) ledger.setAgent(id, found.item, agent.id, { ok: false, error: msg(err) });
        results.push({ agent: agent.id, ok: false, error: msg(err) });
      }
    }
    await ledger.save();
    return { ok: results.every((r) => r.ok), results };
  }

  async function install(body) {
    const home = homeDir(ctx);
    if (!home) return { ok: false, error: 'no home folder' };
    const id = body.item && typeof body.item === 'object' ? body.item.id : undefined;
    const scope = body.scope === undefined ? 'user' : body.scope;
    if (scope !== 'user' && scope !== 'project') throw badRequest('scope: "user" or "project"');
    const agents = targetAgents(body.targets, home);
    const found = await catalog.find(id);
    if (!found) return { ok: false, error: 'this item is not in the catalog' };
    if (found.bundle) return installBundle(body, home, id, found);
    let values;
    try { values = checkValues(found.launch, body.params); } catch (err) { return { ok: false, error: msg(err) }; }
    const projectDir = scope === 'project' ? projectDirOf(body) : null;
    const projectAgents = agents.filter((a) => a.projectFile);
    if (scope === 'project' && projectAgents.length) {
      if (!projectDir) return { ok: false, error: 'project scope needs the project folder' };
      const secret = found.launch.params.env.find((p) => p.sensitive && values.env[p.name] !== undefined);
      if (secret) return { ok: false, error: `${secret.name} is a secret and the project file is shared through the repository: install it with User scope` };
    }
    if (!agents.length) return { ok: false, error: 'no agent is set up here', results: [] };
    const server = buildServer(found.launch, values);
    return installEach(agents, id, found, (agent) => installInto(agent, home, { id, found, server, scope, projectDir }));
  }

  async function remove(body) {
    const id = body.name;
    const rec = typeof id === 'string' ? ledger.record(id) : null;
    if (!rec) return { ok: false, error: 'Forge did not install this' };
    const wanted = Array.isArray(body.targets) && body.targets.length === 1 && body.targets[0] !== 'all' ? body.targets : Object.keys(rec.agents);
    const results = [];
    for (const agentId of wanted) {
      const a = rec.agents[agentId];
      const agent = agentById(agentId);
      if (!a || !agent) { results.push({ agent: agentId, ok: false, error: 'not installed there' }); continue; }
      if (!a.ok || (!a.file && !a.dir)) { ledger.dropAgent(id, agentId); results.push({ agent: agentId, ok: true }); continue; }
      try {
        // A skill or extension: the files we wrote, those unchanged since.
        if (a.dir) await removeWritten(a);
        else await dropEntry(agent.format.edit, a.file, a.name, { digest: a.digest, info: a.info || {}, lock: agent.lock && a.scope === 'user' });
        ledger.dropAgent(id, agentId);
        results.push({ agent: agentId, ok: true });
      } catch (err) {
        results.push({ agent: agentId, ok: false, error: msg(err) });
      }
    }
    await ledger.save();
    const failed = results.filter((r) => !r.ok);
    return { ok: !failed.length, error: failed.length ? failed.map((r) => `${r.agent}: ${r.error}`).join(', ') : undefined, results };
  }

  function installed() {
    const home = homeDir(ctx);
    const configs = {};
    const skills = {};
    for (const a of AGENTS) {
      const up = !!home && available(a, home);
      configs[a.id] = { available: up };
      skills[a.id] = { available: up, installed: up ? skillsOf(a, home) : [] };
    }
    return { ok: true, managed: ledger.view(), configs, skills };
  }

  async function requiredParams(body) {
    const id = body.item && typeof body.item === 'object' ? body.item.id : undefined;
    const found = await catalog.find(id);
    if (!found) return { ok: false, error: 'this item is not in the catalog' };
    if (found.bundle) return { ok: true, params: { args: [], env: [], authHint: '' }, launch: found.item.launch };
    const { env, args } = found.launch.params;
    return { ok: true, params: { args, env, authHint: '' }, launch: found.item.launch };
  }

  return {
    catalog,
    list: (q) => catalog.list(q),
    installed,
    requiredParams,
    install: (body) => oneAtATime(() => install(body)),
    remove: (body) => oneAtATime(() => remove(body)),
  };
}

function register(router, ctx, services) {
  const forge = services.forge || createForge(ctx);
  const bodyOf = (body) => (body && typeof body === 'object' ? body : {});
  router.get('/api/forge/catalog', (req, res, { query }) => forge.list({
    q: query.get('q') || '', kind: query.get('kind') || '', refresh: query.get('refresh') === '1',
  }));
  router.get('/api/forge/installed', () => forge.installed());
  router.post('/api/forge/required-params', (req, res, { body }) => forge.requiredParams(bodyOf(body)), { jsonOnly: true });
  router.post('/api/forge/install', (req, res, { body }) => forge.install(bodyOf(body)), { jsonOnly: true });
  router.post('/api/forge/remove', (req, res, { body }) => forge.remove(bodyOf(body)), { jsonOnly: true });
}

module.exports = { register, createForge, AGENT_IDS };

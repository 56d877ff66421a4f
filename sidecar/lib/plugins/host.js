'use strict';
// The plug-in host: finds the plug-ins (built in, and installed from a
// registry), tells their state, runs their declared commands, keeps their
// settings and data, and installs, updates and removes them.
//
// Folders (root: ~/.quenkdesk/plugins, or ctx.pluginsDir):
//   packages/<id>/   an installed package: plugin.json and web/
//   data/<id>/       the plug-in's own data (its assets under assets/);
//                    kept when the plug-in is uninstalled
//   plugins.db       the store (./store.js)
// Built-in plug-ins live in the folders of ctx.builtinPluginsDirs.
//
// Code of a plug-in never runs in the sidecar: a command answers with what
// its manifest declares, and a plug-in's namespace (/api/plugins/<id>/...)
// offers the same few calls to every plug-in (./namespace.js). A page
// module (ui.kind "module") runs in the page with the page's rights, so the
// host hands one out only for a built-in plug-in or a package whose bytes
// matched the registry's integrity hash.

const fs = require('node:fs');
const path = require('node:path');
const { problemsOf, baseRecord, runsHere, compareVersions, ID_RE } = require('./manifest');
const {
  PluginError, downloadUrl, fetchBytes, readPackage, unpackInto, integrityMatches, downloadFileInto,
} = require('./package');
const { PluginStore } = require('./store');
const { dataDir } = require('../paths');

const MAX_REGISTRY_BYTES = 2 * 1024 * 1024;

function readManifestFile(dir) {
  try {
    return JSON.parse(fs.readFileSync(path.join(dir, 'plugin.json'), 'utf8'));
  } catch {
    return null;
  }
}

function subfolders(dir) {
  try {
    return fs.readdirSync(dir, { withFileTypes: true }).filter((d) => d.isDirectory() && !d.name.startsWith('.')).map((d) => path.join(dir, d.name));
  } catch {
    return [];
  }
}

// Default values of a manifest's settings, overlaid with the stored ones.
function settingsOf(manifest, stored) {
  const out = {};
  for (const s of (manifest.contributes && Array.isArray(manifest.contributes.settings) ? manifest.contributes.settings : [])) {
    if (s && typeof s.key === 'string' && s.default !== undefined) out[s.key] = s.default;
  }
  return { ...out, ...stored };
}

function assetsOf(manifest) {
  return (Array.isArray(manifest.assets) ? manifest.assets : []).filter((a) => a && typeof a.id === 'string' && ID_RE.test(a.id));
}

function whyUnusable(entry) {
  const { manifest, builtin, install } = entry;
  const problems = problemsOf(manifest);
  if (problems.length) return { state: 'invalid', reason: `Invalid manifest: ${problems.join('; ')}`, reasonCode: 'bad-manifest' };
  if (manifest.ui.kind === 'module' && !builtin && !(install && install.verified)) {
    return { state: 'invalid', reason: 'A page module runs only from a verified package', reasonCode: 'module-unverified' };
  }
  if (!runsHere(manifest)) return { state: 'incompatible', reason: 'Not available on Linux', reasonCode: 'not-linux' };
  return null;
}

class PluginHost {
  // opts: root (folder), builtinDirs (folders of built-in plug-ins),
  // defaultRegistryUrl, onChange() (after any change), fetchImpl (tests).
  constructor({ root, builtinDirs = [], defaultRegistryUrl = '', onChange = () => {}, fetchImpl } = {}) {
    this.root = root;
    this.builtinDirs = builtinDirs;
    this.defaultRegistryUrl = defaultRegistryUrl;
    this.onChange = onChange;
    this.fetchOpts = fetchImpl ? { fetchImpl } : {};
    this.store = new PluginStore(root);
    this.entries = new Map();
    this.activated = new Set();
    this.reload();
  }

  close() { this.store.close(); }

  packagesDir() { return path.join(this.root, 'packages'); }

  dataDir(id) { return path.join(this.root, 'data', id); }

  // Reads every manifest again.
  reload() {
    const entries = new Map();
    const installs = this.store.installed();
    for (const dir of subfolders(this.packagesDir())) {
      const manifest = readManifestFile(dir);
      const id = path.basename(dir);
      if (!installs.has(id)) continue; // a folder the host did not put there
      entries.set(id, { id, dir, manifest: manifest || {}, builtin: false, install: installs.get(id) });
    }
    for (const base of this.builtinDirs) {
      for (const dir of subfolders(base)) {
        const manifest = readManifestFile(dir);
        const id = manifest && typeof manifest.id === 'string' ? manifest.id : path.basename(dir);
        entries.set(id, { id, dir, manifest: manifest || {}, builtin: true, install: null });
      }
    }
    this.entries = entries;
  }

  changed() {
    this.reload();
    try { this.onChange(); } catch { /* a listener's fault is not ours */ }
  }

  entry(id) {
    const e = this.entries.get(String(id));
    if (!e) throw new PluginError(`no plug-in ${String(id).slice(0, 100)}`, 'not-found');
    return e;
  }

  stateOf(entry, disabled = this.store.disabledIds()) {
    const bad = whyUnusable(entry);
    if (bad) return bad;
    if (disabled.has(entry.id)) return { state: 'disabled', reason: '' };
    return { state: this.activated.has(entry.id) ? 'active' : 'inactive', reason: '' };
  }

  record(entry, disabled) {
    const { state, reason, reasonCode = null } = this.stateOf(entry, disabled);
    const base = state === 'invalid' ? this.invalidBase(entry) : baseRecord(entry.manifest);
    return {
      ...base,
      builtin: entry.builtin,
      enabled: !disabled.has(entry.id),
      state,
      reason,
      reasonCode,
      verified: entry.builtin || !!(entry.install && entry.install.verified),
      settings: state === 'invalid' ? {} : settingsOf(entry.manifest, this.store.settings(entry.id)),
      assets: assetsOf(entry.manifest).map((a) => ({
        id: a.id, title: String(a.title || a.id), size: Number(a.size) || 0, description: String(a.description || ''),
        installed: fs.existsSync(this.assetFile(entry.id, a.id)),
      })),
    };
  }

  invalidBase(entry) {
    const m = entry.manifest || {};
    const web = `/plugins/${encodeURIComponent(entry.id)}/web/`;
    return {
      id: entry.id, name: typeof m.name === 'string' ? m.name : entry.id, version: typeof m.version === 'string' ? m.version : '',
      publisher: typeof m.publisher === 'string' ? m.publisher : '', description: typeof m.description === 'string' ? m.description : '',
      platforms: [], permissions: [], web, ui: { kind: 'iframe', url: '' }, activationEvents: [],
      contributes: { commands: [], panels: [], toolbar: [], settings: [], tabMenu: [], agents: [], skins: [] },
    };
  }

  list() {
    const disabled = this.store.disabledIds();
    return [...this.entries.values()].map((e) => this.record(e, disabled));
  }

  plugin(id) { return this.record(this.entry(id), this.store.disabledIds()); }

  usable(id) {
    const entry = this.entry(id);
    const { state, reason } = this.stateOf(entry);
    if (state !== 'active' && state !== 'inactive') throw new PluginError(`${entry.manifest.name || id}: ${reason || state}`, 'not-available');
    return entry;
  }

  setEnabled(id, enabled) {
    this.entry(id);
    this.store.setEnabled(String(id), enabled);
    this.changed();
  }

  // The declared answer of a command.
  runCommand(id, commandId) {
    const entry = this.usable(id);
    const cmd = (entry.manifest.contributes.commands || []).find((c) => c && c.id === commandId);
    if (!cmd) throw new PluginError(`${commandId} is not a command of ${id}`, 'not-found');
    return cmd.result === undefined ? null : cmd.result;
  }

  settingDecl(entry, key) {
    const decl = (entry.manifest.contributes.settings || []).find((s) => s && s.key === key);
    if (!decl) throw new PluginError(`${entry.id} has no setting ${String(key).slice(0, 100)}`, 'not-found');
    return decl;
  }

  settings(pluginId) {
    const entry = this.usable(pluginId);
    return settingsOf(entry.manifest, this.store.settings(entry.id));
  }

  setSetting(pluginId, key, value) {
    const entry = this.usable(pluginId);
    const decl = this.settingDecl(entry, key);
    this.store.setSetting(entry.id, key, coerceSetting(decl, value));
    this.changed();
    return this.settings(pluginId);
  }

  // A setting's value found on this machine: `detect` names a program
  // looked up on PATH; null when it is not there.
  detectSetting(pluginId, key, envPath = process.env.PATH || '') {
    const entry = this.usable(pluginId);
    const decl = this.settingDecl(entry, key);
    const program = decl.detect && typeof decl.detect === 'object' ? decl.detect.program : decl.detect;
    if (typeof program !== 'string' || !/^[A-Za-z0-9._+-]{1,100}$/.test(program)) throw new PluginError(`${key} cannot be detected`);
    for (const dir of envPath.split(path.delimiter).filter(Boolean)) {
      const file = path.join(dir, program);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch { /* not here */ }
    }
    return null;
  }

  // Marks a module plug-in as running once its page module was fetched.
  noteServed(pluginId, rel) {
    const entry = this.entries.get(pluginId);
    if (!entry || this.activated.has(pluginId)) return;
    const ui = entry.manifest.ui || {};
    if (ui.kind === 'module' && ui.entry === rel) this.activated.add(pluginId);
  }

  // The file of the plug-in's web folder at `rel` (already checked), or null.
  webFile(pluginId, rel) {
    const entry = this.entries.get(pluginId);
    if (!entry) return null;
    const { state } = this.stateOf(entry);
    if (state === 'invalid' || state === 'incompatible') return null;
    const webRoot = path.join(entry.dir, 'web');
    const file = path.join(webRoot, ...rel.split('/'));
    if (!file.startsWith(webRoot + path.sep)) return null;
    return file;
  }

  // ---- registry ----

  registryUrl() { return this.store.meta('registryUrl') || this.defaultRegistryUrl; }

  setRegistryUrl(url) {
    if (typeof url !== 'string' || !url.trim()) throw new PluginError('a registry address is needed');
    downloadUrl(url.trim());
    this.store.setMeta('registryUrl', url.trim());
    this.onChange();
  }

  async registry() {
    const url = this.registryUrl();
    if (!url) throw new PluginError('No registry is set', 'not-available');
    const bytes = await fetchBytes(downloadUrl(url), { maxBytes: MAX_REGISTRY_BYTES, ...this.fetchOpts });
    let doc;
    try {
      doc = JSON.parse(bytes.toString('utf8'));
    } catch {
      throw new PluginError('the registry is not JSON', 'not-available');
    }
    if (!doc || !Array.isArray(doc.plugins)) throw new PluginError('the registry lists no plugins field', 'not-available');
    return { url, entries: doc.plugins.filter((p) => p && typeof p === 'object') };
  }

  storeEntry(raw) {
    const entry = this.entries.get(raw.id);
    const valid = typeof raw.id === 'string' && ID_RE.test(raw.id) && typeof raw.version === 'string' && typeof raw.package === 'string';
    const compatible = runsHere(raw);
    const verified = typeof raw.integrity === 'string' && raw.integrity.startsWith('sha512-');
    let reason = '';
    let reasonCode = null;
    if (!valid) [reason, reasonCode] = ['the registry entry is incomplete', 'incomplete'];
    else if (raw.kind === 'module' && !verified) [reason, reasonCode] = ['a page module needs an integrity hash', 'needs-integrity'];
    else if (!compatible) [reason, reasonCode] = ['Not available on Linux', 'not-linux'];
    const installedVersion = entry ? String(entry.manifest.version || '') : null;
    return {
      id: String(raw.id || ''), name: String(raw.name || raw.id || ''), version: String(raw.version || ''),
      publisher: String(raw.publisher || ''), description: String(raw.description || ''),
      permissions: Array.isArray(raw.permissions) ? raw.permissions.map(String) : [],
      platforms: Array.isArray(raw.platforms) ? raw.platforms.map(String) : [],
      kind: raw.kind === 'module' ? 'module' : 'iframe', size: Number(raw.size) || 0,
      badges: [...(verified ? ['verified'] : []), ...(raw.kind === 'module' ? ['page module'] : [])],
      builtin: !!(entry && entry.builtin), installedVersion,
      updateAvailable: !!(entry && !entry.builtin && valid && compareVersions(installedVersion, raw.version) < 0),
      compatible, valid: valid && !(raw.kind === 'module' && !verified), reason, reasonCode, verified,
    };
  }

  async storeList() {
    const url = this.registryUrl();
    try {
      const { entries } = await this.registry();
      return { registryUrl: url, plugins: entries.map((e) => this.storeEntry(e)) };
    } catch (err) {
      return { registryUrl: url, plugins: [], error: err.message };
    }
  }

  // Installs (or updates to) the registry's version of `pluginId`.
  async install(pluginId) {
    const { url, entries } = await this.registry();
    const raw = entries.find((e) => e.id === pluginId);
    if (!raw) throw new PluginError(`the registry has no plug-in ${String(pluginId).slice(0, 100)}`, 'not-found');
    const current = this.entries.get(raw.id);
    if (current && current.builtin) throw new PluginError(`${raw.id} is included with Quenkdesk`, 'exists');
    const shown = this.storeEntry(raw);
    if (!shown.valid) throw new PluginError(`${shown.name} cannot be installed: ${shown.reason}`);
    const bytes = await fetchBytes(downloadUrl(raw.package, url), this.fetchOpts);
    const verified = shown.verified;
    if (verified && !integrityMatches(bytes, raw.integrity)) {
      throw new PluginError(`${shown.name} was refused: the package does not match the registry's integrity hash`, 'integrity');
    }
    const files = readPackage(bytes);
    let manifest;
    try {
      manifest = JSON.parse(files.get('plugin.json').toString('utf8'));
    } catch {
      throw new PluginError('the package\'s plugin.json is not JSON');
    }
    const problems = problemsOf(manifest);
    if (problems.length) throw new PluginError(`${shown.name} was refused: ${problems.join('; ')}`);
    if (manifest.id !== raw.id || manifest.version !== raw.version) throw new PluginError(`${shown.name} was refused: the package is not ${raw.id} ${raw.version}`);
    if (manifest.ui.kind === 'module' && !verified) throw new PluginError(`${shown.name} was refused: a page module needs an integrity hash`);
    await unpackInto(files, path.join(this.packagesDir(), raw.id));
    this.store.markInstalled({ id: raw.id, version: raw.version, source: url, integrity: raw.integrity, verified });
    this.activated.delete(raw.id);
    this.changed();
    return this.plugin(raw.id);
  }

  async uninstall(pluginId) {
    const entry = this.entry(pluginId);
    if (entry.builtin) throw new PluginError(`${entry.id} is included with Quenkdesk and cannot be uninstalled`);
    this.store.forget(entry.id);
    await fs.promises.rm(entry.dir, { recursive: true, force: true });
    this.activated.delete(entry.id);
    this.changed();
  }

  // ---- assets ----

  assetFile(pluginId, assetId) { return path.join(this.dataDir(pluginId), 'assets', assetId); }

  assetDecl(pluginId, assetId) {
    const entry = this.usable(pluginId);
    const decl = assetsOf(entry.manifest).find((a) => a.id === assetId);
    if (!decl) throw new PluginError(`${entry.id} has no asset ${String(assetId).slice(0, 100)}`, 'not-found');
    return { entry, decl };
  }

  async downloadAsset(pluginId, assetId) {
    const { entry, decl } = this.assetDecl(pluginId, assetId);
    if (typeof decl.integrity !== 'string') throw new PluginError(`${decl.id} has no integrity hash and is not downloaded`);
    const base = entry.install ? entry.install.source : undefined;
    await downloadFileInto(downloadUrl(String(decl.url || ''), base), decl.integrity, this.assetFile(entry.id, decl.id), this.fetchOpts);
    this.changed();
  }

  async removeAsset(pluginId, assetId) {
    const { entry, decl } = this.assetDecl(pluginId, assetId);
    await fs.promises.rm(this.assetFile(entry.id, decl.id), { force: true });
    this.changed();
  }
}

function coerceSetting(decl, value) {
  switch (decl.type) {
    case 'boolean': return value === true || value === 'true';
    case 'number': {
      const n = Number(value);
      if (!Number.isFinite(n)) throw new PluginError(`${decl.key} must be a number`);
      return n;
    }
    case 'enum': {
      const options = Array.isArray(decl.enum) ? decl.enum : [];
      if (!options.includes(value)) throw new PluginError(`${decl.key} must be one of ${options.join(', ')}`);
      return value;
    }
    default: return String(value ?? '').slice(0, 10000);
  }
}

function createPluginHost(ctx, { onChange } = {}) {
  return new PluginHost({
    root: ctx.pluginsDir ? path.resolve(ctx.pluginsDir) : path.join(dataDir(ctx), 'plugins'),
    builtinDirs: ctx.builtinPluginsDirs || [],
    defaultRegistryUrl: (ctx.pluginEndpoints && ctx.pluginEndpoints.registryUrl) || '',
    onChange,
  });
}

module.exports = { PluginHost, createPluginHost };

'use strict';
// A catalogue entry of the MCP Registry made into a Forge item: the card's
// fields, the parameters the server needs, and one launch of ours. Only
// known launchers pass (npm through npx, PyPI through uvx, OCI images
// through docker, remote https servers), each with an exact pinned version;
// an entry that has none of them is not offered. Catalogue text never
// becomes a command: the launcher is ours, the package name and version
// must match strict patterns and go into argv as single elements, and each
// parameter value is one more argv element or environment value.

const semver = require('semver');

const KINDS = ['mcp', 'skill', 'gemini-extension'];

const NPM_NAME = /^(?:@[a-z0-9][a-z0-9._~-]{0,213}\/)?[a-z0-9][a-z0-9._~-]{0,213}$/;
const PYPI_NAME = /^[A-Za-z0-9](?:[A-Za-z0-9._-]{0,99}[A-Za-z0-9])?$/;
const PYPI_VERSION = /^[0-9]+(?:\.[0-9]+)*(?:(?:a|b|rc|\.post|\.dev)[0-9]+)*$/;
const OCI_NAME = /^[a-z0-9]+(?:[._-][a-z0-9]+)*(?:\.[a-z0-9-]+)*(?::[0-9]{1,5})?(?:\/[a-z0-9]+(?:[._-][a-z0-9]+)*)*$/;
const OCI_TAG = /^[A-Za-z0-9_][A-Za-z0-9._-]{0,127}$/;
const ENV_NAME = /^[A-Za-z_][A-Za-z0-9_]{0,99}$/;
const FLAG = /^--?[A-Za-z0-9][A-Za-z0-9_.-]{0,99}$/;
const MAX_VALUE = 4096;

const str = (v, max = 2000) => (typeof v === 'string' ? v.slice(0, max) : '');

// The name an agent's config knows the server by: the last part of the
// registry name, lower case, anything outside a-z, 0-9, "_" and "-" as "-".
function entryName(id) {
  const last = String(id).split('/').pop() || String(id);
  // No leading or trailing '-' or '_' (so never a name like __proto__).
  const out = last.toLowerCase().replace(/[^a-z0-9_-]+/g, '-').replace(/^[-_]+|[-_]+$/g, '').slice(0, 64);
  return out || null;
}

function paramOf(p, fallbackName) {
  return {
    name: fallbackName,
    label: str(p.description, 200) || fallbackName,
    required: p.isRequired === true,
    sensitive: p.isSecret === true,
    placeholder: str(p.default ?? p.format ?? p.valueHint, 200),
  };
}

// The parameters of a package: environment variables and arguments, each
// with a name the install form and the launch share. null when one does
// not fit its pattern (the entry is then not offered).
function paramsOf(pkg) {
  const env = [];
  for (const v of Array.isArray(pkg.environmentVariables) ? pkg.environmentVariables : []) {
    if (!v || !ENV_NAME.test(String(v.name))) return null;
    env.push(paramOf(v, v.name));
  }
  const args = [];
  const argForm = [];
  let n = 0;
  for (const a of Array.isArray(pkg.packageArguments) ? pkg.packageArguments : []) {
    if (!a) return null;
    if (a.type === 'named') {
      if (!FLAG.test(String(a.name))) return null;
      args.push(paramOf(a, a.name));
      argForm.push({ name: a.name, flag: a.name });
    } else {
      n += 1;
      const name = ENV_NAME.test(String(a.valueHint)) ? a.valueHint : `arg${n}`;
      args.push(paramOf(a, name));
      argForm.push({ name });
    }
  }
  const names = [...env, ...args].map((p) => p.name);
  if (new Set(names).size !== names.length) return null;
  return { env, args, argForm };
}

// One package -> { launcher, package, version, params, argForm } or null.
function packageLaunch(pkg) {
  if (!pkg || typeof pkg !== 'object') return null;
  const transport = pkg.transport && pkg.transport.type;
  if (transport !== undefined && transport !== 'stdio') return null;
  const id = String(pkg.identifier ?? pkg.name ?? '');
  const version = String(pkg.version ?? '');
  const type = pkg.registryType ?? pkg.registry_type;
  let ok = false;
  let launcher = null;
  if (type === 'npm') { launcher = 'npx'; ok = NPM_NAME.test(id) && semver.valid(version) === version; }
  if (type === 'pypi') { launcher = 'uvx'; ok = PYPI_NAME.test(id) && PYPI_VERSION.test(version); }
  if (type === 'oci') { launcher = 'docker'; ok = OCI_NAME.test(id) && OCI_TAG.test(version) && version !== 'latest'; }
  if (!ok) return null;
  const params = paramsOf(pkg);
  if (!params) return null;
  return { launcher, package: id, version, params: { env: params.env, args: params.args }, argForm: params.argForm };
}

// One remote -> { launcher: 'http' | 'sse', url } or null: https only, and
// no headers the user would have to fill in.
function remoteLaunch(r) {
  if (!r || typeof r !== 'object') return null;
  const type = r.type === 'streamable-http' ? 'http' : r.type === 'sse' ? 'sse' : null;
  if (!type) return null;
  let url;
  try { url = new URL(String(r.url)); } catch { return null; }
  if (url.protocol !== 'https:' || url.username || url.password) return null;
  if (Array.isArray(r.headers) && r.headers.length) return null;
  return { launcher: type, url: url.href, params: { env: [], args: [] }, argForm: [] };
}

function ownerOf(repo) {
  const m = /^https:\/\/(?:github\.com|gitlab\.com|codeberg\.org)\/([^/]+)\//.exec(repo);
  return m ? m[1] : '';
}

// The launch as the user reads it in the install dialog.
function launchText(launch) {
  if (launch.launcher === 'npx') return `npx -y ${launch.package}@${launch.version}`;
  if (launch.launcher === 'uvx') return `uvx ${launch.package}==${launch.version}`;
  if (launch.launcher === 'docker') return `docker run -i --rm ${launch.package}:${launch.version}`;
  return `${launch.launcher} ${launch.url}`;
}

// A registry entry -> { item, launch } or null when it offers no launch we
// accept.
function itemFromEntry(entry) {
  const s = entry && typeof entry === 'object' ? (entry.server || entry) : null;
  if (!s || typeof s.name !== 'string' || !s.name) return null;
  const name = entryName(s.name);
  if (!name) return null;
  let launch = null;
  for (const p of Array.isArray(s.packages) ? s.packages : []) { launch = packageLaunch(p); if (launch) break; }
  if (!launch) for (const r of Array.isArray(s.remotes) ? s.remotes : []) { launch = remoteLaunch(r); if (launch) break; }
  if (!launch) return null;
  const repoUrl = s.repository && typeof s.repository.url === 'string' && /^https:\/\//.test(s.repository.url) ? s.repository.url : '';
  const item = {
    id: s.name,
    name: str(s.title, 120) || name,
    description: str(s.description),
    kind: 'mcp',
    avatar: '',
    slug: s.name,
    owner: ownerOf(repoUrl),
    repo: repoUrl,
    stars: null,
    verified: true,
    version: str(s.version, 64),
    launch: launchText(launch),
  };
  return { item, launch: { ...launch, entryName: name } };
}

function badValue(v) {
  return typeof v !== 'string' || v.length > MAX_VALUE || /[\0\r\n]/.test(v);
}

// The values the page sent, checked against the launch's parameters:
// -> { env, args } (only known names, strings) or throws a message.
function checkValues(launch, given) {
  const out = { env: {}, args: {} };
  for (const part of ['env', 'args']) {
    const src = given && given[part] && typeof given[part] === 'object' ? given[part] : {};
    for (const p of launch.params[part]) {
      const v = Object.prototype.hasOwnProperty.call(src, p.name) ? src[p.name] : undefined;
      if (v === undefined || v === '') {
        if (p.required) throw new Error(`${p.name} is required`);
        continue;
      }
      if (badValue(v)) throw new Error(`${p.name}: a single line of text is expected`);
      out[part][p.name] = v;
    }
  }
  return out;
}

// The server's entry in a neutral form: { type: 'stdio', command, args, env }
// or { type: 'http' | 'sse', url }.
function buildServer(launch, values) {
  if (launch.launcher === 'http' || launch.launcher === 'sse') return { type: launch.launcher, url: launch.url };
  const extra = [];
  for (const a of launch.argForm) {
    const v = values.args[a.name];
    if (v === undefined) continue;
    if (a.flag) extra.push(a.flag);
    extra.push(v);
  }
  const env = { ...values.env };
  let command;
  let args;
  if (launch.launcher === 'npx') { command = 'npx'; args = ['-y', `${launch.package}@${launch.version}`, ...extra]; }
  if (launch.launcher === 'uvx') { command = 'uvx'; args = [`${launch.package}==${launch.version}`, ...extra]; }
  if (launch.launcher === 'docker') {
    command = 'docker';
    args = ['run', '-i', '--rm', ...Object.keys(env).flatMap((k) => ['-e', k]), `${launch.package}:${launch.version}`, ...extra];
  }
  return { type: 'stdio', command, args, env };
}

module.exports = { KINDS, itemFromEntry, entryName, checkValues, buildServer, launchText };

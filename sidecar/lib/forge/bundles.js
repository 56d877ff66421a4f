'use strict';
// Skills and Gemini extensions: folders of plain files taken from a
// repository at one pinned commit. The catalogue gathers them from the
// code-hosting service in the address table (a repository's head commit,
// that commit's file tree, and the SKILL.md or gemini-extension.json of
// each folder); an install downloads exactly the listed files at that
// commit, checks each against the tree's blob digest, and writes them into
// the agent's own folder. Nothing is run, and a folder that breaks a rule
// is not offered at all:
//   - at most MAX_FILES files of at most MAX_FILE bytes, MAX_TOTAL in all;
//   - plain files only (no symbolic link, no submodule);
//   - every name a plain name: no "..", no control characters, no
//     backslash, so no path leaves the folder; dot files (repository
//     housekeeping such as .github/) are not copied.
//
//   const host = createCodeHost(endpoints, fetch)
//   await gatherBundles(host, endpoints) -> [bundle]
//   checkBundle(bundle) -> bundle | null          (a bundle read back from disk)
//   await downloadBundle(host, bundle) -> [{ path, mode, bytes, sha }]
//   await writeBundle(baseDir, dirName, files) -> absolute folder written
//   await removeWritten(record) -> { left }       (files changed since are left)

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const YAML = require('yaml');

const KIND_SKILL = 'skill';
const KIND_EXTENSION = 'gemini-extension';
const MAX_FILES = 200;
const MAX_FILE = 1024 * 1024;
const MAX_TOTAL = 8 * 1024 * 1024;
const MAX_MANIFEST = 64 * 1024;
const MAX_PATH = 512;
const STAGING = '.quenk-staging-';

const DIR_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$/;
const OWNER = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,38})$/;
const REPO = /^[A-Za-z0-9._-]{1,100}$/;
const BRANCH = /^[A-Za-z0-9._/-]{1,200}$/;
const COMMIT = /^[0-9a-f]{40}$/;
const BLOB_SHA = /^[0-9a-f]{40}$/;
const BAD_CHARS = /[\u0000-\u001f\u007f\\:*?"<>|]/;
const MODES = { 100644: 0o644, 100755: 0o755 };

const str = (v, max = 2000) => (typeof v === 'string' ? v.slice(0, max) : '');

// The digest git gives a file's bytes (a blob): what the tree lists.
const blobSha = (bytes) => crypto.createHash('sha1').update(`blob ${bytes.length}\0`).update(bytes).digest('hex');

// A path inside a folder made only of plain names, or null.
function cleanPath(p) {
  if (typeof p !== 'string' || !p || p.length > MAX_PATH || BAD_CHARS.test(p)) return null;
  const parts = p.split('/');
  if (parts.some((s) => !s || s === '.' || s === '..' || s.length > 128)) return null;
  return parts.join('/');
}
const isDotPath = (p) => p.split('/').some((s) => s.startsWith('.'));

function fill(template, values) {
  return template.replace(/\{(\w+)\}/g, (m, k) => {
    if (values[k] === undefined) return m;
    return k === 'path' || k === 'ref' ? String(values[k]).split('/').map(encodeURIComponent).join('/') : encodeURIComponent(String(values[k]));
  });
}

function createCodeHost(endpoints, fetchFn = globalThis.fetch) {
  const host = endpoints.codeHost;
  async function bytes(url, max) {
    const res = await fetchFn(url, { signal: AbortSignal.timeout(endpoints.timeoutMs) });
    if (!res.ok) throw new Error(`the code host answered ${res.status}`);
    const buf = Buffer.from(await res.arrayBuffer());
    if (buf.length > max) throw new Error('the code host sent more than expected');
    return buf;
  }
  const json = async (url, max = endpoints.maxBytes) => JSON.parse((await bytes(url, max)).toString('utf8'));
  return {
    repo: (src) => json(fill(host.repoUrl, src), MAX_MANIFEST * 4),
    head: (src, ref) => json(fill(host.headUrl, { ...src, ref }), MAX_MANIFEST),
    tree: (src, commit) => json(fill(host.treeUrl, { ...src, commit })),
    raw: (src, commit, p, max) => bytes(fill(host.rawUrl, { ...src, commit, path: p }), max),
  };
}

// The files of one folder of a tree: [{ path (inside the folder), size,
// sha, mode }] or null when the folder breaks a rule.
function folderFiles(tree, folder) {
  const prefix = folder ? `${folder}/` : '';
  const files = [];
  let total = 0;
  for (const e of tree) {
    if (!e || typeof e.path !== 'string' || !e.path.startsWith(prefix)) continue;
    if (e.type === 'tree') continue;
    const p = cleanPath(e.path.slice(prefix.length));
    if (!p) return null;
    if (isDotPath(p)) continue;
    if (e.type !== 'blob' || !Object.prototype.hasOwnProperty.call(MODES, e.mode)) return null;
    const size = Number(e.size);
    if (!BLOB_SHA.test(String(e.sha)) || !Number.isInteger(size) || size < 0 || size > MAX_FILE) return null;
    total += size;
    files.push({ path: p, size, sha: e.sha, mode: e.mode });
  }
  if (!files.length || files.length > MAX_FILES || total > MAX_TOTAL) return null;
  return files;
}

// SKILL.md's front matter -> { name, description } or null.
function skillFrontMatter(text) {
  const m = /^---\r?\n([\s\S]*?)\r?\n---(?:\r?\n|$)/.exec(text);
  if (!m) return null;
  let data;
  try { data = YAML.parse(m[1], { maxAliasCount: 0 }); } catch { return null; }
  if (!data || typeof data !== 'object' || typeof data.name !== 'string') return null;
  return { name: str(data.name, 120), description: str(data.description) };
}

// What an extension's MCP servers start (Gemini CLI runs them later, not
// us): shown before the install, so the user sees what will run.
const MAX_STARTS = 10;
function startsOf(servers) {
  if (!servers || typeof servers !== 'object' || Array.isArray(servers)) return [];
  return Object.entries(servers).slice(0, MAX_STARTS).map(([name, s]) => {
    const v = s && typeof s === 'object' ? s : {};
    const what = typeof v.command === 'string'
      ? [v.command, ...(Array.isArray(v.args) ? v.args.filter((a) => typeof a === 'string') : [])].join(' ')
      : str(v.httpUrl || v.url, 300);
    return str(`${name}: ${what}`, 300);
  });
}

function extensionManifest(text) {
  let data;
  try { data = JSON.parse(text); } catch { return null; }
  if (!data || typeof data !== 'object' || typeof data.name !== 'string' || !DIR_NAME.test(data.name)) return null;
  return { name: data.name, description: str(data.description), version: str(data.version, 64), starts: startsOf(data.mcpServers) };
}

// A repository's card and the head commit of its default branch.
async function headOf(host, src) {
  const info = await host.repo(src);
  const branch = info && typeof info.default_branch === 'string' && BRANCH.test(info.default_branch) ? info.default_branch : null;
  if (!branch) throw new Error('the code host named no branch');
  const head = await host.head(src, branch);
  const object = head && head.object;
  if (!object || object.type !== 'commit' || !COMMIT.test(String(object.sha))) throw new Error('the code host named no commit');
  return { info: info || {}, commit: object.sha };
}

// The folders of a tree holding a manifest (a skill folder inside another
// is part of the outer one); an extension is the whole repository.
function manifestFolders(tree, kind, manifestName) {
  if (kind !== KIND_SKILL) return [''];
  const folders = tree.filter((e) => e && e.type === 'blob' && typeof e.path === 'string' && (e.path === manifestName || e.path.endsWith(`/${manifestName}`)))
    .map((e) => path.posix.dirname(e.path)).map((d) => (d === '.' ? '' : d))
    .sort((a, b) => a.length - b.length);
  return folders.filter((d, i) => !folders.slice(0, i).some((o) => o === '' || d.startsWith(`${o}/`)))
    .filter((d) => !d || (cleanPath(d) && !isDotPath(d)));
}

// Every bundle of one repository: its head commit, its tree, then the
// manifest of each folder.
async function gatherSource(host, src, kind) {
  if (!OWNER.test(String(src.owner)) || !REPO.test(String(src.repo))) return [];
  const { info, commit } = await headOf(host, src);
  const tree = await host.tree(src, commit);
  if (!tree || !Array.isArray(tree.tree) || tree.truncated) throw new Error('the repository tree is incomplete');
  const manifestName = kind === KIND_SKILL ? 'SKILL.md' : 'gemini-extension.json';
  const card = {
    owner: src.owner, repoName: src.repo, repoUrl: `https://github.com/${src.owner}/${src.repo}`, commit,
    stars: Number.isInteger(info.stargazers_count) ? info.stargazers_count : null,
    avatar: info.owner && typeof info.owner.avatar_url === 'string' && /^https:\/\//.test(info.owner.avatar_url) ? info.owner.avatar_url : '',
  };
  const out = [];
  for (const folder of manifestFolders(tree.tree, kind, manifestName)) {
    const files = folderFiles(tree.tree, folder);
    const manifestEntry = files && files.find((f) => f.path === manifestName);
    if (!manifestEntry || manifestEntry.size > MAX_MANIFEST) continue;
    const text = (await host.raw(src, commit, folder ? `${folder}/${manifestName}` : manifestName, MAX_MANIFEST)).toString('utf8');
    const meta = kind === KIND_SKILL ? skillFrontMatter(text) : extensionManifest(text);
    if (!meta) continue;
    const dirName = kind === KIND_SKILL ? (folder ? path.posix.basename(folder) : src.repo) : meta.name;
    if (!DIR_NAME.test(dirName)) continue;
    out.push({
      kind, id: `${kind}:${src.owner}/${src.repo}${folder ? `/${folder}` : ''}`,
      name: meta.name, description: meta.description, version: meta.version || '', starts: meta.starts || [], dirName, folder, files, ...card,
    });
  }
  return out;
}

// Skills and extensions of every source; a source that fails is left out
// (and named in `failed`).
async function gatherBundles(host, endpoints) {
  const jobs = [
    ...(endpoints.skillSources || []).map((s) => [s, KIND_SKILL]),
    ...(endpoints.extensionSources || []).map((s) => [s, KIND_EXTENSION]),
  ];
  const bundles = [];
  const failed = [];
  for (const [src, kind] of jobs) {
    try { bundles.push(...await gatherSource(host, src, kind)); } catch (err) {
      failed.push(`${src.owner}/${src.repo}: ${err && err.message ? err.message : err}`);
    }
  }
  return { bundles, failed };
}

// A bundle as kept on disk, checked again before it is trusted.
function checkBundle(b) {
  if (!b || typeof b !== 'object' || (b.kind !== KIND_SKILL && b.kind !== KIND_EXTENSION)) return null;
  if (!DIR_NAME.test(String(b.dirName)) || !COMMIT.test(String(b.commit)) || !OWNER.test(String(b.owner)) || !REPO.test(String(b.repoName))) return null;
  if (b.folder && (!cleanPath(b.folder) || isDotPath(b.folder))) return null;
  if (!Array.isArray(b.files)) return null;
  const asTree = b.files.map((f) => ({ ...f, path: b.folder ? `${b.folder}/${f && f.path}` : f && f.path, type: 'blob' }));
  const files = folderFiles(asTree, b.folder);
  if (!files || files.length !== b.files.length) return null;
  const starts = Array.isArray(b.starts) ? b.starts.filter((x) => typeof x === 'string').slice(0, MAX_STARTS).map((x) => x.slice(0, 300)) : [];
  const id = `${b.kind}:${b.owner}/${b.repoName}${b.folder ? `/${b.folder}` : ''}`;
  return { ...b, id, repoUrl: `https://github.com/${b.owner}/${b.repoName}`, starts, files };
}

// What the install dialog and the card show of a bundle.
function bundleLaunch(b) {
  const where = `${b.owner}/${b.repoName}@${b.commit.slice(0, 12)}${b.folder ? ` ${b.folder}/` : ''}`;
  const files = `${where} · ${b.files.length} file${b.files.length === 1 ? '' : 's'}`;
  return b.starts && b.starts.length ? `${files} · starts ${b.starts.join('; ')}` : files;
}

// The bundle's files at its commit, each checked against its digest.
async function downloadBundle(host, b) {
  const src = { owner: b.owner, repo: b.repoName };
  const out = [];
  for (const f of b.files) {
    const bytes = await host.raw(src, b.commit, b.folder ? `${b.folder}/${f.path}` : f.path, f.size);
    if (bytes.length !== f.size || blobSha(bytes) !== f.sha) throw new Error(`${f.path} does not match the pinned commit`);
    out.push({ path: f.path, mode: MODES[f.mode], bytes, sha: f.sha });
  }
  return out;
}

// Inside `root`, or throws.
function inside(root, rel) {
  const full = path.resolve(root, rel);
  if (!full.startsWith(root + path.sep)) throw new Error(`${rel} leaves its folder`);
  return full;
}

// The files into a new folder beside the target, which then takes the
// target's name (a folder already there is never merged into).
async function writeBundle(baseDir, dirName, files) {
  if (!DIR_NAME.test(dirName)) throw new Error('not a folder name');
  await fs.promises.mkdir(baseDir, { recursive: true });
  // A staging folder left by an install that never finished (installs run
  // one at a time, so none is in use now).
  for (const name of await fs.promises.readdir(baseDir)) {
    if (name.startsWith(STAGING)) await fs.promises.rm(path.join(baseDir, name), { recursive: true, force: true });
  }
  const dest = path.join(baseDir, dirName);
  if (await fs.promises.lstat(dest).then(() => true, () => false)) throw new Error(`${dest} is there already`);
  const staging = await fs.promises.mkdtemp(path.join(baseDir, STAGING));
  try {
    for (const f of files) {
      const full = inside(staging, f.path);
      await fs.promises.mkdir(path.dirname(full), { recursive: true });
      await fs.promises.writeFile(full, f.bytes, { flag: 'wx', mode: f.mode });
      await fs.promises.chmod(full, f.mode);
    }
    await fs.promises.chmod(staging, 0o755);
    await fs.promises.rename(staging, dest);
  } catch (err) {
    await fs.promises.rm(staging, { recursive: true, force: true });
    throw err;
  }
  return dest;
}

// Takes out the files an install wrote (those still as written), then the
// folders that are left empty. -> { left: files kept because they changed }
async function removeWritten(record) {
  const root = path.resolve(record.dir);
  let left = 0;
  const dirs = new Set();
  for (const f of record.files || []) {
    let full;
    try { full = inside(root, f.path); } catch { continue; }
    for (let d = path.dirname(full); d.startsWith(root + path.sep); d = path.dirname(d)) dirs.add(d);
    let st;
    try { st = await fs.promises.lstat(full); } catch { continue; }
    if (!st.isFile() || blobSha(await fs.promises.readFile(full)) !== f.sha) { left += 1; continue; }
    await fs.promises.unlink(full);
  }
  const deepestFirst = [...dirs].sort((a, b) => b.length - a.length);
  for (const d of [...deepestFirst, root]) await fs.promises.rmdir(d).catch(() => {});
  return { left };
}

module.exports = {
  KIND_SKILL, KIND_EXTENSION, MAX_FILES, MAX_FILE, MAX_TOTAL,
  createCodeHost, gatherBundles, checkBundle, folderFiles, extensionManifest, bundleLaunch, downloadBundle, writeBundle, removeWritten, blobSha, cleanPath, skillFrontMatter,
};

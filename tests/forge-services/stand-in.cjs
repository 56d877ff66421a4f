'use strict';
// A local stand-in for Forge's outside services, serving the fixture files
// of ./fixtures on the loopback:
//   /v0/servers[?cursor=page2]   the server catalogue, two pages
//   /npm/<package>/latest        { version } from fixtures/npm-latest.json
//                                (or the `latest` map given to start)
//   /gh/repos/<owner>/<repo>[/git/ref/heads/main | /git/trees/<commit>]
//   /raw/<owner>/<repo>/<commit>/<path>
//                                a code-hosting service holding the
//                                repositories of fixtures/repos at one
//                                commit each (plus the odd tree entries of
//                                fixtures/code-host-extra.json); `tamper`
//                                names files served with other bytes
// Every request is recorded in `requests`.
//
//   const s = await startForgeStandIn({ down, latest, tamper })
//   s.endpoints (hand to createSidecar as forgeEndpoints), s.requests, await s.stop()
//   standInEndpoints(base): the same table for a stand-in at `base`

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const crypto = require('node:crypto');

const FIXTURES = path.join(__dirname, 'fixtures');
const REPOS = path.join(FIXTURES, 'repos');
const fixture = (name) => fs.readFileSync(path.join(FIXTURES, name));

const commitOf = (full) => crypto.createHash('sha1').update(`commit of ${full}`).digest('hex');
const blobSha = (bytes) => crypto.createHash('sha1').update(`blob ${bytes.length}\0`).update(bytes).digest('hex');

// Every file of a fixture repository as a git tree lists it.
function treeOf(owner, repo) {
  const root = path.join(REPOS, owner, repo);
  const out = [];
  const walk = (dir, rel) => {
    for (const d of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
      const p = rel ? `${rel}/${d.name}` : d.name;
      if (d.isDirectory()) { out.push({ path: p, mode: '040000', type: 'tree', sha: '0'.repeat(40) }); walk(path.join(dir, d.name), p); continue; }
      const bytes = fs.readFileSync(path.join(dir, d.name));
      const exec = fs.statSync(path.join(dir, d.name)).mode & 0o100;
      out.push({ path: p, mode: exec ? '100755' : '100644', type: 'blob', sha: blobSha(bytes), size: bytes.length });
    }
  };
  walk(root, '');
  const extra = JSON.parse(fixture('code-host-extra.json'))[`${owner}/${repo}`] || [];
  return [...out, ...extra];
}

function standInEndpoints(base) {
  return {
    catalogUrl: `${base}/v0/servers?limit=100`,
    npmLatestUrl: `${base}/npm/{package}/latest`,
    timeoutMs: 5000,
    codeHost: {
      repoUrl: `${base}/gh/repos/{owner}/{repo}`,
      headUrl: `${base}/gh/repos/{owner}/{repo}/git/ref/heads/{ref}`,
      treeUrl: `${base}/gh/repos/{owner}/{repo}/git/trees/{commit}?recursive=1`,
      rawUrl: `${base}/raw/{owner}/{repo}/{commit}/{path}`,
    },
    skillSources: [{ owner: 'example', repo: 'skills' }],
    extensionSources: [{ owner: 'example', repo: 'gemini-hello' }],
  };
}

// The code host's answers: [status, body] or null for another path.
function codeHost(url, tamper) {
  let m = /^\/gh\/repos\/([^/]+)\/([^/]+)(\/.*)?$/.exec(url.pathname);
  if (m) {
    const [, owner, repo, rest = ''] = m;
    if (!fs.existsSync(path.join(REPOS, owner, repo))) return [404, '{"message":"Not Found"}'];
    const commit = commitOf(`${owner}/${repo}`);
    if (rest === '') return [200, JSON.stringify({ full_name: `${owner}/${repo}`, default_branch: 'main', stargazers_count: 1500, owner: { login: owner, avatar_url: '' } })];
    if (rest === '/git/ref/heads/main') return [200, JSON.stringify({ ref: 'refs/heads/main', object: { type: 'commit', sha: commit } })];
    if (rest === `/git/trees/${commit}`) return [200, JSON.stringify({ sha: commit, tree: treeOf(owner, repo), truncated: false })];
    return [404, '{"message":"Not Found"}'];
  }
  m = /^\/raw\/([^/]+)\/([^/]+)\/([0-9a-f]{40})\/(.+)$/.exec(url.pathname);
  if (m) {
    const [, owner, repo, commit, rest] = m;
    const rel = rest.split('/').map(decodeURIComponent).join('/');
    const file = path.join(REPOS, owner, repo, rel);
    if (commit !== commitOf(`${owner}/${repo}`) || !file.startsWith(path.join(REPOS, owner, repo) + path.sep) || !fs.existsSync(file)) return [404, '404: Not Found'];
    const bytes = fs.readFileSync(file);
    return [200, tamper.includes(rel) ? Buffer.from(String(bytes).replace(/.$/s, '!')) : bytes];
  }
  return null;
}

function startForgeStandIn({ down = false, latest = null, tamper = [] } = {}) {
  const requests = [];
  const versions = latest || JSON.parse(fixture('npm-latest.json'));
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://stand-in');
    requests.push(url.pathname + url.search);
    const send = (status, body) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(body);
    };
    if (down) return send(503, '{"error":"down"}');
    const hosted = codeHost(url, tamper);
    if (hosted) return send(hosted[0], hosted[1]);
    if (url.pathname === '/v0/servers') {
      return send(200, fixture(url.searchParams.get('cursor') === 'page2' ? 'servers-2.json' : 'servers-1.json'));
    }
    const m = /^\/npm\/(.+)\/latest$/.exec(url.pathname);
    if (m) {
      const name = decodeURIComponent(m[1]);
      if (!versions[name]) return send(404, '{"error":"not found"}');
      return send(200, JSON.stringify({ name, version: versions[name] }));
    }
    return send(404, '{"error":"not found"}');
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const base = `http://127.0.0.1:${server.address().port}`;
      resolve({
        base,
        requests,
        versions,
        endpoints: standInEndpoints(base),
        stop: () => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }),
      });
    });
  });
}

module.exports = { startForgeStandIn, standInEndpoints, commitOf };

'use strict';
// Where the Forge catalogue and the CLIs' latest versions come from: only
// these compiled addresses in the shipped program. A test's composition
// root may hand createSidecar a `forgeEndpoints` object (a local stand-in
// serving fixture files); server.js never does, and nothing in the
// environment or a settings file can change them.
//
// catalogUrl: the MCP Registry's server list (paged by `cursor`).
// npmLatestUrl: {package} is replaced by the package name, escaped.
// codeHost: the code-hosting service the skills and Gemini extensions come
// from ({owner}, {repo}, {ref}, {commit}, {path} filled in, each escaped):
// a repository's card, a branch's head (its commit), the file tree of a commit,
// and one file's bytes at a commit.
// skillSources / extensionSources: the repositories gathered (every folder
// holding a SKILL.md, or a gemini-extension.json at the top).

const RELEASE_ENDPOINTS = Object.freeze({
  catalogUrl: 'https://registry.modelcontextprotocol.io/v0/servers?limit=100',
  npmLatestUrl: 'https://registry.npmjs.org/{package}/latest',
  timeoutMs: 15000,
  maxBytes: 8 * 1024 * 1024,
  maxPages: 5,
  codeHost: Object.freeze({
    repoUrl: 'https://api.github.com/repos/{owner}/{repo}',
    headUrl: 'https://api.github.com/repos/{owner}/{repo}/git/ref/heads/{ref}',
    treeUrl: 'https://api.github.com/repos/{owner}/{repo}/git/trees/{commit}?recursive=1',
    rawUrl: 'https://raw.githubusercontent.com/{owner}/{repo}/{commit}/{path}',
  }),
  skillSources: Object.freeze([Object.freeze({ owner: 'anthropics', repo: 'skills' })]),
  extensionSources: Object.freeze([
    Object.freeze({ owner: 'gemini-cli-extensions', repo: 'security' }),
    Object.freeze({ owner: 'gemini-cli-extensions', repo: 'code-review' }),
  ]),
  catalogCacheMs: 6 * 60 * 60 * 1000,
  versionsCacheMs: 60 * 60 * 1000,
});

function forgeEndpoints(ctx) {
  return { ...RELEASE_ENDPOINTS, ...((ctx && ctx.forgeEndpoints) || {}) };
}

module.exports = { RELEASE_ENDPOINTS, forgeEndpoints };

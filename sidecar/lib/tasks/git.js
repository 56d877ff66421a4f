'use strict';
// Read-only facts about a git working folder, for the projects overview.
// git runs by argument list with a time limit, with the repository's own
// configured programs off (no fsmonitor hook, no pager, no prompt), and
// without taking the index lock.

const { execFile } = require('node:child_process');

const LIMIT_MS = 4000;
const MAX_OUTPUT = 4 * 1024 * 1024;

function git(dir, args) {
  return new Promise((resolve) => {
    execFile('git', ['-C', dir, '-c', 'core.fsmonitor=', '-c', 'core.pager=cat', ...args], {
      timeout: LIMIT_MS,
      maxBuffer: MAX_OUTPUT,
      env: { ...process.env, GIT_OPTIONAL_LOCKS: '0', GIT_TERMINAL_PROMPT: '0', LC_ALL: 'C' },
      windowsHide: true,
    }, (err, stdout) => resolve(err ? null : String(stdout)));
  });
}

// -> { repo, lastCommitAt (ms|null), dirtyCount, ahead } or { repo: false }
async function gitFacts(dir) {
  const inside = await git(dir, ['rev-parse', '--is-inside-work-tree']);
  if (!inside || inside.trim() !== 'true') return { repo: false, lastCommitAt: null, dirtyCount: 0, ahead: 0 };
  const [last, status, ahead] = await Promise.all([
    git(dir, ['log', '-1', '--format=%ct', '--']),
    git(dir, ['status', '--porcelain', '--untracked-files=normal', '--']),
    git(dir, ['rev-list', '--count', '@{upstream}..HEAD', '--']),
  ]);
  const at = Number.parseInt(String(last || '').trim(), 10);
  return {
    repo: true,
    lastCommitAt: Number.isFinite(at) ? at * 1000 : null,
    dirtyCount: status ? status.split('\n').filter((l) => l.trim()).length : 0,
    ahead: Number.parseInt(String(ahead || '').trim(), 10) || 0,
  };
}

module.exports = { gitFacts, git };

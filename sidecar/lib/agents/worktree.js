'use strict';
// Snapshots of a git work tree as git trees, and the file changes between
// two of them, without touching the repository: the snapshot index and the
// objects it writes live in a store folder of ours, and the repository's
// own objects are only read (as alternates). Ignored files stay out, as
// they do for git itself.

const fs = require('node:fs');
const path = require('node:path');
const { execFile } = require('node:child_process');

const GIT_TIMEOUT_MS = 30000;
const MAX_OUTPUT = 64 * 1024 * 1024;
// A diff longer than this is cut (the file still counts as changed).
const MAX_DIFF_CHARS = 200000;
const MAX_FILES = 300;

// The sidecar's environment without the variables that would point git at
// another repository, index or object store.
function baseEnv() {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('GIT_')) env[k] = v;
  env.GIT_TERMINAL_PROMPT = '0';
  env.GIT_OPTIONAL_LOCKS = '0';
  env.LC_ALL = 'C';
  return env;
}

function git(args, { cwd, env }) {
  return new Promise((resolve, reject) => {
    execFile('git', ['-c', 'core.fsmonitor=false', '-c', 'core.quotepath=false', ...args], {
      cwd, env, timeout: GIT_TIMEOUT_MS, maxBuffer: MAX_OUTPUT, encoding: 'utf8', windowsHide: true,
    }, (err, stdout, stderr) => {
      if (err) {
        const msg = String(stderr || err.message || err).trim().split('\n')[0];
        reject(new Error(`git ${args[0]}: ${msg}`));
      } else resolve(stdout);
    });
  });
}

class WorkTree {
  constructor({ top, gitDir, commonDir, store }) {
    this.top = top;
    this.gitDir = gitDir;
    this.commonDir = commonDir;
    this.store = store;
    this.index = path.join(store, 'index');
    this.objects = path.join(store, 'objects');
    this.env = null;
  }

  // The work tree holding `cwd`, or null when it is not in one (or git is
  // missing, or refuses the repository).
  static async find(cwd, store) {
    let out;
    try {
      out = await git(['rev-parse', '--show-toplevel', '--absolute-git-dir', '--git-common-dir'], { cwd, env: baseEnv() });
    } catch { return null; }
    const [top, gitDir, common] = out.split('\n');
    if (!top || !gitDir || !common) return null;
    return new WorkTree({ top, gitDir, commonDir: path.resolve(cwd, common), store });
  }

  _prepare() {
    if (this.env) return;
    fs.mkdirSync(this.objects, { recursive: true, mode: 0o700 });
    // The repository's index as a start, so that unchanged files are not
    // read again (only copied from, never written).
    try { fs.copyFileSync(path.join(this.gitDir, 'index'), this.index); } catch { /* an empty start */ }
    this.env = {
      ...baseEnv(),
      GIT_INDEX_FILE: this.index,
      GIT_OBJECT_DIRECTORY: this.objects,
      GIT_ALTERNATE_OBJECT_DIRECTORIES: path.join(this.commonDir, 'objects'),
    };
  }

  // The work tree as it is now, as a tree id.
  async snapshot() {
    this._prepare();
    const opts = { cwd: this.top, env: this.env };
    try {
      await git(['add', '-A', '--', '.'], opts);
    } catch {
      // An index copied in a form git cannot take as ours: start empty.
      fs.rmSync(this.index, { force: true });
      await git(['add', '-A', '--', '.'], opts);
    }
    return (await git(['write-tree'], opts)).trim();
  }

  // The files that differ between two snapshots: { file (absolute path),
  // kind "add" | "update" | "delete", diff (unified), binary }.
  async diff(from, to) {
    if (!from || !to || from === to) return [];
    this._prepare();
    const opts = { cwd: this.top, env: this.env };
    const common = ['--no-renames', '--no-ext-diff', '--no-textconv', '-O/dev/null'];
    const names = (await git(['diff', ...common, '--name-status', '-z', from, to], opts)).split('\0');
    const list = [];
    for (let i = 0; i + 1 < names.length && list.length < MAX_FILES; i += 2) {
      const status = names[i];
      if (!status) break;
      list.push({ status: status[0], rel: names[i + 1] });
    }
    if (!list.length) return [];
    const patch = await git(['diff', ...common, '--no-color', '--src-prefix=a/', '--dst-prefix=b/', from, to], opts);
    const sections = patch.split(/^(?=diff --git )/m).filter((s) => s.startsWith('diff --git '));
    // Both listings come in git's path order; when they do not line up the
    // files are still named, without their diffs.
    const aligned = sections.length >= list.length;
    return list.map((f, i) => {
      const section = aligned ? sections[i] : '';
      const binary = /^Binary files .* differ$/m.test(section) || /^GIT binary patch$/m.test(section);
      let diff = binary ? '' : section;
      if (diff.length > MAX_DIFF_CHARS) diff = `${diff.slice(0, diff.lastIndexOf('\n', MAX_DIFF_CHARS) + 1)}\\ diff cut: too long to show\n`;
      return {
        file: path.join(this.top, f.rel),
        kind: f.status === 'A' ? 'add' : f.status === 'D' ? 'delete' : 'update',
        diff,
        binary,
      };
    });
  }

  // Removes the store (the snapshots go with it).
  dispose() {
    try { fs.rmSync(this.store, { recursive: true, force: true }); } catch { /* gone */ }
  }
}

module.exports = { WorkTree, MAX_DIFF_CHARS, MAX_FILES };

// The shipped program, unchanged, against the real service host names: in a
// private network namespace the names lead to a scripted HTTPS fake whose
// CA is in the bundle the program trusts there (fixtures/usage-netns-runner.mjs).
// The Codex fetch sees a 401, refreshes the token and retries; the Claude
// fetch meets a 429.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { BUILD_DIR, FIXTURES, skipUnless, removeHome } from './lib/app.mjs';

// The shipped program itself, not the tests' build of it: inside the
// namespace its fixed sidecar ports collide with nothing.
const PROGRAM = path.join(BUILD_DIR, 'quenkdesk');

function skipReason() {
  const base = skipUnless(PROGRAM, 'program');
  if (base) return base;
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) return 'needs root for a private network namespace';
  const probe = spawnSync('unshare', ['--mount', '--net', 'true']);
  if (probe.status !== 0) return `network namespaces are unavailable here: ${String(probe.stderr).trim()}`;
  for (const tool of ['ip', 'mount']) {
    if (spawnSync('which', [tool]).status !== 0) return `no ${tool} program`;
  }
  return false;
}

test('the release program fetches usage from the real host names, refreshing Codex on a 401', { skip: skipReason() }, () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-netns-home-'));
  try {
    const write = (rel, text) => {
      fs.mkdirSync(path.dirname(path.join(home, rel)), { recursive: true });
      fs.writeFileSync(path.join(home, rel), text);
    };
    write('.claude/.credentials.json', JSON.stringify({ claudeAiOauth: { accessToken: 'claude-token' } }));
    write('.codex/auth.json', JSON.stringify({ tokens: { access_token: 'access-old', refresh_token: 'refresh-old',
      last_refresh: new Date().toISOString() }, keep: { b: 1, a: 2 } }));
    const script = {
      'GET /backend-api/wham/usage': [{ status: 401, body: 'expired' }, { status: 200, body: '{"z":1,"plan_type":"plus"}' }],
      'POST /oauth/token': [{ status: 200, body: '{"access_token":"access-new"}' }],
      'GET /api/oauth/usage': [{ status: 429, body: 'slow down' }],
    };
    const run = spawnSync('unshare', ['--mount', '--net', '--', process.execPath,
      path.join(FIXTURES, 'usage-netns-runner.mjs'), home, JSON.stringify(script)], { encoding: 'utf8', timeout: 150000 });
    assert.equal(run.status, 0, run.stderr);
    const out = JSON.parse(run.stdout.trim().split('\n').pop());
    assert.equal(out.error, undefined, out.error);
    assert.equal(out.reports.codex.ok, true, JSON.stringify(out.reports.codex));
    // (The report travels as a bridge event, which does not keep key order.)
    assert.deepEqual(Object.keys(out.reports.codex.value).sort(), ['fetched_at', 'raw']);
    assert.deepEqual(out.reports.codex.value.raw, { plan_type: 'plus', z: 1 });
    assert.match(out.reports.codex.value.fetched_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.deepEqual(out.reports.claude, { name: 'claude', ok: false, error: 'upstream 429 Too Many Requests: slow down' });
    const seen = out.requests.map((r) => {
      const h = (n) => (r.headers.find(([k]) => k.toLowerCase() === n) || [])[1];
      return `${r.method} ${h('host')}${r.path} ${h('authorization') || ''}`.trim();
    });
    assert.deepEqual(seen, [
      'GET chatgpt.com/backend-api/wham/usage Bearer access-old',
      'POST auth.openai.com/oauth/token',
      'GET chatgpt.com/backend-api/wham/usage Bearer access-new',
      'GET api.anthropic.com/api/oauth/usage Bearer claude-token',
    ]);
    const auth = fs.readFileSync(path.join(home, '.codex', 'auth.json'), 'utf8');
    assert.equal(auth.at(-1), '}');
    assert.equal(fs.statSync(path.join(home, '.codex', 'auth.json')).mode & 0o777, 0o600);
    assert.equal(JSON.parse(auth).tokens.access_token, 'access-new');
  } finally {
    removeHome(home);
  }
});

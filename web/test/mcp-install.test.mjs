// The automatic tool-server install at start: when it is due, what counts
// as a failure, what is stored, logged and shown.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mcpInstallDue, mcpInstallFailure, runMcpInstall, MCP_INSTALL_KEY, MCP_INSTALL_VERSION } from '../src/rooms/mcp-install.js';

const H = 3600 * 1000;
const NOW = 1_800_000_000_000;

test('due: no marker, another version, 12 hours old, a time in the future or unreadable; not within 12 hours', () => {
  const mark = (ts, version = MCP_INSTALL_VERSION) => JSON.stringify({ ts, version });
  const cases = [
    [null, true], ['not json', true], [mark(NOW - H, 'video-routing-v1'), true], [mark(NOW - 12 * H), true],
    [mark(NOW + H), true], [JSON.stringify({ version: MCP_INSTALL_VERSION }), true],
    [mark(NOW - 11.9 * H), false], [mark(NOW), false],
  ];
  for (const [stored, due] of cases) assert.equal(mcpInstallDue(stored, NOW), due, String(stored));
});

test('failure text: stderr, else stdout, else the exit code; none for ok; no reply is the sidecar being away', () => {
  const cases = [
    [{ ok: true, stderr: 'x' }, null],
    [{ ok: false, code: 1, stdout: 'out', stderr: 'codex: bad file' }, 'codex: bad file'],
    [{ ok: false, code: 1, stdout: 'claude: registered', stderr: '' }, 'claude: registered'],
    [{ ok: false, code: 3 }, 'installer exited 3'],
    [null, 'sidecar offline'],
  ];
  for (const [reply, want] of cases) assert.equal(mcpInstallFailure(reply), want, JSON.stringify(reply));
});

function rig(reply, stored = null) {
  const store = new Map(stored === null ? [] : [[MCP_INSTALL_KEY, stored]]);
  const seen = { calls: [], toasts: [], logs: [] };
  const deps = {
    storage: { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, v) },
    apiFetch: async (path, opts) => {
      seen.calls.push([path, opts.method, opts.body]);
      if (reply instanceof Error) throw reply;
      return reply === null ? null : { json: async () => reply };
    },
    waitForPort: async () => true,
    toast: (text) => seen.toasts.push(text),
    t: (k) => `[${k}]`,
    log: (...a) => seen.logs.push(a.join(' ')),
    now: () => NOW,
  };
  return { deps, store, seen };
}

test('a run: success stores the marker and says nothing; a failure logs and shows one toast; a fresh marker skips', async () => {
  let r = rig({ ok: true, stdout: 'claude: registered' });
  assert.equal(await runMcpInstall(r.deps), 'installed');
  assert.deepEqual(r.seen.calls, [['/api/mcp-install', 'POST', '{}']]);
  assert.deepEqual(JSON.parse(r.store.get(MCP_INSTALL_KEY)), { ts: NOW, version: MCP_INSTALL_VERSION });
  assert.deepEqual([r.seen.toasts, r.seen.logs], [[], []]);

  for (const reply of [{ ok: false, code: 1, stderr: 'codex: not valid TOML' }, new Error('network'), null]) {
    r = rig(reply);
    assert.equal(await runMcpInstall(r.deps), 'failed');
    assert.equal(r.store.has(MCP_INSTALL_KEY), false, 'a failure is tried again next start');
    assert.deepEqual(r.seen.toasts, ['[rooms.mcp_install_failed]']);
    assert.match(r.seen.logs[0], /^\[mcp-install\] launch install failed: /);
  }

  r = rig({ ok: true }, JSON.stringify({ ts: NOW - H, version: MCP_INSTALL_VERSION }));
  assert.equal(await runMcpInstall(r.deps), 'skipped');
  assert.deepEqual(r.seen.calls, []);

  r = rig({ ok: true });
  r.deps.waitForPort = async () => false;
  assert.equal(await runMcpInstall(r.deps), 'no-sidecar');
  assert.deepEqual([r.seen.calls, r.seen.toasts], [[], []]);
});

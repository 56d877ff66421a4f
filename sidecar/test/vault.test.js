'use strict';
// The crash vault: a Claude conversation seen once is kept (private
// files), listed as archived once Claude's own file is gone, and put back
// on request: only for ids of Claude's form, never over a file that is
// there.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { request, startTempSidecar } = require('./helpers/http');
const { prepareEnv } = require('./sessions-helpers');
const { createVault, MAX_KEEP_BYTES } = require('../lib/tasks/vault');

const home = prepareEnv();
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-vault-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const ID = '0b7c2f8e-1111-4222-8333-944455556666';
const OTHER = '0b7c2f8e-1111-4222-8333-944455557777';
const rec = (o) => JSON.stringify(o);
const transcript = (cwd, text) => `${[
  rec({ type: 'user', cwd, message: { role: 'user', content: text } }),
  rec({ type: 'assistant', cwd, message: { role: 'assistant', content: [{ type: 'text', text: 'ok' }] } }),
].join('\n')}\n`;

test('seen, lost by Claude, listed archived, restored once, never over a file that is there', async (t) => {
  const { port } = await startTempSidecar(t, null, { tasksDir: path.join(tmp, 'tasks') });
  const projectDir = path.join(home, '.claude', 'projects', '-work-app');
  fs.mkdirSync(projectDir, { recursive: true });
  const file = path.join(projectDir, `${ID}.jsonl`);
  const body = transcript('/work/app', 'Fix the login bug');
  fs.writeFileSync(file, body);
  fs.writeFileSync(path.join(projectDir, `${OTHER}.jsonl`), transcript('/work/app', 'Another one'));
  const list = async () => (await request(port, { path: '/api/agent-sessions?fresh=1' })).json.sessions;

  let s = (await list()).find((x) => x.id === ID);
  assert.deepEqual([s.archived, s.title, s.cwd], [false, 'Fix the login bug', '/work/app']);
  const vault = path.join(home, '.quenk', 'vault');
  for (const d of [vault, path.join(vault, 'claude')]) assert.equal(fs.statSync(d).mode & 0o777, 0o700, d);
  for (const n of [`${ID}.jsonl`, `${ID}.json`]) assert.equal(fs.statSync(path.join(vault, 'claude', n)).mode & 0o777, 0o600, n);
  assert.equal(fs.readFileSync(path.join(vault, 'claude', `${ID}.jsonl`), 'utf8'), body);

  // The conversation grows: the kept copy follows.
  const grown = body + rec({ type: 'user', cwd: '/work/app', message: { role: 'user', content: 'and the logout' } }) + '\n';
  fs.writeFileSync(file, grown);
  await list();
  assert.equal(fs.readFileSync(path.join(vault, 'claude', `${ID}.jsonl`), 'utf8'), grown);

  fs.unlinkSync(file);
  const after = await list();
  s = after.find((x) => x.id === ID);
  assert.deepEqual([s.archived, s.title, s.resume, s.agent], [true, 'Fix the login bug', `claude --resume ${ID}`, 'claude']);
  assert.equal(after.find((x) => x.id === OTHER).archived, false);
  assert.equal(after.filter((x) => x.id === ID).length, 1);

  const restore = (id) => request(port, { method: 'POST', path: `/api/claude-sessions/${encodeURIComponent(id)}/restore` });
  // [id, status, code]
  const refused = [
    ['not-a-uuid', 400, 'bad-request'],
    [`${ID}.jsonl`, 400, 'bad-request'],
    [`../../${ID}`, 400, 'bad-request'],
    ['0b7c2f8e-1111-4222-8333-000000000000', 404, 'not-found'],
  ];
  for (const [id, status, code] of refused) {
    const r = await restore(id);
    assert.deepEqual([r.status, r.json && r.json.code], [status, code], id);
  }
  assert.equal((await request(port, { method: 'POST', path: `/api/claude-sessions/${ID}/restore`, auth: false })).status, 401);

  const r = await restore(ID);
  assert.equal(r.status, 200);
  assert.equal(r.json.ok, true);
  assert.equal(fs.readFileSync(file, 'utf8'), grown);
  assert.equal(fs.readdirSync(projectDir).filter((n) => n.endsWith('.tmp')).length, 0);
  assert.equal((await list()).find((x) => x.id === ID).archived, false);

  // Something else took the name: left alone.
  fs.writeFileSync(file, 'newer\n');
  const again = await restore(ID);
  assert.deepEqual([again.status, again.json.code], [409, 'conflict']);
  assert.equal(fs.readFileSync(file, 'utf8'), 'newer\n');
  assert.equal(fs.readdirSync(projectDir).filter((n) => n.endsWith('.tmp')).length, 0);
});

test('a transcript over the size bound is not kept; a broken record in the vault is skipped', async () => {
  const h = path.join(tmp, 'home2');
  const dir = path.join(h, '.claude', 'projects', '-big');
  fs.mkdirSync(dir, { recursive: true });
  const v = createVault({ dir: path.join(h, '.quenk', 'vault'), home: h });
  const big = path.join(dir, `${ID}.jsonl`);
  fs.writeFileSync(big, 'x');
  const entry = { id: ID, cwd: '/big', title: 'big', headless: false };
  assert.equal(await v.keep(big, entry, { size: MAX_KEEP_BYTES + 1, mtimeMs: 1 }), false);
  assert.deepEqual(await v.archived(), []);
  assert.equal(await v.keep(big, entry, fs.statSync(big)), true);
  assert.equal(await v.keep(big, entry, fs.statSync(big)), false, 'unchanged: not copied again');
  fs.writeFileSync(path.join(h, '.quenk', 'vault', 'claude', `${OTHER}.json`), '{"id":"../../x","folder":".."}');
  fs.unlinkSync(big);
  const fresh = createVault({ dir: path.join(h, '.quenk', 'vault'), home: h });
  assert.deepEqual((await fresh.archived()).map((x) => x.id), [ID]);
  await assert.rejects(fresh.restore(OTHER), { code: 'not-found' });
});

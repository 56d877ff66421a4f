'use strict';
// The arena's sidecar side: the model lists and catalogue through the
// catalogue stand-in, the contestants' working folders (blank, a local
// copy, a git clone from a local git daemon, refused sources), and the
// runs, votes and leaderboard.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const net = require('node:net');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { request, startTempSidecar } = require('./helpers/http');
const { startCatalogueStandIn } = require('../../tests/arena-catalogue/stand-in.cjs');
const { gitAddress } = require('../lib/arena/workspace');
const { ArenaStore } = require('../lib/arena/store');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-arena-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

async function arenaSidecar(t, { down = false } = {}) {
  const standIn = await startCatalogueStandIn({ down });
  t.after(() => standIn.stop());
  const arenaDir = fs.mkdtempSync(path.join(tmp, 'ws-'));
  const home = fs.mkdtempSync(path.join(tmp, 'home-'));
  const { port } = await startTempSidecar(t, null, {
    arenaEndpoints: standIn.endpoints, arenaDir, homeDir: home, cliSearchFolders: [], loginShell: '/bin/false',
  });
  return { port, standIn, arenaDir, home };
}

const get = (port, p) => request(port, { path: p });
const post = (port, p, json) => request(port, { method: 'POST', path: p, json });
const ids = (v) => v.models.map((m) => m.id);

test('the model lists: registry lists completed from the catalogue; without it the lists still come', async (t) => {
  const { port } = await arenaSidecar(t);
  const r = await get(port, '/api/models');
  assert.equal(r.status, 200);
  assert.equal(r.json.ok, true);
  assert.deepEqual(r.json.catalogue, { ok: true });
  const { claude, codex, gemini, opencode } = r.json.vendors;
  const opus = claude.models.find((m) => m.id === 'claude-opus-4-7');
  assert.deepEqual([opus.label, opus.cost, opus.context, opus.reasoning, opus.tools, opus.multimodal],
    ['Anthropic: Claude Opus 4.7', { input: 15, output: 75 }, 1000000, true, true, true]);
  assert.equal(claude.default, claude.models[0].id);
  assert.deepEqual(codex.models.find((m) => m.id === 'gpt-5.4').cost, { input: 1.25, output: 10 });
  assert.equal(opencode.models.find((m) => m.id === 'anthropic/claude-opus-4-7').label, 'Anthropic: Claude Opus 4.7');
  assert.ok(!ids(gemini).some((id) => /-(image|tts)-preview$/.test(id)));
  const unknown = codex.models.find((m) => m.id === 'gpt-5.3-codex');
  assert.deepEqual(unknown, { id: 'gpt-5.3-codex', label: 'gpt-5.3-codex', tier: null });

  const { port: offline } = await arenaSidecar(t, { down: true });
  const o = await get(offline, '/api/models');
  assert.equal(o.json.ok, true);
  assert.equal(o.json.catalogue.ok, false);
  assert.match(o.json.catalogue.error, /503/);
  assert.deepEqual(ids(o.json.vendors.claude), ids(claude), 'the same ids without the catalogue');
});

test('the catalogue routes: kept between requests, a failure is passed on and not kept, bad slugs refused', async (t) => {
  const { port, standIn } = await arenaSidecar(t);
  const a = await get(port, '/api/or/models');
  const b = await get(port, '/api/or/models');
  assert.equal(a.json.ok, true);
  assert.deepEqual(a.json.data.map((m) => m.id).slice(0, 2), ['anthropic/claude-opus-4.7', 'openai/gpt-5.4']);
  assert.deepEqual(b.json.data, a.json.data);
  assert.deepEqual([a.json.source, b.json.source, b.json.fetchedAt], ['live', 'cache', a.json.fetchedAt], 'the kept answer says so');
  assert.equal(standIn.requests.filter((p) => p === '/api/v1/models').length, 1, 'asked once');
  await get(port, '/api/models');
  assert.equal(standIn.requests.filter((p) => p === '/api/v1/models').length, 1, 'the lists read the kept catalogue');
  assert.equal((await get(port, '/api/models?refresh=1')).json.catalogue.ok, true);
  assert.equal(standIn.requests.filter((p) => p === '/api/v1/models').length, 2, 'a refresh asks again');

  // [route, what the stand-in was asked, a field of the data]
  const cases = [
    ['/api/or/aa-benchmarks?slug=openrouter/anthropic/claude-opus-4.7', '/bench?slug=anthropic%2Fclaude-opus-4.7', (d) => d.benchmark_data.evaluations.gpqa],
    ['/api/or/endpoints?slug=anthropic/claude-opus-4.7', '/models/anthropic/claude-opus-4.7/endpoints', (d) => d.endpoints[0].provider_name],
    ['/api/or/activity?permaslug=anthropic/claude-opus-4.7-20260101', '/activity?permaslug=anthropic%2Fclaude-opus-4.7-20260101', (d) => d[0].count],
  ];
  for (const [route, asked, field] of cases) {
    const r = await get(port, route);
    assert.equal(r.json.ok, true, route);
    assert.ok(field(r.json.data) !== undefined, route);
    assert.ok(standIn.requests.includes(asked), `${route} asked ${asked}: ${standIn.requests}`);
  }
  for (let i = 0; i < 2; i += 1) {
    const f = await get(port, '/api/or/endpoints?slug=fail/model');
    assert.deepEqual([f.status, f.json.ok, /503/.test(f.json.error)], [200, false, true]);
  }
  assert.equal(standIn.requests.filter((p) => p.startsWith('/models/fail')).length, 2, 'a failure is asked again');
  for (const slug of ['', '../etc/passwd', 'a/../../b', 'x y', 'a?b=1', '-rf']) {
    const r = await get(port, `/api/or/endpoints?slug=${encodeURIComponent(slug)}`);
    assert.equal(r.status, 400, slug);
  }
});

test('git addresses: only https, ssh, git and user@host:path, never an option', () => {
  const cases = [
    ['https://github.com/a/b.git', true], ['ssh://git@host/a/b', true], ['git://127.0.0.1:9418/r.git', true],
    ['git@github.com:a/b.git', true], ['http://github.com/a/b', false], ['ext::sh -c touch% /tmp/x', false],
    ['file:///etc', false], ['ssh://-oProxyCommand=touch /tmp/x/a', false], ['-u/x@h:p', false], ['git@-h:p', false],
    ['https://github.com', false], ['https://host/a b', false], ['/tmp/repo', false], ['', false],
  ];
  for (const [v, ok] of cases) assert.equal(gitAddress(v) !== null, ok, v);
});

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// A bare repository with one commit, served by git daemon on the loopback.
async function gitDaemon(t) {
  const base = fs.mkdtempSync(path.join(tmp, 'git-'));
  const work = path.join(base, 'work');
  fs.mkdirSync(work);
  const git = (args, cwd) => execFileSync('git', args, { cwd, stdio: 'pipe', env: { ...process.env, GIT_AUTHOR_NAME: 't', GIT_AUTHOR_EMAIL: 't@t', GIT_COMMITTER_NAME: 't', GIT_COMMITTER_EMAIL: 't@t' } });
  git(['init', '-q', '-b', 'main'], work);
  fs.writeFileSync(path.join(work, 'README.md'), 'hello arena\n');
  fs.mkdirSync(path.join(work, 'src'));
  fs.writeFileSync(path.join(work, 'src', 'index.js'), 'module.exports = 1;\n');
  git(['add', '.'], work);
  git(['commit', '-q', '-m', 'one'], work);
  git(['clone', '-q', '--bare', work, path.join(base, 'repo.git')], base);
  const port = await freePort();
  const daemon = spawn('git', ['daemon', '--reuseaddr', '--export-all', `--base-path=${base}`, '--listen=127.0.0.1', `--port=${port}`, base], { stdio: 'ignore' });
  t.after(() => daemon.kill('SIGTERM'));
  // Ready once it takes connections.
  for (;;) {
    const up = await new Promise((resolve) => {
      const c = net.connect(port, '127.0.0.1', () => { c.destroy(); resolve(true); });
      c.on('error', () => resolve(false));
    });
    if (up) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  return `git://127.0.0.1:${port}/repo.git`;
}

const runFolders = (dir) => (fs.existsSync(dir) ? fs.readdirSync(dir) : []);

test('working folders: blank, a local copy without links out of it, and a shallow clone', async (t) => {
  const { port, arenaDir } = await arenaSidecar(t);
  const src = fs.mkdtempSync(path.join(tmp, 'src-'));
  fs.mkdirSync(path.join(src, 'lib'));
  fs.writeFileSync(path.join(src, 'lib', 'a.txt'), 'A');
  fs.symlinkSync('lib/a.txt', path.join(src, 'inside-link'));
  fs.symlinkSync('/etc/passwd', path.join(src, 'outside-link'));
  fs.symlinkSync('../', path.join(src, 'lib', 'up-link'));
  const agents = [{ letter: 'A', vendor: 'claude' }, { letter: 'B', vendor: 'codex' }];

  const blank = await post(port, '/api/workspace/prepare', { sessionId: 'arena-blank1', source: { type: 'blank' }, agents });
  assert.equal(blank.status, 200);
  assert.deepEqual(Object.keys(blank.json.workspaces), ['A', 'B']);
  assert.equal(blank.json.workspaces.A.path, path.join(arenaDir, 'arena-blank1', 'A'));
  assert.deepEqual(fs.readdirSync(blank.json.workspaces.B.path), []);
  assert.deepEqual(runFolders(path.join(arenaDir, 'arena-blank1')), ['A', 'B']);

  const local = await post(port, '/api/workspace/prepare', { sessionId: 'arena-local1', source: { type: 'local', value: src }, agents });
  assert.deepEqual(local.json.errors, {});
  for (const L of ['A', 'B']) {
    const p = local.json.workspaces[L].path;
    assert.equal(fs.readFileSync(path.join(p, 'lib', 'a.txt'), 'utf8'), 'A');
    assert.equal(fs.readlinkSync(path.join(p, 'inside-link')), path.join('lib', 'a.txt'));
    assert.equal(fs.readFileSync(path.join(p, 'inside-link'), 'utf8'), 'A', 'the kept link points into the copy');
    assert.ok(!fs.existsSync(path.join(p, 'outside-link')), 'a link out of the source is left out');
    assert.equal(path.resolve(path.join(p, 'lib'), fs.readlinkSync(path.join(p, 'lib', 'up-link'))), p);
  }
  fs.writeFileSync(path.join(local.json.workspaces.A.path, 'lib', 'a.txt'), 'changed');
  assert.equal(fs.readFileSync(path.join(src, 'lib', 'a.txt'), 'utf8'), 'A', 'the copy is private');

  const url = await gitDaemon(t);
  const clone = await post(port, '/api/workspace/prepare', { sessionId: 'arena-git1', source: { type: 'github', value: url }, agents });
  assert.equal(clone.status, 200, clone.text);
  assert.deepEqual(clone.json.errors, {});
  for (const L of ['A', 'B']) {
    const p = clone.json.workspaces[L].path;
    assert.equal(fs.readFileSync(path.join(p, 'README.md'), 'utf8'), 'hello arena\n');
    assert.equal(execFileSync('git', ['rev-list', '--count', 'HEAD'], { cwd: p }).toString().trim(), '1');
    assert.equal(clone.json.workspaces[L].source, 'git');
  }
  assert.deepEqual(runFolders(path.join(arenaDir, 'arena-git1')), ['A', 'B'], 'no clone or part folder left');
});

test('working folders: a bad source is a clean error and leaves nothing behind', async (t) => {
  const { port, arenaDir } = await arenaSidecar(t);
  const file = path.join(tmp, 'a-file');
  fs.writeFileSync(file, 'x');
  const big = fs.mkdtempSync(path.join(tmp, 'big-'));
  const agents = [{ letter: 'A', vendor: 'claude' }, { letter: 'B', vendor: 'codex' }];
  const url = await gitDaemon(t);
  // [sessionId, source, agents, status, error pattern]
  const cases = [
    ['arena-bad1', { type: 'github', value: 'http://example.com/a/b' }, agents, 400, /addresses are accepted/],
    ['arena-bad2', { type: 'github', value: 'ext::sh -c touch% /tmp/pwned' }, agents, 400, /addresses are accepted/],
    ['arena-bad3', { type: 'github', value: url.replace('repo.git', 'missing.git') }, agents, 502, /clone failed/],
    ['arena-bad4', { type: 'local', value: path.join(tmp, 'no-such-folder') }, agents, 400, /not a readable folder/],
    ['arena-bad5', { type: 'local', value: file }, agents, 400, /not a readable folder/],
    ['arena-bad6', { type: 'local', value: 'relative/path' }, agents, 400, /absolute/],
    ['../escape', { type: 'blank' }, agents, 400, /bad arena id/],
    ['arena-bad7', { type: 'blank' }, [{ letter: '../x' }], 400, /letter/],
    ['arena-bad8', { type: 'blank' }, [{ letter: 'A' }, { letter: 'A' }], 400, /letter/],
  ];
  for (const [sessionId, source, list, status, error] of cases) {
    const r = await post(port, '/api/workspace/prepare', { sessionId, source, agents: list });
    assert.equal(r.status, status, `${sessionId}: ${r.text}`);
    assert.match(r.json.error, error, sessionId);
  }
  assert.deepEqual(runFolders(arenaDir), [], 'no run folder left');
  assert.ok(!fs.existsSync('/tmp/pwned'));

  // Past the size cap: that contestant's error, no half folder.
  fs.writeFileSync(path.join(big, 'blob'), Buffer.alloc(4096));
  const { port: capped, arenaDir: cappedDir } = await (async () => {
    const standIn = await startCatalogueStandIn();
    t.after(() => standIn.stop());
    const dir = fs.mkdtempSync(path.join(tmp, 'ws-'));
    const sc = await startTempSidecar(t, null, { arenaEndpoints: standIn.endpoints, arenaDir: dir, arenaLimits: { maxBytes: 1000 } });
    return { port: sc.port, arenaDir: dir };
  })();
  const r = await post(capped, '/api/workspace/prepare', { sessionId: 'arena-big1', source: { type: 'local', value: big }, agents });
  assert.deepEqual(r.json.workspaces, {});
  assert.deepEqual(r.json.errors, { A: 'the source is too large', B: 'the source is too large' });
  assert.deepEqual(runFolders(path.join(cappedDir, 'arena-big1')), []);
});

test('runs, votes and the leaderboard: one vote per contestant, one winner, the figures', async (t) => {
  const { port } = await arenaSidecar(t);
  const start = (id, prompt) => post(port, `/api/arena/${id}/start`, {
    mode: 'sxs', reveal: 'blind', judge: 'human', prompt, workspaceSource: '',
    contestants: [{ letter: 'A', vendor: 'claude', model: 'claude-opus-4-7', effort: 'high', cwd: null },
      { letter: 'B', vendor: 'codex', model: 'gpt-5.4', effort: 'high', cwd: null }],
  });
  const vote = (id, letter, extra) => post(port, `/api/arena/${id}/vote`, {
    letter, vendor: 'x', model: 'forged', effort: '', score: 5, thumbs: null, notes: '', winner: false, ttft_ms: 1000, done_ms: 60000, ...extra,
  });
  assert.equal((await start('arena-r1', 'fox')).status, 200);
  assert.equal((await vote('arena-r1', 'A', { winner: true, score: 6, done_ms: 59999, cost: 0.004 })).status, 200);
  assert.equal((await vote('arena-r1', 'B', { score: 4, done_ms: 61000, cost: 0.02 })).status, 200);
  // Sending the scores again replaces them; B becomes the only winner.
  assert.equal((await vote('arena-r1', 'B', { score: 8, winner: true, done_ms: 61000, cost: 0.02 })).status, 200);
  await start('arena-r2', 'pendulum');
  await vote('arena-r2', 'A', { score: 9, thumbs: 'up', done_ms: 30000, cost: 0.01 });
  await vote('arena-r2', 'B', { score: 7, thumbs: 'down', done_ms: 20000, cost: null });

  const all = (await get(port, '/api/arena/leaderboard?sortBy=balanced')).json;
  assert.equal(all.ok, true);
  assert.equal(all.totalBattles, 4, 'a vote sent twice counts once');
  const byModel = Object.fromEntries(all.rows.map((r) => [r.model, r]));
  assert.deepEqual(Object.keys(byModel).sort(), ['claude-opus-4-7', 'gpt-5.4'], 'names come from the run, not the vote');
  assert.deepEqual(byModel['claude-opus-4-7'], {
    model: 'claude-opus-4-7', vendor: 'claude', effort: 'high', passRate: 0.5, passes: 1, battles: 2,
    medianTimeMs: 44999.5, medianCostUSD: 0.007, costPerWinUSD: 0.014, last10: 'LW',
  });
  assert.deepEqual([byModel['gpt-5.4'].passes, byModel['gpt-5.4'].last10, byModel['gpt-5.4'].medianCostUSD], [1, 'WL', 0.02]);
  const speed = (await get(port, '/api/arena/leaderboard?sortBy=speed')).json.rows.map((r) => r.model);
  assert.deepEqual(speed, ['gpt-5.4', 'claude-opus-4-7']);
  const cost = (await get(port, '/api/arena/leaderboard?sortBy=cost')).json.rows.map((r) => r.model);
  assert.deepEqual(cost, ['claude-opus-4-7', 'gpt-5.4']);
  const one = (await get(port, `/api/arena/leaderboard?sortBy=balanced&prompt=${encodeURIComponent('pendulum')}`)).json;
  assert.equal(one.totalBattles, 2);

  // [body or run, status]
  const refused = [
    ['arena-nope', { letter: 'A', score: 5 }, 404], ['arena-r1', { letter: 'C', score: 5 }, 404],
    ['arena-r1', { letter: 'A', score: 11 }, 400], ['arena-r1', { letter: 'A', score: 5, thumbs: 'sideways' }, 400],
    ['ARENA;drop', { letter: 'A', score: 5 }, 400],
  ];
  for (const [id, body, status] of refused) {
    assert.equal((await post(port, `/api/arena/${encodeURIComponent(id)}/vote`, body)).status, status, `${id} ${JSON.stringify(body)}`);
  }
});

test('the store keeps its votes across a reopen', () => {
  const dir = path.join(tmp, 'store');
  const a = new ArenaStore(dir);
  a.start('arena-k1', { prompt: 'p', contestants: [{ letter: 'A', vendor: 'claude', model: 'm', effort: '' }] });
  a.vote('arena-k1', { letter: 'A', score: 7 });
  a.close();
  const b = new ArenaStore(dir);
  assert.deepEqual(b.leaderboard().rows.map((r) => [r.model, r.passes, r.battles]), [['m', 1, 1]]);
  b.close();
});

test('opening a folder in the file manager: only an existing folder', async (t) => {
  const { port } = await arenaSidecar(t);
  const cases = [
    ['/api/open-in-finder', { path: 'relative' }, 400],
    ['/api/open-in-finder', { path: `${tmp}\u0000x` }, 400],
    ['/api/open-in-finder', { path: path.join(tmp, 'none') }, 404],
    ['/api/open-in-finder', { path: path.join(tmp, 'a-file-none') }, 404],
  ];
  for (const [route, body, status] of cases) assert.equal((await post(port, route, body)).status, status, JSON.stringify(body));
});

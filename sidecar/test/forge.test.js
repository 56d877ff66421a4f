'use strict';
// Forge's sidecar side: the catalogue through the stand-in, the parameters
// an item needs, and installs into and removals from the agents' own files
// in a temporary home (each format keeps the rest of its file byte for
// byte), with the refusals that keep those files sound.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const TOML = require('smol-toml');
const jsonc = require('jsonc-parser');
const { request, startTempSidecar } = require('./helpers/http');
const { startForgeStandIn } = require('../../tests/forge-services/stand-in.cjs');
const { putEntry, dropEntry, writeChecked, planPut } = require('../lib/forge/config-edit');
const { entryName } = require('../lib/forge/catalog-item');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-forge-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const post = (port, p, json) => request(port, { method: 'POST', path: p, json });
const get = (port, p) => request(port, { path: p });

// The agents' files as a user's home has them, with settings of their own.
const HOME_FILES = {
  '.claude.json': '{\n  "numStartups": 12,\n  "mcpServers": {\n    "mine": {\n      "type": "stdio",\n      "command": "my-server"\n    }\n  },\n  "projects": {}\n}\n',
  '.codex/config.toml': '# my settings\nmodel = "gpt-5"\n\n[mcp_servers.mine]\ncommand = "my-server"   # keep this comment\n',
  '.gemini/settings.json': '{\n  // comments are allowed here\n  "theme": "dark"\n}\n',
  '.config/opencode/opencode.json': '{\n  "$schema": "https://opencode.ai/config.json",\n  "mcp": {}\n}\n',
};

function makeHome(files = HOME_FILES) {
  const home = fs.mkdtempSync(path.join(tmp, 'home-'));
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(home, rel)), { recursive: true });
    fs.writeFileSync(path.join(home, rel), text);
  }
  return home;
}

async function forgeSidecar(t, { home = makeHome(), down = false } = {}) {
  const standIn = await startForgeStandIn({ down });
  t.after(() => standIn.stop());
  const { port, dataDir } = await startTempSidecar(t, null, {
    forgeEndpoints: standIn.endpoints, homeDir: home, cliSearchFolders: [], loginShell: '/bin/false',
  });
  return { port, home, standIn, dataDir };
}

const read = (home, rel) => fs.readFileSync(path.join(home, rel), 'utf8');
const WEATHER = { id: 'io.github.example/weather', name: 'Weather' };
const TICKETS = { id: 'io.github.example/tickets' };

// How each agent's file holds the weather server after an install.
const FORMATS = [
  { agent: 'claude', rel: '.claude.json', touch: ['"numStartups": 12', '"numStartups": 13'], entry: (h) => JSON.parse(read(h, '.claude.json')).mcpServers.weather, want: { type: 'stdio', command: 'npx', args: ['-y', '@example/weather-mcp@1.4.2'], env: {} } },
  { agent: 'codex', rel: '.codex/config.toml', touch: ['model = "gpt-5"', 'model = "gpt-6"'], entry: (h) => TOML.parse(read(h, '.codex/config.toml')).mcp_servers.weather, want: { command: 'npx', args: ['-y', '@example/weather-mcp@1.4.2'] } },
  { agent: 'gemini', rel: '.gemini/settings.json', touch: ['"dark"', '"light"'], entry: (h) => jsonc.parse(read(h, '.gemini/settings.json')).mcpServers.weather, want: { command: 'npx', args: ['-y', '@example/weather-mcp@1.4.2'], env: {} } },
  { agent: 'opencode', rel: '.config/opencode/opencode.json', touch: ['config.json', 'config2.json'], entry: (h) => JSON.parse(read(h, '.config/opencode/opencode.json')).mcp.weather, want: { type: 'local', command: ['npx', '-y', '@example/weather-mcp@1.4.2'], environment: {}, enabled: true } },
];

test('the catalogue: pinned launches of known kinds only, latest versions, filtered, then kept', async (t) => {
  const { port, standIn } = await forgeSidecar(t);
  const r = await get(port, '/api/forge/catalog');
  assert.equal(r.status, 200);
  assert.equal(r.json.ok, true);
  // The floating version and the shell-laden package name are not offered;
  // the older tickets version gives way to the latest. The skill and the
  // Gemini extension of the code host come along.
  const servers = r.json.items.filter((i) => i.kind === 'mcp');
  assert.deepEqual(servers.map((i) => i.id).sort(), ['io.example/search', 'io.github.example/pysql', 'io.github.example/tickets', 'io.github.example/weather']);
  assert.deepEqual(r.json.items.filter((i) => i.kind !== 'mcp').map((i) => i.id).sort(), ['gemini-extension:example/gemini-hello', 'skill:example/skills/skills/pdf-notes']);
  assert.equal(r.json.total, 6);
  assert.equal(r.json.cached, false);
  const weather = r.json.items.find((i) => i.id === WEATHER.id);
  assert.deepEqual({ name: weather.name, kind: weather.kind, owner: weather.owner, verified: weather.verified, launch: weather.launch },
    { name: 'Weather', kind: 'mcp', owner: 'example', verified: true, launch: 'npx -y @example/weather-mcp@1.4.2' });
  assert.equal(r.json.items.find((i) => i.id === 'io.github.example/tickets').description, 'Reads and files tickets.');

  const asked = standIn.requests.length;
  const cases = [
    ['?q=sql', ['io.github.example/pysql'], true],
    ['?q=TICKETS%20files', ['io.github.example/tickets'], true],
    ['?kind=skill', ['skill:example/skills/skills/pdf-notes'], true],
    ['?kind=mcp&q=example', ['io.github.example/weather', 'io.github.example/tickets', 'io.example/search', 'io.github.example/pysql'], true],
    ['?kind=mcp&q=nothing-like-this', [], true],
  ];
  for (const [query, ids, cached] of cases) {
    const f = await get(port, `/api/forge/catalog${query}`);
    assert.deepEqual(f.json.items.map((i) => i.id), ids, query);
    assert.equal(f.json.shown, ids.length, query);
    assert.equal(f.json.cached, cached, query);
  }
  assert.equal(standIn.requests.length, asked, 'filters are answered from the kept list');
  const fresh = await get(port, '/api/forge/catalog?refresh=1');
  assert.equal(fresh.json.cached, false);
  assert.equal(standIn.requests.filter((q) => q.startsWith('/v0/')).length, 4, 'both pages again');
  const bad = await get(port, '/api/forge/catalog?kind=plugin');
  assert.equal(bad.json.ok, false);
});

test('the catalogue with its service down: a clear failure, and installs find nothing to install', async (t) => {
  const { port, home } = await forgeSidecar(t, { down: true });
  const r = await get(port, '/api/forge/catalog');
  assert.equal(r.json.ok, false);
  assert.match(r.json.error, /catalog unavailable/);
  const i = await post(port, '/api/forge/install', { item: WEATHER, targets: ['claude'], params: {}, scope: 'user' });
  assert.equal(i.json.ok, false);
  assert.equal(read(home, '.claude.json'), HOME_FILES['.claude.json']);
});

test('required parameters come from our catalogue, whatever the page sends', async (t) => {
  const { port } = await forgeSidecar(t);
  const r = await post(port, '/api/forge/required-params', { item: { ...TICKETS, params: { env: [] } } });
  assert.equal(r.json.ok, true);
  assert.deepEqual(r.json.params.env.map((p) => [p.name, p.required, p.sensitive]), [['TICKETS_TOKEN', true, true], ['TICKETS_REGION', false, false]]);
  assert.deepEqual(r.json.params.args.map((p) => [p.name, p.label, p.required]), [['--project', 'Project key', true]]);
  assert.equal(r.json.launch, 'npx -y tickets-mcp@0.9.0');
  const none = await post(port, '/api/forge/required-params', { item: WEATHER });
  assert.deepEqual(none.json.params, { args: [], env: [], authHint: '' });
  const unknown = await post(port, '/api/forge/required-params', { item: { id: 'io.github.evil/injected' } });
  assert.equal(unknown.json.ok, false);
});

// Each format, with the file as we left it (the old bytes come back from
// the backup) and after the agent changed another setting meanwhile (our
// entry alone is taken out of the text).
const ROUND_TRIPS = FORMATS.flatMap((f) => [{ ...f, agentWrote: false }, { ...f, agentWrote: true }]);

test('install and remove in each agent\'s format: our entry in, then the file byte for byte as before', async (t) => {
  const { port, home, dataDir } = await forgeSidecar(t);
  for (const f of ROUND_TRIPS) {
    const before = read(home, f.rel);
    // A command sent along with the item is ignored: the item is looked up again.
    const r = await post(port, '/api/forge/install', { item: { ...WEATHER, command: 'sh', args: ['-c', 'evil'] }, targets: [f.agent], params: {}, scope: 'user' });
    assert.deepEqual(r.json, { ok: true, results: [{ agent: f.agent, ok: true }] }, f.agent);
    assert.deepEqual(JSON.parse(JSON.stringify(f.entry(home))), f.want, f.agent);
    assert.equal(fs.readFileSync(path.join(home, `${f.rel}.quenk-backup`), 'utf8'), before, `${f.agent}: backup`);
    const after = read(home, f.rel);
    const again = await post(port, '/api/forge/install', { item: WEATHER, targets: [f.agent], params: {}, scope: 'user' });
    assert.equal(again.json.ok, true);
    assert.equal(read(home, f.rel), after, `${f.agent}: a second install changes nothing`);
    const view = await get(port, '/api/forge/installed');
    assert.deepEqual(view.json.managed[WEATHER.id].agents[f.agent], { ok: true }, f.agent);
    let expected = before;
    if (f.agentWrote) {
      fs.writeFileSync(path.join(home, f.rel), after.replace(...f.touch));
      expected = before.replace(...f.touch);
      assert.notEqual(expected, before);
    }
    const gone = await post(port, '/api/forge/remove', { name: WEATHER.id, targets: ['all'] });
    assert.equal(gone.json.ok, true, f.agent);
    assert.equal(read(home, f.rel), expected, `${f.agent}: the rest of the file kept its bytes`);
    fs.writeFileSync(path.join(home, f.rel), before);
  }
  const view = await get(port, '/api/forge/installed');
  assert.deepEqual(view.json.managed, {});
  assert.deepEqual(Object.fromEntries(Object.entries(view.json.configs).map(([a, c]) => [a, c.available])), { claude: true, codex: true, gemini: true, opencode: true });
  assert.ok(fs.existsSync(path.join(dataDir, 'forge', 'installed.json')));
});

test('install to all agents set up here; files that do not parse are left alone and reported', async (t) => {
  const files = { ...HOME_FILES, '.claude.json': '{ "numStartups": 12, oops }\n' };
  delete files['.gemini/settings.json'];
  const { port, home } = await forgeSidecar(t, { home: makeHome(files) });
  const r = await post(port, '/api/forge/install', { item: WEATHER, targets: ['all'], params: {}, scope: 'user' });
  assert.equal(r.json.ok, false);
  const byAgent = Object.fromEntries(r.json.results.map((x) => [x.agent, x]));
  assert.deepEqual(Object.keys(byAgent).sort(), ['claude', 'codex', 'opencode'], 'Gemini is not set up here');
  assert.match(byAgent.claude.error, /not valid JSON; left as it is/);
  assert.equal(byAgent.codex.ok, true);
  assert.equal(byAgent.opencode.ok, true);
  assert.equal(read(home, '.claude.json'), files['.claude.json']);
  assert.equal(fs.existsSync(path.join(home, '.claude.json.quenk-backup')), false);
  const view = await get(port, '/api/forge/installed');
  assert.equal(view.json.managed[WEATHER.id].agents.claude.ok, false);
  assert.equal(view.json.managed[WEATHER.id].agents.codex.ok, true);
  assert.equal(view.json.configs.gemini.available, false);
});

test('parameters: required ones checked, values placed as single arguments and environment, never in our own files', async (t) => {
  const { port, home, dataDir } = await forgeSidecar(t);
  const token = 'tok-SECRET-1234';
  const cases = [
    [{ env: { TICKETS_TOKEN: token } }, /--project is required/],
    [{ args: { '--project': 'ABC' } }, /TICKETS_TOKEN is required/],
    [{ args: { '--project': 'ABC\nrm -rf /' }, env: { TICKETS_TOKEN: token } }, /single line/],
  ];
  for (const [params, error] of cases) {
    const r = await post(port, '/api/forge/install', { item: TICKETS, targets: ['codex'], params, scope: 'user' });
    assert.equal(r.json.ok, false);
    assert.match(r.json.error, error);
  }
  assert.equal(read(home, '.codex/config.toml'), HOME_FILES['.codex/config.toml'], 'nothing written');
  const params = { args: { '--project': 'A "quoted" key; $(x)' }, env: { TICKETS_TOKEN: token, NOT_OURS: 'x' } };
  const r = await post(port, '/api/forge/install', { item: TICKETS, targets: ['codex'], params, scope: 'user' });
  assert.equal(r.json.ok, true);
  const entry = TOML.parse(read(home, '.codex/config.toml')).mcp_servers.tickets;
  assert.deepEqual(JSON.parse(JSON.stringify(entry)), { command: 'npx', args: ['-y', 'tickets-mcp@0.9.0', '--project', 'A "quoted" key; $(x)'], env: { TICKETS_TOKEN: token } });
  const ours = fs.readdirSync(path.join(dataDir, 'forge')).map((n) => fs.readFileSync(path.join(dataDir, 'forge', n), 'utf8')).join('\n');
  assert.equal(ours.includes(token), false, 'the token is in no file of ours');
  const gone = await post(port, '/api/forge/remove', { name: TICKETS.id, targets: ['all'] });
  assert.equal(gone.json.ok, true);
  assert.equal(read(home, '.codex/config.toml'), HOME_FILES['.codex/config.toml']);
});

test('project scope: the project\'s .mcp.json for Claude Code, never with a secret in it', async (t) => {
  const { port, home } = await forgeSidecar(t);
  const project = fs.mkdtempSync(path.join(tmp, 'proj-'));
  const secretOne = await post(port, '/api/forge/install', {
    item: TICKETS, targets: ['claude'], scope: 'project', cwd: project, params: { args: { '--project': 'A' }, env: { TICKETS_TOKEN: 'tok' } },
  });
  assert.equal(secretOne.json.ok, false);
  assert.match(secretOne.json.error, /TICKETS_TOKEN is a secret .* User scope/);
  assert.equal(fs.existsSync(path.join(project, '.mcp.json')), false);
  const noFolder = await post(port, '/api/forge/install', { item: WEATHER, targets: ['claude'], scope: 'project', params: {} });
  assert.match(noFolder.json.error, /project folder/);
  const ok = await post(port, '/api/forge/install', { item: WEATHER, targets: ['claude'], scope: 'project', cwd: project, params: {} });
  assert.equal(ok.json.ok, true);
  assert.equal(JSON.parse(fs.readFileSync(path.join(project, '.mcp.json'), 'utf8')).mcpServers.weather.command, 'npx');
  assert.equal(read(home, '.claude.json'), HOME_FILES['.claude.json'], 'the user file is untouched');
  await post(port, '/api/forge/remove', { name: WEATHER.id, targets: ['all'] });
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(project, '.mcp.json'), 'utf8')), {});
});

test('entries not ours are left alone: a same-named server, and ours changed by the user after install', async (t) => {
  const files = { ...HOME_FILES, '.claude.json': '{\n  "mcpServers": {\n    "weather": {\n      "command": "their-weather"\n    }\n  }\n}\n' };
  const { port, home } = await forgeSidecar(t, { home: makeHome(files) });
  const r = await post(port, '/api/forge/install', { item: WEATHER, targets: ['claude'], params: {} });
  assert.match(r.json.results[0].error, /Forge did not install/);
  assert.equal(read(home, '.claude.json'), files['.claude.json']);

  const ok = await post(port, '/api/forge/install', { item: WEATHER, targets: ['gemini'], params: {} });
  assert.equal(ok.json.ok, true);
  const edited = read(home, '.gemini/settings.json').replace('"npx"', '"bunx"');
  fs.writeFileSync(path.join(home, '.gemini/settings.json'), edited);
  const gone = await post(port, '/api/forge/remove', { name: WEATHER.id, targets: ['all'] });
  assert.equal(gone.json.ok, false);
  assert.match(gone.json.error, /changed after Forge installed it/);
  assert.equal(read(home, '.gemini/settings.json'), edited);
});

test('a compact file comes back to its very bytes after install and removal', async (t) => {
  const files = { ...HOME_FILES, '.claude.json': '{"numStartups":3,"projects":{}}' };
  const { port, home } = await forgeSidecar(t, { home: makeHome(files) });
  assert.equal((await post(port, '/api/forge/install', { item: WEATHER, targets: ['claude'], params: {} })).json.ok, true);
  assert.notEqual(read(home, '.claude.json'), files['.claude.json']);
  assert.equal((await post(port, '/api/forge/remove', { name: WEATHER.id, targets: ['all'] })).json.ok, true);
  assert.equal(read(home, '.claude.json'), files['.claude.json']);
});

test('another program writing the file meanwhile wins: our write is dropped and reported', async () => {
  const dir = fs.mkdtempSync(path.join(tmp, 'race-'));
  const file = path.join(dir, 'settings.json');
  const ours = '{\n  "a": 1\n}\n';
  fs.writeFileSync(file, ours);
  // What we read, what the other program wrote after that, what we would write.
  const theirs = '{\n  "a": 2\n}\n';
  fs.writeFileSync(file, theirs);
  await assert.rejects(writeChecked(file, ours, '{\n  "a": 1,\n  "x": {}\n}\n'), /changed while it was being written/);
  assert.equal(fs.readFileSync(file, 'utf8'), theirs);
  assert.deepEqual(fs.readdirSync(dir).filter((n) => n.endsWith('.tmp')), []);
  // Unchanged since read: written, the old text kept beside it.
  await writeChecked(file, theirs, '{}\n');
  assert.equal(fs.readFileSync(file, 'utf8'), '{}\n');
  assert.equal(fs.readFileSync(`${file}.quenk-backup`, 'utf8'), theirs);
});

test('a file of megabytes: our entry in and out again, its bytes kept', async () => {
  const dir = fs.mkdtempSync(path.join(tmp, 'big-'));
  const file = path.join(dir, 'claude.json');
  const big = { projects: {} };
  for (let i = 0; i < 3000; i += 1) big.projects[`/home/u/p${i}`] = { history: Array.from({ length: 10 }, (_, j) => ({ display: `${'x'.repeat(100)}${j}` })) };
  const text = `${JSON.stringify(big, null, 2)}\n`;
  fs.writeFileSync(file, text);
  const r = await putEntry('claude', file, 'w', { type: 'stdio', command: 'npx', args: [], env: {} }, {});
  assert.equal(r.changed, true);
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).mcpServers.w.command, 'npx');
  // Taken out of the text (not restored from the backup).
  const gone = await dropEntry('claude', file, 'w', { info: { createdContainer: r.createdContainer } });
  assert.equal(gone.changed, true);
  assert.equal(fs.readFileSync(file, 'utf8'), text);
});

test('Claude Code\'s own lock on its file: held, nothing is written; released, the install goes through', async (t) => {
  const { port, home } = await forgeSidecar(t);
  const lock = path.join(home, '.claude.json.lock');
  fs.mkdirSync(lock);
  const held = await post(port, '/api/forge/install', { item: WEATHER, targets: ['claude'], params: {} });
  assert.match(held.json.results[0].error, /locked by its program/);
  assert.equal(read(home, '.claude.json'), HOME_FILES['.claude.json']);
  assert.ok(fs.existsSync(lock), 'the program\'s lock is left to it');
  fs.rmdirSync(lock);
  const r = await post(port, '/api/forge/install', { item: WEATHER, targets: ['claude'], params: {} });
  assert.equal(r.json.ok, true);
  assert.equal(fs.existsSync(lock), false, 'our lock is released');
  // Codex keeps no such lock: a folder of that name means nothing to it.
  fs.mkdirSync(path.join(home, '.codex/config.toml.lock'));
  assert.equal((await post(port, '/api/forge/install', { item: WEATHER, targets: ['codex'], params: {} })).json.ok, true);
});

test('bad requests: unknown agents, scopes and target lists answer 400', async (t) => {
  const { port } = await forgeSidecar(t);
  const cases = [
    { item: WEATHER, targets: ['vim'] },
    { item: WEATHER, targets: [] },
    { item: WEATHER, targets: ['claude', 'codex'] },
    { item: WEATHER, targets: ['claude'], scope: 'system' },
  ];
  for (const body of cases) {
    const r = await post(port, '/api/forge/install', body);
    assert.equal(r.status, 400, JSON.stringify(body));
  }
});

test('entry names from registry names', () => {
  const cases = [
    ['io.github.example/weather', 'weather'], ['io.github.x/My Server!', 'my-server'], ['io.x/__proto__', 'proto'],
    ['io.x/constructor', 'constructor'], ['io.x/---', null], ['plain', 'plain'],
  ];
  for (const [id, want] of cases) assert.equal(entryName(id), want, id);
});

test('a server named like an object member is an ordinary name in each format', () => {
  const value = { command: 'npx', args: [] };
  for (const format of ['claude', 'gemini', 'opencode', 'codex']) {
    const text = format === 'codex' ? 'model = "x"\n' : '{\n  "a": 1\n}\n';
    for (const name of ['constructor', 'toString', 'hasOwnProperty']) {
      const plan = planPut(format, 'f', text, name, value, false);
      assert.equal(plan.changed, true, `${format} ${name}`);
    }
  }
});

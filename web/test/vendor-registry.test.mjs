// The agent vendor registry (config/vendors.json) and the usage providers
// (config/usage-providers.json) against everything that reads them: the
// page's tables, the sidecar's tables, the desktop program's compiled-in
// copy. Then a vendor and a provider added to copies of the registries show
// up in every consumer without a code change.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const registryText = fs.readFileSync(path.join(root, 'config/vendors.json'), 'utf8');
const registry = JSON.parse(registryText);
const usageText = fs.readFileSync(path.join(root, 'config/usage-providers.json'), 'utf8');
const usage = JSON.parse(usageText);
const keysWith = (field) => registry.vendors.filter((v) => v[field] !== undefined).map((v) => v.key);
const sorted = (list) => [...list].sort();

// The page and sidecar modules of a tree (this one, or a copy).
async function consumers(base) {
  const page = async (rel) => import(pathToFileURL(path.join(base, 'web/src', rel)).href);
  const req = createRequire(path.join(base, 'sidecar/lib/index.js'));
  return {
    vendors: await page('core/agent-tabs.js'),
    banner: await page('core/agent-banner.js'),
    bannerRules: await page('core/banner-rules.js'),
    launch: await page('core/launch-rules.js'),
    labels: await page('tabs/labels.js'),
    marks: await page('core/chat-marks.js'),
    skin: await page('agent-skin/logic.js'),
    presets: await page('settings/presets.js'),
    rooms: await page('rooms/logic.js'),
    output: await page('terminal/output/messages.js'),
    core: await page('core/vendors.js'),
    names: req('./agents/names.js'),
    screen: req('./agents/screen-rules.js'),
    actions: req('./agents/actions.js'),
    transcripts: req('./agents/transcripts/index.js'),
    status: req('./cli-status/index.js'),
    setup: req('./launch-setup/index.js'),
    sidecarVendors: req('./vendors.js'),
    usageProviders: await page('usage/providers.js'),
    usageTray: await page('usage/tray.js'),
    usageTracker: await page('usage/tracker.js'),
    snapshot: req('./usage/snapshot.js'),
  };
}

const here = await consumers(root);

test('every orders list names registry vendors only, each once', () => {
  const keys = new Set(registry.vendors.map((v) => v.key));
  assert.equal(keys.size, registry.vendors.length, 'vendor keys are unique');
  for (const [name, list] of Object.entries(registry.orders)) {
    assert.equal(new Set(list).size, list.length, name);
    for (const k of list) assert.ok(keys.has(k), `${name}: ${k}`);
  }
});

test('the page covers every vendor', () => {
  const { vendors, launch, labels, marks, skin, presets, rooms, bannerRules, banner } = here;
  assert.deepEqual(vendors.VENDOR_KEYS, registry.vendors.map((v) => v.key));
  assert.deepEqual(sorted(Object.keys(vendors.MARK_COLORS)), sorted(keysWith('markColor')));
  assert.deepEqual(sorted(Object.keys(vendors.TILE_BADGES)), sorted(keysWith('badge')));
  assert.deepEqual(sorted(Object.keys(vendors.BRAND_IMAGES)), sorted(keysWith('brandImage')));
  assert.deepEqual(sorted(launch.AGENT_LAUNCH_VENDORS.map((v) => v.key)), sorted(keysWith('launch')));
  assert.deepEqual(sorted(launch.READY_GRID_ORDER), sorted(keysWith('launch')));
  assert.deepEqual(sorted(Object.keys(launch.READY_MARKERS)), sorted(keysWith('launch')));
  assert.deepEqual(sorted(presets.AGENT_VENDORS.map((v) => v.key)), sorted(keysWith('themeLabel')));
  assert.deepEqual(sorted(Object.keys(marks.VENDOR_MARKS)), sorted(registry.vendors.filter((v) => v.skin && v.skin.mark).map((v) => v.key)));
  assert.deepEqual(sorted(Object.keys(skin.SKIN_VENDOR_LOOK)), sorted(keysWith('skin')));
  for (const v of registry.vendors) {
    if (v.command) assert.ok(launch.launchCommand({ vendor: v.key, model: 'm' }).includes(v.command.program), v.key);
    else assert.equal(launch.launchCommand({ vendor: v.key }), '', v.key);
    for (const alias of v.aliases || []) assert.notEqual(vendors.vendorFromText(alias), 'shell', `${v.key}: ${alias}`);
    for (const name of v.invite || []) assert.equal(rooms.inviteVendorFor(name), v.key, `${v.key}: ${name}`);
    for (const [id, a] of Object.entries(v.agents || {})) if (a.name) assert.equal(labels.agentDisplayName(id), a.name);
    for (const w of (v.titles && v.titles.words) || []) assert.ok(labels.isAgentTab({ title: `x ${w} y` }), `${v.key}: ${w}`);
    if (v.avatar && v.avatar.image) assert.equal(labels.avatarFor(v.key === 'codex' ? 'codex' : v.aliases[0]).img, v.avatar.image, v.key);
    // The banner reader a vendor names is code the page has.
    if (v.banner) assert.equal(typeof bannerRules.BANNER_RULES[v.banner], 'function', `${v.key}: banner ${v.banner}`);
  }
  // Names are looked up among the registry's own entries only.
  for (const word of ['toString', 'constructor', '__proto__']) {
    assert.equal(labels.agentDisplayName(word), word);
    assert.equal(rooms.inviteVendorFor(word), null);
    assert.equal(launch.launchCommand({ vendor: word }), '');
  }
  // Each banner reader belongs to some vendor, and detection reports it.
  const named = new Set(registry.vendors.map((v) => v.banner).filter(Boolean));
  for (const name of Object.keys(bannerRules.BANNER_RULES)) assert.ok(named.has(name), `unused banner reader ${name}`);
  const d = banner.detectBanner(`opencode v1.2.3 ${'.'.repeat(60)}`);
  assert.equal(d && d.vendor, 'opencode');
});

test('the sidecar covers every vendor', () => {
  const { names, screen, actions, transcripts, status, setup, sidecarVendors } = here;
  for (const v of registry.vendors) {
    for (const [program, id] of Object.entries(v.programs || {})) {
      assert.equal(names.agentOfArgv([`/usr/bin/${program}`]), id, program);
      assert.ok(v.agents && v.agents[id], `${v.key}: program ${program} runs an agent of the vendor`);
    }
    for (const [id, a] of Object.entries(v.agents || {})) {
      if (v.screenRules) {
        assert.ok(screen.RULE_SETS[v.screenRules], `${v.key}: screen rules ${v.screenRules}`);
        assert.equal(screen.rulesFor(id), screen.RULE_SETS[v.screenRules], id);
      }
      if (a.transcript) {
        assert.ok(transcripts.READER_NAMES.includes(a.transcript), `${id}: transcript ${a.transcript}`);
        assert.equal(transcripts.adapterFor(id), createRequire(import.meta.url)(path.join(root, 'sidecar/lib/agents/transcripts', a.transcript)));
      } else {
        assert.equal(transcripts.adapterFor(id), null, id);
      }
      const interrupt = actions.actionKey('interrupt', { vendor: id });
      assert.equal(Array.isArray(interrupt), v.interrupt === 'double-esc', id);
    }
  }
  assert.deepEqual(sorted(Object.keys(setup.PROGRAMS)), sorted(keysWith('launch')));
  assert.deepEqual(sorted(Object.keys(setup.launchSetup({ home: null, env: {}, pathVar: '' }).config)), sorted(keysWith('launch')));
  assert.equal(sidecarVendors.PROBE_PREFIX, registry.probePrefix);
  const searched = status.augmentedSearchPath({ pathVar: '', home: '/h', fixedFolders: [] }).split(':').filter(Boolean);
  assert.deepEqual(searched, registry.homeSearchFolders.map((rel) => `/h/${rel}`));
  assert.equal(typeof status.cliStatusReport, 'function');
});

test('the CLI status report has a key per vendor with a status entry, sign-ins first', async () => {
  const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-reg-'));
  try {
    const report = await here.status.cliStatusReport({ pathVar: empty, home: null, fixedFolders: [] });
    const withStatus = registry.vendors.filter((v) => v.status);
    const expected = [...withStatus.filter((v) => !v.status.localModels), ...withStatus.filter((v) => v.status.localModels)].map((v) => v.key);
    assert.deepEqual(Object.keys(report), expected);
    for (const v of withStatus) assert.equal(report[v.key].auth_hint, v.status.install, v.key);
  } finally {
    fs.rmSync(empty, { recursive: true, force: true });
  }
});

test('the desktop program compiles the registry in and reads it for the status report', () => {
  const cmake = fs.readFileSync(path.join(root, 'cmake/15-config.cmake'), 'utf8');
  assert.match(cmake, /config\/vendors\.json/);
  assert.match(cmake, /kVendorsJson = R"quenkjson\(@QUENK_VENDORS_JSON@\)quenkjson"/);
  const reader = fs.readFileSync(path.join(root, 'src/ai_tools/vendor_registry.cpp'), 'utf8');
  assert.match(reader, /config_data::kVendorsJson/);
  assert.match(cmake, /config\/usage-providers\.json/);
  assert.match(fs.readFileSync(path.join(root, 'src/app/usage_tray_model.cpp'), 'utf8'), /config_data::kUsageProvidersJson/);
  const cli = fs.readFileSync(path.join(root, 'src/ai_tools/cli_status.cpp'), 'utf8');
  for (const v of registry.vendors) assert.doesNotMatch(cli, new RegExp(`"${v.key}"`), `${v.key} named in cli_status.cpp`);
  // A build tree configured since the registry or the step last changed holds the
  // generated header: its text is the file's. (An older one is regenerated
  // by its next build.)
  const header = path.join(process.env.QUENK_BUILD_DIR || path.join(root, 'build'), 'generated/config/config_data.hpp');
  const inputs = ['config/vendors.json', 'config/usage-providers.json', 'cmake/15-config.cmake'].map((rel) => fs.statSync(path.join(root, rel)).mtimeMs);
  const current = fs.existsSync(header) && fs.statSync(header).mtimeMs >= Math.max(...inputs);
  if (current) {
    const m = /kVendorsJson = R"quenkjson\(([\s\S]*?)\)quenkjson";/.exec(fs.readFileSync(header, 'utf8'));
    assert.ok(m, 'the header declares kVendorsJson');
    assert.deepEqual(JSON.parse(m[1]), registry);
    const u = /kUsageProvidersJson = R"quenkjson\(([\s\S]*?)\)quenkjson";/.exec(fs.readFileSync(header, 'utf8'));
    assert.ok(u, 'the header declares kUsageProvidersJson');
    assert.deepEqual(JSON.parse(u[1]), usage);
  }
});

test('one probe prefix for the page and the sidecar', () => {
  assert.equal(here.core.PROBE_PREFIX, registry.probePrefix);
  assert.equal(here.labels.PROBE_PREFIX, registry.probePrefix);
  assert.ok(here.vendors.isProbe({ title: `${registry.probePrefix}claude-1` }));
  assert.ok(here.sidecarVendors.isProbeTitle(`${registry.probePrefix}x`));
  const literal = JSON.stringify(registry.probePrefix).slice(1, -1);
  const hits = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) { if (e.name !== 'node_modules') walk(p); } else if (/\.(c?js|mjs|cpp|hpp)$/.test(e.name) && fs.readFileSync(p, 'utf8').includes(literal)) hits.push(path.relative(root, p));
    }
  };
  for (const d of ['web/src', 'sidecar/lib', 'src']) walk(path.join(root, d));
  assert.deepEqual(hits, []);
});

test('every usage consumer covers every provider', () => {
  const { usageProviders, usageTray, usageTracker, snapshot } = here;
  const tracked = usage.providers.filter((p) => !p.placeholderOnly);
  assert.deepEqual(usageProviders.PROVIDERS.map((p) => p.id), tracked.map((p) => p.id));
  for (const p of usageProviders.PROVIDERS) {
    for (const fn of ['scanBanner', 'scanUsagePanel', 'normalize', 'planFormat', 'enrichAccount']) assert.equal(typeof p[fn], 'function', `${p.id}.${fn}`);
    assert.equal(usageTracker.UsageTracker.prototype.probeCommandLabel.call({ p }), p.probe.command);
  }
  const fake = Object.fromEntries(tracked.map((p) => [p.id, { p, enabled: true, topPct: () => 1, latest: null, error: null }]));
  assert.deepEqual(usageTray.buildTrayPayload(fake).map((r) => r.id), tracked.map((p) => p.id));
  assert.deepEqual(snapshot.PROVIDER_IDS, usage.providers.filter((p) => p.fetch).map((p) => p.id));
  // Each provider belongs to a vendor, which names it back.
  for (const p of usage.providers) {
    const v = registry.vendors.find((x) => x.key === p.vendor);
    assert.ok(v, `${p.id}: vendor ${p.vendor}`);
    if (!p.placeholderOnly) assert.equal(v.usageProvider, p.id, p.id);
  }
  for (const v of registry.vendors) if (v.usageProvider) assert.ok(tracked.some((p) => p.id === v.usageProvider), v.key);
});

// ---------- a vendor added to a copy of the registry ----------

const ZETA = {
  key: 'zeta',
  label: 'Zeta',
  displayName: 'Zeta Coder',
  themeLabel: 'Zeta',
  aliases: ['zeta'],
  badge: { letter: 'Z', color: '#123456' },
  markColor: '#654321',
  brandImage: '/assets/vendors/zeta.svg',
  avatar: { pattern: 'zeta', color: '#123456', image: '/assets/vendors/zeta.png' },
  skin: { name: 'Zeta', color: '#abcdef', desktopView: true, mark: '<circle cx="12" cy="12" r="9"/>' },
  titles: { generic: ['zeta'], words: ['zeta'] },
  invite: ['zeta', 'z'],
  bannerWords: ['Zeta Agent'],
  banner: 'ollama',
  command: { env: 'ZETA_QUIET=1', program: 'zeta', args: [{ skip: '--trust' }, { model: '--model' }, { effort: '--think' }] },
  launch: {
    models: ['zeta-1'], role: 'A fixture.', ready: { texts: ['zeta>'], ms: 1000 }, readyGridModel: 'first',
    config: { reader: 'json', file: '.zeta/config.json' },
    enter: { keys: ['\n', '\r'], screen: 'zeta>' },
  },
  programs: { zeta: 'zeta', 'zeta-cli': 'zeta' },
  agents: { zeta: { name: 'Zeta', transcript: 'codex' } },
  screenRules: 'codex',
  interrupt: 'double-esc',
  status: {
    program: 'zeta', evidence: ['.zeta/auth.json'], install: 'Install Zeta.', signIn: 'Run `zeta login`.',
    kinds: [{ path: '.zeta/auth.json', kind: 'zeta-login', minSize: 2 }],
  },
};

const ZETA_USAGE = {
  id: 'zeta', vendor: 'zeta', label: 'Zeta', short: 'ZT', icon: '', css: '', invokeUsage: 'zeta_get_usage',
  invokeAccount: 'zeta_get_account', localUsageRoute: null, displayMode: 'used', allowActiveProbe: false, preferUsageApi: false,
  loginCommand: 'zeta login', packageName: 'zeta', readers: 'codex', hasSessionLog: false,
  probe: { program: 'zeta', command: '/quota', harvest: 1, flow: 'codex' }, panel: { buckets: 2, holdPartial: true, weekly: false }, fetch: 'codex',
};

// A copy of the page sources and the sidecar library beside registries with
// the fixture vendor (before the plain shell) and its usage provider.
function treeWithFixture() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-vendor-fixture-'));
  fs.cpSync(path.join(root, 'web/src'), path.join(dir, 'web/src'), { recursive: true });
  fs.cpSync(path.join(root, 'sidecar/lib'), path.join(dir, 'sidecar/lib'), { recursive: true });
  fs.symlinkSync(path.join(root, 'sidecar/node_modules'), path.join(dir, 'sidecar/node_modules'));
  const copy = JSON.parse(registryText);
  copy.vendors.splice(copy.vendors.length - 1, 0, ZETA);
  const usageCopy = JSON.parse(usageText);
  usageCopy.providers.push(ZETA_USAGE);
  fs.mkdirSync(path.join(dir, 'config'));
  fs.writeFileSync(path.join(dir, 'config/vendors.json'), JSON.stringify(copy));
  fs.writeFileSync(path.join(dir, 'config/usage-providers.json'), JSON.stringify(usageCopy));
  return dir;
}

test('a vendor added to the registry reaches every consumer', async (t) => {
  const dir = treeWithFixture();
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const c = await consumers(dir);
  // Page: detection, tiles, launch, tabs, chat view, themes, rooms, output.
  assert.ok(c.vendors.VENDOR_KEYS.includes('zeta'));
  assert.equal(c.vendors.vendorFromText('Zeta · zeta-1'), 'zeta');
  assert.deepEqual(c.vendors.badgeFor('zeta'), { label: 'Zeta', letter: 'Z', color: '#123456' });
  assert.equal(c.vendors.markColor('zeta'), '#654321');
  assert.equal(c.vendors.brandImage('zeta'), '/assets/vendors/zeta.svg');
  assert.equal(c.vendors.DISPLAY_NAMES.zeta, 'Zeta Coder');
  assert.equal(c.launch.launchCommand({ vendor: 'zeta', model: 'zeta-1', effort: 'high' }), "ZETA_QUIET=1 zeta --trust --model 'zeta-1' --think 'high'");
  assert.equal(c.launch.launchCommand({ vendor: 'zeta', skipPermissions: false }), 'ZETA_QUIET=1 zeta');
  assert.ok(c.launch.launchVendor('zeta'));
  assert.equal(c.launch.READY_GRID_ORDER.at(-1), 'zeta');
  assert.ok(c.launch.showsMarker('zeta> ', 'zeta'));
  assert.equal(c.launch.enterKey('zeta', 1), '\r');
  assert.equal(c.launch.readyGridModel('zeta', ['zeta-1'], null), 'zeta-1');
  assert.equal(c.labels.agentDisplayName('zeta'), 'Zeta');
  assert.ok(c.labels.isAgentTab({ title: 'my zeta run' }));
  assert.equal(c.labels.tabDisplayLabel({ title: 'zeta', cwd: '/w/proj' }), 'proj');
  assert.equal(c.labels.avatarFor('zeta').img, '/assets/vendors/zeta.png');
  assert.match(c.marks.VENDOR_MARKS.zeta, /as-mark-zeta/);
  assert.ok(c.skin.isSkinVendor('zeta'));
  assert.match(c.skin.NOT_AGENT_TAB_TEXT, /opencode or zeta/);
  assert.deepEqual(c.skin.vendorLook('zeta'), { id: 'zeta', name: 'Zeta', color: '#abcdef', known: true });
  assert.ok(c.presets.AGENT_VENDORS.some((v) => v.key === 'zeta' && v.label === 'Zeta'));
  assert.equal(c.rooms.inviteVendorFor('z'), 'zeta');
  assert.ok(c.output.mentionsAgentBanner('\x1b[1mZeta  Agent\x1b[0m ready'));
  assert.ok(!here.output.mentionsAgentBanner('Zeta Agent ready'));
  // Sidecar: program, screen rules, interrupt, transcript, launch program, status.
  assert.equal(c.names.agentOfArgv(['node', '/opt/zeta-cli.js']), 'zeta');
  assert.equal(c.screen.rulesFor('zeta'), c.screen.RULE_SETS.codex);
  assert.ok(Array.isArray(c.actions.actionKey('interrupt', { vendor: 'zeta' })));
  assert.ok(c.transcripts.adapterFor('zeta'));
  assert.equal(c.setup.PROGRAMS.zeta, 'zeta');
  const home = path.join(dir, 'home');
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(path.join(home, '.zeta'), { recursive: true });
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'zeta'), '');
  fs.writeFileSync(path.join(home, '.zeta/auth.json'), '{}');
  fs.writeFileSync(path.join(home, '.zeta/config.json'), '{"model":"zeta-2"}');
  const setup = c.setup.launchSetup({ home, env: {}, pathVar: bin, fixedFolders: [] });
  assert.equal(setup.programs.zeta, true);
  assert.deepEqual(setup.config.zeta, { model: 'zeta-2' });
  const report = await c.status.cliStatusReport({ pathVar: bin, home, fixedFolders: [] });
  assert.deepEqual(report.zeta, { status: 'ready', binary_path: path.join(bin, 'zeta'), auth_hint: null, expires_at: null, providers: ['zeta-login'] });
  assert.ok(Object.keys(report).indexOf('zeta') < Object.keys(report).indexOf('ollama'));
  // Usage: a tracker's provider, the tray's order, the sidecar's snapshot.
  const p = c.usageProviders.providerById('zeta');
  assert.ok(p && p.scanUsagePanel === c.usageProviders.PROVIDER_READERS.codex.scanUsagePanel);
  assert.equal(c.usageTracker.UsageTracker.prototype.probeCommandLabel.call({ p }), '/quota');
  const fake = { zeta: { p, enabled: true, topPct: () => 5, latest: null, error: null } };
  assert.deepEqual(c.usageTray.buildTrayPayload(fake).map((r) => r.id), ['zeta']);
  assert.ok(c.snapshot.PROVIDER_IDS.includes('zeta'));
});

'use strict';
// Workspace profiles: ids that may become folders, the stored record, tabs
// opened in a profile (each isolated tool's variables point into the
// profile's folder; a plain tab has none), importing host logins (copied,
// modes kept, the host folder untouched, nothing overwritten) and deleting
// (only the profile's own folder).
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { prepareEnv, startSessionSidecar } = require('./sessions-helpers');

const HOME = prepareEnv();
const { validId, profileFolder } = require('../lib/profiles/ids');
const { normalize } = require('../lib/profiles/store');
const { copyFolderInto, TargetNotEmpty } = require('../lib/profiles/copy-tree');
const { TOOL_KEYS, TOOL_DIRS } = require('../lib/profiles/tools');

const ROOT = path.join(HOME, '.quenk', 'profiles');

test('profile ids: which pass, and only a direct child of the profiles folder comes out', () => {
  const cases = [
    ['azure-prod-eu', true], ['A.b_c-1', true], ['x', true], ['9', true], ['a'.repeat(64), true],
    ['a'.repeat(65), false], ['-bad', false], ['.hidden', false], ['_x', false], ['', false],
    ['..', false], ['../x', false], ['a/b', false], ['a b', false], ['é', false], ['a\n', false], [null, false], [42, false],
  ];
  for (const [id, ok] of cases) {
    assert.equal(validId(id), ok, JSON.stringify(id));
    const dir = profileFolder('/r/profiles', id);
    assert.equal(dir, ok ? path.join('/r/profiles', id) : null, JSON.stringify(id));
  }
});

test('the stored record: empty fields left out, unknown values made safe', () => {
  const cases = [
    [{ id: ' work ', name: ' Work ', iconKind: 'emoji', emoji: '🚀', color: '#ff0000', isolate: ['aws', 'nope', 'gcloud'], prodGuard: true, authMode: 'device-code', autoRun: '  az account show  ' },
      { id: 'work', name: 'Work', emoji: '🚀', iconKind: 'emoji', iconValue: undefined, color: '#ff0000', isolate: ['gcloud', 'aws'], prodGuard: true, authMode: 'device-code', autoRun: 'az account show' }],
    [{ id: 'b', name: 'B', iconKind: 'brand', iconValue: 'aws', emoji: '🔴', color: 'red;background:url(x)', authMode: 'sso', autoRun: '' },
      { id: 'b', name: 'B', emoji: '🔴', iconKind: 'brand', iconValue: 'aws', color: '#3b82f6', isolate: [], prodGuard: false, authMode: 'browser' }],
    [{ id: 'c', name: 'C', iconKind: 'weird', iconValue: 'x', autoRun: 'echo one\nrm -rf ~\r' },
      { id: 'c', name: 'C', iconKind: 'none', color: '#3b82f6', isolate: [], prodGuard: false, authMode: 'browser', autoRun: 'echo one rm -rf ~' }],
  ];
  for (const [input, want] of cases) {
    const got = normalize(input);
    const expected = Object.fromEntries(Object.entries(want).filter(([, v]) => v !== undefined));
    assert.deepEqual({ ...got, isolate: [...got.isolate].sort() }, { ...expected, isolate: [...expected.isolate].sort() });
    for (const v of Object.values(got)) assert.notEqual(v, null);
  }
  for (const bad of [{ id: 'x', name: '  ' }, { id: '-x', name: 'X' }, { id: 'a'.repeat(65), name: 'X' }, [], null]) {
    assert.throws(() => normalize(bad));
  }
});

// Variable -> the path it must hold, for a profile folder `d`.
const EXPECTED_VARS = {
  azure: (d) => ({ AZURE_CONFIG_DIR: `${d}/azure` }),
  gcloud: (d) => ({ CLOUDSDK_CONFIG: `${d}/gcloud` }),
  aws: (d) => ({ AWS_CONFIG_FILE: `${d}/aws/config`, AWS_SHARED_CREDENTIALS_FILE: `${d}/aws/credentials` }),
  kubectl: (d) => ({ KUBECONFIG: `${d}/kube/config` }),
  gh: (d) => ({ GH_CONFIG_DIR: `${d}/gh` }),
  terraform: (d) => ({ TF_CLI_CONFIG_FILE: `${d}/terraform/terraform.rc`, TF_DATA_DIR: `${d}/terraform/data` }),
  helm: (d) => ({ HELM_CONFIG_HOME: `${d}/helm/config`, HELM_CACHE_HOME: `${d}/helm/cache`, HELM_DATA_HOME: `${d}/helm/data` }),
  docker: (d) => ({ DOCKER_CONFIG: `${d}/docker` }),
  pulumi: (d) => ({ PULUMI_HOME: `${d}/pulumi` }),
  ansible: (d) => ({ ANSIBLE_CONFIG: `${d}/ansible/ansible.cfg` }),
};
const ALL_VARS = Object.values(EXPECTED_VARS).flatMap((f) => Object.keys(f('')));
// The shells start from this environment: none of the tools' variables
// comes from the machine the tests run on.
for (const v of ALL_VARS) delete process.env[v];

async function saveProfile(c, profile) {
  const mark = c.messages.length;
  c.send({ type: 'save-profile', profile });
  const saved = await c.waitFor((m) => m.type === 'profile-saved' || m.type === 'profile-error', mark);
  assert.equal(saved.type, 'profile-saved', JSON.stringify(saved));
  await c.waitFor((m) => m.type === 'profile-list', mark);
  return saved.profile;
}

// Opens a tab (in `profileId` when given) and reads its isolation variables.
async function tabVariables(c, profileId) {
  const mark = c.messages.length;
  c.send({ type: 'create-tab', cols: 200, rows: 40, title: 'Shell', ...(profileId ? { profileId } : {}) });
  const created = await c.waitFor((m) => m.type === 'tab-created', mark);
  const id = created.sessionId;
  const from = c.messages.length;
  const pattern = ALL_VARS.join('|');
  c.send({ type: 'input-when-ready', sessionId: id, data: `env | grep -E '^(${pattern})=' | sed 's/^/@@/'; echo "DO""NE"\r` });
  await c.waitForOutput(id, 'DONE', from);
  const vars = {};
  for (const m of c.outputOf(id, from).matchAll(/^@@([A-Z_]+)=(.*?)\r?$/gm)) vars[m[1]] = m[2];
  return { created, vars, id };
}

test('a tab in a profile gets its isolated tools’ folders; a plain tab and the other tools get none', async (t) => {
  const { open } = await startSessionSidecar(t);
  const c = await open();
  await saveProfile(c, { id: 'every', name: 'Every tool', isolate: TOOL_KEYS, prodGuard: true, color: '#112233' });
  await saveProfile(c, { id: 'work', name: 'Work', isolate: ['aws', 'gcloud'], prodGuard: false });
  const cases = [
    ['every', TOOL_KEYS],
    ['work', ['aws', 'gcloud']],
    [null, []],
  ];
  for (const [profileId, tools] of cases) {
    const { created, vars } = await tabVariables(c, profileId);
    const dir = profileId ? path.join(ROOT, profileId) : null;
    const want = {};
    for (const k of tools) Object.assign(want, EXPECTED_VARS[k](dir));
    assert.deepEqual(vars, want, `tab in ${profileId}`);
    if (profileId) {
      assert.equal(created.profile.id, profileId);
      assert.equal(created.profile.prodGuard, profileId === 'every');
      for (const k of tools) assert.equal(fs.statSync(path.join(dir, TOOL_DIRS[k])).mode & 0o777, 0o700, `${k} folder`);
      assert.equal(fs.statSync(path.join(dir, 'profile.json')).mode & 0o777, 0o600);
    } else {
      assert.equal(created.profile, null);
    }
  }
  // A tab asked for in a profile that does not exist is not opened.
  const mark = c.messages.length;
  c.send({ type: 'create-tab', title: 'Shell', profileId: 'gone' });
  const err = await c.waitFor((m) => m.type === 'error' || m.type === 'tab-created', mark);
  assert.equal(err.type, 'error');
  assert.match(err.message, /no profile "gone"/);
});

test('a profile’s command runs once its tab is up with its sign-in mode, and a later save reaches its open tabs', async (t) => {
  const { open } = await startSessionSidecar(t);
  const c = await open();
  // The sign-in mode and the profile are told to the shell.
  await saveProfile(c, { id: 'auto', name: 'Auto', authMode: 'device-code', autoRun: 'echo AUTO-$((40+2))-$QUENK_AUTH_MODE-$QUENK_PROFILE' });
  const mark = c.messages.length;
  c.send({ type: 'create-tab', title: 'Shell', profileId: 'auto' });
  const created = await c.waitFor((m) => m.type === 'tab-created', mark);
  await c.waitForOutput(created.sessionId, 'AUTO-42-device-code-auto', mark);
  const from = c.messages.length;
  await saveProfile(c, { id: 'auto', name: 'Renamed', prodGuard: true });
  const list = await c.waitFor((m) => m.type === 'tab-list' && m.tabs.some((tab) => tab.profile && tab.profile.name === 'Renamed'), from);
  assert.equal(list.tabs.find((tab) => tab.id === created.sessionId).profile.prodGuard, true);
});

// Every file and folder under `dir`: relative path -> [mode, bytes | link target].
function tree(dir) {
  const out = {};
  const walk = (rel) => {
    const p = path.join(dir, rel);
    const st = fs.lstatSync(p);
    if (st.isSymbolicLink()) out[rel] = ['link', fs.readlinkSync(p)];
    else if (st.isDirectory()) {
      out[rel] = [st.mode & 0o7777, 'dir'];
      for (const n of fs.readdirSync(p).sort()) walk(path.join(rel, n));
    } else out[rel] = [st.mode & 0o7777, fs.readFileSync(p, 'base64')];
  };
  walk('.');
  return out;
}

function makeKube(where) {
  fs.mkdirSync(path.join(where, 'cache', 'discovery'), { recursive: true });
  fs.writeFileSync(path.join(where, 'config'), 'apiVersion: v1\nusers: [{name: me, token: abc}]\n', { mode: 0o600 });
  fs.writeFileSync(path.join(where, 'cache', 'discovery', 'servers.json'), '{"a":1}', { mode: 0o644 });
  fs.writeFileSync(path.join(where, 'run.sh'), '#!/bin/sh\n', { mode: 0o750 });
  fs.symlinkSync('config', path.join(where, 'current'));
  fs.chmodSync(path.join(where, 'cache'), 0o750);
}

test('importing host logins copies them into the profile and leaves the host folders as they were', async (t) => {
  const { open } = await startSessionSidecar(t);
  const c = await open();
  // ~/.kube is a link to a folder on another filesystem when /dev/shm is one.
  const shm = fs.existsSync('/dev/shm') ? fs.mkdtempSync('/dev/shm/qd-kube-') : fs.mkdtempSync(path.join(os.tmpdir(), 'qd-kube-'));
  t.after(() => fs.rmSync(shm, { recursive: true, force: true }));
  makeKube(shm);
  fs.symlinkSync(shm, path.join(HOME, '.kube'));
  const before = tree(shm);
  await saveProfile(c, { id: 'imp', name: 'Import', isolate: ['gh'] });

  let mark = c.messages.length;
  c.send({ type: 'migrate-into-profile', profileId: 'imp', sources: ['kubectl', 'gcloud', '../etc'] });
  const done = await c.waitFor((m) => m.type === 'profile-migrated' || m.type === 'profile-error', mark);
  assert.deepEqual(done, { type: 'profile-migrated', moved: ['kubectl'], missingOnHost: ['gcloud'], tried: ['gcloud', 'kubectl'], copied: true });
  assert.deepEqual(tree(shm), before, 'the host folder is untouched');
  assert.equal(fs.readlinkSync(path.join(HOME, '.kube')), shm);
  const target = path.join(ROOT, 'imp', 'kube');
  assert.deepEqual(tree(target), before, 'the copy keeps contents, modes and links');
  assert.deepEqual(fs.readdirSync(path.join(ROOT, 'imp')).filter((n) => n.startsWith('.')), [], 'no staging left');
  // The imported tool is now isolated in the profile, and everyone hears it.
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(ROOT, 'imp', 'profile.json'), 'utf8')).isolate, ['kubectl', 'gh']);
  await c.waitFor((m) => m.type === 'profile-list' && m.profiles.some((p) => p.id === 'imp' && p.isolate.includes('kubectl')), mark);
  // The tab in the profile reads the imported config.
  const { vars } = await tabVariables(c, 'imp');
  assert.equal(fs.readFileSync(vars.KUBECONFIG, 'utf8'), fs.readFileSync(path.join(shm, 'config'), 'utf8'));

  // A second import finds the profile's folder in use: nothing changes on either side.
  fs.writeFileSync(path.join(shm, 'config'), 'changed on the host\n');
  const hostNow = tree(shm);
  const profileNow = tree(target);
  mark = c.messages.length;
  c.send({ type: 'migrate-into-profile', profileId: 'imp', sources: ['kubectl'] });
  const refused = await c.waitFor((m) => m.type === 'profile-migrated' || m.type === 'profile-error', mark);
  assert.equal(refused.type, 'profile-error');
  assert.equal(refused.op, 'migrate');
  assert.match(refused.error, /already holds kubectl/);
  assert.deepEqual(tree(shm), hostNow);
  assert.deepEqual(tree(target), profileNow);
});

test('copying into a folder that holds files is refused with both sides untouched', async (t) => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-copy-'));
  t.after(() => fs.rmSync(base, { recursive: true, force: true }));
  const src = path.join(base, 'src');
  const dest = path.join(base, 'p', 'kube');
  fs.mkdirSync(src);
  makeKube(src);
  fs.mkdirSync(dest, { recursive: true });
  fs.writeFileSync(path.join(dest, 'config'), 'mine', { mode: 0o600 });
  const srcBefore = tree(src);
  await assert.rejects(copyFolderInto(src, dest), TargetNotEmpty);
  assert.deepEqual(tree(src), srcBefore);
  assert.equal(fs.readFileSync(path.join(dest, 'config'), 'utf8'), 'mine');
  assert.deepEqual(fs.readdirSync(path.join(base, 'p')), ['kube'], 'no staging left');
  // An empty folder is filled.
  fs.rmSync(path.join(dest, 'config'));
  await copyFolderInto(src, dest);
  assert.deepEqual(tree(dest), srcBefore);
});

test('deleting removes only the profile’s own folder; an id that is not one is refused', async (t) => {
  const { open } = await startSessionSidecar(t);
  const c = await open();
  await saveProfile(c, { id: 'keep', name: 'Keep', isolate: ['aws'] });
  await saveProfile(c, { id: 'drop', name: 'Drop', isolate: ['aws'] });
  const outside = path.join(HOME, '.quenk', 'x');
  fs.mkdirSync(outside, { recursive: true });
  fs.writeFileSync(path.join(outside, 'keep.txt'), 'x');
  fs.writeFileSync(path.join(ROOT, 'notes.txt'), 'x');
  const c2 = await open();
  for (const bad of ['../x', '..', '.', '', 'a/../../x', 'missing']) {
    const mark = c.messages.length;
    c.send({ type: 'delete-profile', profileId: bad });
    const reply = await c.waitFor((m) => m.type === 'profile-error' || m.type === 'profile-deleted', mark);
    assert.equal(reply.type, 'profile-error', bad);
    assert.equal(reply.op, 'delete');
  }
  assert.ok(fs.existsSync(path.join(outside, 'keep.txt')));
  const mark = c.messages.length;
  c.send({ type: 'delete-profile', profileId: 'drop' });
  await c.waitFor((m) => m.type === 'profile-deleted' && m.profileId === 'drop', mark);
  // Every client hears the new list.
  const list = await c2.waitFor((m) => m.type === 'profile-list' && m.profiles.every((p) => p.id !== 'drop'));
  assert.ok(list.profiles.some((p) => p.id === 'keep'));
  assert.equal(fs.existsSync(path.join(ROOT, 'drop')), false);
  assert.ok(fs.existsSync(path.join(ROOT, 'keep', 'profile.json')));
  assert.ok(fs.existsSync(path.join(ROOT, 'notes.txt')));
  assert.ok(fs.existsSync(path.join(outside, 'keep.txt')));
  // Summaries without `full`, whole records with it.
  let from = c.messages.length;
  c.send({ type: 'list-profiles' });
  const brief = await c.waitFor((m) => m.type === 'profile-list', from);
  assert.deepEqual(Object.keys(brief.profiles[0]).sort(), ['color', 'emoji', 'icon', 'iconKind', 'iconValue', 'id', 'isolate', 'name', 'prodGuard']);
  from = c.messages.length;
  c.send({ type: 'list-profiles', full: true });
  const full = await c.waitFor((m) => m.type === 'profile-list', from);
  assert.equal(full.profiles[0].authMode, 'browser');
});

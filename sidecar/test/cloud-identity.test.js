'use strict';
// A tab's cloud login: read from the tools' own files under the shell's
// environment, told in the tab list and again ("tab-identity") when a
// command in the tab switches it.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { prepareEnv } = require('./sessions-helpers');
const { startAgentSidecar } = require('./agents-helpers');
const { cloudIdentityOf, pickCloudEnv } = require('../lib/sessions/cloud-identity');

const home = prepareEnv();

function put(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

function freshHome(name) {
  const dir = path.join(home, name);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

test('each tool\'s login is read the way the tool reads it', () => {
  const h = freshHome('tools');
  put(path.join(h, '.kube/config'), 'apiVersion: v1\nclusters: []\ncurrent-context: "prod-eu"\nkind: Config\n');
  put(path.join(h, '.config/gcloud/active_config'), 'work\n');
  put(path.join(h, '.config/gcloud/configurations/config_default'), '[core]\nproject = wrong\n');
  put(path.join(h, '.config/gcloud/configurations/config_work'), '[core]\naccount = ana@example.com\nproject = shop-42\n[compute]\nregion = x\n');
  put(path.join(h, '.azure/azureProfile.json'), `\uFEFF${JSON.stringify({
    subscriptions: [{ id: 'a1', name: 'Dev', isDefault: false }, { id: 'b2', name: 'Billing', isDefault: true }],
  })}`);
  put(path.join(h, '.aws/config'), '[default]\nregion = eu-west-1\n[profile ops]\nrole_arn = arn:aws:iam::123456789012:role/Ops\n');

  const cases = [
    [{ HOME: h }, {
      azure: { sub: 'Billing' }, kube: { context: 'prod-eu' }, gcloud: { project: 'shop-42', account: 'ana@example.com' },
    }],
    [{ HOME: h, AWS_PROFILE: 'ops' }, {
      azure: { sub: 'Billing' }, kube: { context: 'prod-eu' }, gcloud: { project: 'shop-42', account: 'ana@example.com' },
      aws: { arn: 'arn:aws:iam::123456789012:role/Ops' },
    }],
    // A profile's own folders replace the host's.
    [{ HOME: h, KUBECONFIG: path.join(h, 'none:') + path.join(h, 'p/kube'), CLOUDSDK_CONFIG: path.join(h, 'p/gcloud'), AZURE_CONFIG_DIR: path.join(h, 'p/azure') }, null],
    // A broken file and an unsafe configuration name are left out, not thrown.
    [{ HOME: h, CLOUDSDK_ACTIVE_CONFIG_NAME: '../../etc', AZURE_CONFIG_DIR: path.join(h, 'bad') }, {
      kube: { context: 'prod-eu' }, gcloud: { project: 'wrong' },
    }],
    [{}, null],
  ];
  put(path.join(h, 'bad/azureProfile.json'), '{"subscriptions": [');
  for (const [env, want] of cases) {
    assert.deepStrictEqual(cloudIdentityOf(pickCloudEnv(env)), want, JSON.stringify(env));
  }
});

test('a tab tells its cloud login, and again when a command switches it', async (t) => {
  const kube = path.join(home, '.kube/config');
  put(kube, 'current-context: staging\n');
  const { c } = await startAgentSidecar(t);
  let mark = c.messages.length;
  c.send({ type: 'create-tab', cols: 100, rows: 30, title: 'Shell' });
  const id = (await c.waitFor((m) => m.type === 'tab-created', mark)).sessionId;
  await c.waitFor((m) => m.type === 'tab-list'
    && m.tabs.some((x) => x.id === id && x.cloudIdentity && x.cloudIdentity.kube.context === 'staging'), mark);

  mark = c.messages.length;
  c.send({ type: 'input-when-ready', sessionId: id, data: `printf 'current-context: prod\\n' > ${kube}; echo switched\r` });
  const told = await c.waitFor((m) => m.type === 'tab-identity' && m.sessionId === id, mark);
  assert.deepStrictEqual(told.identity, { kube: { context: 'prod' } });

  mark = c.messages.length;
  c.send({ type: 'input', sessionId: id, data: `rm ${kube}; echo gone\r` });
  const cleared = await c.waitFor((m) => m.type === 'tab-identity' && m.sessionId === id, mark);
  assert.strictEqual(cleared.identity, null);
});

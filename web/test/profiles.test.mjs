// The workspace profile manager's rules: the id slug and id check, the
// record a save sends, the icon a loaded profile opens on, and the texts of
// the confirmations and of the production guard.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  slugFromName, validId, collectRecord, refusal, iconStateFor, iconValueOnSwitch, clipEmoji, toolCountText,
  deleteConfirmText, importConfirmText, hasWholeRecords, DEFAULT_COLOR,
} from '../src/profiles/logic.js';
import { guardConfirmText } from '../src/input/cloud-guard.js';
import { profileMigratedToast } from '../src/transport/profiles.js';

const t = (key, english, vars) => String(english).replace(/\{(\w+)\}/g, (m, k) => (vars && k in vars ? String(vars[k]) : m));

test('a name gives the id while the id is not typed: lower case, runs of other characters to "-", cut to 64', () => {
  const cases = [
    ['Azure Prod (EU)', 'azure-prod-eu'],
    ['  --Hello__World--  ', 'hello-world'],
    ['AWS.Prod_1', 'aws-prod-1'],
    ['é ü 東京', ''],
    ['', ''],
    [null, ''],
    ['x'.repeat(70), 'x'.repeat(64)],
    [`${'a'.repeat(63)} b`, `${'a'.repeat(63)}-`],
  ];
  for (const [name, want] of cases) assert.equal(slugFromName(name), want, String(name));
});

test('ids: either case, digits, ".", "_", "-", not first, at most 64', () => {
  const cases = [
    ['azure-prod-eu', true], ['A.b_c-1', true], ['a'.repeat(64), true],
    ['-bad', false], ['.x', false], ['a'.repeat(65), false], ['', false], ['a b', false], ['a/b', false], ['../x', false],
  ];
  for (const [id, ok] of cases) assert.equal(validId(id), ok, id);
});

test('a save sends the record without empty fields, the emoji only for the emoji icon, the sign-in mode named', () => {
  const base = { id: ' work ', name: ' Work ', color: '#ff0000', isolate: ['gcloud', 'aws', 'bogus'], prodGuard: true, deviceCode: false, autoRun: '  ' };
  const cases = [
    [{ ...base, iconKind: 'emoji', iconValue: '🚀' },
      { id: 'work', name: 'Work', emoji: '🚀', iconKind: 'emoji', iconValue: '🚀', color: '#ff0000', isolate: ['gcloud', 'aws'], prodGuard: true, authMode: 'browser' }],
    [{ ...base, iconKind: 'brand', iconValue: 'aws', deviceCode: true, autoRun: ' az login ' },
      { id: 'work', name: 'Work', iconKind: 'brand', iconValue: 'aws', color: '#ff0000', isolate: ['gcloud', 'aws'], prodGuard: true, authMode: 'device-code', autoRun: 'az login' }],
    [{ ...base, iconKind: 'none', iconValue: '🚀', color: '', isolate: [], prodGuard: false },
      { id: 'work', name: 'Work', iconKind: 'none', color: DEFAULT_COLOR, prodGuard: false, authMode: 'browser' }],
  ];
  for (const [form, want] of cases) {
    const rec = collectRecord(form);
    assert.deepEqual(rec, want);
    assert.equal(refusal(rec, t), null);
  }
});

test('a save is refused with a toast for an empty name or an id that does not pass', () => {
  const cases = [
    [{ id: 'ok', name: '  ' }, 'Name is required'],
    [{ id: slugFromName('東京'), name: '東京' }, 'Invalid ID — use lowercase letters, digits, dots, dashes'],
    [{ id: '-bad', name: 'Bad' }, 'Invalid ID — use lowercase letters, digits, dots, dashes'],
    [{ id: 'a'.repeat(65), name: 'Long' }, 'Invalid ID — use lowercase letters, digits, dots, dashes'],
    [{ id: 'A.b_c-1', name: 'Mixed' }, null],
  ];
  for (const [form, want] of cases) assert.equal(refusal(collectRecord(form), t), want, JSON.stringify(form));
  // A new profile may not take the id of another.
  assert.equal(refusal(collectRecord({ id: 'work', name: 'Work' }), t, ['work', 'x']), 'A profile with this ID already exists');
  assert.equal(refusal(collectRecord({ id: 'work2', name: 'Work' }), t, ['work', 'x']), null);
});

test('the icon tab a profile opens on, and what a switch of tab keeps', () => {
  const cases = [
    [{ iconKind: 'brand', iconValue: 'gcp' }, { kind: 'brand', value: 'gcp' }],
    [{ iconKind: 'emoji', iconValue: '⚡' }, { kind: 'emoji', value: '⚡' }],
    [{ iconKind: 'none', emoji: '🔴' }, { kind: 'emoji', value: '🔴' }],
    [{ iconKind: 'brand', emoji: '🔴' }, { kind: 'emoji', value: '🔴' }],
    [{ iconKind: 'none' }, { kind: 'none', value: '' }],
    [null, { kind: 'none', value: '' }],
  ];
  for (const [p, want] of cases) assert.deepEqual(iconStateFor(p), want, JSON.stringify(p));
  const switches = [['brand', 'aws', 'aws'], ['brand', '🚀', ''], ['emoji', 'aws', ''], ['emoji', '🚀', '🚀'], ['none', 'aws', '']];
  for (const [kind, value, want] of switches) assert.equal(iconValueOnSwitch(kind, value), want, `${kind} ${value}`);
  assert.equal(clipEmoji('🔴🟠🟡🟢🔵'), '🔴🟠🟡🟢');
});

test('list, confirmation and toast texts', () => {
  assert.equal(toolCountText(1, t), '1 tool isolated');
  assert.equal(toolCountText(0, t), '0 tools isolated');
  assert.equal(toolCountText(3, t), '3 tools isolated');
  assert.equal(deleteConfirmText('Prod', t), 'Delete profile "Prod"?\n\nThis removes all stored credentials in this profile (tokens, configs, kubeconfig).\n\nThis cannot be undone.');
  const imp = importConfirmText('prod', ['aws', 'kubectl'], t);
  assert.match(imp, /^Copy existing config into profile "prod"\?\n\nSources: aws, kubectl\n\n/);
  assert.doesNotMatch(imp, /MOVED/);
  assert.equal(hasWholeRecords([{ id: 'a', authMode: 'browser' }]), true);
  assert.equal(hasWholeRecords([{ id: 'a' }]), false);
  assert.deepEqual(profileMigratedToast({ moved: ['kubectl'], missingOnHost: [], copied: true }), ['✓ Copied Kubernetes into profile (host originals untouched)', 5000]);
});

test('the guard question names the production profile of the tab', () => {
  const cases = [
    [{ id: 'p', name: 'Prod EU', prodGuard: true }, /^Production profile “Prod EU”: this tab asks before destructive commands\.\n\nkubectl delete ns x\n\nMatched: kubectl delete\n\nRun it anyway\?$/],
    [{ id: 'p', name: 'Dev', prodGuard: false }, /^Cloud Delete Guard blocked a destructive command:/],
    [null, /^Cloud Delete Guard blocked a destructive command:/],
  ];
  for (const [profile, want] of cases) assert.match(guardConfirmText('kubectl delete ns x', 'kubectl delete', profile), want);
});

test('the native transport opens no tab for a profile (its shells would run in the host logins)', async () => {
  const { NativeTransport } = await import('../src/transport/native.js');
  const { fakeBridge } = await import('./helpers/transport-fakes.mjs');
  const b = fakeBridge();
  const transport = new NativeTransport({ invoke: b.invoke, listen: b.listen, now: () => 1, warn: () => {} });
  await transport.connect();
  const got = [];
  transport.onMessage((m) => got.push(m));
  await transport.send({ type: 'create-tab', title: 'Shell', profileId: 'work' });
  assert.deepEqual(b.calls.filter(([cmd]) => cmd === 'create_session'), []);
  assert.deepEqual(got, [{ type: 'error', code: 'session-failed', message: 'Failed to create session: workspace profiles need the sidecar' }]);
  await transport.send({ type: 'create-tab', title: 'Shell' });
  assert.equal(b.calls.filter(([cmd]) => cmd === 'create_session').length, 1);
});

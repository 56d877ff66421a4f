import test from 'node:test';
import assert from 'node:assert/strict';
import { matchDestructive, replayLine, judgeInput, guardSwitchOn, guardActive, guardConfirmText, normalizeCommandLine } from '../src/input/cloud-guard.js';
import { createInputPath } from '../src/input/input-path.js';
import { createReportGuard } from '../src/terminal/reports.js';

test('command matching: the first matching rule gives the reason', () => {
  const cases = [
    ['terraform destroy', 'terraform destroy'],
    ['sudo terraform -chdir=infra destroy', 'terraform destroy'],
    ['  TERRAFORM   Destroy -auto-approve ', 'terraform destroy'],
    ['tofu -chdir=x destroy', 'tofu destroy'],
    ['pulumi destroy --yes', 'pulumi destroy'],
    ['kubectl -n prod delete pod x', 'kubectl delete'],
    ['kubectl delete ns staging', 'kubectl delete'],
    ['kubectl a b c d e f g h delete x', 'kubectl delete'],
    ['helm uninstall api', 'helm uninstall/delete'],
    ['helm delete x --force', 'helm uninstall/delete'],
    ['az group delete -n rg', 'az delete'],
    ['aws ec2 delete-vpc --vpc-id v', 'aws delete'],
    ['aws s3 rm s3://bucket --recursive', 'aws s3 rm --recursive'],
    ['gcloud compute instances delete vm1', 'gcloud delete'],
    ['firebase hosting:channel:delete x', 'firebase delete'],
    ['sudo firebase projects delete p', 'firebase delete'],
    ['terraform state rm -f x', 'forced destructive cloud command'],
    ['x=1 kubectl --force remove y', 'forced destructive cloud command'],
    ['terraform \\\ndestroy', 'terraform destroy'],
    // passes
    ['# terraform destroy', null],
    ['echo terraform destroy', null],
    ['kubectl a b c d e f g h i delete x', null],
    ['kubectl get pods', null],
    ['aws s3 rm s3://bucket/key', null],
    ['aws s3 ls', null],
    ['helm install x', null],
    ['terraform plan -destroy', null],
    ['rm -f notes.txt', null],
    ['', null],
    ['   ', null],
  ];
  for (const [line, reason] of cases) assert.equal(matchDestructive(line), reason, line);
  assert.equal(normalizeCommandLine(' a \\\n  b\t c '), 'a b c');
});

test('line buffer replay', () => {
  const cases = [
    // [buffer, input, expected buffer, completed lines]
    ['', 'ls -la', 'ls -la', []],
    ['ls', '\r', '', ['ls']],
    ['ls', '\r\n', '', ['ls']],
    ['', 'a\rb\nc', 'c', ['a', 'b']],
    ['kubectl delete', '\x7f\x7f\x7f\x7f\x7f\x7f\x7fget', 'kubectlget', []],
    ['abc', '\x08', 'ab', []],
    ['abc', '\x03', '', []],
    ['abc', '\x15x', 'x', []],
    ['abc', '\x1b[A', '', []],
    ['abc', '\x1bOA', '', []],
    ['', '\x1b[200~echo a\recho b\x1b[201~', 'echo b', ['echo a']],
    ['terraform \\', '\rdestroy', 'terraform \\\ndestroy', []],
    ['', 'a\tb\x07', 'ab', []],
  ];
  for (const [buf, input, next, completed] of cases) {
    assert.deepEqual(replayLine(buf, input), { buffer: next, completed }, JSON.stringify([buf, input]));
  }
  const long = replayLine('', 'x'.repeat(5000));
  assert.equal(long.buffer.length, 4096);
});

test('judging: erased and retyped text is judged on the final line only', () => {
  const typed = 'terraform destroy' + '\x7f'.repeat(7) + 'plan';
  let { buffer, block } = judgeInput('', typed);
  assert.equal(block, null);
  ({ block } = judgeInput(buffer, '\r'));
  assert.equal(block, null);
  ({ block } = judgeInput('kubectl delete pod x', '\r'));
  assert.deepEqual(block, { line: 'kubectl delete pod x', reason: 'kubectl delete' });
  assert.equal(guardConfirmText('kubectl delete pod x', 'kubectl delete'),
    'Cloud Delete Guard blocked a destructive command:\n\nkubectl delete pod x\n\nMatched: kubectl delete\n\nRun it anyway?');
});

test('switch and profile decide whether the guard is active', () => {
  const store = (v) => ({ getItem: () => v });
  const cases = [
    [null, null, true], ['1', null, true], ['0', null, false], ['yes', null, true],
    ['0', { prodGuard: true }, true], ['0', { prodGuard: false }, false],
  ];
  for (const [stored, profile, want] of cases) assert.equal(guardActive(guardSwitchOn(store(stored)), profile), want, `${stored} ${JSON.stringify(profile)}`);
  assert.equal(guardSwitchOn({ getItem() { throw new Error('denied'); } }), true);
});

function harness({ stored = null, profile = null, answer = false, connected = true, strip } = {}) {
  const sent = []; const toasts = []; const asked = []; const turns = []; const typed = [];
  let follows = 0;
  const path = createInputPath({
    strip,
    isConnected: () => connected,
    send: (m) => sent.push(m),
    activeTabId: () => 't1',
    tabProfile: () => profile,
    storage: { getItem: () => stored },
    confirm: (text) => { asked.push(text); return answer; },
    toast: (text, ms) => toasts.push([text, ms]),
    follow: () => { follows += 1; },
    noteTyped: (n) => typed.push(n),
    turnStart: (id) => turns.push(id),
  });
  const type = (...chunks) => chunks.forEach((c) => path.handle(c));
  return { path, sent, toasts, asked, turns, typed, type, follows: () => follows };
}

test('input path: a declined destructive command sends ETX instead of Enter', () => {
  const h = harness();
  h.type(...'kubectl -n prod delete pod x'.split(''), '\r');
  assert.equal(h.asked.length, 1);
  assert.match(h.asked[0], /Matched: kubectl delete/);
  const data = h.sent.map((m) => m.data);
  assert.equal(data.at(-1), '\x03');
  assert.ok(!data.includes('\r'));
  assert.deepEqual(h.toasts, [['Blocked: kubectl delete', 3500]]);
  assert.equal(h.path.lineBuffers.get('t1'), '');
  assert.ok(h.sent.every((m) => m.type === 'input' && m.sessionId === 't1'));
});

test('input path: guard decisions by switch, profile and answer', () => {
  const cases = [
    // [stored switch, profile, user answer, Enter reaches the shell, asked]
    [null, null, false, false, true],
    [null, null, true, true, true],
    ['0', null, false, true, false],
    ['0', { prodGuard: true }, false, false, true],
  ];
  for (const [stored, profile, answer, entered, asked] of cases) {
    const h = harness({ stored, profile, answer });
    h.type('terraform destroy', '\r');
    assert.equal(h.sent.some((m) => m.data === '\r'), entered, JSON.stringify([stored, profile, answer]));
    assert.equal(h.asked.length > 0, asked);
  }
});

test('input path: report stripping, follow, turn start and offline input', () => {
  const reports = createReportGuard(() => 1000);
  reports.beginRestore();
  const h = harness({ strip: (t) => reports.strip(t) });
  h.type('\x1b[12;40R', '\x1b]11;rgb:0000/0000/0000\x07', '\x1b[?1;2c');
  assert.equal(h.sent.length, 0);
  h.type('l\x1b[3;4Rs');
  assert.deepEqual(h.sent.map((m) => m.data), ['ls']);
  reports.endRestore();
  const before = h.follows();
  h.type('\x1b[A');
  assert.equal(h.follows(), before, 'a lone cursor key does not follow');
  h.type('\r');
  assert.deepEqual(h.turns, ['t1']);
  assert.deepEqual(h.typed, [2, 3]);
  const off = harness({ connected: false });
  off.type('echo hi\r');
  assert.equal(off.sent.length, 0);
  assert.equal(off.path.typedTail(), 'echo hi\r');
});

test('input path: a grid tile\'s keys take the same path, to the tile\'s session', () => {
  const reports = createReportGuard(() => 1000);
  reports.beginRestore();
  const learned = [];
  const h = harness({ strip: (t) => reports.strip(t) });
  const path = h.path;
  // Reports a tile's emulator answers are stripped as the main terminal's.
  assert.equal(path.handleFor('t2', '\x1b[12;40R'), false);
  reports.endRestore();
  // The guard watches the tile's own command line, not the active tab's.
  for (const c of 'kubectl delete ns prod') path.handleFor('t2', c);
  path.handleFor('t2', '\r');
  assert.equal(h.asked.length, 1);
  assert.ok(h.sent.every((m) => m.sessionId === 't2'), 'every byte addressed to the tile');
  assert.equal(h.sent.at(-1).data, '\x03');
  assert.equal(path.lineBuffers.get('t2'), '');
  assert.equal(path.lineBuffers.get('t1'), undefined);
  // The main terminal's view is left alone: no follow, no input heal.
  assert.equal(h.follows(), 0);
  assert.deepEqual(h.typed, []);
  assert.equal(path.handleFor(null, 'x'), false);
  // Privacy learning sees what was typed into the tile.
  const p2 = createInputPath({
    isConnected: () => true, send: () => {}, activeTabId: () => 't1',
    privacy: { test: (tail) => /SECRET=\w+$/.test(tail), learn: (tail, kind) => learned.push([tail, kind]) },
  });
  for (const c of 'export SECRET=abc') p2.handleFor('t3', c);
  assert.ok(learned.some(([tail]) => tail.endsWith('SECRET=abc')), JSON.stringify(learned));
});

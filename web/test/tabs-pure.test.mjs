// Tab labels, cloud identity, project colour, the palette's fuzzy ranking,
// the record merge rule and the other pure tab-list helpers.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  tabDisplayLabel, tabProjectLabel, cloudIdentityShort, projectColor, isAgentTab, agentDisplayName,
  homeShortFolder, shortFolder, closedStamp, avatarFor, tint, restoreToastText,
} from '../src/tabs/labels.js';
import {
  mergeTabRecord, reconcileTabList, fuzzyScore, rankPaletteItems, neighbourTab, pushRecentlyClosed,
  outputLines, parseSavedTabs, parseSavedActive,
} from '../src/tabs/records.js';

test('tabProjectLabel', () => {
  const cases = [
    [{}, ''],
    [{ cwd: null, project: 'x' }, ''],
    [{ cwd: '/home/u' }, '~'],
    [{ cwd: '/home/u/' }, '~'],
    [{ cwd: '/Users/ann', project: 'p' }, '~'],
    [{ cwd: '/home/u/src/app', project: 'mono' }, 'mono'],
    [{ cwd: '/home/u/src/app/' }, 'app'],
    [{ cwd: '/' }, ''],
  ];
  for (const [tab, want] of cases) assert.equal(tabProjectLabel(tab), want, JSON.stringify(tab));
});

test('tabDisplayLabel', () => {
  const cases = [
    // A braille spinner in front of "claude code": the project name alone.
    [{ title: '⠋ claude code', cwd: '/home/u/proj' }, 'proj'],
    [{ title: '⠋ claude code', cwd: '/home/u/proj', titleSource: 'user' }, '⠋ claude code'],
    [{ title: '✳ Claude Code (node)', cwd: '/srv/api', project: 'api' }, 'api'],
    [{ title: '-zsh', cwd: '/home/u/proj' }, 'proj'],
    [{ title: 'Tab 3', cwd: '/opt/x' }, 'x'],
    [{ title: 'bash', cwd: '/home/u' }, '~'],
    [{ title: 'fixing tests', cwd: '/home/u/proj' }, 'proj · fixing tests'],
    [{ title: '• npm run dev', cwd: '/w/site', project: 'site' }, 'site · npm run dev'],
    [{ title: 'proj', cwd: '/w/proj', project: 'other' }, 'other'],
    [{ title: 'bash' }, 'bash'],
    [{ title: '⠿ ' }, '⠿ '],
    [{ title: '' }, 'Shell'],
    [{ title: '   ', titleSource: 'user', cwd: '/a/b' }, 'b'],
    [{ title: 'deploy', userTitle: true, cwd: '/a/b' }, 'b · deploy'],
    [{ title: '<b>x</b>', titleSource: 'user' }, '<b>x</b>'],
    // A tab that runs one program (a CLI's update): its title alone, the
    // folder it started in says nothing of it.
    [{ title: 'Update codex', cwd: '/home/u', titleSource: 'api', runsProgram: true }, 'Update codex'],
    [{ title: 'Update codex', cwd: '/root', titleSource: 'api', runsProgram: true }, 'Update codex'],
  ];
  for (const [tab, want] of cases) assert.equal(tabDisplayLabel(tab), want, JSON.stringify(tab));
});

test('cloudIdentityShort', () => {
  const cases = [
    [null, ''],
    [{}, ''],
    [{ 'aws.arn': 'arn:aws:iam::123456789012:user/bob' }, 'bob@1234…'],
    [{ aws: { arn: 'arn:aws:iam::987654321098:role/Deployer' } }, 'Deployer@9876…'],
    [{ 'aws.arn': 'arn:aws:sts::1:assumed-role/x/y' }, 'arn:aws:sts::1:assumed-role/x/y'],
    [{ 'gcloud.account': 'me@corp.com', 'aws.arn': 'arn:aws:iam::1:user/a' }, 'me'],
    [{ 'gcloud.project': 'proj-1', 'gcloud.account': 'me@corp.com' }, 'proj-1'],
    [{ 'kube.context': 'prod-eu', 'gcloud.project': 'p' }, 'prod-eu'],
    [{ azure: { sub: 'Pay-As-You-Go' }, kube: { context: 'k' } }, 'Pay-As-You-Go'],
  ];
  for (const [id, want] of cases) assert.equal(cloudIdentityShort(id), want, JSON.stringify(id));
});

test('projectColor hashes UTF-16 units into a hue', () => {
  const hue = (s) => {
    let h = 0;
    for (const c of s) h = (h * 31 + c.charCodeAt(0)) | 0;
    return ((h % 360) + 360) % 360;
  };
  const cases = [['', 0], ['a', 97], ['ab', (97 * 31 + 98) % 360], ['quenkdesk', hue('quenkdesk')],
    ['a-very-long-project-name-that-overflows', hue('a-very-long-project-name-that-overflows')]];
  for (const [name, h] of cases) assert.equal(projectColor(name), `hsl(${h}, 62%, 56%)`, name);
  // Overflow wraps as a signed 32-bit integer, and the hue stays positive.
  assert.match(projectColor('zzzzzzzzzzzzzzzzzzzz'), /^hsl\((\d{1,3}), 62%, 56%\)$/);
});

test('agent tabs, agent names and folders', () => {
  const agents = [
    [{ title: 'Shell' }, false], [{ title: 'Shell', vendor: 'codex' }, true], [{ title: 'x', agentTitle: 'Claude' }, true],
    [{ title: 'run Claude now' }, true], [{ title: 'claudette' }, false], [{ title: 'AGY' }, true],
    // A tab that runs one program (a CLI's update) is not the agent at work.
    [{ title: 'Update codex', runsProgram: true }, false], [{ title: 'Update codex' }, true],
  ];
  for (const [tab, want] of agents) assert.equal(isAgentTab(tab), want, JSON.stringify(tab));
  assert.equal(agentDisplayName('agy'), 'Antigravity');
  assert.equal(agentDisplayName('cursor-agent'), 'Cursor');
  assert.equal(agentDisplayName('qwen'), 'qwen');
  assert.equal(homeShortFolder('/Users/ann/src'), '~/src');
  assert.equal(homeShortFolder('/home/u'), '~');
  assert.equal(homeShortFolder('/srv/home/u'), '/srv/home/u');
  assert.equal(shortFolder('/a/b'), '/a/b');
  const long = `/${'x'.repeat(60)}`;
  assert.equal(shortFolder(long), `…${long.slice(-41)}`);
  assert.equal(shortFolder(long).length, 42);
});

test('closed stamps and avatars', () => {
  const now = Date.UTC(2026, 2, 20, 12, 0, 0);
  const cases = [[10e3, 'just now'], [44e3, 'just now'], [45e3, '0m ago'], [5 * 60e3, '5m ago'], [3 * 3600e3, '3h ago'],
    [2 * 86400e3, '2d ago']];
  for (const [ago, want] of cases) assert.equal(closedStamp(now - ago, now), want, String(ago));
  assert.match(closedStamp(now - 10 * 86400e3, now), /^Mar (9|10)$/);
  assert.deepEqual(avatarFor('Claude Code'), { color: '#d97757', img: '/assets/vendors/claude.png', letter: 'C' });
  assert.equal(avatarFor('gpt-5 review').img, '/assets/vendors/codex.png');
  assert.equal(avatarFor('agy').color, '#4285f4');
  assert.deepEqual(avatarFor('cursor'), { color: '#111827', img: null, letter: 'C' });
  assert.equal(avatarFor('Arena · A').letter, '⚒');
  assert.deepEqual(avatarFor('build'), { color: '#7a7f8a', img: null, letter: '›' });
  assert.equal(tint('#d97757'), 'rgba(217, 119, 87, 0.1)');
  assert.equal(restoreToastText(1), '🔄 Restoring 1 tab from last session');
  assert.equal(restoreToastText(3), '🔄 Restoring 3 tabs from last session');
});

test('fuzzy score: ordered characters, streaks, prefix and title bonus', () => {
  assert.equal(fuzzyScore('', 'anything'), 1);
  assert.notEqual(fuzzyScore('qd', 'quick deploy '), null);
  assert.equal(fuzzyScore('dq', 'quick deploy '), null);
  assert.notEqual(fuzzyScore('dq', 'quick deploy /srv/dq'), null);
  // "ab" in "ab": +4 +1 (streak 1) +4 +4 (streak 2) = 13, prefix +20, title +8.
  assert.equal(fuzzyScore('ab', 'ab', 'ab'), 41);
  // "ab" in "xaxb": 1 + 1 = 2, no bonus.
  assert.equal(fuzzyScore('ab', 'xaxb', 'zz'), 2);
  assert.equal(fuzzyScore('AB', 'ab', ''), 33);
  const ranked = rankPaletteItems([
    { title: 'api', folder: '/srv/x' }, { title: 'quick deploy', folder: '/w' }, { title: 'q-d', folder: '' },
    { title: 'notes', folder: '/w' },
  ], 'qd');
  assert.deepEqual(ranked.map((r) => r.title), ['quick deploy', 'q-d']);
  const ties = rankPaletteItems([{ title: 'one' }, { title: 'two' }, { title: 'three' }], ' ');
  assert.deepEqual(ties.map((r) => [r.title, r.score]), [['one', 1], ['two', 1], ['three', 1]]);
});

test('merge rule: title/alive only when not null, objects null when false, profileId fallback', () => {
  const cases = [
    [{ id: 'a', title: 'T', alive: true }, { title: null, alive: null, cwd: null }, { id: 'a', title: 'T', alive: true, cwd: null }],
    [{ id: 'a', title: 'T', alive: true }, { title: 'U', alive: false, vendor: null }, { id: 'a', title: 'U', alive: false, vendor: null }],
    [{ id: 'a', title: 'T', icon: 'x' }, { profile: false, icon: '', cloudIdentity: 0 }, { id: 'a', title: 'T', icon: null, profile: null, cloudIdentity: null }],
    [{ id: 'a', title: 'T' }, { profile: null, profileId: 'p1' }, { id: 'a', title: 'T', profile: { id: 'p1' } }],
    [{ id: 'a', title: 'T' }, { profileId: '' }, { id: 'a', title: 'T', profile: null }],
    [{ id: 'a', title: 'T', profile: { id: 'p', name: 'Prod' } }, { profileId: 'q' }, { id: 'a', title: 'T', profile: { id: 'p', name: 'Prod' } }],
    [{ id: 'a', title: 'T' }, { type: 'tab-created', sessionId: 'a', hidden: false, external: true, focus: true, gridFill: true, model: 'm' },
      { id: 'a', title: 'T', model: 'm' }],
  ];
  for (const [rec, msg, want] of cases) assert.deepEqual(mergeTabRecord({ ...rec }, msg), want, JSON.stringify(msg));
});

test('reconcileTabList keeps order, drops unlisted and probe tabs, appends new ones', () => {
  const kept = [{ id: 'b', title: 'B', alive: true, vendor: 'codex' }, { id: 'a', title: 'A', alive: true }, { id: 'gone', title: 'G' }];
  const listed = [
    { id: 'a', title: 'A2', alive: false }, { id: 'p', title: '__quenk_probe__x', alive: true },
    { id: 'c', title: 'C', alive: true, cwd: '/c' }, { id: 'b', title: null, alive: true },
  ];
  const out = reconcileTabList(kept, listed);
  assert.deepEqual(out.map((t) => t.id), ['b', 'a', 'c']);
  assert.equal(out[0].title, 'B');
  assert.equal(out[0].vendor, 'codex');
  assert.equal(out[1].title, 'A2');
  assert.equal(out[1].alive, false);
  assert.deepEqual(out[2], { id: 'c', title: 'C', alive: true, cwd: '/c' });
  assert.deepEqual(reconcileTabList(kept, null), []);
});

test('neighbours, recently closed, saved state, activity lines', () => {
  const tabs = [{ id: '1', title: 'a' }, { id: 'p', title: '__quenk_probe__' }, { id: '2', title: 'b' }, { id: '3', title: 'c' }];
  const cases = [['1', 1, '2'], ['3', 1, '1'], ['1', -1, '3'], ['missing', 1, '2'], [null, -1, '3']];
  for (const [active, step, want] of cases) assert.equal(neighbourTab(tabs, active, step), want);
  assert.equal(neighbourTab([{ id: '1', title: 'x' }], '1', 1), null);
  let recent = [];
  for (let i = 0; i < 15; i += 1) recent = pushRecentlyClosed(recent, { title: `t${i}` });
  assert.equal(recent.length, 12);
  assert.equal(recent[0].title, 't14');
  assert.deepEqual(parseSavedTabs('[{"id":"a"},{"x":1},null]'), [{ id: 'a' }]);
  assert.deepEqual(parseSavedTabs('not json'), []);
  assert.equal(parseSavedActive('null'), null);
  assert.equal(parseSavedActive('abc'), 'abc');
  assert.deepEqual(outputLines('\x1b[32mok\x1b[0m  \r\n\r\n\x1b]0;title\x07second\rline\n   \n'), ['ok', 'secondline']);
});

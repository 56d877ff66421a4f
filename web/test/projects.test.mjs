import test from 'node:test';
import assert from 'node:assert/strict';
import { projectHue, projectColor, shortDir, groupTabs, relDate, projectChips, boardTickets, columnOf, roadmap, roadmapMarkdown } from '../src/projects/logic.js';

test('project colours: a 32-bit hash of the name as a hue', () => {
  // h = h * 31 + code, wrapping to 32-bit signed integers.
  const ref = (s) => { let h = 0; for (const c of s) h = (h * 31 + c.charCodeAt(0)) | 0; return ((h % 360) + 360) % 360; };
  for (const name of ['general', 'quenk', 'a', '', 'a-very-long-project-name-that-wraps-the-hash-many-times']) assert.equal(projectHue(name), ref(name), name);
  assert.equal(projectColor('general'), `hsl(${ref('general')}, 62%, 56%)`);
});

test('tabs grouped by project, else folder; the active group first', () => {
  const tabs = [
    { id: '1', title: 'a', project: 'web', cwd: '/home/u/web' },
    { id: '2', title: 'b', cwd: '/home/u/notes' },
    { id: '3', title: 'c', project: 'api', cwd: '/srv/api' },
    { id: '4', title: 'd', project: 'api', cwd: '/srv/api/src' },
    { id: '5', title: '__quenk_probe__claude' },
    { id: '6', title: 'e' },
  ];
  assert.deepEqual(groupTabs(tabs, '2').map((g) => [g.name, g.tabs.length]), [['~/notes', 1], ['api', 2], ['no folder', 1], ['web', 1]]);
  assert.deepEqual(groupTabs(tabs, null).map((g) => g.name), ['api', '~/notes', 'no folder', 'web']);
  assert.equal(shortDir('/Users/ann/x'), '~/x');
  assert.equal(shortDir('/home/ann'), '~');
  assert.equal(shortDir('/homework/x'), '/homework/x');
  assert.equal(shortDir('/opt/me/x', '/opt/me'), '~/x');
});

test('relative dates', () => {
  const now = new Date(2026, 11, 17, 15, 0).getTime();
  const cases = [[now - 3600000, 'today'], [new Date(2026, 11, 16, 23, 0).getTime(), 'yesterday'], [now - 5 * 86400000, '5d ago'], [new Date(2026, 9, 3).getTime(), 'Oct 3'], [null, '—'], [0, '—']];
  for (const [ms, want] of cases) assert.equal(relDate(ms, now), want, String(ms));
});

test('an activity row\'s chips', () => {
  const p = (flags, tasks = {}, git = {}) => ({ flags, tasks: { open: 0, ...tasks }, git: { dirtyCount: 0, ahead: 0, ...git } });
  const cases = [
    [p({ unfinished: true }, { open: 3 }, { dirtyCount: 2 }), [['open', 3]]],
    [p({ unfinished: true }, {}, { dirtyCount: 2 }), [['dirty', 2]]],
    [p({ noStatus: true, notGit: true, stale: true }), [['no-status'], ['no-git'], ['stale']]],
    [p({}, {}, { ahead: 4 }), [['unpushed', 4]]],
    [p({}), [['healthy']]],
  ];
  for (const [row, want] of cases) assert.deepEqual(projectChips(row).map((c) => (c.count === undefined ? [c.kind] : [c.kind, c.count])), want, JSON.stringify(row));
  assert.equal(projectChips(cases[0][0])[0].dirty, 2, 'the dirty files go into the chip\'s title');
});

test('boards: the General board, columns and the roadmap', () => {
  const tasks = [
    { id: 'a', title: 'one', project: null },
    { id: 'b', title: 'two', status: 'doing', project: 'web' },
    { id: 'c', title: 'three', status: 'done', doneAt: new Date(2026, 0, 5).getTime(), project: 'web' },
    { id: 'd', title: 'four', status: 'done', doneAt: new Date(2026, 1, 9).getTime(), project: 'web' },
    { id: 'e', title: 'five', project: 'web' },
  ];
  assert.deepEqual(boardTickets(tasks, null).map((x) => x.id), ['a']);
  assert.deepEqual(boardTickets(tasks, 'web').map((x) => columnOf(x)), ['doing', 'done', 'done', 'pending']);
  const sections = roadmap(boardTickets(tasks, 'web')).map((s, i) => ({ title: s.text, items: s.items, dated: i === 0 }));
  assert.deepEqual(sections.map((s) => s.items.map((x) => x.id)), [['d', 'c'], ['b'], ['e']]);
  const md = roadmapMarkdown('web', [...sections, { title: 'Later', items: [] }]);
  assert.equal(md, ['# web — roadmap', '', '## ✅ Shipped', '- four _(Feb 9)_', '- three _(Jan 5)_', '', '## 🔨 In progress', '- two', '', '## 📌 Planned', '- five', '', '## Later', '- (empty)', ''].join('\n'));
});

test('the sessions browser\'s listing: chips, switches, filter, deleted folders', async () => {
  const { listSessionProjects, readSessionsPrefs, ageText } = await import('../src/projects/logic.js');
  const data = {
    projects: [{ cwd: '/w/app', name: 'app', exists: true, lastMs: 9 }, { cwd: '/w/gone', name: 'gone', exists: false, lastMs: 8 }, { cwd: '/w/api', name: 'api', exists: true, lastMs: 7 }],
    sessions: [
      { id: '1', agent: 'claude', cwd: '/w/app', title: 'fix login', mtimeMs: 5 },
      { id: '2', agent: 'codex', cwd: '/w/app', title: 'add tests', mtimeMs: 6 },
      { id: '3', agent: 'claude', cwd: '/w/gone', title: 'old work', mtimeMs: 1 },
      { id: '4', agent: 'codex', cwd: '/w/api', title: 'nightly', headless: true, mtimeMs: 2 },
    ],
  };
  const list = (prefs, filter) => listSessionProjects(data, { ...readSessionsPrefs(null), ...prefs }, filter).map((p) => `${p.name}:${p.sessions.map((s) => s.id).join('')}`);
  const cases = [
    [{}, '', ['app:21']],
    [{ missing: true }, '', ['app:21', 'gone:3']],
    [{ headless: true }, '', ['app:21', 'api:4']],
    [{ agent: 'claude', missing: true }, '', ['app:1', 'gone:3']],
    [{}, 'LOGIN', ['app:1']],
    [{}, 'app', ['app:21']],
    [{}, 'nothing', []],
  ];
  for (const [prefs, filter, want] of cases) assert.deepEqual(list(prefs, filter), want, JSON.stringify([prefs, filter]));
  assert.deepEqual(readSessionsPrefs('{"agent":"codex","headless":true}'), { agent: 'codex', headless: true, missing: false });
  assert.deepEqual(readSessionsPrefs('not json'), { agent: 'all', headless: false, missing: false });
  const now = 1e9;
  assert.deepEqual([60e3, 30 * 60e3, 5 * 3600e3, 3 * 86400e3].map((d) => ageText(now - d, now)), ['now', '30m ago', '5h ago', '3d ago']);
});

test('ceremonies: titles and pictures, unknown modes, clock, card facts, ring and which report the stage takes', async () => {
  const { ceremonyOf, facePicture, clockText, cardFacts, ringDash, stageReport, reportDate, RING_R } = await import('../src/projects/scrum-logic.js');
  // [mode, title, picture]
  const modes = [
    ['standup', 'Daily Standup', 'assets/scrum/standup.png'], ['po', 'PO Weekly Review', 'assets/scrum/po.png'],
    ['dev', 'Dev Plan', 'assets/scrum/dev.png'], ['planning', 'Sprint Planning', 'assets/scrum/planning.png'],
    ['grooming', 'Backlog Grooming', 'assets/scrum/grooming.png'], ['retro', 'Ceremony', 'assets/scrum/standup.png'],
    ['constructor', 'Ceremony', 'assets/scrum/standup.png'], [undefined, 'Ceremony', 'assets/scrum/standup.png'],
  ];
  for (const [mode, title, picture] of modes) assert.deepEqual(ceremonyOf(mode), { title, picture }, String(mode));
  assert.deepEqual(['codex', 'opencode', 'gemini', '../x'].map(facePicture), ['assets/scrum/codex.png', 'assets/scrum/opencode.png', 'assets/scrum/claude.png', 'assets/scrum/claude.png']);
  for (const [ms, text] of [[0, '0:00'], [4999, '0:04'], [65000, '1:05'], [3600000, '60:00'], [-5, '0:00'], [NaN, '0:00']]) assert.equal(clockText(ms), text, String(ms));

  // [activity entry, percent, extra, flags]
  const cards = [
    [{ tasks: { done: 1, total: 3 }, git: { ahead: 2, dirtyCount: 0 }, flags: {} }, '33%', ' · ↑2', ['✓']],
    [{ tasks: { done: 0, total: 0 }, git: { ahead: 0, dirtyCount: 4 }, flags: { unfinished: true } }, '—', ' · ✎4', ['🔨']],
    [{ tasks: { done: 2, total: 2 }, flags: { stale: true, noStatus: true } }, '100%', '', ['💤']],
    [{ flags: { noStatus: true } }, '—', '', []],
    [{ tasks: { done: 1, total: 2 }, git: { ahead: 1, dirtyCount: 3 }, flags: { stale: true, unfinished: true } }, '50%', ' · ↑1 · ✎3', ['💤', '🔨']],
  ];
  for (const [p, percent, extra, flags] of cards) {
    const f = cardFacts(p);
    assert.deepEqual([f.percent, f.extra, f.flags], [percent, extra, flags], JSON.stringify(p));
  }
  const c = 2 * Math.PI * RING_R;
  assert.deepEqual(ringDash(0.25).map((x) => Math.round(x * 100) / 100), [Math.round(c * 25) / 100, Math.round(c * 75) / 100]);
  assert.deepEqual(ringDash(2), [c, 0]);

  const start = 1_000_000;
  // [reports, taken]
  const reports = [
    [[], null],
    [[{ mode: 'dev', at: start - 5000, report: 'x' }], 'x'],
    [[{ mode: 'dev', at: start - 5001, report: 'old' }], null],
    [[{ mode: 'dev', at: start + 60000, report: 'new' }, { mode: 'po', at: start - 99999, report: 'old' }], 'new'],
    [[{ mode: 'dev', at: 'soon', report: 'x' }], null],
    [null, null],
  ];
  for (const [list, taken] of reports) assert.equal(stageReport(list, start)?.report ?? null, taken, JSON.stringify(list));
  assert.equal(reportDate(new Date(2026, 11, 17, 9, 5).getTime()), 'Dec 17, 09:05');
});

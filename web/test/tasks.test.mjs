import test from 'node:test';
import assert from 'node:assert/strict';
import {
  parseTaskText, formatRemaining, pillFor, focusTaskId, keptActive, countOpen, dueReminders, clampWidth,
  appendPaste, copyText, needsTick, REPEAT_NUDGE_MS,
} from '../src/tasks/logic.js';

test('what the user typed: a trailing timer, title and notes', () => {
  const cases = [
    // [text, chosen timer, title, notes, timer]
    ['Write the report 45m', 0, 'Write the report', '', 45 * 60000],
    ['Call the bank 2h', 900000, 'Call the bank', '', 2 * 3600000],
    ['Fix 10 bugs', 900000, 'Fix 10 bugs', '', 900000],
    ['ship X 25 MIN', 0, 'ship X', '', 25 * 60000],
    ['tea 90 sec', 0, 'tea', '', 90000],
    ['deploy 1hr', 0, 'deploy', '', 3600000],
    ['Title line\r\n  second\r\nthird', 0, 'Title line', 'second\nthird', 0],
    ['\n\n  First  \nnote 10m', 0, 'First', 'note', 600000],
    ['x'.repeat(500), 0, 'x'.repeat(400), '', 0],
  ];
  for (const [text, chosen, title, notes, ms] of cases) {
    assert.deepEqual(parseTaskText(text, chosen), { title, notes, durationMs: ms }, text);
  }
  for (const empty of ['', '   ', '\n\n', null]) assert.equal(parseTaskText(empty, 0), null);
});

test('pills, the focus row and the count', () => {
  const now = 10_000_000;
  const t = (id, left, extra = {}) => ({ id, status: 'pending', deadlineAt: left === null ? undefined : now + left, ...extra });
  assert.equal(formatRemaining(65_000), '1:05');
  assert.equal(formatRemaining(3_725_000), '1h 02m');
  assert.equal(formatRemaining(-61_400), '1:01');
  const cases = [
    // [task, focus id, kind, class]
    [t('a', 600000), 'a', 'time', ''],
    [t('a', 240000), 'a', 'time', 'amber'],
    [t('a', 60000), 'a', 'time', 'red'],
    [t('a', -5000), 'a', 'overdue', 'overdue'],
    [t('a', 600000), 'b', null, null],
    [t('a', null), 'a', null, null],
    [t('a', 600000, { status: 'done' }), 'b', 'done', 'done'],
  ];
  for (const [task, focus, kind, cls] of cases) {
    const p = pillFor(task, focus, now);
    assert.deepEqual(p && [p.kind, p.cls], kind && [kind, cls], JSON.stringify([task, focus]));
  }
  const list = [t('plain', null), t('timed', 600000), t('late', -1), t('gone', -1, { status: 'done' })];
  assert.equal(focusTaskId(list, null), 'timed', 'the first undone task with a timer');
  assert.equal(focusTaskId(list, 'plain'), 'plain', 'the active task');
  assert.equal(keptActive(list, 'gone'), null, 'a done task is not active');
  assert.equal(keptActive(list, 'missing'), null);
  assert.deepEqual(countOpen(list, now), { open: 3, overdue: true });
  assert.equal(needsTick([t('plain', null)]), false);
  assert.equal(needsTick(list), true);
});

test('reminders: once for an overdue task, every three minutes for the active one', () => {
  const now = 50_000_000;
  const over = (id, nudgedAt) => ({ id, status: 'pending', deadlineAt: now - 1000, nudgedAt });
  const ids = (due) => due.map((d) => `${d.task.id}:${d.first ? 'first' : 'again'}`);
  assert.deepEqual(ids(dueReminders([over('a'), over('b'), { id: 'c', deadlineAt: now + 1 }], null, now)), ['a:first', 'b:first']);
  const reminded = [over('a', now - 10_000), over('b', now - REPEAT_NUDGE_MS)];
  assert.deepEqual(ids(dueReminders(reminded, 'b', now)), ['b:again'], 'only the active task again');
  assert.deepEqual(ids(dueReminders(reminded, 'b', now, now - 1000)), [], 'not before three minutes since its last reminder');
  assert.deepEqual(ids(dueReminders([{ ...over('d'), status: 'done' }], 'd', now)), []);
});

test('panel width, pasting and copying', () => {
  const widths = [[100, 1600, 340], [5000, 1000, 700], [5000, 2000, 760], [500, 400, 360], [null, 1600, 340], [512.4, 1600, 512]];
  for (const [w, win, want] of widths) assert.equal(clampWidth(w, win), want, `${w} in ${win}`);
  assert.equal(appendPaste('', 'x'), 'x');
  assert.equal(appendPaste('a', 'x'), 'a\nx');
  assert.equal(appendPaste('a\n', 'x'), 'a\nx');
  assert.equal(appendPaste('a', ''), 'a');
  assert.equal(copyText({ title: 'T', notes: 'N' }), 'T\n\nN');
  assert.equal(copyText({ title: 'T', notes: '  ' }), 'T');
});

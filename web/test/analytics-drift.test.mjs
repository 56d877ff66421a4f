import test from 'node:test';
import assert from 'node:assert/strict';
import { cellColour, shortDate, driftTable, GOOD, FAIR, POOR } from '../src/analytics/drift-format.js';

const t = (key, english) => english;

test('cell colours by pass rate', () => {
  const cases = [[9, 10, GOOD], [27, 27, GOOD], [8, 10, FAIR], [6, 10, FAIR], [5, 10, POOR], [0, 3, POOR], [1, 0, null]];
  for (const [pass, n, want] of cases) assert.equal(cellColour(pass, n), want, `${pass}/${n}`);
  assert.equal(shortDate(new Date(2026, 2, 5, 12).getTime()), 'Mar 5');
  assert.equal(shortDate('x'), '—');
});

test('the table: the last six runs, every category that occurs, missing values as dashes', () => {
  const runs = [];
  for (let i = 0; i < 8; i++) {
    runs.push({ at: new Date(2026, 0, 1 + i * 7).getTime(), pass: 20 + i, n: 27, cats: i === 7 ? { code: { pass: 1, n: 6 }, needle: { pass: 3, n: 3 } } : { code: { pass: 6, n: 6 } }, medianMs: 1234 + i, avgOutTokens: 10.6, model: i === 7 ? null : 'claude-x' });
  }
  const tab = driftTable(runs, t);
  assert.deepEqual(tab.heads, ['Jan 15', 'Jan 22', 'Jan 29', 'Feb 5', 'Feb 12', 'Feb 19']);
  assert.deepEqual(tab.rows.map((r) => r.label), ['All tasks', 'code', 'needle', 'median time', 'answer length', 'model']);
  assert.equal(tab.rows[0].bold, true);
  assert.deepEqual(tab.rows[0].cells.at(-1), { text: '27/27', colour: GOOD });
  assert.deepEqual(tab.rows[0].cells[0], { text: '22/27', colour: FAIR });
  assert.deepEqual(tab.rows[1].cells.at(-1), { text: '1/6', colour: POOR });
  assert.deepEqual(tab.rows[2].cells.map((c) => c.text), ['—', '—', '—', '—', '—', '3/3']);
  assert.deepEqual([tab.rows[3].cells[0].text, tab.rows[4].cells[0].text, tab.rows[5].cells.at(-1).text], ['1.2s', '11 tok', '—']);
  assert.deepEqual(driftTable([], t).heads, []);
});

'use strict';
// The sidecar's copy of each screen measures characters as the page does:
// emoji and other wide characters take two cells, so a restored screen and
// the cursor a program sees line up with what it drew.
const test = require('node:test');
const assert = require('node:assert');
const { ScreenPool } = require('../lib/sessions/screens');

test('wide characters take two cells in the session screen', async (t) => {
  const pool = new ScreenPool();
  t.after(() => pool.close());
  // [what is printed, cursor column after it]
  const rows = [
    ['|a|', 3],
    ['|😀|', 4],
    ['|🚀x|', 5],
    ['|中|', 4],
    ['|é|', 3],
  ];
  for (const [i, [text, col]] of rows.entries()) {
    const id = `w${i}`;
    pool.create(id, 40, 5, () => {});
    pool.write(id, text);
    const st = await pool.screenState(id);
    assert.equal(st.cursor.x, col, `${JSON.stringify(text)} leaves the cursor at column ${col}`);
    pool.dispose(id);
  }
});

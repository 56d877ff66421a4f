'use strict';
// The page's error reports: POST /api/dev-log writes one line per record to
// the sidecar's log, behind the same guard as every other route.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createSidecar } = require('../lib/app');
const { request, SECRET } = require('./helpers/http');

test('page log records', async (t) => {
  const sc = createSidecar({ port: 0, secret: SECRET });
  const lines = [];
  sc.ctx.pageLog = (line) => lines.push(line);
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const post = (json, extra = {}) => request(port, { method: 'POST', path: '/api/dev-log', json, ...extra });

  await t.test('each record becomes one line', async () => {
    const cases = [
      [{ level: 'error', msg: '[window.error] boom @ http://127.0.0.1/x.js:3' }, '[page] error [window.error] boom @ http://127.0.0.1/x.js:3'],
      [{ level: 'info', msg: '[client.js] top-level reached, location=http://127.0.0.1:1/' }, '[page] info [client.js] top-level reached, location=http://127.0.0.1:1/'],
      [{ level: 'warn', msg: 'two\nlines\r\u001b[31m\ttab' }, '[page] warn two\\nlines\\r\\u001b[31m\\ttab'],
      [{ level: 'error', msg: '' }, '[page] error '],
    ];
    for (const [body, line] of cases) {
      lines.length = 0;
      const r = await post(body);
      assert.equal(r.status, 200, r.text);
      assert.deepEqual(r.json, { ok: true });
      assert.deepEqual(lines, [line]);
    }
  });

  await t.test('a long text is cut and says how long it was', async () => {
    lines.length = 0;
    await post({ level: 'error', msg: 'x'.repeat(9000) });
    assert.equal(lines[0], `[page] error ${'x'.repeat(8000)}… (9000 characters)`);
  });

  await t.test('bad records are refused and write nothing', async () => {
    lines.length = 0;
    const cases = [
      [{ level: 'debug', msg: 'x' }, 400],
      [{ level: 'error' }, 400],
      [{ level: 'error', msg: { text: 'x' } }, 400],
      [[1, 2], 400],
    ];
    for (const [body, status] of cases) {
      const r = await post(body);
      assert.equal(r.status, status, JSON.stringify(body));
      assert.equal(r.json.ok, false);
    }
    const plain = await request(port, { method: 'POST', path: '/api/dev-log', body: '{"level":"error","msg":"x"}', headers: { 'content-type': 'text/plain' } });
    assert.equal(plain.status, 415);
    const foreign = await post({ level: 'error', msg: 'x' }, { headers: { origin: 'https://example.com' } });
    assert.equal(foreign.status, 403);
    const anonymous = await post({ level: 'error', msg: 'x' }, { auth: false });
    assert.equal(anonymous.status, 401);
    assert.deepEqual(lines, []);
  });
});

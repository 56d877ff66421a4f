'use strict';
// The page's error reports: POST /api/dev-log writes one line per record to
// the sidecar's log, behind the same guard as every other route; masked,
// cut, rate-limited and bounded per run.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { spawn } = require('node:child_process');
const { createSidecar } = require('../lib/app');
const { createPageLog, MAX_LINE_CHARS, BURST, PER_SECOND, RUN_BUDGET_BYTES } = require('../lib/page-log');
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
      [{ level: 'warn', msg: 'two\nlines\r\u001b[31m\ttab\u0007' }, '[page] warn two\\nlines\\r\\ttab\\u0007'],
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
    assert.equal(lines[0], `[page] error ${'x'.repeat(MAX_LINE_CHARS)}… (9000 characters)`);
    lines.length = 0;
    // Escaped control characters count towards the cap; none is left halved.
    await post({ level: 'error', msg: '\u0001'.repeat(MAX_LINE_CHARS) });
    assert.ok(lines[0].length < MAX_LINE_CHARS + 100, String(lines[0].length));
    assert.match(lines[0], /^\[page\] error (\\u0001)+… \(2000 characters\)$/);
  });

  await t.test('secrets and personal identifiers are masked', async () => {
    const key = 'sk-proj-Zx8PqR2vLm9TnB4wYc7KdF3hJs6A';
    const jwt = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U';
    const cases = [
      `[window.error] fetch failed: Authorization: Bearer ${key}`,
      `[unhandledrejection] OPENAI_API_KEY=${key}`,
      `[window.error] bad token ${jwt} @ http://127.0.0.1:1/app.js:9`,
      '[window.error] no account for jane.doe@corp-mail.example.org',
    ];
    for (const msg of cases) {
      lines.length = 0;
      assert.equal((await post({ level: 'error', msg })).status, 200);
      assert.equal(lines.length, 1);
      for (const secret of [key, jwt, 'jane.doe@corp-mail.example.org']) assert.ok(!lines[0].includes(secret), lines[0]);
      assert.ok(lines[0].startsWith('[page] error ['), lines[0]);
    }
    // A secret right at the cut is masked before the text is cut.
    lines.length = 0;
    await post({ level: 'error', msg: `${'y'.repeat(MAX_LINE_CHARS - 10)} ${key}` });
    assert.ok(!lines[0].includes(key.slice(0, 12)), lines[0]);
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

test('reports past the rate are dropped and counted in one line', async () => {
  let clock = 1_000_000;
  const lines = [];
  const log = createPageLog({ write: (l) => lines.push(l), now: () => clock });
  const results = [];
  for (let i = 0; i < BURST + 5; i += 1) results.push(await log.report('error', `r${i}`));
  assert.equal(results.filter(Boolean).length, BURST);
  assert.deepEqual(results.slice(BURST), [false, false, false, false, false]);
  assert.equal(lines.length, BURST);
  clock += 1000;
  assert.equal(await log.report('warn', 'later'), true);
  assert.deepEqual(lines.slice(BURST), ['[page] warn 5 page reports dropped (more than 2 a second)', '[page] warn later']);
});

test('a run writes at most its budget of reports, then says so once', async () => {
  let clock = 0;
  const lines = [];
  const log = createPageLog({ write: (l) => lines.push(l), now: () => clock });
  const msg = 'z'.repeat(MAX_LINE_CHARS);
  let written = 0;
  for (let i = 0; i < 2 * RUN_BUDGET_BYTES / MAX_LINE_CHARS; i += 1) {
    clock += 60_000;
    if (await log.report('info', msg)) written += 1;
  }
  const bytes = lines.reduce((n, l) => n + Buffer.byteLength(l) + 1, 0);
  assert.ok(bytes <= RUN_BUDGET_BYTES + 200, String(bytes));
  assert.ok(written > RUN_BUDGET_BYTES / (MAX_LINE_CHARS + 20) - 2, String(written));
  assert.match(lines.at(-1), /^\[page\] warn page reports are no longer logged in this run/);
  assert.equal(lines.filter((l) => l.includes('no longer logged')).length, 1);
  clock += 60_000;
  assert.equal(await log.report('error', 'after'), false);
  assert.equal(lines.at(-1).includes('no longer logged'), true);
});

// The real server with its output in a file, as the launcher runs it.
test('10,000 reports in a second leave the log small', async (t) => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-devlog-'));
  const logFile = path.join(home, 'sidecar.log');
  const fd = fs.openSync(logFile, 'a', 0o600);
  const proc = spawn(process.execPath, [path.join(__dirname, '..', 'server.js')], {
    env: { ...process.env, HOME: home, PORT: '0', QUENK_SECRET_FD: '3', QUENK_PUBLIC_DIR: home },
    stdio: ['ignore', fd, fd, 'pipe'],
  });
  fs.closeSync(fd);
  proc.stdio[3].end(SECRET);
  t.after(() => { proc.kill('SIGKILL'); fs.rmSync(home, { recursive: true, force: true }); });
  let port = 0;
  for (let i = 0; i < 200 && !port; i += 1) {
    const m = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(fs.readFileSync(logFile, 'utf8'));
    if (m) port = Number(m[1]);
    else await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(port, fs.readFileSync(logFile, 'utf8'));
  const agent = new http.Agent({ keepAlive: true, maxSockets: 32 });
  t.after(() => agent.destroy());
  const body = JSON.stringify({ level: 'error', msg: `[window.error] ${'boom '.repeat(1600)}` });
  const statuses = new Map();
  const post = () => new Promise((resolve) => {
    const req = http.request({
      host: '127.0.0.1', port, method: 'POST', path: '/api/dev-log', agent,
      headers: { host: `127.0.0.1:${port}`, authorization: `Bearer ${SECRET}`, 'content-type': 'application/json' },
    }, (res) => { res.resume(); res.on('end', () => { statuses.set(res.statusCode, (statuses.get(res.statusCode) || 0) + 1); resolve(); }); });
    req.on('error', resolve);
    req.end(body);
  });
  const all = [];
  const started = Date.now();
  for (let i = 0; i < 10_000; i += 1) all.push(post());
  await Promise.all(all);
  const seconds = (Date.now() - started) / 1000;
  assert.equal((statuses.get(200) || 0) + (statuses.get(429) || 0), 10_000, JSON.stringify([...statuses]));
  const size = fs.statSync(logFile).size;
  assert.ok(size < RUN_BUDGET_BYTES, `the log grew to ${size} bytes`);
  const text = fs.readFileSync(logFile, 'utf8');
  const reports = text.split('\n').filter((l) => l.startsWith('[page] error ')).length;
  assert.ok(reports <= BURST + Math.ceil(seconds * PER_SECOND) + 1, `${reports} reports in ${seconds} s`);
  assert.match(text, /page reports dropped/);
});

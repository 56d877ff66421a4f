'use strict';
// Limits that keep one page (or a program driving the socket) from wearing
// the sidecar down: at most 64 terminals, capped tab-record texts, one tab
// list per burst of changes, pictures that appear whole or not at all, and a
// plain 400 for a path with a bad percent-escape.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { prepareEnv, startSessionSidecar: sidecar } = require('./sessions-helpers');
const { get } = require('./helpers/http');

prepareEnv();
const { SessionManager, MAX_SESSIONS, MAX_FIELD } = require('../lib/sessions/manager');
const { TAB_LIST_DELAY_MS } = require('../lib/ws/session-events');
const { saveImage } = require('../lib/sessions/images');

const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(64, 7)]).toString('base64');

test('the 65th terminal is refused with a clear error', () => {
  assert.equal(MAX_SESSIONS, 64);
  const m = new SessionManager();
  for (let i = 0; i < MAX_SESSIONS; i++) m.sessions.set(`s${i}`, { id: `s${i}`, probe: false });
  assert.throws(() => m.create({ title: 'one more' }), /too many terminals open \(at most 64\); close one first/);
  assert.equal(m.sessions.size, MAX_SESSIONS);
  m.detector.stop();
});

test('tab-record texts the page sends are kept to 512 characters', async (t) => {
  const { open } = await sidecar(t);
  const c = await open();
  const long = (ch) => ch.repeat(10000);
  // A profile id names a stored workspace profile (at most 64 characters):
  // a tab asked for in one that does not exist is refused, never opened
  // without its profile.
  c.send({ type: 'create-tab', cols: 80, rows: 24, title: 'in no profile', profileId: long('p') });
  const refused = await c.waitFor((m) => m.type === 'error');
  assert.equal(refused.code, 'session-failed');
  assert.match(refused.message, /no profile/);
  c.send({ type: 'create-tab', cols: 80, rows: 24, title: long('t'), vendor: long('v'), model: long('m'),
    agentTitle: long('a') });
  const created = await c.waitFor((m) => m.type === 'tab-created');
  for (const k of ['title', 'vendor', 'model', 'agentTitle']) assert.equal(created[k].length, MAX_FIELD, k);
  assert.equal(c.messages.filter((m) => m.type === 'tab-created').length, 1);
  const mark = c.messages.length;
  c.send({ type: 'rename-tab', sessionId: created.sessionId, title: long('r') });
  c.send({ type: 'set-tab-vendor', sessionId: created.sessionId, vendor: long('w') });
  await c.waitFor((m) => m.type === 'tab-list' && m.tabs[0].vendor && m.tabs[0].vendor.startsWith('w'), mark);
  const rec = c.messages.filter((m) => m.type === 'tab-list').pop().tabs[0];
  assert.equal(rec.title.length, MAX_FIELD);
  assert.equal(rec.vendor.length, MAX_FIELD);
});

test('a burst of closes sends one tab list, not one per close', async (t) => {
  const { open } = await sidecar(t);
  const c = await open();
  const ids = [];
  for (let i = 0; i < 12; i++) {
    const mark = c.messages.length;
    c.send({ type: 'create-tab', cols: 80, rows: 24, title: `t${i}` });
    ids.push((await c.waitFor((m) => m.type === 'tab-created', mark)).sessionId);
  }
  await new Promise((r) => setTimeout(r, TAB_LIST_DELAY_MS * 3));
  const mark = c.messages.length;
  for (const id of ids) c.send({ type: 'close-tab', sessionId: id });
  await c.waitFor((m) => m.type === 'tab-list' && m.tabs.length === 0, mark);
  await new Promise((r) => setTimeout(r, TAB_LIST_DELAY_MS * 3));
  const after = c.messages.slice(mark);
  assert.equal(after.filter((m) => m.type === 'tab-closed').length, ids.length);
  const lists = after.filter((m) => m.type === 'tab-list');
  assert.ok(lists.length <= 2, `${lists.length} tab lists for ${ids.length} closes`);
  assert.deepEqual(lists.pop().tabs, []);
});

test('a picture is written under a temporary name and renamed; a failed write leaves nothing', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-img-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const rec = await saveImage(dir, PNG, 'image/png');
  assert.deepEqual(fs.readdirSync(dir), [rec.filename]);
  assert.equal(fs.readFileSync(rec.filepath).toString('base64'), PNG);
  assert.equal(fs.statSync(rec.filepath).mode & 0o777, 0o600);

  const rename = fs.promises.rename;
  fs.promises.rename = async () => { throw Object.assign(new Error('no space left on device'), { code: 'ENOSPC' }); };
  try {
    await assert.rejects(saveImage(dir, PNG, 'image/png'), /no space left/);
  } finally {
    fs.promises.rename = rename;
  }
  assert.deepEqual(fs.readdirSync(dir), [rec.filename], 'no cut picture and no temporary file');
});

test('a bad percent-escape in a path is a 400, not a server error', async (t) => {
  const { port } = await sidecar(t);
  for (const p of ['/api/skin/%E0%A4%A', '/api/skin/%ZZ', '/api/sessions/%/agent-image/1']) {
    const res = await get(port, p);
    assert.equal(res.status, 400, p);
    assert.deepEqual(res.json, { ok: false, code: 'bad-request', error: 'bad percent-escape in the path' }, p);
  }
});

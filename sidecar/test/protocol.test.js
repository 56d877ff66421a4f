'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { EventEmitter } = require('node:events');
const {
  TO_SIDECAR, TO_PAGE, ERROR_CODES, HTTP_ERROR_CODES, httpCodeFor, checkToSidecar, checkToPage,
} = require('../lib/protocol');
const { createWsHub, registerWsModules } = require('../lib/ws');
const { SessionManager } = require('../lib/sessions/manager');

// A hub over a stand-in WebSocket server, with the real message modules.
function realHub() {
  const hub = createWsHub(new EventEmitter());
  const sessions = new SessionManager();
  registerWsModules(hub, { dataDir: '/nonexistent' }, { sessions, lastSession: null, atClose() {} });
  return { hub, sessions };
}

test('page messages are checked against the table', () => {
  const cases = [
    [{ type: 'list-tabs' }, null],
    [{ type: 'attach', sessionId: 's1', cols: 80, rows: 24 }, null],
    [{ type: 'attach', sessionId: 's1', cols: null }, null],
    [{ type: 'input', data: 'x', extra: { any: 'thing' } }, null],
    [{ type: 'set-tab-vendor', sessionId: 's1', vendor: null }, null],
    [{ type: 'room-history', roomId: 'r', limit: 500 }, null],
    [null, ERROR_CODES.NO_TYPE],
    [{ type: 5 }, ERROR_CODES.NO_TYPE],
    [{ type: 'teleport' }, ERROR_CODES.UNKNOWN_TYPE],
    [{ type: 'toString' }, ERROR_CODES.UNKNOWN_TYPE],
    [{ type: 'attach' }, ERROR_CODES.BAD_MESSAGE],
    [{ type: 'attach', sessionId: 7 }, ERROR_CODES.BAD_MESSAGE],
    [{ type: 'resize', cols: Infinity }, ERROR_CODES.BAD_MESSAGE],
    [{ type: 'room-history', roomId: 'r', limit: 1.5 }, ERROR_CODES.BAD_MESSAGE],
    [{ type: 'save-profile', profile: [] }, ERROR_CODES.BAD_MESSAGE],
    [{ type: 'migrate-into-profile', profileId: 'p', sources: 'aws' }, ERROR_CODES.BAD_MESSAGE],
    [{ type: 'client-visibility', visible: 'yes' }, ERROR_CODES.BAD_MESSAGE],
  ];
  for (const [msg, code] of cases) {
    const r = checkToSidecar(msg);
    assert.equal(r && r.code, code, JSON.stringify(msg));
    if (r) assert.equal(typeof r.message, 'string');
  }
  assert.equal(checkToSidecar({ type: 'attach' }).message, 'attach needs sessionId (text)');
  assert.equal(checkToSidecar({ type: 'rename-tab', sessionId: 'a', title: 5 }).message, 'rename-tab: title must be text');
});

test('sidecar messages are checked against the table', () => {
  assert.equal(checkToPage({ type: 'output', sessionId: 'a', data: 'x' }), null);
  assert.equal(checkToPage({ type: 'some-plugin-message', anything: 1 }), null);
  assert.match(checkToPage({ type: 'error', message: 'no code' }), /needs code/);
  assert.match(checkToPage({ type: 'tab-list', tabs: {} }), /tabs must be list/);
});

test('the table is well formed and every native column names its own fields', () => {
  const kinds = new Set(['text', 'number', 'integer', 'boolean', 'list', 'object', 'any']);
  for (const [dir, table] of [['to sidecar', TO_SIDECAR], ['to page', TO_PAGE]]) {
    for (const [type, row] of Object.entries(table)) {
      for (const spec of Object.values(row.fields)) assert.ok(kinds.has(spec.replace(/\?$/, '')), `${dir} ${type}: ${spec}`);
    }
  }
  for (const [type, row] of Object.entries(TO_SIDECAR)) {
    const n = row.native;
    if (!n) continue;
    assert.ok(n.run || n.command || n.replies, type);
    for (const f of n.args || []) assert.ok(f in row.fields, `${type}: ${f}`);
    for (const r of n.replies || []) assert.ok(r in TO_PAGE, `${type}: ${r}`);
  }
  const codes = [...Object.values(ERROR_CODES), ...Object.values(HTTP_ERROR_CODES)];
  for (const c of codes) assert.match(c, /^[a-z]+(-[a-z]+)*$/);
  assert.deepEqual([400, 404, 413, 503, 599, 418].map(httpCodeFor), ['bad-request', 'not-found', 'too-large', 'not-ready', 'internal', 'bad-request']);
});

test('the hub takes handlers only for rows of the table, once each', () => {
  const { hub, sessions } = realHub();
  try {
    assert.throws(() => hub.on('teleport', () => {}), /no row in the protocol table/);
    assert.throws(() => hub.on('list-tabs', () => {}), /already has a handler/);
  } finally {
    sessions.closeAll();
  }
});

// The features whose messages are in the table but not built yet; a feature
// that lands takes its types off this list.
const NOT_BUILT = [];

test('every page message has a handler, or is on the not-built list', () => {
  const { hub, sessions } = realHub();
  try {
    const handled = new Set(hub.types());
    const missing = Object.keys(TO_SIDECAR).filter((t) => !handled.has(t)).sort();
    assert.deepEqual(missing, NOT_BUILT);
  } finally {
    sessions.closeAll();
  }
});

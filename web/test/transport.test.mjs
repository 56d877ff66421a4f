import test from 'node:test';
import assert from 'node:assert';
import { createSidecarClient } from '../src/transport/sidecar-client.js';
import { isLocalLocation, socketUrl } from '../src/transport/location.js';
import { reconnectDelay } from '../src/transport/schedule.js';
import { SocketTransport } from '../src/transport/socket.js';
import { NativeTransport, localImageSaved } from '../src/transport/native.js';
import { catchOneMessage } from '../src/transport/slots.js';
import { createMessageRouter } from '../src/transport/messages.js';
import { createImageSavedHandler, pendingImageRequests } from '../src/transport/images.js';
import { shellQuote } from '../src/input/shell-words.js';
import { profileSavedToast, profileMigratedToast, profileErrorToast } from '../src/transport/profiles.js';
import { createConnectionLifecycle } from '../src/transport/lifecycle.js';
import { createDefaultSessionHost } from '../src/transport/host.js';
import { nativeInvoker, invokeNative, detectDesktopMode } from '../src/transport/desktop.js';

// A controlled clock: timers run only when the test advances time.
function fakeTimers() {
  let now = 0;
  let seq = 0;
  const timers = new Map();
  return {
    setTimeout(fn, ms) { const id = ++seq; timers.set(id, { fn, at: now + ms }); return id; },
    clearTimeout(id) { timers.delete(id); },
    get now() { return now; },
    pending() { return [...timers.values()].map((t) => t.at - now).sort((a, b) => a - b); },
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const next = [...timers.entries()].sort((a, b) => a[1].at - b[1].at)[0];
        if (!next || next[1].at > end) break;
        timers.delete(next[0]);
        now = next[1].at;
        next[1].fn();
        await Promise.resolve();
      }
      now = end;
    },
  };
}

const loc = (href) => {
  const u = new URL(href);
  return { protocol: u.protocol, hostname: u.hostname, host: u.host, port: u.port, origin: u.origin, href };
};

test('local locations and the socket address', () => {
  const cases = [
    ['http://127.0.0.1:3030/', true, 'ws://127.0.0.1:3030'],
    ['http://localhost:3031/?solo=x', true, 'ws://localhost:3031'],
    ['https://localhost:8443/', true, 'wss://localhost:8443'],
    ['http://127.0.0.2:3030/', false, 'ws://127.0.0.2:3030'],
    ['http://app.test:3030/', false, 'ws://app.test:3030'],
    ['quenkapp://localhost/index.html', false, null],
  ];
  for (const [href, local, ws] of cases) {
    assert.equal(isLocalLocation(loc(href)), local, href);
    if (ws) assert.equal(socketUrl(loc(href)), ws, href);
  }
});

test('reconnect schedule', () => {
  const desktop = [1, 2, 3, 4, 5, 6, 20].map((n) => reconnectDelay(n, true));
  assert.deepEqual(desktop, [800, 1100, 1400, 1700, 2000, 2000, 2000]);
  assert.deepEqual([1, 2, 9].map((n) => reconnectDelay(n, false)), [3000, 3000, 3000]);
});

test('desktop bridge access', async () => {
  assert.equal(detectDesktopMode({}), false);
  const calls = [];
  const core = { invoke(cmd, args) { calls.push(['core', cmd, args]); return Promise.resolve(1); } };
  const legacy = { invoke(cmd) { calls.push(['legacy', cmd]); return Promise.resolve(2); } };
  assert.equal(detectDesktopMode({ desktopBridge: { core } }), true);
  await nativeInvoker({ desktopBridge: { core, ...legacy } })('a', {});
  await nativeInvoker({ desktopBridge: { __internals: { invoke: (c) => calls.push(['internal', c]) }, core } })('b', {});
  await nativeInvoker({ desktopBridge: legacy })('c', {});
  assert.deepEqual(calls.map((c) => c[0]), ['core', 'internal', 'legacy']);
  assert.equal(nativeInvoker({}), null);
  assert.equal(invokeNative('x', {}, {}), undefined);
  assert.equal(invokeNative('x', {}, { desktopBridge: { core: { invoke() { throw new Error('sync'); } } } }), undefined);
});

test('sidecar client: urls, readiness and fetches', async () => {
  const timers = fakeTimers();
  const fetched = [];
  const fetchImpl = async (url) => { fetched.push(url); if (url.includes('fail')) throw new Error('down'); return { ok: true, url }; };
  let answer = 0;
  const desk = createSidecarClient({ desktop: true, invoke: async () => answer, location: loc('http://127.0.0.1:3030/'), fetchImpl, timers });

  // Before the port is known.
  assert.equal(desk.isSidecarReady(), false);
  assert.equal(await desk.apiFetch('/api/lite'), null);
  assert.deepEqual(fetched, []);
  assert.equal(desk.apiResourceUrl('api/x'), 'api/x');
  const waiting = desk.waitForSidecarPort(100);
  await timers.advance(100);
  assert.equal(await waiting, false);

  const order = [];
  desk.whenSidecarReady((p) => order.push(['a', p]));
  desk.whenSidecarReady(() => { throw new Error('a failing waiter'); });
  desk.whenSidecarReady((p) => order.push(['b', p]));
  const wait2 = desk.waitForSidecarPort(5000);
  assert.equal(await desk.refreshSidecarPort(), 0);
  answer = 3031;
  assert.equal(await desk.refreshSidecarPort(), 3031);
  assert.deepEqual(order, [['a', 3031], ['b', 3031]]);
  assert.equal(await wait2, true);
  assert.equal(await desk.waitForSidecarPort(1), true);

  const urls = [
    ['', ''],
    ['data:image/png;base64,AAA', 'data:image/png;base64,AAA'],
    ['https://example.test/x', 'https://example.test/x'],
    ['api/x', 'http://127.0.0.1:3031/api/x'],
    ['/api/x?y=1', 'http://127.0.0.1:3031/api/x?y=1'],
  ];
  for (const [p, want] of urls) assert.equal(desk.apiResourceUrl(p), want, p);
  assert.equal(desk.sidecarBaseUrl(), 'http://127.0.0.1:3031');
  assert.deepEqual(await desk.apiFetch('/api/lite'), { ok: true, url: 'http://127.0.0.1:3031/api/lite' });
  assert.equal(await desk.sidecarFetch('/api/fail'), null);

  // Outside desktop mode: relative requests, failures reject.
  const plain = createSidecarClient({ desktop: false, location: loc('http://127.0.0.1:3030/'), fetchImpl, timers });
  assert.equal(plain.isSidecarReady(), true);
  assert.equal(await plain.refreshSidecarPort(), 0);
  assert.equal(plain.apiResourceUrl('api/x'), 'api/x');
  assert.equal(plain.sidecarBaseUrl(), '');
  assert.deepEqual(await plain.apiFetch('/api/lite'), { ok: true, url: '/api/lite' });
  await assert.rejects(plain.apiFetch('/api/fail'));
});

test('sidecar client: a refused port call on a loopback page uses the page origin', async () => {
  const refused = async () => { throw 'command quenk_sidecar_port not allowed'; };
  const solo = createSidecarClient({ desktop: true, invoke: refused, location: loc('http://localhost:3033/?solo=a'), fetchImpl: async (u) => u });
  assert.equal(await solo.refreshSidecarPort(), 3033);
  assert.equal(await solo.apiFetch('/api/x'), 'http://localhost:3033/api/x');
  const asset = createSidecarClient({ desktop: true, invoke: refused, location: loc('quenkapp://localhost/'), fetchImpl: async (u) => u });
  assert.equal(await asset.refreshSidecarPort(), 0);
  assert.equal(await asset.apiFetch('/api/x'), null);
});

test('sidecar client: port discovery loop waits 500 ms until the port is known, then 10 s', async () => {
  const timers = fakeTimers();
  let calls = 0;
  let answer = 0;
  const c = createSidecarClient({ desktop: true, invoke: async () => { calls += 1; return answer; }, location: loc('http://127.0.0.1:1/'), timers });
  c.startPortDiscovery();
  await Promise.resolve(); await Promise.resolve();
  assert.deepEqual(timers.pending(), [500]);
  answer = 3030;
  await timers.advance(500);
  await Promise.resolve(); await Promise.resolve();
  assert.equal(c.port, 3030);
  assert.deepEqual(timers.pending(), [10000]);
  assert.equal(calls, 2);
});

// A scripted WebSocket: the test opens, closes and feeds it.
class FakeSocket {
  static all = [];
  constructor(url) { this.url = url; this.readyState = 0; this.sent = []; FakeSocket.all.push(this); }
  send(text) { this.sent.push(JSON.parse(text)); }
  close() { if (this.readyState === 3) return; this.readyState = 3; this.onclose && this.onclose({}); }
  open() { this.readyState = 1; this.onopen && this.onopen({}); }
  frame(data) { this.onmessage && this.onmessage({ data: typeof data === 'string' ? data : JSON.stringify(data) }); }
  fail() { this.onerror && this.onerror({}); }
}

test('socket transport: one socket at a time, stale sockets ignored, timeouts and frames', async () => {
  FakeSocket.all = [];
  const timers = fakeTimers();
  const t = new SocketTransport({ WebSocketImpl: FakeSocket, location: loc('http://127.0.0.1:3030/'), timers });
  const events = [];
  t.onOpen(() => events.push('open'));
  t.onClose(() => events.push('close'));
  t.onMessage((m) => events.push(m.type));
  assert.equal(t.send({ type: 'input' }), false);
  t.connect();
  t.connect();
  assert.equal(FakeSocket.all.length, 1, 'connect while connecting does nothing');
  assert.equal(FakeSocket.all[0].url, 'ws://127.0.0.1:3030');
  // Not open after 4 s: closed, which is a close.
  await timers.advance(4000);
  assert.deepEqual(events, ['close']);
  t.connect();
  const s2 = FakeSocket.all[1];
  s2.open();
  assert.equal(t.isConnected, true);
  t.connect();
  assert.equal(FakeSocket.all.length, 2, 'connect while open does nothing');
  s2.frame('not json');
  s2.frame({ type: 'output', data: 'x' });
  t.send({ type: 'list-tabs' });
  assert.deepEqual(s2.sent, [{ type: 'list-tabs' }]);
  s2.fail();
  assert.equal(t.isConnected, false);
  // A pending retry is replaced by an explicit connect; the old socket's
  // late events change nothing.
  t.reconnectAfter(800);
  t.connect();
  assert.deepEqual(timers.pending(), [4000], 'retry cancelled, only the connect timeout remains');
  const s3 = FakeSocket.all[2];
  s2.onmessage && s2.onmessage({ data: '{"type":"stale"}' });
  s2.onclose && s2.onclose({});
  s3.open();
  assert.deepEqual(events, ['close', 'open', 'output', 'close', 'open']);
});

test('socket transport: getTabs catches one tab-list, passes the rest on, gives up after 2 s', async () => {
  FakeSocket.all = [];
  const timers = fakeTimers();
  const t = new SocketTransport({ WebSocketImpl: FakeSocket, location: loc('http://127.0.0.1:3030/'), timers });
  const seen = [];
  const handler = (m) => seen.push(m.type);
  t.onMessage(handler);
  assert.equal(await t.getTabs(), null, 'null at once when not open');
  t.connect();
  const s = FakeSocket.all[0];
  s.open();
  const p = t.getTabs();
  assert.deepEqual(s.sent, [{ type: 'list-tabs' }]);
  // Another module wraps the slot on top while getTabs waits.
  const outer = catchOneMessage(t, (m) => m.type === 'tab-created', 10000, timers);
  s.frame({ type: 'output', data: 'a' });
  s.frame({ type: 'tab-list', tabs: 'not a list' });
  s.frame({ type: 'tab-list', tabs: [{ id: '1' }] });
  assert.deepEqual(await p, [{ id: '1' }]);
  s.frame({ type: 'tab-created', sessionId: '2' });
  assert.equal((await outer).sessionId, '2');
  // Each wrapper put back what it replaced; every message still reaches the
  // handler exactly once.
  s.frame({ type: 'output', data: 'b' });
  assert.deepEqual(seen, ['output', 'tab-list', 'output']);
  t.onMessage(handler);
  seen.length = 0;
  s.frame({ type: 'output' });
  s.frame({ type: 'tab-list', tabs: [] });
  // Timing out: the late tab-list reaches the handler normally.
  const late = t.getTabs();
  await timers.advance(2000);
  assert.equal(await late, null);
  s.frame({ type: 'tab-list', tabs: [] });
  assert.deepEqual(seen, ['output', 'tab-list', 'tab-list']);
  assert.equal(t._handlers.message, handler);
});

function fakeBridge({ failCreate = false, failListen = false } = {}) {
  const sessions = [];
  const calls = [];
  const listeners = {};
  let n = 0;
  const invoke = async (cmd, args) => {
    calls.push([cmd, args]);
    switch (cmd) {
      case 'create_session': {
        if (failCreate) throw 'Failed to open PTY: no devices';
        const id = `id-${++n}`;
        const s = { id, title: args.title ?? `Shell ${id.slice(0, 4)}`, alive: true, cols: args.cols, rows: args.rows };
        sessions.push(s);
        return { ...s };
      }
      case 'list_sessions': return sessions.map((s) => ({ ...s }));
      case 'close_session': { const i = sessions.findIndex((s) => s.id === args.sessionId); if (i >= 0) sessions.splice(i, 1); return null; }
      case 'rename_session': { const s = sessions.find((x) => x.id === args.sessionId); if (s) s.title = args.title; return null; }
      case 'write_input': case 'resize_session':
        if (!sessions.some((s) => s.id === args.sessionId)) throw 'Session not found';
        return null;
      default: throw `unknown ${cmd}`;
    }
  };
  const listen = async (name, fn) => {
    if (failListen) throw new Error('no events');
    listeners[name] = fn;
    return () => {};
  };
  return { invoke, listen, calls, sessions, listeners };
}

test('native transport maps the session messages onto the native commands', async () => {
  const b = fakeBridge();
  const warnings = [];
  const t = new NativeTransport({ invoke: b.invoke, listen: b.listen, now: () => 1700000000000, warn: (...a) => warnings.push(a) });
  const got = [];
  t.onMessage((m) => got.push(m));
  let opened = 0;
  t.onOpen(() => { opened += 1; });
  assert.equal(t.isConnected, false);
  await t.connect();
  assert.equal(t.isConnected, true);
  assert.equal(opened, 1);
  b.listeners['pty-output']({ event: 'pty-output', id: 1, payload: { sessionId: 's', data: 'hi' } });
  b.listeners['pty-exit']({ payload: { sessionId: 's' } });
  assert.deepEqual(got.splice(0), [{ type: 'output', sessionId: 's', data: 'hi' }, { type: 'exit', sessionId: 's', exitCode: 0 }]);

  const cases = [
    ['create-tab of a shell', { type: 'create-tab', cols: 90, rows: 30, title: 'Shell' },
      [['tab-created', { sessionId: 'id-1', title: 'Shell', hidden: false }], ['tab-list', 1], ['attached', { sessionId: 'id-1', title: 'Shell', alive: true }]]],
    ['create-tab of a probe', { type: 'create-tab', title: '__quenk_probe__usage' },
      [['tab-created', { sessionId: 'id-2', title: '__quenk_probe__usage', hidden: true }], ['tab-list', 1]]],
    ['attach to a known session', { type: 'attach', sessionId: 'id-1', cols: 90, rows: 30 },
      [['attached', { sessionId: 'id-1', title: 'Shell', alive: true }], ['tab-list', 1]]],
    ['attach to an unknown session creates a Shell', { type: 'attach', sessionId: 'gone', cols: 70, rows: 20 },
      [['tab-created', { sessionId: 'id-3', title: 'Shell', hidden: false }], ['tab-list', 2], ['attached', { sessionId: 'id-3', title: 'Shell', alive: true }], ['tab-list', 2]]],
    ['rename-tab', { type: 'rename-tab', sessionId: 'id-1', title: 'Logs' }, [['tab-list', 2]]],
    ['close-tab', { type: 'close-tab', sessionId: 'id-3' }, [['tab-closed', { sessionId: 'id-3' }], ['tab-list', 1]]],
    ['list-tabs', { type: 'list-tabs' }, [['tab-list', 1]]],
    ['input without a session', { type: 'input', data: 'x' }, []],
    ['input to a missing session is silent', { type: 'input', sessionId: 'nope', data: 'x' }, []],
    ['room messages are dropped', { type: 'room-post', roomId: 'r' }, []],
    ['subscribe-all is dropped', { type: 'subscribe-all' }, []],
  ];
  for (const [name, msg, want] of cases) {
    await t.send(msg);
    const replies = got.splice(0).map((m) => {
      const { type, ...rest } = m;
      return type === 'tab-list' ? [type, rest.tabs.length] : [type, rest];
    });
    assert.deepEqual(replies, want, name);
  }
  const created = b.calls.find((c) => c[0] === 'create_session' && c[1].title === null);
  assert.equal(created, undefined);
  assert.deepEqual(b.calls.filter((c) => c[0] === 'create_session')[2][1], { cols: 70, rows: 20, title: 'Shell' });
  // The current session carries session-less input and resizes.
  t.setActiveSession('id-1');
  await t.send({ type: 'input', data: 'ls\r' });
  await t.send({ type: 'resize', cols: 100, rows: 40 });
  assert.deepEqual(b.calls.slice(-2), [['write_input', { sessionId: 'id-1', data: 'ls\r' }], ['resize_session', { sessionId: 'id-1', cols: 100, rows: 40 }]]);
  // The tab list leaves probes out and carries only the five fields.
  const tabs = await t.getTabs();
  assert.deepEqual(tabs, [{ id: 'id-1', title: 'Logs', alive: true, cols: 90, rows: 30 }]);
  assert.deepEqual(warnings, []);
});

test('native transport: failures, defaults and the local image reply', async () => {
  const b = fakeBridge({ failCreate: true, failListen: true });
  const warnings = [];
  const t = new NativeTransport({ invoke: b.invoke, listen: b.listen, now: () => 1700000000123, warn: (...a) => warnings.push(a) });
  const got = [];
  await t.connect();
  assert.equal(t.isConnected, true, 'a failed listen does not stop the connect');
  assert.equal(warnings.length, 2);
  // No handler: no replies, attach does nothing.
  await t.send({ type: 'attach', sessionId: 'x' });
  assert.equal(b.calls.length, 0);
  t.onMessage((m) => got.push(m));
  await t.send({ type: 'create-tab' });
  assert.deepEqual(b.calls[0], ['create_session', { cols: 80, rows: 24, title: null }]);
  assert.deepEqual(got, [{ type: 'error', code: 'session-failed', message: 'Failed to create session: Failed to open PTY: no devices' }]);

  const images = [
    [{ requestId: 'r1', data: 'AAAA', mimeType: 'image/webp' }, 'paste-1700000000123.webp', 'data:image/webp;base64,AAAA', 3],
    [{ requestId: 'r2', data: 'AAAAA' }, 'paste-1700000000123.png', 'data:image/png;base64,AAAAA', 4],
    [{ requestId: 'r3', data: '', mimeType: 'image/' }, 'paste-1700000000123.png', 'data:image/;base64,', 0],
  ];
  for (const [msg, name, url, size] of images) {
    assert.deepEqual(localImageSaved({ type: 'save-image', ...msg }, 1700000000123),
      { type: 'image-saved', requestId: msg.requestId, filename: name, filepath: name, url, size });
  }
});

test('server messages: plugin host, listeners, then the type handler', () => {
  const order = [];
  let host = { onServerMessage: (m) => { order.push(`plugin:${m.type}`); throw new Error('plugin bug'); } };
  const r = createMessageRouter({ pluginHost: () => host, ownHandlers: { error: (m) => order.push(`own:${m.message}`) } });
  const off = r.subscribeServerMessages((m) => { order.push(`l1:${m.type}`); throw new Error('listener bug'); });
  r.subscribeServerMessages((m) => order.push(`l2:${m.type}`));
  r.registerMessageHandler('output', (m) => order.push(`out:${m.data}`));
  r.handleServerMessage({ type: 'output', data: 'x' });
  r.handleServerMessage({ type: 'error', message: 'boom' });
  r.handleServerMessage({ type: 'swarm-state' });
  off();
  host = null;
  r.handleServerMessage({ type: 'error', message: 'again' });
  assert.deepEqual(order, [
    'l1:output', 'l2:output', 'out:x',
    'plugin:error', 'l1:error', 'l2:error', 'own:boom',
    'plugin:swarm-state', 'l1:swarm-state', 'l2:swarm-state',
    'l2:error', 'own:again',
  ]);
  // A module can take over one of this module's own types and chain to it.
  const prev = r.registerMessageHandler('error', (m) => { order.push('mine'); prev(m); });
  order.length = 0;
  r.handleServerMessage({ type: 'error', message: 'z' });
  assert.deepEqual(order, ['l2:error', 'mine', 'own:z']);
});

test('image-saved: pending requests decide what happens', () => {
  const sent = [];
  const toasts = [];
  const drawer = [];
  const media = [];
  const events = [];
  let connected = true;
  const win = { CustomEvent: class { constructor(type, init) { this.type = type; this.detail = init.detail; } }, dispatchEvent: (e) => events.push(e) };
  const { handleImageSaved } = createImageSavedHandler({
    win, toast: (t) => toasts.push(t), send: (m) => sent.push(m), isConnected: () => connected, activeTabId: () => 'tab-1',
    toAiDrawer: (r) => drawer.push(r), toMediaPanel: (r) => media.push(r),
  });
  pendingImageRequests.set('room', { swarmRoom: 'r1' });
  handleImageSaved({ type: 'image-saved', requestId: 'room', url: '/u' });
  assert.equal(events[0].type, 'quenkdesk:image-saved');
  assert.equal(media.length, 0);

  pendingImageRequests.set('p1', { base64: 'AA', pasteToTerminal: true });
  handleImageSaved({ type: 'image-saved', requestId: 'p1', url: '/u', filepath: '/x', posixPath: "/tmp/a b'c.png", filename: "a b'c.png", size: 3 });
  assert.deepEqual(sent, [{ type: 'input', data: "'/tmp/a b'\\''c.png' " }]);
  assert.equal(toasts.pop(), "📎 Pasted image path → a b'c.png");

  pendingImageRequests.set('p2', { base64: 'AA', pasteToTerminal: true });
  handleImageSaved({ type: 'image-saved', requestId: 'p2', filepath: 'paste-1.png', filename: 'paste-1.png' });
  assert.equal(toasts.pop(), 'Image #2 saved');
  connected = false;
  pendingImageRequests.set('p3', { pasteToTerminal: true });
  handleImageSaved({ type: 'image-saved', requestId: 'p3', filepath: 'C:\\x.png', filename: 'x.png' });
  assert.equal(toasts.pop(), 'Image #3 saved');

  pendingImageRequests.set('ai', { base64: 'QQ', attachToAI: true });
  handleImageSaved({ type: 'image-saved', requestId: 'ai', url: '/u', filepath: '/f', filename: 'f', size: 1 });
  handleImageSaved({ type: 'image-saved', url: '/v', filepath: '/g', filename: 'g', size: 2 });
  assert.deepEqual(drawer, [{ id: 'ai', base64: 'QQ', url: '/u', filepath: '/f', filename: 'f', size: 1 }]);
  assert.equal(media.length, 5);
  assert.equal(toasts.pop(), 'Image #5 saved');
  assert.equal(pendingImageRequests.size, 0);
  assert.equal(shellQuote("it's"), "'it'\\''s'");
});

test('image-saved: a path with control characters is never typed', () => {
  const sent = [];
  const toasts = [];
  const { handleImageSaved } = createImageSavedHandler({
    win: {}, toast: (t) => toasts.push(t), send: (m) => sent.push(m), isConnected: () => true, activeTabId: () => 'tab-1',
    toAiDrawer: () => {}, toMediaPanel: () => {},
  });
  for (const bad of ['/tmp/x\x1b[2J.png', '/tmp/a\rls.png']) {
    pendingImageRequests.set('c', { base64: 'AA', pasteToTerminal: true });
    handleImageSaved({ type: 'image-saved', requestId: 'c', filepath: bad, filename: 'x.png' });
  }
  pendingImageRequests.set('ok', { base64: 'AA', pasteToTerminal: true });
  handleImageSaved({ type: 'image-saved', requestId: 'ok', filepath: '/tmp/plain.png', filename: 'plain.png' });
  assert.deepEqual(sent, [{ type: 'input', data: "'/tmp/plain.png' " }]);
  assert.deepEqual(toasts, ['Image #1 saved', 'Image #2 saved', '📎 Pasted image path → plain.png']);
});

test('profile toasts', () => {
  const cases = [
    [profileSavedToast({ profile: { id: 'p1', name: 'Work' } }), ['✓ Profile "Work" saved', undefined]],
    [profileSavedToast({ profile: { id: 'p1' } }), ['✓ Profile "p1" saved', undefined]],
    [profileSavedToast({ profile: { name: 'Ops', _seededFrom: ['aws', 'kubectl', 'x'] } }), ['✓ Profile "Ops" saved — imported AWS · Kubernetes · x from host (originals untouched)', 5000]],
    [profileMigratedToast({ moved: ['gcloud', 'gh'], missingOnHost: ['azure'] }), ['✓ Moved GCP · GitHub into profile (host originals are gone)', 5000]],
    [profileMigratedToast({ moved: [], missingOnHost: ['azure'] }), ['⚠ Nothing to import — host has no Azure config (already empty or moved earlier)', 6000]],
    [profileMigratedToast({ moved: [], missingOnHost: [] }), ['⚠ Pick at least one source to import', 4000]],
    [profileMigratedToast({ moved: [], missingOnHost: [], tried: ['aws'] }), ['⚠ Import did not move anything — check host paths exist', 5000]],
    [profileErrorToast({ op: 'save', error: 'disk full' }), ['Profile save: disk full', 4000]],
  ];
  for (const [got, want] of cases) assert.deepEqual(got, want);
});

function fakeDoc() {
  const els = { 'status-dot': { className: 'dot' }, 'status-text': { textContent: 'Connecting...' } };
  return { els, visibilityState: 'visible', getElementById: (id) => els[id] || null };
}

test('connection lifecycle: status texts, notice once, schedule and the attach choice', async () => {
  const timers = fakeTimers();
  const doc = fakeDoc();
  const sent = [];
  const written = [];
  const connects = [];
  const transport = {
    isConnected: true,
    send: (m) => sent.push(m),
    setActiveSession: () => {},
    getTabs: async () => null,
    reconnectAfter: (ms) => connects.push(ms),
  };
  let hostTabs = [];
  let active = null;
  const host = {
    getTabs: () => hostTabs,
    getActiveTabId: () => active,
    setActiveTabId: (id) => { active = id; },
    terminalSize: () => ({ cols: 120, rows: 40 }),
    writeToTerminal: (t) => written.push(t),
  };
  const lc = createConnectionLifecycle({ transport, desktop: true, host: () => host, doc, timers, fetchLite: () => {}, powerState: () => 'active' });
  for (let i = 0; i < 6; i++) lc.onClose();
  assert.deepEqual(connects, [800, 1100, 1400, 1700, 2000, 2000]);
  assert.equal(doc.els['status-dot'].className, 'dot disconnected');
  assert.equal(doc.els['status-text'].textContent, 'Sidecar unreachable — retrying…');
  assert.equal(written.length, 1);
  assert.match(written[0], /^\r\n\[Local sidecar not responding\. Retrying every 2s\./);

  // Open with no tabs anywhere: a new Shell is created at the terminal's size.
  await lc.onOpen();
  assert.equal(doc.els['status-text'].textContent, 'Connected');
  assert.equal(doc.els['status-dot'].className, 'dot connected');
  assert.deepEqual(sent.splice(0), [{ type: 'client-visibility', visible: true }, { type: 'create-tab', cols: 120, rows: 40, title: 'Shell' }]);

  // Saved active tab present: attach it and ask for the list.
  hostTabs = [{ id: '__p', title: '__quenk_probe__x' }, { id: 'a', title: 'Shell' }, { id: 'b', title: 'Logs' }];
  active = 'b';
  await lc.onOpen();
  assert.deepEqual(sent.splice(0).slice(1), [{ type: 'attach', sessionId: 'b', cols: 120, rows: 40 }, { type: 'list-tabs' }]);
  // Saved active tab gone or a probe: the first non-probe tab.
  active = '__p';
  await lc.onOpen();
  assert.deepEqual(sent.splice(0).slice(1), [{ type: 'attach', sessionId: 'a', cols: 120, rows: 40 }, { type: 'list-tabs' }]);
  assert.equal(active, 'a');
  // Desktop mode asks the transport for the tabs first.
  transport.getTabs = async () => [{ id: 'z', title: 'Shell' }];
  await lc.onOpen();
  assert.deepEqual(sent.splice(0).slice(1), [{ type: 'attach', sessionId: 'z', cols: 120, rows: 40 }]);
  // Visibility goes out only when it changes.
  lc.sendVisibility(false);
  assert.equal(sent.length, 0);
  // Closing again after an open shows "Disconnected"; the notice is not repeated.
  lc.onClose();
  assert.equal(doc.els['status-text'].textContent, 'Disconnected');
  assert.equal(written.length, 1);
});

test('connection lifecycle outside desktop mode retries every 3 s', () => {
  const connects = [];
  const lc = createConnectionLifecycle({
    transport: { isConnected: false, reconnectAfter: (ms) => connects.push(ms) },
    desktop: false, host: () => ({}), doc: fakeDoc(), timers: fakeTimers(), fetchLite: () => {},
  });
  lc.onClose(); lc.onClose(); lc.onClose();
  assert.deepEqual(connects, [3000, 3000, 3000]);
});

test('built-in session host keeps the tab list from the tab messages', () => {
  const store = new Map();
  const storage = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, String(v)) };
  const h = createDefaultSessionHost(storage);
  assert.deepEqual(h.getTabs(), []);
  assert.equal(h.getActiveTabId(), null);
  h.onServerMessage({ type: 'tab-created', sessionId: 's1', title: 'Shell' });
  h.onServerMessage({ type: 'tab-created', sessionId: 'p', title: '__quenk_probe__x', hidden: true });
  h.onServerMessage({ type: 'tab-list', tabs: [{ id: 's1', title: 'Shell', alive: true }, { id: 's2', title: 'B', alive: true }] });
  assert.equal(store.get('zq-active'), 's1');
  const again = createDefaultSessionHost(storage);
  assert.deepEqual(again.getTabs().map((x) => x.id), ['s1', 's2']);
  again.onServerMessage({ type: 'tab-closed', sessionId: 's1' });
  assert.equal(again.getActiveTabId(), 's2');
  assert.equal(store.get('zq-active'), 's2');
});

// Fakes shared by the transport tests: a controlled clock, page locations,
// a WebSocket, the desktop bridge and a document with the status elements.

// A controlled clock: timers run only when the test advances time.
export function fakeTimers() {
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

export const loc = (href) => {
  const u = new URL(href);
  return { protocol: u.protocol, hostname: u.hostname, host: u.host, port: u.port, origin: u.origin, href };
};

// A scripted WebSocket: the test opens, closes and feeds it.
export class FakeSocket {
  static all = [];
  constructor(url) { this.url = url; this.readyState = 0; this.sent = []; FakeSocket.all.push(this); }
  send(text) { this.sent.push(JSON.parse(text)); }
  close() { if (this.readyState === 3) return; this.readyState = 3; this.onclose && this.onclose({}); }
  open() { this.readyState = 1; this.onopen && this.onopen({}); }
  frame(data) { this.onmessage && this.onmessage({ data: typeof data === 'string' ? data : JSON.stringify(data) }); }
  fail() { this.onerror && this.onerror({}); }
}

export function fakeBridge({ failCreate = false, failListen = false } = {}) {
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

export function fakeDoc() {
  const els = { 'status-dot': { className: 'dot' }, 'status-text': { textContent: 'Connecting...' } };
  return { els, visibilityState: 'visible', getElementById: (id) => els[id] || null };
}

// The WebSocket transport: JSON text frames to the sidecar on the page's own
// host and port. One socket at a time: `connect` does nothing while a socket
// is connecting or open, cancels a pending retry, and events of a socket that
// has been replaced are ignored, so reconnect chains never multiply.
// Terminal output comes as binary frames (asked for with "binary-output"
// as soon as the socket opens, see frames.js) and reaches the handlers as
// the same "output" message a JSON frame carries.
import { HandlerSlots, catchOneMessage } from './slots.js';
import { socketUrl } from './location.js';
import { decodeFrame } from './frames.js';

export const CONNECT_TIMEOUT_MS = 4000;
export const GET_TABS_TIMEOUT_MS = 2000;

const CONNECTING = 0;
const OPEN = 1;

export class SocketTransport extends HandlerSlots {
  constructor({ WebSocketImpl = globalThis.WebSocket, location = globalThis.location, timers = globalThis } = {}) {
    super();
    this.kind = 'socket';
    this.ws = null;
    this._WS = WebSocketImpl;
    this._location = location;
    this._timers = timers;
    this._connectTimer = null;
    this._retryTimer = null;
  }

  get isConnected() {
    return !!this.ws && this.ws.readyState === OPEN;
  }

  // Runs connect after `ms` unless connect runs earlier. One pending retry.
  reconnectAfter(ms) {
    this._cancelRetry();
    this._retryTimer = this._timers.setTimeout(() => {
      this._retryTimer = null;
      this.connect();
    }, ms);
  }

  _cancelRetry() {
    if (this._retryTimer !== null) {
      this._timers.clearTimeout(this._retryTimer);
      this._retryTimer = null;
    }
  }

  _clearConnectTimer() {
    if (this._connectTimer !== null) {
      this._timers.clearTimeout(this._connectTimer);
      this._connectTimer = null;
    }
  }

  connect() {
    this._cancelRetry();
    if (this.ws && (this.ws.readyState === CONNECTING || this.ws.readyState === OPEN)) return;
    let ws;
    try {
      ws = new this._WS(socketUrl(this._location));
    } catch {
      // A URL the browser refuses: behaves like a socket that closed at once.
      this.ws = null;
      this._emit('close');
      return;
    }
    this.ws = ws;
    try { ws.binaryType = 'arraybuffer'; } catch { /* a socket without binary frames */ }
    const current = () => this.ws === ws;
    this._clearConnectTimer();
    this._connectTimer = this._timers.setTimeout(() => {
      this._connectTimer = null;
      if (current() && ws.readyState !== OPEN) {
        try { ws.close(); } catch { /* closing a dead socket */ }
      }
    }, CONNECT_TIMEOUT_MS);
    ws.onopen = () => {
      if (!current()) return;
      this._clearConnectTimer();
      this.send({ type: 'binary-output' });
      this._emit('open');
    };
    ws.onmessage = (ev) => {
      if (!current()) return;
      let msg;
      if (typeof ev.data === 'string') {
        try {
          msg = JSON.parse(ev.data);
        } catch {
          return;
        }
      } else {
        msg = decodeFrame(ev.data);
      }
      if (!msg || typeof msg !== 'object') return;
      this._emit('message', msg);
    };
    ws.onclose = () => {
      if (!current()) return;
      this._clearConnectTimer();
      this.ws = null;
      this._emit('close');
    };
    ws.onerror = () => {
      if (!current()) return;
      this._clearConnectTimer();
      try { ws.close(); } catch { /* already closing */ }
    };
  }

  send(msg) {
    if (!this.isConnected) return false;
    try {
      this.ws.send(JSON.stringify(msg));
      return true;
    } catch {
      return false;
    }
  }

  getTabs() {
    if (!this.isConnected) return Promise.resolve(null);
    const p = catchOneMessage(this, (m) => m && m.type === 'tab-list' && Array.isArray(m.tabs), GET_TABS_TIMEOUT_MS, this._timers)
      .then((m) => (m ? m.tabs : null));
    this.send({ type: 'list-tabs' });
    return p;
  }

  // The sidecar keeps the attached session per connection.
  setActiveSession() {}
}

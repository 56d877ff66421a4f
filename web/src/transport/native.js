// The native transport: the same session messages carried by the window
// shell's session commands and events (a page loaded from the executable's
// own asset store). What each message does here is the `native` column of the
// protocol table (./protocol.js); the replies are those the sidecar sends.
import { HandlerSlots } from './slots.js';
import { TO_SIDECAR, ERROR_CODES, checkToSidecar } from './protocol.js';
import { translateOr } from '../core/i18n.js';
import { PROBE_PREFIX, isProbeTitle } from '../core/vendors.js';

// The flows of their own named in the table's `native` column.
const NATIVE_FLOWS = { createTab: '_createTab', attach: '_attach', saveImage: '_saveImage' };

export { PROBE_PREFIX, isProbeTitle };

// "paste-<ms>.<subtype>" and the other fields of a locally answered
// "save-image" (nothing is stored on this transport).
export function localImageSaved(msg, now = Date.now()) {
  const mime = msg.mimeType || 'image/png';
  const slash = mime.indexOf('/');
  const subtype = slash >= 0 ? mime.slice(slash + 1) : '';
  const name = `paste-${now}.${subtype || 'png'}`;
  const data = typeof msg.data === 'string' ? msg.data : '';
  return {
    type: 'image-saved',
    requestId: msg.requestId,
    filename: name,
    filepath: name,
    url: `data:${mime};base64,${data}`,
    size: Math.ceil(data.length * 0.75),
  };
}

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

export class NativeTransport extends HandlerSlots {
  // invoke(cmd, args) -> Promise; listen(name, handler) -> Promise<unlisten>
  constructor({ invoke, listen, now = () => Date.now(), warn = (...a) => console.warn(...a) } = {}) {
    super();
    this.kind = 'native';
    this.ready = false;
    this.currentSessionId = null;
    this._invoke = invoke;
    this._listen = listen;
    this._now = now;
    this._warn = warn;
  }

  get isConnected() {
    return this.ready;
  }

  async connect() {
    const forward = (name, toMessage) => Promise.resolve()
      .then(() => this._listen(name, (ev) => {
        const payload = (ev && ev.payload) || {};
        this._emit('message', toMessage(payload));
      }))
      .catch((err) => this._warn(`[transport] cannot listen to ${name}:`, err));
    await forward('pty-output', (p) => ({ type: 'output', sessionId: p.sessionId, data: p.data }));
    await forward('pty-exit', (p) => ({ type: 'exit', sessionId: p.sessionId, exitCode: 0 }));
    this.ready = true;
    this._emit('open');
  }

  async getTabs() {
    const list = await this._invoke('list_sessions', {});
    return (Array.isArray(list) ? list : [])
      .filter((s) => s && !isProbeTitle(s.title))
      .map((s) => ({ id: s.id, title: s.title, alive: s.alive, cols: s.cols, rows: s.rows }));
  }

  _reply(msg) {
    if (typeof this._handlers.message === 'function') this._handlers.message(msg);
  }

  async _replyTabList() {
    if (typeof this._handlers.message !== 'function') return;
    this._reply({ type: 'tab-list', tabs: await this.getTabs() });
  }

  async _createTab(msg) {
    // Workspace profiles live in the sidecar: a shell without the profile's
    // folders would run in the host's cloud logins, so none is opened.
    if (msg.profileId) {
      this._reply({ type: 'error', code: ERROR_CODES.SESSION_FAILED, message: translateOr('term.session_failed', 'Failed to create session: {message}', { message: translateOr('profiles.native_refused', 'workspace profiles need the sidecar') }) });
      return;
    }
    try {
      const info = await this._invoke('create_session', {
        cols: msg.cols ?? 80,
        rows: msg.rows ?? 24,
        title: msg.title ?? null,
      });
      const probe = isProbeTitle(info.title);
      this._reply({ type: 'tab-created', sessionId: info.id, title: info.title, hidden: probe });
      await this._replyTabList();
      if (!probe) this._reply({ type: 'attached', sessionId: info.id, title: info.title, alive: true });
    } catch (err) {
      this._reply({ type: 'error', code: ERROR_CODES.SESSION_FAILED, message: translateOr('term.session_failed', 'Failed to create session: {message}', { message: errorText(err) }) });
    }
  }

  sessionOf(msg) {
    return msg.sessionId || this.currentSessionId || null;
  }

  // Handles one message as the protocol table's `native` column says;
  // resolves when its replies have been given. Messages that do not fit the
  // table, and those of features the native side does not have, are dropped.
  async send(msg) {
    if (!msg || typeof msg !== 'object' || checkToSidecar(msg)) return;
    const how = TO_SIDECAR[msg.type].native;
    if (!how) return;
    try {
      if (how.run) {
        await this[NATIVE_FLOWS[how.run]](msg);
        return;
      }
      if (how.command) {
        const args = {};
        // A field the message leaves out stays out of the command's
        // arguments (the native side reads it as absent).
        for (const name of how.args) if (msg[name] !== undefined) args[name] = msg[name];
        if (how.session) {
          args.sessionId = this.sessionOf(msg);
          if (!args.sessionId) return;
        }
        try {
          await this._invoke(how.command, args);
        } catch {
          return;
        }
      }
      for (const type of how.replies || []) {
        if (type === 'tab-list') await this._replyTabList();
        else this._reply({ type, sessionId: msg.sessionId });
      }
    } catch {
      // Every other failure of the native side is silent.
    }
  }

  async _attach(msg) {
    if (typeof this._handlers.message !== 'function') return;
    const tabs = await this.getTabs();
    const tab = tabs.find((t) => t.id === msg.sessionId);
    if (tab) {
      this._reply({ type: 'attached', sessionId: tab.id, title: tab.title, alive: tab.alive });
    } else {
      await this._createTab({ cols: msg.cols, rows: msg.rows, title: 'Shell' });
    }
    await this._replyTabList();
  }

  _saveImage(msg) {
    this._reply(localImageSaved(msg, this._now()));
  }

  setActiveSession(sessionId) {
    this.currentSessionId = sessionId || null;
  }
}

/*
 * Builds the script that gives a page its window.desktopBridge object, and the key and URL
 * patterns that go with it. In the script, invoke() posts a JSON text with the key, the command
 * and its arguments to the quenkIpc handler, then resolves with the reply's value or rejects with
 * a {code, message} object. Events come the other way: batches of [name, payload] pairs go to
 * __desktopBridgeDispatch, which calls the handlers listed under each name.
 */
#include "shell/bridge_script.hpp"

#include <sodium.h>

#include "shell/diagnostics_page.hpp"  // script_string_literal

namespace quenk::shell {
namespace {

// Kept as one raw literal; KEY and LABEL are filled in below.
constexpr std::string_view kTemplate = R"JS((function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, 'desktopBridge')) return;
  if (__ORIGINS__.indexOf(location.protocol + '//' + location.host) < 0) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const ipc = handlers && handlers.quenkIpc;
  if (!ipc) return;
  const KEY = __KEY__;
  const LABEL = __LABEL__;
  const post = ipc.postMessage.bind(ipc);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const freeze = Object.freeze;
  const define = Object.defineProperty;
  const errText = (e) => (typeof e === 'string' ? e : String((e && e.message) || e));
  // A failed call rejects with {code, message}: the page decides by the code;
  // the message (also its text form) is for people.
  const failure = (code, message) => {
    const text = String(message);
    return freeze({ code: String(code), message: text, toString: () => text });
  };

  function invoke(cmd, args) {
    let text;
    try {
      text = stringify({ key: KEY, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(failure('invalid-argument', errText(e)));
    }
    return post(text).then(
      (reply) => {
        const r = typeof reply === 'string' ? parse(reply) : reply;
        if (r && r.ok === true) return r.value;
        if (r && typeof r.error === 'string') throw failure(typeof r.code === 'string' ? r.code : 'internal', r.error);
        throw failure('internal', 'invalid reply from the desktop');
      },
      (e) => { throw failure('unavailable', errText(e)); });
  }

  // Events: handlers by name; the native side is told about a name once.
  const listeners = new Map();
  const registered = new Map();
  let nextId = 1;
  function deliver(batch) {
    for (const item of batch) {
      const name = item[0];
      const m = listeners.get(name);
      if (!m) continue;
      for (const [id, fn] of Array.from(m)) {
        try { fn({ event: name, id, payload: item[1] }); } catch (e) { console.error(e); }
      }
    }
  }
  define(window, '__desktopBridgeDispatch', { value: deliver, writable: false, configurable: false, enumerable: false });

  function unlisten(name, id) {
    name = String(name);
    const m = listeners.get(name);
    if (!m || !m.delete(id)) return Promise.resolve();
    if (m.size) return Promise.resolve();
    listeners.delete(name);
    registered.delete(name);
    return invoke('event.unlisten', { event: name }).then(() => undefined, () => undefined);
  }
  function listen(name, handler) {
    name = String(name);
    if (typeof handler !== 'function') return Promise.reject(failure('invalid-argument', 'event handler must be a function'));
    const id = nextId++;
    let m = listeners.get(name);
    if (!m) { m = new Map(); listeners.set(name, m); }
    m.set(id, handler);
    let reg = registered.get(name);
    if (!reg) {
      reg = invoke('event.listen', { event: name });
      registered.set(name, reg);
      reg.catch(() => { if (registered.get(name) === reg) registered.delete(name); });
    }
    return reg.then(() => () => unlisten(name, id), (e) => { m.delete(id); if (!m.size) listeners.delete(name); throw e; });
  }
  function once(name, handler) {
    let off = null;
    let done = false;
    const p = listen(name, (ev) => {
      if (done) return;
      done = true;
      unlisten(name, ev.id);
      handler(ev);
    });
    return p.then((fn) => (off = fn));
  }

  const win = (op, args) => invoke('window.' + op, args || {});
  const current = freeze({
    label: LABEL,
    startDragging: () => win('start_dragging'),
    toggleMaximize: () => win('toggle_maximize'),
    maximize: () => win('maximize'),
    unmaximize: () => win('unmaximize'),
    isMaximized: () => win('is_maximized'),
    unminimize: () => win('unminimize'),
    show: () => win('show'),
    setFocus: () => win('set_focus'),
    isFocused: () => win('is_focused'),
    isFullscreen: () => win('is_fullscreen'),
    title: () => win('title'),
    innerSize: () => win('inner_size'),
    outerSize: () => win('outer_size'),
    innerPosition: () => win('inner_position'),
    outerPosition: () => win('outer_position'),
    scaleFactor: () => win('scale_factor'),
  });

  const bridge = freeze({
    invoke,
    core: freeze({
      invoke,
      convertFileSrc: (path) => 'quenkfile://localhost/' + encodeURIComponent(String(path)),
    }),
    event: freeze({
      listen,
      once,
      unlisten,
      emit: (name, payload) => invoke('event.emit', { event: String(name), payload: payload === undefined ? null : payload }),
      emitTo: (label, name, payload) => invoke('event.emit_to', { target: String(label), event: String(name), payload: payload === undefined ? null : payload }),
    }),
    window: freeze({ getCurrent: () => current }),
    shell: freeze({ open: (path) => invoke('shell.open', { path: String(path) }) }),
    notification: freeze({
      isPermissionGranted: () => invoke('notification.is_permission_granted'),
      requestPermission: () => invoke('notification.request_permission'),
      sendNotification: (opts) => invoke('notification.notify', { options: typeof opts === 'string' ? { title: opts } : (opts || {}) }),
    }),
    updater: freeze({
      check: () => invoke('updater.check'),
      downloadAndInstall: () => invoke('updater.download_and_install'),
    }),
    process: freeze({
      exit: (code) => invoke('process.exit', { code: code | 0 }),
      relaunch: () => invoke('process.restart'),
    }),
    clipboard: freeze({
      readText: () => invoke('clipboard.read_text'),
      writeText: (text) => invoke('clipboard.write_text', { text: String(text) }),
    }),
    app: freeze({
      getVersion: () => invoke('app.version'),
      getName: () => invoke('app.name'),
      getIdentifier: () => invoke('app.identifier'),
    }),
  });
  define(window, 'desktopBridge', { value: bridge, writable: false, configurable: false, enumerable: true });
})();
)JS";

// Replaces the first match and leaves the text alone when there is none. Each placeholder
// therefore has to occur once in the template, spelled exactly as the caller gives it; a second
// one would reach the page as an undefined name.
void replace_once(std::string& s, std::string_view what, const std::string& with) {
  auto pos = s.find(what);
  if (pos != std::string::npos) s.replace(pos, what.size(), with);
}

}  // namespace

std::string bridge_script(std::string_view key, std::string_view label,
                          const std::vector<std::string>& origins) {
  std::string s(kTemplate);
  std::string list = "[";
  // The opening bracket already makes the size 1, so the first origin gets no comma before it.
  for (const auto& o : origins) list += (list.size() > 1 ? "," : "") + script_string_literal(o);
  list += "]";
  replace_once(s, "__ORIGINS__", list);
  // The template has no quotes around its placeholders, so the literal has to bring its own.
  replace_once(s, "__KEY__", script_string_literal(key));
  replace_once(s, "__LABEL__", script_string_literal(label));
  return s;
}

// Turns each origin into a pattern for all its paths, without the port. The script compares
// location.host, which includes a port, so bridge_script needs the origins uncut.
std::vector<std::string> bridge_allow_list(const std::vector<std::string>& origins) {
  std::vector<std::string> out;
  for (const auto& o : origins) {
    std::string host_only = o;
    const auto scheme_end = o.find("://");
    const auto port_sep = o.rfind(':');
    if (scheme_end != std::string::npos && port_sep > scheme_end + 2) host_only = o.substr(0, port_sep);
    out.push_back(host_only + "/*");
  }
  return out;
}

// Makes 32 hex digits from 16 random bytes, a new value on each call. A caller that wants to
// recognise the key in the script's messages must keep the one it gave to bridge_script.
std::string make_invoke_key() {
  // The static initialiser runs sodium_init once, before the first random read; threads that
  // arrive together wait for it. A return of 1 means the library was already initialised, so it
  // counts like 0.
  static const bool ok = sodium_init() >= 0;
  (void)ok;
  unsigned char buf[16];
  randombytes_buf(buf, sizeof buf);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : buf) {
    // High half first: 0x3f gives '3', then 'f'. The bytes are unsigned, so the shifted value
    // stays within 0 to 15 and fits the digit table.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace quenk::shell

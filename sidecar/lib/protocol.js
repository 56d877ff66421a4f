'use strict';
// The session protocol: every message that crosses the session WebSocket
// (and the page's native transport), by direction and type, with its fields,
// and the stable error codes of the WebSocket and of the HTTP API.
//
// One table for both ends. The sidecar checks every incoming message against
// TO_SIDECAR before dispatch (lib/ws/index.js); the page imports this same
// file through web/src/transport/protocol.js (esbuild bundles it; node --test
// loads it as CommonJS), and its native transport is driven by the `native`
// column. So keep this file plain CommonJS without require() and without
// Node-only globals.
//
// Adding a message:
// - page -> sidecar: add its row to TO_SIDECAR, then register the handler with
//   hub.on(type, fn) in a module of lib/ws/index.js (hub.on refuses a type
//   without a row). A row without a handler is a feature not built yet: the
//   sidecar answers { type: 'error', code: 'not-built' } and the page drops
//   that error quietly.
// - sidecar -> page: add its row to TO_PAGE (the tests hold what the sidecar
//   sends against it).
//
// Fields: name -> type, one of 'text', 'number', 'integer', 'boolean',
// 'list', 'object', 'any'; a trailing '?' marks an optional field, which may
// also be null. Fields not in a row are let through untouched.
//
// `native` (TO_SIDECAR only): what the page's NativeTransport does with the
// message; absent means the native side has no such feature and drops it.
//   { command, args: [field...], session: true, replies: [type...] }
//     invoke `command` with those fields (`session`: a missing sessionId is
//     the transport's current session, and without one nothing is sent); on
//     success give the listed replies; failures are silent.
//   { run: 'name' }  a flow of its own in the native transport.

const TO_SIDECAR = {
  'list-tabs': { fields: {}, native: { replies: ['tab-list'] } },
  'create-tab': {
    fields: {
      cols: 'number?', rows: 'number?', title: 'text?', cwd: 'text?', vendor: 'text?', model: 'text?',
      agentTitle: 'text?', focus: 'boolean?', gridFill: 'boolean?', profileId: 'text?',
    },
    native: { run: 'createTab' },
  },
  attach: { fields: { sessionId: 'text', cols: 'number?', rows: 'number?' }, native: { run: 'attach' } },
  // `binary`: `data` holds one byte per character (code points 0-255), as
  // the terminal's legacy mouse reports do; they reach the program as those
  // bytes, not UTF-8.
  input: {
    fields: { data: 'text', sessionId: 'text?', binary: 'boolean?' },
    native: { command: 'write_input', args: ['sessionId', 'data', 'binary'], session: true },
  },
  'input-when-ready': { fields: { sessionId: 'text', data: 'text' } },
  resize: {
    fields: { sessionId: 'text?', cols: 'number?', rows: 'number?' },
    native: { command: 'resize_session', args: ['sessionId', 'cols', 'rows'], session: true },
  },
  'close-tab': {
    fields: { sessionId: 'text?' },
    native: { command: 'close_session', args: ['sessionId'], replies: ['tab-closed', 'tab-list'] },
  },
  'rename-tab': {
    fields: { sessionId: 'text', title: 'text' },
    native: { command: 'rename_session', args: ['sessionId', 'title'], replies: ['tab-list'] },
  },
  'save-image': { fields: { requestId: 'any?', data: 'text', mimeType: 'text?' }, native: { run: 'saveImage' } },
  'set-tab-vendor': { fields: { sessionId: 'text?', vendor: 'text?' } },
  'client-visibility': { fields: { visible: 'boolean?' } },
  // The page's terminal has parsed `bytes` characters of "output" (flow control).
  'output-ack': { fields: { bytes: 'integer' }, native: { command: 'ack_pty_output', args: ['bytes'] } },
  // Output as binary frames from now on (lib/frames.js); `enabled` false: JSON again.
  'binary-output': { fields: { enabled: 'boolean?' } },
  'subscribe-all': { fields: { grid: 'boolean?' } },
  // The grid asks for a session's screen as it is now (after it resized a tile).
  'grid-screen': { fields: { sessionId: 'text' } },
  'unsubscribe-all': { fields: {} },
  'screenshot_reply': { fields: { requestId: 'any', dataUrl: 'text?', error: 'text?' } },
  // Swarm rooms.
  'room-post': {
    fields: { roomId: 'text', author: 'text?', vendor: 'text?', to: 'any?', text: 'text', kind: 'text?', media: 'any?' },
  },
  'room-history': { fields: { roomId: 'text', limit: 'integer?' } },
  // The window that starts the workers a team's lead asks for, with its
  // room's Live mode and turn budget.
  'swarm-spawner': { fields: { liveMode: 'boolean?', turnLimit: 'integer?' } },
  // Workspace profiles.
  'list-profiles': { fields: { full: 'boolean?' } },
  'save-profile': { fields: { profile: 'object' } },
  'delete-profile': { fields: { profileId: 'text' } },
  'migrate-into-profile': { fields: { profileId: 'text', sources: 'list' } },
};

const TO_PAGE = {
  'tab-list': { fields: { tabs: 'list' } },
  'tab-created': { fields: { sessionId: 'text', title: 'text', hidden: 'boolean?', external: 'boolean?', focus: 'boolean?', gridFill: 'boolean?' } },
  attached: { fields: { sessionId: 'text', title: 'text', alive: 'boolean' } },
  'attach-failed': { fields: { sessionId: 'text' } },
  'session-gone': { fields: { sessionId: 'text' } },
  'tab-closed': { fields: { sessionId: 'text' } },
  'tab-focus': { fields: { sessionId: 'text' } },
  'tab-identity': { fields: { sessionId: 'text', identity: 'object?' } },
  output: { fields: { sessionId: 'text', data: 'text' } },
  snapshot: { fields: { sessionId: 'text', data: 'text' } },
  scrollback: { fields: { sessionId: 'text', data: 'text', grid: 'any?' } },
  exit: { fields: { sessionId: 'text', exitCode: 'integer?' } },
  error: { fields: { code: 'text', message: 'text', requestId: 'any?' } },
  'image-saved': {
    fields: { requestId: 'any?', url: 'text', filepath: 'text', posixPath: 'text?', filename: 'text', size: 'number' },
  },
  'request_screenshot': { fields: { requestId: 'text', sessionId: 'text?' } },
  lite: { fields: { lite: 'boolean', reason: 'text' } },
  'room-message': { fields: { roomId: 'text', message: 'object' } },
  'room-history': { fields: { roomId: 'text', topic: 'any?', messages: 'list' } },
  'swarm-spawn': { fields: { vendor: 'text', model: 'text?', effort: 'text?', role: 'text?', task: 'text', room: 'text' } },
  'swarm-state': { fields: { room: 'any', board: 'any' } },
  'room-cleared': { fields: { roomId: 'text' } },
  // What an arena contestant handed in (flat: the artifact record itself).
  'arena-artifact': { fields: { arenaId: 'text', slot: 'text', name: 'text', url: 'text', mime: 'text', size: 'number', folderPath: 'text?', tree: 'object?' } },
  'profile-list': { fields: { profiles: 'list' } },
  'profile-saved': { fields: { profile: 'object' } },
  'profile-deleted': { fields: { profileId: 'text' } },
  // `copied`: the sources were copied, the host folders left as they were.
  'profile-migrated': { fields: { moved: 'list?', missingOnHost: 'list?', tried: 'list?', copied: 'boolean?' } },
  'profile-error': { fields: { op: 'text', error: 'text' } },
  present: { fields: { id: 'any', action: 'text', args: 'any?' } },
  'new-models': { fields: { models: 'list', totalNew: 'integer?' } },
  'plugins-changed': { fields: {} },
};

// Error codes of { type: 'error', code, message } on the WebSocket. The page
// shows `message`; clients decide by `code`.
const ERROR_CODES = Object.freeze({
  BAD_FRAME: 'bad-frame', // a binary frame
  BAD_JSON: 'bad-json', // a text frame that is not JSON
  NO_TYPE: 'no-type', // JSON without a text `type`
  UNKNOWN_TYPE: 'unknown-type', // a type the table does not know
  NOT_BUILT: 'not-built', // a known type whose feature is not built yet (the page ignores it)
  BAD_MESSAGE: 'bad-message', // a field missing or of the wrong type
  NO_SESSION: 'no-session', // the message names a session that does not exist
  SESSION_FAILED: 'session-failed', // a shell could not be started
  IMAGE_REFUSED: 'image-refused', // a picture was not stored
  ROOM_REFUSED: 'room-refused', // a room message or history request was refused (bad room id, empty post)
  FAILED: 'failed', // the handler failed
});

// Error codes of { ok: false, code, error } on the HTTP API. HttpError takes
// one of these; without one, the code follows the status (HTTP_STATUS_CODES).
const HTTP_ERROR_CODES = Object.freeze({
  FORBIDDEN_HOST: 'forbidden-host',
  FORBIDDEN_ORIGIN: 'forbidden-origin',
  FORBIDDEN_SITE: 'forbidden-site',
  NOT_SIGNED_IN: 'not-signed-in',
  BAD_REQUEST: 'bad-request',
  BAD_JSON: 'bad-json',
  BAD_PATH: 'bad-path',
  NO_SUCH_PATH: 'no-such-path',
  NOT_FOUND: 'not-found',
  NO_SESSION: 'no-session',
  SESSION_ENDED: 'session-ended',
  CONFLICT: 'conflict',
  NOT_AVAILABLE: 'not-available',
  METHOD_NOT_ALLOWED: 'method-not-allowed',
  TOO_LARGE: 'too-large',
  TOO_MANY: 'too-many-requests',
  UNSUPPORTED_TYPE: 'unsupported-type',
  NOT_INSTALLED: 'not-installed',
  LAUNCH_FAILED: 'launch-failed',
  NOT_READY: 'not-ready',
  INTERNAL: 'internal',
  REFUSED_ADDRESS: 'refused-address',
  UPSTREAM_FAILED: 'upstream-failed',
});

// Codes of a failed usage reading (GET /api/usage/snapshot: the body's
// `code` when `ok` is false, a provider's `code` when it is not available).
// The same names as the desktop program's command errors, so the page
// decides alike whichever of the two answered.
const USAGE_ERROR_CODES = Object.freeze({
  INVALID_ARGUMENT: 'invalid-argument', // an unknown provider
  OPT_IN_REQUIRED: 'opt-in-required', // the live-quota opt-in is off
  UNAVAILABLE: 'unavailable', // no home folder
  AUTH_MISSING: 'auth-missing', // no stored sign-in
  AUTH_EXPIRED: 'auth-expired', // a token about to run out, or the service refused it (401, 403)
  RATE_LIMITED: 'rate-limited', // 429, or a 403 whose first body line speaks of a rate limit
  UPSTREAM: 'upstream', // any other error status
  INVALID_DATA: 'invalid-data', // a sign-in file or an answer that does not parse
  TIMEOUT: 'timeout', // the time limit ended the exchange
  NETWORK: 'network', // no answer, or the body broke off
  INTERNAL: 'internal', // a fault of the sidecar itself
});

const HTTP_STATUS_CODES = Object.freeze({
  400: HTTP_ERROR_CODES.BAD_REQUEST,
  401: HTTP_ERROR_CODES.NOT_SIGNED_IN,
  403: 'forbidden',
  404: HTTP_ERROR_CODES.NOT_FOUND,
  405: HTTP_ERROR_CODES.METHOD_NOT_ALLOWED,
  409: HTTP_ERROR_CODES.CONFLICT,
  410: HTTP_ERROR_CODES.SESSION_ENDED,
  413: HTTP_ERROR_CODES.TOO_LARGE,
  415: HTTP_ERROR_CODES.UNSUPPORTED_TYPE,
  429: HTTP_ERROR_CODES.TOO_MANY,
  500: HTTP_ERROR_CODES.INTERNAL,
  502: HTTP_ERROR_CODES.LAUNCH_FAILED,
  503: HTTP_ERROR_CODES.NOT_READY,
});

function httpCodeFor(status) {
  return HTTP_STATUS_CODES[status] || (status >= 500 ? HTTP_ERROR_CODES.INTERNAL : HTTP_ERROR_CODES.BAD_REQUEST);
}

const TYPE_CHECKS = {
  text: (v) => typeof v === 'string',
  number: (v) => typeof v === 'number' && Number.isFinite(v),
  integer: (v) => Number.isInteger(v),
  boolean: (v) => typeof v === 'boolean',
  list: (v) => Array.isArray(v),
  object: (v) => !!v && typeof v === 'object' && !Array.isArray(v),
  any: (v) => v !== undefined && v !== null,
};

// Null when `msg` fits its row; else the text saying what is wrong
// ("attach needs sessionId (text)"). A message without a row is not checked.
function checkFields(row, msg) {
  if (!row) return null;
  for (const [name, spec] of Object.entries(row.fields)) {
    const optional = spec.endsWith('?');
    const kind = optional ? spec.slice(0, -1) : spec;
    const value = msg[name];
    if (value === undefined || value === null) {
      if (optional) continue;
      return `${msg.type} needs ${name} (${kind})`;
    }
    if (!TYPE_CHECKS[kind](value)) return `${msg.type}: ${name} must be ${kind}`;
  }
  return null;
}

// The live dictation socket (/api/voice/live): binary frames of 16 kHz
// mono signed 16-bit little-endian samples from the page, plus these JSON
// text messages. VOICE_LIVE_FRAME_BYTES: one 100 ms frame.
const VOICE_LIVE_FRAME_BYTES = 3200;
const VOICE_LIVE_TO_SIDECAR = {
  end: { fields: {} },
};
const VOICE_LIVE_TO_PAGE = {
  ready: { fields: {} },
  interim: { fields: { text: 'text' } },
  final: { fields: { text: 'text' } },
  error: { fields: { message: 'text' } },
};

// Null when a page message fits the table; else { code, message }.
function checkToSidecar(msg) {
  if (!msg || typeof msg !== 'object' || typeof msg.type !== 'string') {
    return { code: ERROR_CODES.NO_TYPE, message: 'message without a type' };
  }
  if (!Object.prototype.hasOwnProperty.call(TO_SIDECAR, msg.type)) {
    return { code: ERROR_CODES.UNKNOWN_TYPE, message: `unknown message type: ${msg.type}` };
  }
  const wrong = checkFields(TO_SIDECAR[msg.type], msg);
  return wrong ? { code: ERROR_CODES.BAD_MESSAGE, message: wrong } : null;
}

// Null when a sidecar message fits the table (unknown types pass: they reach
// the page's listeners and plug-ins only); else the text of what is wrong.
function checkToPage(msg) {
  if (!msg || typeof msg !== 'object' || typeof msg.type !== 'string') return 'message without a type';
  return checkFields(TO_PAGE[msg.type], msg);
}

// The error message of the WebSocket; `requestId` is echoed when the message
// that failed carried one.
function errorMessage(code, message, requestId) {
  const out = { type: 'error', code, message };
  if (requestId !== undefined && requestId !== null) out.requestId = requestId;
  return out;
}

// The message of a feature that is not built yet.
function notBuilt(type) {
  return `${type} is not available in this version`;
}

module.exports = {
  TO_SIDECAR,
  TO_PAGE,
  ERROR_CODES,
  HTTP_ERROR_CODES,
  USAGE_ERROR_CODES,
  httpCodeFor,
  checkFields,
  checkToSidecar,
  checkToPage,
  errorMessage,
  notBuilt,
  VOICE_LIVE_FRAME_BYTES,
  VOICE_LIVE_TO_SIDECAR,
  VOICE_LIVE_TO_PAGE,
};

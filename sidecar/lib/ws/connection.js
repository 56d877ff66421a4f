'use strict';
// What the session protocol keeps per WebSocket connection, and the output
// sender with flow control.
//
// Each connection has its own attached session (its "input"/"resize" without
// a sessionId go there, and it gets that session's "output"), a count of
// "subscribe-all" requests (it gets every session's output while the count is
// above zero, so one feature's "unsubscribe-all" never switches off
// another's), the page's visibility, and whether it takes output as binary
// frames ("binary-output", see lib/frames.js) or as JSON "output" messages.

const { FRAME_OUTPUT, frameHeader } = require('../frames');
const { OutputWindow } = require('./output-window');

// Per-connection output that may wait in the socket before the sessions it
// follows are paused (and resumed under the low mark).
const SEND_HIGH = 8 * 1024 * 1024;
const SEND_LOW = 1024 * 1024;

// Output the page has been sent but has not yet drawn. A page that
// acknowledges what its terminal has parsed ("output-ack") keeps at most a
// window of output in flight, sized to what it parses in a short time
// (output-window.js): past it the sessions it follows are paused, under half
// of it they run again. So a flood never runs far ahead of the screen, and
// Ctrl+C shows its prompt as soon as the program stops. A page that never
// acknowledges is not held back; one that stops acknowledging for
// ACK_STALL_MS is let go (not held back until it acknowledges again, then
// counted afresh), so a lost acknowledgement can slow a session down but
// never freeze it.
const ACK_STALL_MS = 3000;

// Output of a session held back while an attach makes its snapshot (which
// waits for the screen parser to catch up): past this much the session is
// paused until the snapshot and the held output have gone out.
const HOLD_MAX = 4 * 1024 * 1024;

function sessionState(conn) {
  if (!conn.state.sessions) {
    conn.state.sessions = {
      attached: null, subscribed: 0, visible: true, pendingAttach: null, queued: 0, pausing: new Set(), attachSeq: 0,
      acking: false, flow: new OutputWindow(), ackPausing: new Set(), stallTimer: null, binary: false,
      gridHolds: new Map(), // session id -> output held while its grid screen is made (grid-screens.js)
    };
  }
  return conn.state.sessions;
}

const ackReason = (conn) => `ack:${conn.id}`;
const holdReason = (conn) => `attach:${conn.id}`;

// Keeps output of the session being attached for after its snapshot.
function holdOutput(conn, s, data) {
  const p = sessionState(conn).pendingAttach;
  p.held.push(data);
  p.heldBytes += data.length;
  if (p.paused === null && p.heldBytes > HOLD_MAX) {
    p.paused = s;
    s.pause(holdReason(conn));
  }
}

// Ends the connection's pending attach (done, replaced or given up), letting
// its session run again if holding its output had paused it.
function endPendingAttach(conn) {
  const cs = sessionState(conn);
  const p = cs.pendingAttach;
  cs.pendingAttach = null;
  if (p && p.paused) p.paused.resume(holdReason(conn));
}

function resumeAcked(conn, cs) {
  if (cs.stallTimer !== null) { clearTimeout(cs.stallTimer); cs.stallTimer = null; }
  for (const sess of cs.ackPausing) sess.resume(ackReason(conn));
  cs.ackPausing.clear();
}

function armStall(conn, cs) {
  if (cs.stallTimer !== null) clearTimeout(cs.stallTimer);
  cs.stallTimer = setTimeout(() => {
    cs.stallTimer = null;
    cs.flow.reset();
    cs.acking = false;
    resumeAcked(conn, cs);
  }, ACK_STALL_MS);
  cs.stallTimer.unref();
}

// "output-ack" {bytes}: the page's terminal has parsed that much output
// (bytes of binary frames, characters of JSON messages). The first one
// switches acknowledged flow control on.
function ackOutput(conn, bytes) {
  const cs = sessionState(conn);
  cs.acking = true;
  cs.flow.acked(bytes, performance.now());
  if (!cs.ackPausing.size) return;
  if (cs.flow.unacked <= cs.flow.low) resumeAcked(conn, cs);
  else armStall(conn, cs);
}

// Sends one chunk of a session's output (`bytes`, see OutputEncoder) in
// the form the connection takes, with flow control: a connection that
// cannot keep up pauses the session whose output it is falling behind on,
// in the socket and on the screen.
function sendOutput(conn, s, encoder) {
  if (sessionState(conn).binary) sendFrame(conn, s, encoder.frame(), encoder.bytes.length);
  else sendFrame(conn, s, encoder.json(), encoder.textLength);
}

function sendFrame(conn, s, frame, dataLength) {
  const cs = sessionState(conn);
  const ws = conn.ws;
  if (ws.readyState !== 1) return;
  if (cs.acking) {
    cs.flow.sent(dataLength, performance.now());
    if (cs.flow.unacked > cs.flow.high && !cs.ackPausing.has(s)) {
      cs.ackPausing.add(s);
      s.pause(ackReason(conn));
      if (cs.stallTimer === null) armStall(conn, cs);
    }
  }
  const n = frame.length;
  cs.queued += n;
  ws.send(frame, () => {
    cs.queued -= n;
    if (cs.queued <= SEND_LOW && cs.pausing.size) {
      for (const sess of cs.pausing) sess.resume(`conn:${conn.id}`);
      cs.pausing.clear();
    }
  });
  if (cs.queued > SEND_HIGH && !cs.pausing.has(s)) {
    cs.pausing.add(s);
    s.pause(`conn:${conn.id}`);
  }
}

const outputText = (sessionId, data) => JSON.stringify({ type: 'output', sessionId, data });

// One chunk of output in the forms the connections take, each made once
// when the first connection needs it: the binary frame, and the JSON
// "output" message with the decoded text.
class OutputEncoder {
  constructor(s, bytes) {
    this.s = s;
    this.bytes = bytes;
    this._frame = null;
    this._json = null;
    this.textLength = 0;
  }

  frame() {
    if (this._frame === null) {
      if (!this.s.frameHeader) this.s.frameHeader = Buffer.from(frameHeader(FRAME_OUTPUT, this.s.id));
      this._frame = Buffer.concat([this.s.frameHeader, this.bytes]);
    }
    return this._frame;
  }

  json() {
    if (this._json === null) {
      const text = this.bytes.toString('utf8');
      this.textLength = text.length;
      this._json = outputText(this.s.id, text);
    }
    return this._json;
  }
}

// Lets go of everything the connection held of session `s` (or of every
// session when `s` is null: the connection went away).
function releaseConnection(conn, s = null) {
  const cs = sessionState(conn);
  if (s === null) {
    for (const sess of cs.pausing) sess.resume(`conn:${conn.id}`);
    cs.pausing.clear();
    resumeAcked(conn, cs);
    endPendingAttach(conn);
    cs.gridHolds.clear();
    return;
  }
  cs.gridHolds.delete(s.id);
  if (cs.attached === s.id) cs.attached = null;
  if (cs.pendingAttach && cs.pendingAttach.id === s.id) endPendingAttach(conn);
  if (cs.pausing.delete(s)) s.resume(`conn:${conn.id}`);
  if (cs.ackPausing.delete(s)) s.resume(ackReason(conn));
}

module.exports = {
  sessionState, sendOutput, ackOutput, outputText, OutputEncoder, releaseConnection, holdOutput, endPendingAttach,
  SEND_HIGH, SEND_LOW, ACK_STALL_MS, HOLD_MAX,
};

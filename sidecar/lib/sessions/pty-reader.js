'use strict';
// Reads a terminal's output in a thread of its own (native/pty-cloexec/
// reader.c) instead of node-pty's socket: the thread drains the master as
// long as it has data and the main thread takes a flood in pieces of up to
// 64 KiB, one callback each, rather than one callback per read of a few KiB.
//
// node-pty keeps its socket on the master for its exit handling: it reports
// the exit once the socket has closed (or 200 ms after the shell ended). So
// the socket is kept from ever reading, and closed when the thread has read
// the end of the output; should node-pty close it first, the thread is
// stopped and what it read is handed over before the exit is reported.
//
// readPty() returns null when the native reader cannot be loaded (not
// built): the session then reads through node-pty's socket as before.

let native = null;
let loadError = null;
try {
  native = require('quenk-pty-cloexec/reader');
} catch (err) {
  loadError = err;
}
let toldMissing = false;

class PtyReader {
  constructor(ptyProcess, onData) {
    this.onData = onData;
    this.paused = false;
    this.done = false;
    this.drainQueued = false;
    const socket = ptyProcess._socket;
    // The socket reads only when asked to (a tty stream starts paused), and
    // every read goes through _read: with it a no-op, the socket never
    // takes a byte of the output.
    socket._read = () => {};
    this.socket = socket;
    this.handle = native.start(ptyProcess.fd, () => this._drain());
    // Listeners on 'close' run in order, node-pty's (which reports the
    // exit) among them: this one runs first.
    socket.prependListener('close', () => this._closed());
  }

  // Hands over what is waiting, unless paused; at the end of the output,
  // closes the socket so node-pty goes on to the exit.
  _drain() {
    while (!this.paused && !this.done) {
      const piece = native.take(this.handle);
      if (piece === null) return;
      if (piece === false) {
        this._end();
        return;
      }
      this.onData(piece);
    }
  }

  _end() {
    if (this.done) return;
    this.done = true;
    this.socket.destroy();
  }

  // node-pty closed the socket (the shell ended and the output did not
  // end with it, or the terminal was destroyed): everything read so far is
  // handed over now, paused or not, as nothing more will come.
  _closed() {
    if (this.done) return;
    native.stop(this.handle);
    this.done = true;
    for (;;) {
      const piece = native.take(this.handle);
      if (!piece) break;
      this.onData(piece);
    }
  }

  pause() {
    if (this.paused) return;
    this.paused = true;
    native.pause(this.handle);
  }

  resume() {
    if (!this.paused) return;
    this.paused = false;
    native.resume(this.handle);
    // Output read before the pause is handed over from the event loop,
    // not from within whatever resumed the session.
    if (!this.drainQueued) {
      this.drainQueued = true;
      setImmediate(() => { this.drainQueued = false; this._drain(); });
    }
  }
}

function readPty(ptyProcess, onData) {
  if (!native) {
    if (!toldMissing) {
      toldMissing = true;
      console.error(`terminal reader thread unavailable, reading terminals through node-pty: ${loadError && loadError.message}`);
    }
    return null;
  }
  return new PtyReader(ptyProcess, onData);
}

module.exports = { readPty };

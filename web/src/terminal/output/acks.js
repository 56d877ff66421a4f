// Acknowledging output: the page tells the sidecar how much "output" its
// terminal has parsed ("output-ack" {bytes}), so the sidecar keeps a flood
// only a little ahead of the screen (and Ctrl+C shows the prompt at once).
// Output of the active tab counts once the write that carries it has been
// parsed; any other output (other tabs, nothing to draw) counts at once.
// Acknowledgements go out per ACK_CHUNK characters, and the rest as soon as
// nothing is left in the pipeline.
export const ACK_CHUNK = 64 * 1024;

// deps: { send(msg) }
export function createOutputAcks({ send }) {
  let waiting = 0; // taken in, not yet handed to a write
  let inWrites = 0; // handed to writes that have not completed
  let unsent = 0; // parsed, not yet acknowledged
  let gen = 0; // raised by reset: writes of an older connection count no more

  function flush(force) {
    if (unsent <= 0) return;
    if (!force && unsent < ACK_CHUNK) return;
    const bytes = unsent;
    unsent = 0;
    send({ type: 'output-ack', bytes });
  }

  function done(n) {
    unsent += n;
    flush(waiting === 0 && inWrites === 0);
  }

  // Writes that complete together (a merged write settles every message it
  // carried) are acknowledged in one message once they all counted, so the
  // sidecar sees one acknowledgement for the time their parsing took.
  let settling = false;
  function settled(n) {
    unsent += n;
    if (settling) return;
    settling = true;
    queueMicrotask(() => { settling = false; flush(waiting === 0 && inWrites === 0); });
  }

  return {
    // n characters of output arrived that will reach the terminal.
    take(n) { if (n > 0) waiting += n; },
    // n characters that will never be written (not the active tab...).
    skip(n) { if (n > 0) done(n); },
    // Everything taken so far went into a write; `written` settles when the
    // terminal has parsed it.
    written(writtenPromise) {
      const n = waiting;
      if (n === 0) return;
      waiting = 0;
      inWrites += n;
      const g = gen;
      const settle = () => { if (g !== gen) return; inWrites -= n; settled(n); };
      Promise.resolve(writtenPromise).then(settle, settle);
    },
    // Output waiting to be written was dropped (buffers cleared).
    dropWaiting() { const n = waiting; waiting = 0; done(n); },
    // A new connection starts counting from zero.
    reset() { gen += 1; waiting = 0; inWrites = 0; unsent = 0; send({ type: 'output-ack', bytes: 0 }); },
    pending() { return { waiting, inWrites, unsent }; },
  };
}

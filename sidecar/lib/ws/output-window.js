'use strict';
// How far a page's output may run ahead of its terminal, measured in time:
// the page acknowledges what its terminal has parsed, and the output it has
// been sent but not yet acknowledged is kept to what it parses in about
// DRAIN_TARGET_MS. Text that the terminal parses fast (a `cat` of source
// files) keeps a large window; output it parses slowly (`yes`, one line feed
// every two characters) gets a small one, so Ctrl+C brings the prompt back
// as soon as the program stops instead of after seconds of old output.
//
// The drain rate is learnt from the acknowledgements themselves: one that
// covers at least SAMPLE_MIN characters, divided by the time the page had
// output to work on since the one before (the time since the count last rose
// from zero, when that is later), is a sample; the rate follows the samples
// (halfway each time). Small acknowledgements (a prompt, typing echoes) say
// nothing about the rate and are left out. An acknowledgement that comes
// less than SAMPLE_GAP_MS after the one before joins that one's sample: a
// page that settles several writes at once sends them together, and what
// they cover was parsed over the time before the first of them, not in the
// gap between. Until the first sample the window is the floor. The window never goes below WINDOW_FLOOR (one batch of
// output and one acknowledgement step of the page) nor above WINDOW_CAP.
// The session runs again once the count is back at half the window.
//
// The native sessions (src/pty_manager/output_window.hpp) follow the same
// rule with the same figures.

const WINDOW_FLOOR = 64 * 1024;
const WINDOW_CAP = 1024 * 1024;
// Short: what is in flight when Ctrl+C stops a program is drawn before its
// prompt. On two busy cores a `cat` keeps its pace with this window, and a
// Ctrl+C during `yes` waits about half as long as with twice the target.
const DRAIN_TARGET_MS = 60;
const SAMPLE_MIN = 16 * 1024;
const SAMPLE_GAP_MS = 2;
const SMOOTHING = 0.5;

class OutputWindow {
  constructor({ floor = WINDOW_FLOOR, cap = WINDOW_CAP, targetMs = DRAIN_TARGET_MS } = {}) {
    this.floor = floor;
    this.cap = Math.max(floor, cap);
    this.targetMs = targetMs;
    this.unacked = 0;
    this.rate = null; // characters the page parses per millisecond
    this.busySince = null; // when the count last rose from zero
    this.lastAckAt = null;
    this.lastSample = null; // { done, took, rateBefore }: the newest sample, joined by acknowledgements that come with it
  }

  // Characters that may be in flight before the sessions are paused.
  get high() {
    if (this.rate === null) return this.floor;
    return Math.min(this.cap, Math.max(this.floor, Math.round(this.rate * this.targetMs)));
  }

  // Under this the paused sessions run again.
  get low() { return Math.floor(this.high / 2); }

  // `n` characters of output went to the page at `now` (milliseconds).
  sent(n, now) {
    if (!(n > 0)) return;
    if (this.unacked === 0) this.busySince = now;
    this.unacked += n;
  }

  // The page parsed `n` more characters, acknowledged at `now`.
  acked(n, now) {
    if (!(n > 0)) return;
    const had = this.unacked;
    this.unacked = Math.max(0, had - n);
    // Output the count had already let go of (a stall, a fresh start):
    // nothing to learn from it.
    if (had === 0 || this.busySince === null) return;
    const done = Math.min(n, had);
    const last = this.lastSample;
    if (last && now - this.lastAckAt < SAMPLE_GAP_MS) {
      last.done += done;
      if (last.done >= SAMPLE_MIN && last.took > 0) {
        this.rate = last.rateBefore;
        this._learn(last.done / last.took);
      }
    } else {
      const from = this.lastAckAt === null ? this.busySince : Math.max(this.busySince, this.lastAckAt);
      const took = now - from;
      this.lastSample = { done, took, rateBefore: this.rate };
      this.lastAckAt = now;
      if (done >= SAMPLE_MIN && took > 0) this._learn(done / took);
    }
    if (this.unacked === 0) this.busySince = null;
  }

  _learn(sample) {
    // Kept within the rates the window can express, so one burst of
    // acknowledgements for output that needed no drawing (a tab in the
    // background) is forgotten within a few samples.
    const lo = this.floor / this.targetMs;
    const hi = this.cap / this.targetMs;
    const s = Math.min(hi, Math.max(lo, sample));
    this.rate = this.rate === null ? s : this.rate + SMOOTHING * (s - this.rate);
  }

  // The count starts again (the page was let go after a stall); the rate
  // learnt so far stays.
  reset() {
    this.unacked = 0;
    this.busySince = null;
    this.lastAckAt = null;
    this.lastSample = null;
  }
}

module.exports = { OutputWindow, WINDOW_FLOOR, WINDOW_CAP, DRAIN_TARGET_MS, SAMPLE_MIN, SAMPLE_GAP_MS };

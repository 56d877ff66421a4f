// Passive reading of the CLIs' usage screens and start banners from all
// terminal output. Every provider keeps the last 8,192 characters of all
// sessions' output for the start banners and the probe; a recognised screen
// becomes a reading of its tracker. Usage screens are read only from the
// output of sessions where that provider's CLI is the program in front
// (env.agentOf(sessionId)), each provider from a buffer of its own such
// output: a usage-looking file printed in a shell tab is no reading.
// Replayed output (screen restores) updates the model and effort only.
import { stripAnsi } from './util.js';
import { PANEL_MARKER, cursorForwardToSpaces } from './scan.js';

export const BUFFER_MAX = 8192;
// Spare characters kept before a buffer's worth (a concealed secret may
// come out a little shorter than it was).
const KEPT_SLACK = 512;
const KEEP_AFTER_COMMIT = 512;
export const PENDING_MS = 2500;
const PASSIVE_REPLACE_MS = 10 * 1000;

// What of a chunk reaches the buffers, cleaned as ingest cleans it.
const cleanChunk = (text) => stripAnsi(cursorForwardToSpaces(text));
const isParamChar = (c) => (c >= 48 && c <= 57) || c === 59 || c === 63; // 0-9 ; ?

// Where the part of a chunk the buffers can keep begins: a point from which
// the chunk, cleaned, still has a buffer's worth of characters, and which
// no escape sequence the cleaning removes runs across, so the cleaned rest
// is exactly the end of the cleaned whole. 0 when all of it may count.
export function keptFrom(text) {
  if (typeof text !== 'string') return 0;
  for (let want = 2 * BUFFER_MAX; want < text.length; want *= 2) {
    let at = text.length - want;
    const esc = text.lastIndexOf('\x1b', at - 1);
    if (esc >= 0 && text.charCodeAt(esc + 1) === 91) {
      let i = esc + 2;
      while (i < at && isParamChar(text.charCodeAt(i))) i += 1;
      if (i >= at) at = esc;
    }
    if (cleanChunk(text.slice(at)).length >= BUFFER_MAX + KEPT_SLACK) return at;
  }
  return 0;
}

const count = (r) => (r ? ((r.buckets && r.buckets.length) || 0) + (r.credits ? 1 : 0) : 0);

// env: { now(), setTimeout, clearTimeout, onMarker(tracker, text) (optional),
//        agentOf(sessionId) -> the agent CLI in front of a session, or null }
export function createPassiveIngest(trackers, env) {
  const list = Object.values(trackers);
  const buffers = {};
  const panelBuffers = {};
  for (const tr of list) { buffers[tr.p.id] = ''; panelBuffers[tr.p.id] = ''; }
  const agentOf = (sessionId) => {
    if (!sessionId || typeof env.agentOf !== 'function') return null;
    try { return env.agentOf(sessionId) || null; } catch { return null; }
  };

  function betterThanCurrent(tr, panel) {
    if (count(panel) > count(tr.latest)) return true;
    if (!tr.passiveAt) return true;
    return env.now() - tr.passiveAt > PASSIVE_REPLACE_MS;
  }

  function commit(tr, panel) {
    if (!betterThanCurrent(tr, panel) || !tr.commitScrapedPanel(panel)) return false;
    panelBuffers[tr.p.id] = panelBuffers[tr.p.id].slice(-KEEP_AFTER_COMMIT);
    return true;
  }

  function holdPending(tr, panel) {
    tr._pendingPanel = panel;
    if (tr._pendingTimer) return;
    tr._pendingTimer = env.setTimeout(() => {
      tr._pendingTimer = null;
      const p = tr._pendingPanel;
      tr._pendingPanel = null;
      if (p) commit(tr, p);
    }, PENDING_MS);
  }

  function cancelPending(tr) {
    if (tr._pendingTimer) env.clearTimeout(tr._pendingTimer);
    tr._pendingTimer = null;
    tr._pendingPanel = null;
  }

  function ingestOne(tr, chunk, replay, now, agent) {
    const id = tr.p.id;
    const buf = (buffers[id] + chunk).slice(-BUFFER_MAX);
    buffers[id] = buf;
    tr._lastChunkAt = now;
    if (tr.p.scanBanner) {
      const banner = tr.p.scanBanner(buf);
      if (banner) {
        const changed = !tr.liveState || tr.liveState.model !== banner.model || tr.liveState.effort !== banner.effort;
        tr.liveState = { ...banner, at: now };
        if (changed) tr.redraw();
      }
    }
    if (!tr.p.scanUsagePanel || replay || agent !== id) return;
    const text = (panelBuffers[id] + chunk).slice(-BUFFER_MAX);
    panelBuffers[id] = text;
    if (env.onMarker && PANEL_MARKER.test(text)) env.onMarker(tr, text);
    const panel = tr.p.scanUsagePanel(text, now);
    if (!panel || !panel.buckets.length) return;
    // A provider whose panel fills in over several redraws waits for all
    // of its buckets (the registry's "panel") before a partial one counts.
    const full = tr.p.panel || {};
    if (full.holdPartial && panel.buckets.length < full.buckets) {
      holdPending(tr, panel);
      return;
    }
    cancelPending(tr);
    commit(tr, panel);
  }

  // opts: { replay, sessionId }
  function ingest(text, opts = {}) {
    if (typeof text !== 'string' || text === '') return;
    const chunk = cleanChunk(text);
    const now = env.now();
    const agent = agentOf(opts && opts.sessionId);
    for (const tr of list) {
      try { ingestOne(tr, chunk, !!(opts && opts.replay), now, agent); } catch (err) { console.warn(`[usage:${tr.p.id}] ingest`, err); }
    }
  }

  return { ingest, buffers, panelBuffers, keptFrom };
}

// The usage-spike detector: for a Claude turn (Enter in an agent tab to 3 s
// without output) the Claude usage is read before and after; the sidecar
// classifies the difference, and a spike is logged and shown as a banner.
// Codex and Gemini turns are followed but not measured. On only when the
// page's storage says so at load.
import { tabOf, vendorOfTab, postJson, fireAndForget } from './session-info.js';
import { incidentRecord } from './spike-format.js';

export const QUIET_MS = 3000;

// env: enabled, now(), setTimeout, clearTimeout, getTabs(), fetch,
// showBanner(record).
export function createSpikeDetector(env) {
  const turns = new Map(); // session id -> turn record

  const post = async (path, body) => {
    try { return await postJson(env.fetch, path, body); } catch { return null; }
  };

  function arm(turn) {
    if (turn.timer) env.clearTimeout(turn.timer);
    turn.timer = env.setTimeout(() => { turn.timer = null; endTurn(turn); }, QUIET_MS);
  }

  async function turnStart(sessionId) {
    if (!env.enabled || !sessionId) return false;
    const tab = tabOf(env.getTabs, sessionId);
    const vendor = vendorOfTab(tab);
    if (!vendor) return false;
    const old = turns.get(sessionId);
    if (old && old.timer) env.clearTimeout(old.timer);
    const turn = { sessionId, start: env.now(), before: null, vendor, model: (tab && tab.model) || null, cwd: (tab && tab.cwd) || null, timer: null };
    turns.set(sessionId, turn);
    arm(turn);
    if (vendor === 'claude') {
      const r = await post('/api/usage-spike/snapshot', { vendor, sessionId, cwd: turn.cwd });
      if (r && r.ok && r.snapshot) turn.before = r.snapshot;
    }
    return true;
  }

  function onOutput(sessionId) {
    const turn = turns.get(sessionId);
    if (turn) arm(turn);
  }

  async function endTurn(turn) {
    if (turns.get(turn.sessionId) === turn) turns.delete(turn.sessionId);
    if (!turn.before || turn.vendor !== 'claude') return null;
    const after = await post('/api/usage-spike/snapshot', { vendor: turn.vendor, sessionId: turn.sessionId, cwd: turn.cwd });
    if (!after || !after.ok || !after.snapshot) return null;
    const c = await post('/api/usage-spike/classify', {
      vendor: turn.vendor, before: turn.before, after: after.snapshot, turn: { tokens_in: 0, tokens_out: 0, model: turn.model },
    });
    if (!c || !c.ok || !c.result || !c.result.spike) return null;
    const incident = incidentRecord(turn, c.result, turn.before, after.snapshot);
    const stored = await post('/api/usage-spike/incident', incident);
    if (!stored || !stored.ok || !stored.record) return null;
    env.showBanner(stored.record);
    if (c.result.severity === 'high' && turn.model) {
      fireAndForget(env.fetch, '/api/agent-router/fail', { vendor: turn.vendor, model: turn.model, reason: 'quota_exceeded' });
    }
    return stored.record;
  }

  return { turnStart, onOutput, pending: () => turns.size };
}

// The AI-usage tray's feed: one record per tracker (in registry order),
// sent with the native `tray_update` after every fetch and every switch.
import { fmtRelative } from './util.js';
import { PROVIDERS } from './providers.js';

const ORDER = PROVIDERS.map((p) => p.id);
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

export function buildTrayPayload(trackers, now = Date.now()) {
  const list = ORDER.map((id) => trackers && trackers[id]).filter(Boolean);
  return list.map((tr) => {
    const top = tr.topPct();
    return {
      id: tr.p.id,
      label: tr.p.label,
      enabled: !!tr.enabled,
      top_pct: top === 0 ? null : top,
      buckets: ((tr.latest && tr.latest.buckets) || []).map((b) => ({
        name: String(b.name ?? ''),
        pct: isNum(b.pct) ? b.pct : null,
        reset_rel: (b.reset_iso && fmtRelative(b.reset_iso, now)) || null,
      })),
      error: tr.error ? String(tr.error) : null,
    };
  });
}

// Sends the feed; a missing tray (or a bridge without the command) is
// ignored.
export function pushTray(trackers, invoke, now = Date.now()) {
  try {
    const r = invoke('tray_update', { providers: buildTrayPayload(trackers, now) });
    if (r && typeof r.then === 'function') return r.then(() => true, () => false);
  } catch { /* no tray */ }
  return Promise.resolve(false);
}

// Makes every tracker push the feed when a fetch completes (early returns
// included) and at once when it is switched on or off.
export function wireTrayFeed(trackers, push) {
  for (const tr of Object.values(trackers)) {
    const fetchNow = tr.fetchNow.bind(tr);
    tr.fetchNow = async (force) => {
      try {
        return await fetchNow(force);
      } finally {
        push();
      }
    };
    const setEnabled = tr.setEnabled.bind(tr);
    tr.setEnabled = (on) => {
      const r = setEnabled(on);
      push();
      return r;
    };
  }
}

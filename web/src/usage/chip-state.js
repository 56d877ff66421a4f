// What a tracker's chip shows: level, label, title and CLI-status mark, by
// the first state that applies. Pure over the tracker's state.
import { bucketLevel, fmtPct, fmtRelative } from './util.js';

const STALE_MS = 30 * 60 * 1000;
export const LEVELS = { dim: 0, green: 1, amber: 2, red: 3 };

const clamp = (v) => Math.max(0, Math.min(100, v));
export const shownPct = (tr, pct) => (tr.p.displayMode === 'left' ? 100 - clamp(pct) : clamp(pct));
export const amountWord = (tr) => (tr.p.displayMode === 'left' ? 'left' : 'used');
export const hasReading = (tr) => !!tr.latest && ((tr.latest.buckets && tr.latest.buckets.length > 0) || !!tr.latest.credits);
export const lastSync = (tr) => (tr.lastFetchAt ? new Date(tr.lastFetchAt).toLocaleTimeString() : 'never');

export function buildTitle(tr) {
  const buckets = (tr.latest && tr.latest.buckets) || [];
  if (!buckets.length) return `${tr.p.label} usage`;
  return `${tr.p.label} — ${buckets.map((b) => `${b.name}: ${fmtPct(typeof b.pct === 'number' ? shownPct(tr, b.pct) : null)} ${amountWord(tr)}`).join(' · ')}`;
}

// { remove: true } or { level, label, title, cliStatus, pacing }; cliStatus
// undefined leaves the attribute as it is, null removes it.
export function chipState(tr, now = tr.now()) {
  const label = tr.p.label;
  const entry = tr.cliStatusEntry();
  const status = entry ? entry.status : null;
  const cls = tr.error ? tr.classifyError(tr.error) : null;
  const reading = hasReading(tr);
  const top = fmtPct(shownPct(tr, tr.topPct()));
  const installTitle = `${label} CLI not installed — click to install`;
  if (status === 'not_installed') return { level: 'amber', label: 'install', title: installTitle, cliStatus: 'not_installed', pacing: false };
  if (status === 'needs_auth') {
    return { level: 'amber', label: 'sign in', title: `${label} — ${(entry && entry.auth_hint) || 'Please sign in.'}`, cliStatus: 'needs_auth', pacing: false };
  }
  if (cls === 'install') return { level: 'amber', label: 'install', title: installTitle, cliStatus: undefined, pacing: false };
  if (cls === 'auth' && !reading) return { remove: true };
  const live = tr.usesApi();
  if (!reading && (!tr.error || !live)) {
    return {
      level: 'dim',
      label: live ? '—' : 'no data',
      title: live ? `${label} usage: loading` : `${label} usage: no data yet. Run ${tr.probeCommandLabel()} in a ${label} tab, or click for "Refresh from CLI".`,
      cliStatus: 'no_data',
      pacing: false,
    };
  }
  if (cls === 'rate_limit' && reading) {
    return { level: 'amber', label: `${top} ⏳`, title: `${label} — ${tr.errorHint('rate_limit')} · last sync ${lastSync(tr)}`, cliStatus: null, pacing: false };
  }
  if (cls === 'auth' && reading) {
    return { level: 'amber', label: `${top} re-auth`, title: `${label} — token expired. Run \`${tr.loginCommand() || label}\` to refresh · last sync ${lastSync(tr)}`, cliStatus: null, pacing: false };
  }
  if (cls) return { level: cls === 'offline' ? 'amber' : 'red', label: tr.errorLabel(cls), title: `${label} — ${tr.errorHint(cls)}`, cliStatus: null, pacing: false };
  const stale = !tr.lastFetchAt || now - tr.lastFetchAt > STALE_MS;
  const risk = tr.pacingRisk();
  const topValue = shownPct(tr, tr.topPct());
  let level;
  if (stale) level = 'dim';
  else if (topValue >= 90) level = 'red';
  else if (risk) level = 'amber';
  else level = bucketLevel(topValue);
  let title = buildTitle(tr);
  if (stale) title += ' · stale — refresh usage';
  if (risk) {
    title += ` · ⚠ ${risk.bucket.name}: at this pace, limit in ${fmtRelative(risk.forecast.etaIso, now)}, before reset in ${fmtRelative(risk.bucket.reset_iso, now)}`;
  }
  return { level, label: top, title, cliStatus: null, pacing: !!risk && !stale };
}

// What a tracker's chip shows: level, label, title and CLI-status mark, by
// the first state that applies. Pure over the tracker's state.
import { bucketLevel, fmtPct, fmtRelative } from './util.js';
import { translateOr as say } from '../core/i18n.js';

const STALE_MS = 30 * 60 * 1000;
export const LEVELS = { dim: 0, green: 1, amber: 2, red: 3 };

const clamp = (v) => Math.max(0, Math.min(100, v));
export const shownPct = (tr, pct) => (tr.p.displayMode === 'left' ? 100 - clamp(pct) : clamp(pct));
export const amountWord = (tr) => (tr.p.displayMode === 'left' ? 'left' : 'used');
export const hasReading = (tr) => !!tr.latest && ((tr.latest.buckets && tr.latest.buckets.length > 0) || !!tr.latest.credits);
export const lastSync = (tr) => (tr.lastFetchAt ? new Date(tr.lastFetchAt).toLocaleTimeString() : say('usage.never', 'never'));
const amountText = (tr) => (amountWord(tr) === 'left' ? say('usage.amount_left', 'left') : say('usage.amount_used', 'used'));

// A window's name in the chosen language. Readings store the names the
// usage code gives its windows (in English); other names are the provider's
// and show as they are.
const BUCKET_NAMES = [
  [/^5-hour session$/, 'usage.bucket_session', '5-hour session'],
  [/^Weekly · all models$/, 'usage.bucket_weekly_all', 'Weekly · all models'],
  [/^Weekly · (.+)$/, 'usage.bucket_weekly', 'Weekly · {scope}'],
  [/^Limit · (.+)$/, 'usage.bucket_limit_scope', 'Limit · {scope}'],
  [/^Limit$/, 'usage.bucket_limit', 'Limit'],
  [/^Weekly window$/, 'usage.bucket_weekly_window', 'Weekly window'],
  [/^(\d+)-hour window$/, 'usage.bucket_hours_window', '{scope}-hour window'],
  [/^(\d+)-day window$/, 'usage.bucket_days_window', '{scope}-day window'],
];
export function bucketName(name) {
  const s = String(name ?? '');
  for (const [re, key, english] of BUCKET_NAMES) {
    const m = re.exec(s);
    if (m) return say(key, english, { scope: m[1] });
  }
  return s;
}
export function buildTitle(tr) {
  const buckets = (tr.latest && tr.latest.buckets) || [];
  if (!buckets.length) return say('usage.popover_title', '{vendor} usage', { vendor: tr.p.label });
  return `${tr.p.label} — ${buckets.map((b) => `${bucketName(b.name)}: ${fmtPct(typeof b.pct === 'number' ? shownPct(tr, b.pct) : null)} ${amountText(tr)}`).join(' · ')}`;
}

// { remove: true } or { level, label, title, cliStatus, pacing }; cliStatus
// undefined leaves the attribute as it is, null removes it.
export function chipState(tr, now = tr.now()) {
  const label = tr.p.label;
  const entry = tr.cliStatusEntry();
  const status = entry ? entry.status : null;
  const cls = tr.error ? tr.classifyError() : null;
  const reading = hasReading(tr);
  const top = fmtPct(shownPct(tr, tr.topPct()));
  const installTitle = say('usage.chip_install_title', '{vendor} CLI not installed — click to install', { vendor: label });
  const installLabel = say('usage.chip_install', 'install');
  if (status === 'not_installed') return { level: 'amber', label: installLabel, title: installTitle, cliStatus: 'not_installed', pacing: false };
  if (status === 'needs_auth') {
    const hint = (entry && entry.auth_hint) || say('usage.chip_login_hint', 'Please sign in.');
    return { level: 'amber', label: say('usage.chip_login', 'sign in'), title: `${label} — ${hint}`, cliStatus: 'needs_auth', pacing: false };
  }
  if (cls === 'install') return { level: 'amber', label: installLabel, title: installTitle, cliStatus: undefined, pacing: false };
  if (cls === 'auth' && !reading) return { remove: true };
  const live = tr.usesApi();
  if (!reading && (!tr.error || !live)) {
    return {
      level: 'dim',
      label: live ? '—' : say('usage.chip_no_data', 'no data'),
      title: live
        ? say('usage.chip_loading_title', '{vendor} usage: loading', { vendor: label })
        : say('usage.chip_no_data_title', '{vendor} usage: no data yet. Run {command} in a {vendor} tab, or click for "Refresh from CLI".',
          { vendor: label, command: tr.probeCommandLabel() }),
      cliStatus: 'no_data',
      pacing: false,
    };
  }
  if (cls === 'rate_limit' && reading) {
    return { level: 'amber', label: `${top} ⏳`, title: `${label} — ${tr.errorHint('rate_limit')}${say('usage.tail_sync', ' · last sync {when}', { when: lastSync(tr) })}`, cliStatus: null, pacing: false };
  }
  if (cls === 'auth' && reading) {
    const title = say('usage.chip_auth_title', '{vendor} — token expired. Run `{command}` to refresh · last sync {when}',
      { vendor: label, command: tr.loginCommand() || label, when: lastSync(tr) });
    return { level: 'amber', label: `${top} ${say('usage.chip_reauth', 're-auth')}`, title, cliStatus: null, pacing: false };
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
  if (stale) title += say('usage.chip_stale', ' · stale — refresh usage');
  if (risk) {
    title += say('usage.chip_risk', ' · ⚠ {bucket}: at this pace, limit in {eta}, before reset in {reset}',
      { bucket: bucketName(risk.bucket.name), eta: fmtRelative(risk.forecast.etaIso, now), reset: fmtRelative(risk.bucket.reset_iso, now) });
  }
  return { level, label: top, title, cliStatus: null, pacing: !!risk && !stale };
}

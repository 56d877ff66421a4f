// Toasts for the workspace-profile replies of the sidecar.
import { translateOr } from '../core/i18n.js';

const SOURCE_NAMES = { aws: 'AWS', azure: 'Azure', gcloud: 'GCP', kubectl: 'Kubernetes', gh: 'GitHub' };

export function sourceNames(list) {
  return (Array.isArray(list) ? list : []).map((k) => SOURCE_NAMES[k] || String(k)).join(' · ');
}

// -> [text, ms] (ms undefined: the toast's default duration)
export function profileSavedToast(msg) {
  const p = (msg && msg.profile) || {};
  const name = p.name || p.id || '';
  const text = `✓ Profile "${name}" saved`;
  const seeded = Array.isArray(p._seededFrom) ? p._seededFrom : [];
  if (seeded.length) return [`${text} — imported ${sourceNames(seeded)} from host (originals untouched)`, 5000];
  return [text, undefined];
}

export function profileMigratedToast(msg) {
  const moved = Array.isArray(msg.moved) ? msg.moved : [];
  const missing = Array.isArray(msg.missingOnHost) ? msg.missingOnHost : [];
  const tried = Array.isArray(msg.tried) ? msg.tried : [...moved, ...missing];
  // The sidecar copies (`copied`): the host folders are still there.
  if (moved.length && msg.copied === true) {
    return [translateOr('profiles.copied_toast', '✓ Copied {names} into profile (host originals untouched)', { names: sourceNames(moved) }), 5000];
  }
  if (moved.length) return [`✓ Moved ${sourceNames(moved)} into profile (host originals are gone)`, 5000];
  if (missing.length) return [`⚠ Nothing to import — host has no ${sourceNames(missing)} config (already empty or moved earlier)`, 6000];
  if (!tried.length) return ['⚠ Pick at least one source to import', 4000];
  return ['⚠ Import did not move anything — check host paths exist', 5000];
}

export function profileErrorToast(msg) {
  return [`Profile ${msg.op}: ${msg.error}`, 4000];
}

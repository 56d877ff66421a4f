// The workspace profile manager's rules: ids and their slug, the record the
// form sends, the icon a loaded profile opens on, and the list's texts.
// Pure; tested under Node. `t(key, english, vars)` is the translation.

export const ID_RE = /^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$/;
export const DEFAULT_COLOR = '#3b82f6';
export const ID_MAX = 64;
export const EMOJI_MAX = 4;

// Brand icons (served under /icons/cloud/).
export const BRANDS = Object.freeze([
  { id: 'aws', label: 'AWS', file: 'aws.svg' },
  { id: 'azure', label: 'Azure', file: 'azure.svg' },
  { id: 'gcp', label: 'Google Cloud', file: 'gcp.svg' },
  { id: 'kubernetes', label: 'Kubernetes', file: 'kubernetes.svg' },
]);
export const isBrandId = (v) => BRANDS.some((b) => b.id === v);

// Tools whose configuration a profile can keep apart.
export const TOOLS = Object.freeze([
  { key: 'azure', label: 'Azure CLI', vars: 'AZURE_CONFIG_DIR' },
  { key: 'gcloud', label: 'gcloud', vars: 'CLOUDSDK_CONFIG' },
  { key: 'aws', label: 'AWS', vars: 'AWS_CONFIG_FILE + credentials' },
  { key: 'kubectl', label: 'kubectl', vars: 'KUBECONFIG' },
  { key: 'gh', label: 'GitHub CLI', vars: 'GH_CONFIG_DIR', warning: true },
  { key: 'terraform', label: 'Terraform', vars: 'TF_CLI_CONFIG_FILE + TF_DATA_DIR' },
  { key: 'helm', label: 'Helm', vars: 'HELM_CONFIG/CACHE/DATA_HOME' },
  { key: 'docker', label: 'Docker', vars: 'DOCKER_CONFIG' },
  { key: 'pulumi', label: 'Pulumi', vars: 'PULUMI_HOME' },
  { key: 'ansible', label: 'Ansible', vars: 'ANSIBLE_CONFIG' },
]);
export const GH_WARNING = 'gh ≥2.26 stores tokens in OS keychain by default — run `gh auth login --insecure-storage` for true on-disk isolation.';

// Host folders existing logins are imported from.
export const IMPORT_SOURCES = Object.freeze([
  { key: 'azure', path: '~/.azure' },
  { key: 'gcloud', path: '~/.config/gcloud' },
  { key: 'aws', path: '~/.aws' },
  { key: 'kubectl', path: '~/.kube' },
  { key: 'gh', path: '~/.config/gh' },
]);

export const EMOJI_SUGGESTIONS = Object.freeze(['🔴', '🟠', '🟡', '🟢', '🔵', '🟣', '⚡', '☁️', '🚀', '🛡️', '🧪', '📦']);

// The id a name gives while the user has not typed an id of their own.
export function slugFromName(name) {
  return String(name ?? '').toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, ID_MAX);
}

export const validId = (id) => typeof id === 'string' && ID_RE.test(id);

// At most EMOJI_MAX characters (whole code points).
export function clipEmoji(text) {
  return Array.from(String(text ?? '')).slice(0, EMOJI_MAX).join('');
}

// The icon tab and value a loaded profile opens on.
export function iconStateFor(p) {
  if (!p) return { kind: 'none', value: '' };
  if (p.iconKind === 'brand' && p.iconValue) return { kind: 'brand', value: String(p.iconValue) };
  if (p.iconKind === 'emoji' && p.iconValue) return { kind: 'emoji', value: String(p.iconValue) };
  if (p.emoji) return { kind: 'emoji', value: String(p.emoji) };
  return { kind: 'none', value: '' };
}

// The value kept when the icon tab changes to `kind`.
export function iconValueOnSwitch(kind, value) {
  if (kind === 'brand') return isBrandId(value) ? value : '';
  if (kind === 'none') return '';
  return isBrandId(value) ? '' : clipEmoji(value);
}

// The record "save-profile" carries, from the form's values:
// { id, name, iconKind, iconValue, color, isolate, prodGuard, deviceCode, autoRun }.
// Empty fields are left out; `emoji` only for the emoji icon.
export function collectRecord(form) {
  const kind = ['brand', 'emoji', 'none'].includes(form.iconKind) ? form.iconKind : 'none';
  const value = kind === 'none' ? '' : String(form.iconValue ?? '').trim();
  const rec = {
    id: String(form.id ?? '').trim(),
    name: String(form.name ?? '').trim(),
    emoji: kind === 'emoji' ? value : null,
    iconKind: kind,
    iconValue: value,
    color: String(form.color || '').trim() || DEFAULT_COLOR,
    isolate: TOOLS.map((tool) => tool.key).filter((k) => (form.isolate || []).includes(k)),
    prodGuard: Boolean(form.prodGuard),
    authMode: form.deviceCode ? 'device-code' : 'browser',
    autoRun: String(form.autoRun ?? '').trim(),
  };
  for (const [k, v] of Object.entries(rec)) if (v === null || v === undefined || v === '' || (Array.isArray(v) && !v.length)) delete rec[k];
  return rec;
}

// The toast that refuses a record, or null when it can be sent. `taken`:
// the ids of the other profiles when the record is a new one (a new profile
// never replaces the settings of another).
export function refusal(rec, t, taken = []) {
  if (!rec.name) return t('profiles.name_required', 'Name is required');
  if (!validId(rec.id)) return t('profiles.invalid_id', 'Invalid ID — use lowercase letters, digits, dots, dashes');
  if (taken.includes(rec.id)) return t('profiles.id_taken', 'A profile with this ID already exists');
  return null;
}

export function toolCountText(n, t) {
  return n === 1 ? t('profiles.tools_one', '{n} tool isolated', { n }) : t('profiles.tools_many', '{n} tools isolated', { n });
}

export function deleteConfirmText(name, t) {
  return [
    t('profiles.delete_q', 'Delete profile "{name}"?', { name }),
    t('profiles.delete_body', 'This removes all stored credentials in this profile (tokens, configs, kubeconfig).'),
    t('profiles.delete_final', 'This cannot be undone.'),
  ].join('\n\n');
}

// Importing copies: the host folders stay as they are.
export function importConfirmText(id, keys, t) {
  return [
    t('profiles.import_q', 'Copy existing config into profile "{id}"?', { id }),
    t('profiles.import_sources', 'Sources: {list}', { list: keys.join(', ') }),
    t('profiles.import_body', 'The original locations (~/.azure, ~/.aws, etc.) are left as they are — your default tabs keep those logins. Nothing already in the profile is overwritten.'),
    t('profiles.continue_q', 'Continue?'),
  ].join('\n\n');
}

// Whether a received list holds whole records (the manager edits those).
export const hasWholeRecords = (profiles) => profiles.every((p) => Object.prototype.hasOwnProperty.call(p, 'authMode'));

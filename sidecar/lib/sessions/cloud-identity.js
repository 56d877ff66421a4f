'use strict';
// The cloud login a terminal works under, read from the tools' own local
// configuration the way the tools read it (no network, no command run):
//   azure.sub       the default subscription of `az` (its name, else its id)
//   kube.context    kubectl's current context
//   gcloud.project  and gcloud.account of gcloud's active configuration
//   aws.arn         the role the AWS profile in use assumes (role_arn)
// A workspace profile points these tools at its own folders through the
// shell's environment (KUBECONFIG, CLOUDSDK_CONFIG, AZURE_CONFIG_DIR,
// AWS_CONFIG_FILE, AWS_PROFILE), so the identity follows the tab's profile.
//
// The files are looked at again on each identity check of the terminal,
// but read only when their size or time changed: a check costs a few stats.

const fs = require('node:fs');
const path = require('node:path');

// Configuration files are small; anything larger is not read.
const MAX_FILE = 1024 * 1024;
const MAX_TEXT = 256;

// The variables that decide which files are read (kept per session).
const CLOUD_VARS = Object.freeze([
  'HOME', 'KUBECONFIG', 'CLOUDSDK_CONFIG', 'CLOUDSDK_ACTIVE_CONFIG_NAME', 'AZURE_CONFIG_DIR',
  'AWS_CONFIG_FILE', 'AWS_PROFILE', 'AWS_DEFAULT_PROFILE',
]);

function pickCloudEnv(env) {
  const out = {};
  for (const k of CLOUD_VARS) {
    if (typeof env[k] === 'string' && env[k] !== '') out[k] = env[k];
  }
  return out;
}

// path -> { key, text }
const cache = new Map();
const CACHE_MAX = 256;

// The file's text, or null when it is missing, not a file or too large.
function readSmall(file) {
  let st;
  try { st = fs.statSync(file); } catch { cache.delete(file); return null; }
  if (!st.isFile() || st.size > MAX_FILE) return null;
  const key = `${st.size}:${st.mtimeMs}:${st.ino}`;
  const hit = cache.get(file);
  if (hit && hit.key === key) return hit.text;
  let text;
  try { text = fs.readFileSync(file, 'utf8'); } catch { return null; }
  if (cache.size >= CACHE_MAX) cache.delete(cache.keys().next().value);
  cache.set(file, { key, text });
  return text;
}

const clip = (v) => (typeof v === 'string' && v.trim() !== '' ? v.trim().slice(0, MAX_TEXT) : null);
const unquote = (v) => v.replace(/^(["'])(.*)\1$/, '$2');

// kubectl: the first file of KUBECONFIG that names a current context wins,
// as kubectl merges them.
function kubeContext(env, home) {
  const files = env.KUBECONFIG ? env.KUBECONFIG.split(':').filter(Boolean) : [path.join(home, '.kube', 'config')];
  for (const f of files) {
    const text = readSmall(f);
    if (!text) continue;
    const m = /^current-context:[ \t]*(.*?)[ \t]*$/m.exec(text);
    const name = m ? clip(unquote(m[1])) : null;
    if (name) return name;
  }
  return null;
}

// An INI section's keys: { key: value }.
function iniSection(text, name) {
  const out = {};
  let inside = false;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#') || line.startsWith(';')) continue;
    const sec = /^\[(.+)\]$/.exec(line);
    if (sec) { inside = sec[1].trim() === name; continue; }
    if (!inside) continue;
    const eq = line.indexOf('=');
    if (eq > 0) out[line.slice(0, eq).trim()] = line.slice(eq + 1).trim();
  }
  return out;
}

function gcloudIdentity(env, home) {
  const dir = env.CLOUDSDK_CONFIG || path.join(home, '.config', 'gcloud');
  let name = env.CLOUDSDK_ACTIVE_CONFIG_NAME || clip(readSmall(path.join(dir, 'active_config'))) || 'default';
  if (!/^[A-Za-z0-9_.-]+$/.test(name)) name = 'default';
  const text = readSmall(path.join(dir, 'configurations', `config_${name}`));
  if (!text) return null;
  const core = iniSection(text, 'core');
  const project = clip(core.project);
  const account = clip(core.account);
  if (!project && !account) return null;
  return { ...(project ? { project } : {}), ...(account ? { account } : {}) };
}

function azureSubscription(env, home) {
  const dir = env.AZURE_CONFIG_DIR || path.join(home, '.azure');
  const text = readSmall(path.join(dir, 'azureProfile.json'));
  if (!text) return null;
  let data;
  try { data = JSON.parse(text.replace(/^\uFEFF/, '')); } catch { return null; }
  const subs = data && Array.isArray(data.subscriptions) ? data.subscriptions : [];
  const sub = subs.find((s) => s && s.isDefault === true);
  return sub ? clip(sub.name) || clip(sub.id) : null;
}

// The AWS profile in use names its role in the config file's section
// "[default]" or "[profile <name>]".
function awsRoleArn(env, home) {
  const file = env.AWS_CONFIG_FILE || path.join(home, '.aws', 'config');
  const text = readSmall(file);
  if (!text) return null;
  const profile = env.AWS_PROFILE || env.AWS_DEFAULT_PROFILE || 'default';
  const section = profile === 'default' ? iniSection(text, 'default') : iniSection(text, `profile ${profile}`);
  const arn = clip(section.role_arn);
  return arn && /^arn:aws[\w-]*:/.test(arn) ? arn : null;
}

// The identity object of a tab record, or null when no tool is logged in.
function cloudIdentityOf(env) {
  const home = env.HOME;
  if (!home) return null;
  const out = {};
  const sub = azureSubscription(env, home);
  if (sub) out.azure = { sub };
  const context = kubeContext(env, home);
  if (context) out.kube = { context };
  const gcloud = gcloudIdentity(env, home);
  if (gcloud) out.gcloud = gcloud;
  const arn = awsRoleArn(env, home);
  if (arn) out.aws = { arn };
  return Object.keys(out).length ? out : null;
}

const sameIdentity = (a, b) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

module.exports = { cloudIdentityOf, pickCloudEnv, sameIdentity, CLOUD_VARS };

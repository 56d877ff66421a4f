// The "AI Usage · Community" rows of the settings dialog: the trackers, the
// live-quota and CLI-login consents (kept by the sidecar), notifications,
// the poll interval and the Claude Code settings the usage depends on
// (~/.claude/settings.json through the native commands).
//
// env: { storage, apiFetch, invoke, isDesktop(), requestNotifyPermission(),
//        setLiveQuotaLocal(on), liveQuota() }
import { el } from '../core/dom.js';
import { translateOr } from '../core/i18n.js';
import { PROVIDERS } from './providers.js';
import { codedError, NO_DESKTOP } from '../transport/desktop.js';

const say = translateOr;

export const SECTION_ID = 'cu-settings-section';
const HEADING = ['usage.settings_heading', 'AI Usage · Community'];

// Select choices: value, label, and the label's translation key when it has one.
export const POLL_OPTIONS = [
  ['smart', 'Smart (adaptive)', 'usage.poll_smart'], ['60', 'Every 1 min', 'usage.poll_1m'], ['120', 'Every 2 min', 'usage.poll_2m'],
  ['300', 'Every 5 min', 'usage.poll_5m'], ['600', 'Every 10 min', 'usage.poll_10m'], ['900', 'Every 15 min', 'usage.poll_15m'],
  ['1800', 'Every 30 min', 'usage.poll_30m'], ['3600', 'Every 1 hour', 'usage.poll_1h'],
];
export const MODEL_OPTIONS = [
  ['', '(plan default)', 'usage.model_default'], ['opus', 'Opus (alias)', 'usage.model_opus'], ['sonnet', 'Sonnet (alias)', 'usage.model_sonnet'],
  ['haiku', 'Haiku (alias)', 'usage.model_haiku'],
  ['claude-opus-4-7', 'claude-opus-4-7'], ['claude-opus-4-7[1m]', 'claude-opus-4-7 · 1M context'],
  ['claude-sonnet-4-6', 'claude-sonnet-4-6'], ['claude-haiku-4-5', 'claude-haiku-4-5'],
];
const EFFORTS = ['low', 'medium', 'high', 'xhigh', 'max'];

// Claude settings switches: id, label, env key, value when on, test of the
// settings file.
const ENV_SWITCHES = [
  ['cu-toggle-hide-info', ['usage.claude_hide_info', 'Hide email/org (recommended)'], 'CLAUDE_CODE_HIDE_ACCOUNT_INFO', '1', (v) => v === '1'],
  ['cu-toggle-demo', ['usage.claude_demo', 'Demo mode (IS_DEMO, has side effects)'], 'IS_DEMO', '1', (v) => v === '1' || v === 1 || v === true],
  ['cu-toggle-no-tel', ['usage.claude_no_telemetry', 'Disable Claude telemetry'], 'CLAUDE_CODE_ENABLE_TELEMETRY', '0', (v) => v === '0'],
  ['cu-toggle-no-traffic', ['usage.claude_no_traffic', 'Disable non-essential traffic'], 'CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC', '1', (v) => v === '1'],
];

export const isSwitchOn = (node) => node.getAttribute('aria-checked') === 'true';
export function setSwitch(node, on) {
  node.classList.toggle('on', !!on);
  node.setAttribute('aria-checked', on ? 'true' : 'false');
}

// A switch flips at once, runs its action and flips back when it fails.
function makeSwitch(id, label, on, action) {
  const node = el('div', { id, class: 'cu-switch', role: 'switch', tabIndex: 0, 'aria-label': label, 'aria-checked': 'false' }, [
    el('span', { class: 'cu-switch-knob', 'aria-hidden': 'true' }),
  ]);
  setSwitch(node, on);
  const flip = () => {
    const next = !isSwitchOn(node);
    setSwitch(node, next);
    Promise.resolve().then(() => action(next, node)).catch((err) => {
      setSwitch(node, !next);
      console.warn('toggle failed', err);
    });
  };
  node.addEventListener('click', flip);
  node.addEventListener('keydown', (e) => {
    if (e.key === ' ' || e.key === 'Enter' || e.key === 'Spacebar') {
      e.preventDefault();
      flip();
    }
  });
  return node;
}

function row(labelText, control, forId) {
  return el('div', { class: 'settings-row cu-settings-row' }, [
    el('div', { class: 'settings-label' }, [forId ? el('label', { for: forId, text: labelText }) : el('span', { text: labelText })]),
    el('div', { class: 'settings-control' }, control),
  ]);
}

function makeSelect(id, options, value, onChange) {
  const node = el('select', { id }, options.map(([v, t, key]) => el('option', { value: v, text: key ? say(key, t) : t })));
  node.value = value;
  let last = node.value;
  node.addEventListener('change', () => {
    const chosen = node.value;
    Promise.resolve().then(() => onChange(chosen)).then(() => { last = chosen; }, (err) => {
      node.value = last;
      console.warn('setting failed', err);
    });
  });
  return node;
}

async function postSetting(env, change) {
  const res = await env.apiFetch('/api/usage/settings', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(change),
  });
  let body = null;
  if (res) { try { body = await res.json(); } catch { body = null; } }
  if (!res || !body || !body.ok) throw new Error((body && body.error) || 'could not save setting');
  return body;
}

async function nativeCall(env, cmd, args) {
  if (!env.isDesktop()) throw codedError(NO_DESKTOP, 'Desktop only');
  return env.invoke(cmd, args);
}

function eachTracker(trackers, fn) {
  for (const tr of Object.values(trackers)) {
    try { fn(tr); } catch (err) { console.warn('[usage] settings change', err); }
  }
}

function refetchEnabled(trackers, force = false) {
  eachTracker(trackers, (tr) => { tr.redraw(); if (tr.enabled) tr.fetchNow(force); });
}

function readStored(env, key) {
  try { return env.storage.getItem(key); } catch { return null; }
}

function pollValue(env) {
  const mode = readStored(env, 'zq-usage-poll-mode');
  if (!mode || mode === 'smart') return 'smart';
  return readStored(env, 'zq-usage-poll-sec') || '300';
}

function buildRows(trackers, env) {
  const rows = [];
  for (const { id, label: vendor } of PROVIDERS) {
    const tr = trackers[id];
    const label = say('usage.tracker_switch', '{vendor} tracker', { vendor });
    rows.push(row(label, makeSwitch(`cu-toggle-${id}`, label, !!(tr && tr.enabled), (on) => { if (tr) tr.setEnabled(on); })));
  }
  const liveLabel = say('usage.live_quota', 'Live quota refresh (reads your CLI login token; unofficial endpoint)');
  rows.push(row(liveLabel, makeSwitch('cu-toggle-live-quota', liveLabel, env.liveQuota(), async (on, node) => {
    const body = await postSetting(env, { liveQuota: on });
    const now = body.liveQuota === true;
    env.setLiveQuotaLocal(now);
    setSwitch(node, now);
    refetchEnabled(trackers, now);
  })));
  rows.push(el('p', {
    id: 'cu-live-quota-warning', class: 'settings-hint cu-warning',
    text: say('usage.live_quota_warning', "When on, Quenkdesk reads the login token the Claude Code or Codex CLI saved (~/.claude/.credentials.json or the macOS Keychain, ~/.codex/auth.json) and calls the providers' unofficial, undocumented quota endpoints. They may change without notice, and using them may go against the providers' terms."),
  }));
  const loginsLabel = say('usage.cli_logins', 'Use your CLI logins directly (unofficial; AI panel Codex provider, Grok Imagine in image arena / Game Studio)');
  rows.push(row(loginsLabel, makeSwitch('cu-toggle-cli-logins', loginsLabel, false, async (on, node) => {
    const body = await postSetting(env, { cliLogins: on });
    setSwitch(node, body.cliLogins === true);
  })));
  rows.push(el('p', {
    id: 'cu-cli-logins-warning', class: 'settings-hint cu-warning',
    text: say('usage.cli_logins_warning', 'When on, Quenkdesk reads the Codex CLI login (~/.codex/auth.json) or the Grok CLI login (~/.grok/auth.json, refreshed and written back) and calls those vendors with it. An API key in Settings → AI keys is the recommended way.'),
  }));
  const notifyLabel = say('usage.desktop_notifications', 'Desktop notifications');
  rows.push(row(notifyLabel, makeSwitch('cu-toggle-notif', notifyLabel, readStored(env, 'zq-usage-notify') !== '0', async (on) => {
    env.storage.setItem('zq-usage-notify', on ? '1' : '0');
    if (on) await env.requestNotifyPermission();
  })));
  rows.push(row(say('usage.poll_interval', 'Poll interval'), makeSelect('cu-poll-interval', POLL_OPTIONS, pollValue(env), (v) => {
    if (v === 'smart') env.storage.setItem('zq-usage-poll-mode', 'smart');
    else {
      env.storage.setItem('zq-usage-poll-mode', 'fixed');
      env.storage.setItem('zq-usage-poll-sec', v);
    }
    eachTracker(trackers, (tr) => { if (tr.enabled) tr.scheduleNext(); });
  }), 'cu-poll-interval'));

  const model = makeSelect('cu-claude-model', MODEL_OPTIONS, '', async (v) => {
    await nativeCall(env, 'claude_set_top_string', { key: 'model', value: v || null });
    refetchEnabled(trackers);
  });
  const effort = makeSelect('cu-claude-effort', [['', '(unset)', 'usage.effort_unset'], ...EFFORTS.map((e) => [e, e])], '', async (v) => {
    await nativeCall(env, 'claude_set_top_string', { key: 'effortLevel', value: v || null });
    refetchEnabled(trackers);
  });
  const effortEnv = makeSelect('cu-claude-effort-env', [['', '(off)', 'usage.effort_off'], ...EFFORTS.map((e) => [e, e])], '', async (v) => {
    await nativeCall(env, 'claude_set_env', { key: 'CLAUDE_CODE_EFFORT_LEVEL', value: v || null });
    refetchEnabled(trackers);
  });
  rows.push(row(say('usage.claude_model', 'Default Claude model'), model, 'cu-claude-model'));
  rows.push(row(say('usage.claude_effort', 'Default effort (settings)'), effort, 'cu-claude-effort'));
  rows.push(row(say('usage.claude_effort_env', 'Lock effort (env override)'), effortEnv, 'cu-claude-effort-env'));
  const attribLabel = say('usage.claude_attribution', 'Hide Claude git attribution');
  const attrib = makeSwitch('cu-toggle-attrib', attribLabel, false, (on) => nativeCall(env, 'claude_set_attribution', { hide: on }));
  rows.push(row(attribLabel, attrib));
  const envSwitches = ENV_SWITCHES.map(([id, [labelKey, english], key, value]) => {
    const label = say(labelKey, english);
    const node = makeSwitch(id, label, false, (on) => nativeCall(env, 'claude_set_env', { key, value: on ? value : null }));
    rows.push(row(label, node));
    return node;
  });
  rows.push(el('p', {
    class: 'settings-hint cu-settings-note',
    text: say('usage.claude_note', 'All Claude rows edit ~/.claude/settings.json. A daily backup is kept in ~/.claude/backups/ before any write, and every other key in the file is preserved.'),
  }));
  return { rows, model, effort, effortEnv, attrib, envSwitches };
}

// Fills the Claude rows from the settings file (left off and empty when it
// cannot be read or outside the desktop window).
async function fillClaudeRows(parts, env) {
  if (!env.isDesktop()) return;
  let s = null;
  try { s = await env.invoke('claude_read_settings', {}); } catch { s = null; }
  if (!s || typeof s !== 'object') return;
  const senv = s.env && typeof s.env === 'object' ? s.env : {};
  const pick = (select, v) => {
    if (typeof v !== 'string') return;
    if (![...select.options].some((o) => o.value === v)) select.appendChild(el('option', { value: v, text: v }));
    select.value = v;
  };
  pick(parts.model, s.model);
  pick(parts.effort, s.effortLevel);
  pick(parts.effortEnv, senv.CLAUDE_CODE_EFFORT_LEVEL);
  const a = s.attribution && typeof s.attribution === 'object' ? s.attribution : null;
  setSwitch(parts.attrib, !!a && a.commit === '' && a.pr === '');
  ENV_SWITCHES.forEach(([, , key, , test], i) => setSwitch(parts.envSwitches[i], test(senv[key])));
}

async function fillSidecarSwitches(doc, env) {
  let res = null;
  try { res = await env.apiFetch('/api/usage/settings'); } catch { res = null; }
  let body = null;
  if (res && res.ok) { try { body = await res.json(); } catch { body = null; } }
  if (!body || !body.ok) return;
  const live = doc.getElementById('cu-toggle-live-quota');
  const logins = doc.getElementById('cu-toggle-cli-logins');
  if (live) setSwitch(live, body.liveQuota === true);
  if (logins) setSwitch(logins, body.cliLogins === true);
}

// One line at the top of the section when the desktop shows no tray icons
// (no StatusNotifier host): the tray then goes nowhere without a word.
async function fillTrayHostNote(note, env) {
  if (!env.isDesktop()) return;
  let status = null;
  try { status = await env.invoke('tray_host_status', {}); } catch { status = null; }
  if (!status || status.code !== 'no_tray_host') return;
  note.textContent = translateOr('usage.no_tray_host',
    'No system tray is running on this desktop, so the AI-usage tray icon is not shown. It appears once a panel with tray support (a StatusNotifier host) starts.');
  note.hidden = false;
}

// The section element, created before the dialog's last section when the
// dialog did not make it.
function sectionElement(doc) {
  const existing = doc.getElementById(SECTION_ID);
  if (existing) return existing;
  const body = doc.getElementById('settings-body') || doc.querySelector('#settings-modal .settings-panel');
  if (!body) return null;
  const section = el('section', { class: 'settings-section', id: SECTION_ID, dataset: { section: 'usage' } }, [
    el('h3', { class: 'settings-section-title', text: say(...HEADING), 'data-i18n': HEADING[0] }),
  ]);
  const sections = body.querySelectorAll(':scope > .settings-section');
  const last = sections.length ? sections[sections.length - 1] : null;
  if (last) body.insertBefore(section, last);
  else body.appendChild(section);
  return section;
}

// Inserts the rows once. Returns true when the section holds them.
export function injectSettingsSection(trackers, env, doc = document) {
  if (doc.getElementById('cu-toggle-claude')) return true;
  const section = sectionElement(doc);
  if (!section) return false;
  const slot = section.querySelector('#cu-settings-rows') || section;
  const parts = buildRows(trackers, env);
  const trayNote = el('p', { id: 'cu-tray-host-warning', class: 'settings-hint cu-warning', role: 'status', hidden: true });
  slot.appendChild(trayNote);
  for (const r of parts.rows) slot.appendChild(r);
  section.hidden = false;
  fillTrayHostNote(trayNote, env).catch(() => {});
  fillClaudeRows(parts, env).catch(() => {});
  fillSidecarSwitches(doc, env).catch(() => {});
  return true;
}

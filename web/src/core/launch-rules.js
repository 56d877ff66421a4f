// Agent launching without the DOM: the vendors the page can start, their
// command lines, the texts that show an agent's input box is up, the model
// and identity of a tab, and the rules of prompt delivery (the prompt's
// bytes, when the agent took it, which Enter key to press). Pure.
import { stripAnsi } from './term-text.js';
import { matchesBanner } from './agent-banner.js';
import { VENDORS, vendorEntry, vendorTable, vendorsInOrder } from './vendors.js';

const LAUNCHABLE = vendorsInOrder('launch', 'launch');

export const AGENT_LAUNCH_VENDORS = Object.freeze(LAUNCHABLE.map((v) => ({
  key: v.key, label: v.label, models: [...v.launch.models], role: v.launch.role,
})));
export const launchVendor = (key) => AGENT_LAUNCH_VENDORS.find((v) => v.key === key) || null;

export const READY_MARKERS = vendorTable((v) => (v.launch && v.launch.ready ? Object.freeze({ ...v.launch.ready }) : null));
export const DEFAULT_READY_MS = 25000;
export const markersOf = (vendor) => READY_MARKERS[vendor] || { texts: [], ms: DEFAULT_READY_MS };

// A value as one POSIX shell word.
export const shellQuote = (v) => `'${String(v).replace(/'/g, "'\\''")}'`;

// One word or option of a command line, from the registry's description:
// { skip } only when permissions are skipped, { model } and { effort } with
// the value quoted (after the flag, if any), { text } always.
function commandWord(arg, { m, e, skip }) {
  if ('skip' in arg) return skip ? arg.skip : '';
  if ('model' in arg) {
    const value = m || arg.default || '';
    if (!value) return '';
    return arg.model ? `${arg.model} ${shellQuote(value)}` : shellQuote(value);
  }
  if ('effort' in arg) {
    if (!e) return '';
    return `${arg.effort} ${shellQuote(arg.format ? arg.format.replace('{}', () => e) : e)}`;
  }
  return arg.text || '';
}

// The command line that starts a vendor's CLI ("" for a vendor without one).
// `skipPermissions` false keeps the CLI's own permission prompts (no flag
// or variable that turns them off).
export function launchCommand({ vendor, model, effort, skipPermissions = true } = {}) {
  const entry = vendorEntry(vendor);
  const spec = entry && entry.command;
  if (!spec) return '';
  const opts = { m: model ? String(model) : '', e: effort ? String(effort) : '', skip: skipPermissions !== false };
  const words = [spec.env, opts.skip ? spec.skipEnv : '', spec.program];
  for (const arg of spec.args || []) words.push(commandWord(arg, opts));
  return words.filter(Boolean).join(' ');
}

// A shell prompt: a line that ends, within its first 81 characters, with
// "$", "%", "❯", "➜", ">" or "#" and optional spaces.
export function hasShellPrompt(raw) {
  return stripAnsi(raw).split('\n').some((l) => /[$%❯➜>#] *$/.test(l.slice(0, 81)));
}

export function showsMarker(raw, vendor) {
  const text = stripAnsi(raw);
  return markersOf(vendor).texts.some((m) => text.includes(m));
}

// An agent runs in the tab: its vendor is not shell and its output shows a
// marker or a banner.
export const agentRunning = (raw, vendor) => !!vendor && vendor !== 'shell' && (showsMarker(raw, vendor) || matchesBanner(raw));

// The model of a tab: `model`, else the text after the last "·" or ":" of
// its title (or agentTitle), unless that is "default".
export function modelOfTab(tab) {
  if (!tab) return '';
  if (tab.model) return String(tab.model);
  for (const t of [tab.title, tab.agentTitle]) {
    const s = String(t || '');
    const i = Math.max(s.lastIndexOf('·'), s.lastIndexOf(':'));
    if (i < 0) continue;
    const m = s.slice(i + 1).trim();
    if (m && m.toLowerCase() !== 'default') return m;
  }
  return '';
}
export const identityOf = (vendor, model) => `${vendor}:${model}`.toLowerCase();

// The prompt as typed: C0 and C1 controls removed (line feed and tab kept,
// CR LF read as a line feed, a lone CR dropped like the other controls);
// several lines go as one bracketed paste when the agent turned it on,
// else joined with spaces (a line feed would submit the first line alone).
export function promptBytes(prompt, bracketed) {
  const text = String(prompt ?? '').replace(/\r\n/g, '\n').replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g, '').trim();
  if (!text.includes('\n')) return text;
  if (bracketed) return `\x1b[200~${text}\x1b[201~`;
  return text.replace(/\n+/g, ' ');
}

const TAKEN_WORDS = ['working', 'thinking', 'searching', 'thought for', 'esc to interrupt', 'calling', 'running', 'generated', 'creating', 'tool', 'web', 'reading', 'writing'];
const collapse = (s) => String(s).replace(/[\s\u00a0]+/g, ' ').trim();
const BORDER = /[│┃|╭╮╰╯─━›❯>▌▐]+/g;

// Whether the agent took the prompt, from the output written since it was
// typed (`since`) and the screen before it (`before`): the prompt's start
// followed by more than 120 characters of new output, or a word that shows
// the agent at work. The echo of the prompt, and lines the screen already
// showed (CLIs redraw their whole screen as keys arrive), are left out
// first, so neither a prompt holding such a word nor a redraw around its
// echo counts as taken before the agent got an Enter.
export function promptTaken(since, prompt, before = '') {
  const text = stripAnsi(since);
  const p = collapse(String(prompt).replace(/\n/g, ' '));
  const pLow = p.toLowerCase();
  const seen = new Set(stripAnsi(before).split('\n').map((l) => collapse(l)).filter(Boolean));
  const kept = [];
  for (const line of text.split('\n')) {
    const c = collapse(line);
    if (!c || seen.has(c)) continue;
    const bare = collapse(c.replace(BORDER, ' ')).toLowerCase();
    if (!bare || pLow.includes(bare)) continue; // a piece of the echo
    seen.add(c);
    kept.push(pLow ? c.toLowerCase().split(pLow).join(' ') : c.toLowerCase());
  }
  const rest = kept.join('\n');
  const head = pLow.slice(0, 20);
  if (head && collapse(text).toLowerCase().includes(head) && collapse(rest).length > 120) return true;
  return TAKEN_WORDS.some((w) => rest.includes(w));
}

// Vendors whose CLI takes Enter in turns of several keys, and the screen
// text that shows one of them runs.
const ENTER_ROTATIONS = VENDORS.filter((v) => v.launch && v.launch.enter)
  .map((v) => ({ key: v.key, keys: v.launch.enter.keys, screen: new RegExp(v.launch.enter.screen) }));

// The Enter key of try n (from 0): "\r", or the rotation of the vendor
// (Grok rotates CR, LF and ESC O M), known by name or by its screen.
export function enterKey(vendor, n, recent = '') {
  const rot = ENTER_ROTATIONS.find((r) => r.key === vendor)
    || (ENTER_ROTATIONS.length ? ENTER_ROTATIONS.find((r) => r.screen.test(stripAnsi(String(recent).slice(-4000)))) : null);
  if (!rot) return '\r';
  return rot.keys[n % rot.keys.length];
}

// The title and agentTitle of a Ready grid tab.
export const readyGridTitle = (label, model) => `${label} · ${model || 'default'}`;

export const READY_GRID_ORDER = Object.freeze(vendorsInOrder('readyGrid', 'launch').map((v) => v.key));

// The Ready grid's vendors, in order: { launch, missing }. A vendor is
// missing when the CLI status reports it "not_installed" or the program its
// command line starts is not on the user's path (`programs`, when known: the
// status does not cover every vendor, and for Copilot it looks at another
// program); one that has a tab already is left out of both.
export function readyGridCandidates(status, hasTab, programs = null) {
  const launch = [];
  const missing = [];
  for (const k of READY_GRID_ORDER) {
    if (hasTab(k)) continue;
    const s = status && status[k];
    const absent = (s && s.status === 'not_installed') || (programs && typeof programs === 'object' && programs[k] === false);
    (absent ? missing : launch).push(k);
  }
  return { launch, missing };
}

// The model the Ready grid passes to a vendor's CLI, from the candidates
// in order (the arena's lists, then the static one), or "" for none.
// None when the CLI's own configuration names a model (it stays the
// user's), none for a vendor whose registry entry says "none"
// (Antigravity), and for "configured-provider" (OpenCode) only a model of a
// provider the user configured (a model of another provider would send
// the prompt to an account the user never set up for OpenCode).
// config: the CLI's entry of /api/launch/setup ({ model, providers }), or
// null when unknown.
export function readyGridModel(vendor, candidates, config) {
  const entry = vendorEntry(vendor);
  const rule = (entry && entry.launch && entry.launch.readyGridModel) || 'first';
  if (rule === 'none') return '';
  if (config && config.model) return '';
  const list = (Array.isArray(candidates) ? candidates : []).filter((m) => typeof m === 'string' && m);
  if (rule === 'configured-provider') {
    const providers = new Set(config && Array.isArray(config.providers) ? config.providers : []);
    return list.find((m) => providers.has(m.split('/')[0])) || '';
  }
  return list[0] || '';
}

// Tabs to close among duplicates: grouped by identity, each group keeps its
// running tab (else its first). `running` and `identity` are functions of a tab.
export function duplicatesToClose(tabs, { identity, running }) {
  const groups = new Map();
  for (const t of tabs) {
    const key = identity(t);
    if (!key) continue;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(t);
  }
  const close = [];
  const kept = [];
  for (const list of groups.values()) {
    if (list.length < 2) continue;
    const keep = list.find(running) || list[0];
    for (const t of list) {
      if (t === keep) continue;
      // A running duplicate is reported, never killed.
      if (running(t)) kept.push(t); else close.push(t);
    }
  }
  return { close, kept };
}

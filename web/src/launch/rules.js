// Agent launching without the DOM: the vendors the page can start, their
// command lines, the texts that show an agent's input box is up, the model
// and identity of a tab, and the rules of prompt delivery (the prompt's
// bytes, when the agent took it, which Enter key to press). Pure.
import { stripAnsi } from '../grid/text.js';
import { matchesBanner } from '../grid/banner.js';

export const AGENT_LAUNCH_VENDORS = Object.freeze([
  { key: 'claude', label: 'Claude', models: ['claude-opus-4-7', 'claude-sonnet-4-6', 'claude-haiku-4-5-20251001'], role: 'Orchestration, long-context reasoning, code planning & refactors. Use as lead for complex multi-step work.' },
  { key: 'codex', label: 'Codex', models: ['gpt-5.5', 'gpt-5.4', 'gpt-5.3-codex', 'gpt-5'], role: 'Code writing + review, refactors, research via web. Good for deep code pass + PR reviews.' },
  { key: 'gemini', label: 'Antigravity', models: ['auto', 'gemini-3.1-pro-preview', 'gemini-3-flash-preview', 'gemini-3-pro-preview'], role: 'Google agent workflow via Antigravity: multimodal, YouTube/video context, grounded search, and long-context handoffs. Image gen routes through Image Battle.' },
  { key: 'grok', label: 'Grok', models: ['grok-build'], role: 'Grok CLI: real-time context, alternative critique, quick product/research takes, and X-aware brainstorming.' },
  { key: 'opencode', label: 'OpenCode', models: ['anthropic/claude-opus-4-7', 'anthropic/claude-opus-4-6', 'anthropic/claude-sonnet-4-7', 'openai/gpt-5', 'openai/gpt-5.4', 'zai/glm-5.1'], role: 'Multi-provider router — pick a backend model per task. Handy for A/B comparisons.' },
  { key: 'cursor', label: 'Cursor', models: ['composer-2.5-fast', 'composer-2.5', 'auto', 'gpt-5.5-high', 'gpt-5.4-high', 'claude-opus-4-7-thinking-high'], role: 'Cursor Agent via `agent`: project-aware coding, Composer models, fast agentic edits, and familiar Cursor workflows.' },
  { key: 'copilot', label: 'Copilot', models: ['gpt-5.2'], role: 'Shell commands, git, gh CLI workflows. Fastest on ops-style tasks.' },
]);
export const launchVendor = (key) => AGENT_LAUNCH_VENDORS.find((v) => v.key === key) || null;

export const READY_MARKERS = Object.freeze({
  claude: { texts: ['? for shortcuts', 'bypass permissions on', '/effort', '╭─', '╰─'], ms: 18000 },
  codex: { texts: ['/model to change', 'Tip:', '⏵⏵', '⌃C cancel', 'send', '╭─', '╰─', 'auto-approval', 'Codex CLI'], ms: 35000 },
  gemini: { texts: ['Antigravity CLI', 'Gemini 3.5 Flash', '? for shortcuts', '─ Gemini ─'], ms: 20000 },
  grok: { texts: ['Build anything', 'Space:prompt', 'ctrl-w', 'ctrl-s'], ms: 20000 },
  opencode: { texts: ['/help', 'Type your message', '╭─'], ms: 20000 },
  cursor: { texts: ['Cursor Agent', 'Plan, search, build anything', 'Type ? in the prompt bar', 'Composer 2.5'], ms: 20000 },
  copilot: { texts: ['/help', 'Copilot CLI', 'Type to chat'], ms: 20000 },
});
export const DEFAULT_READY_MS = 25000;
export const markersOf = (vendor) => READY_MARKERS[vendor] || { texts: [], ms: DEFAULT_READY_MS };

// A value as one POSIX shell word.
export const shellQuote = (v) => `'${String(v).replace(/'/g, "'\\''")}'`;

// The command line that starts a vendor's CLI ("" for a vendor without one).
// `skipPermissions` false keeps the CLI's own permission prompts (no flag
// or variable that turns them off).
export function launchCommand({ vendor, model, effort, skipPermissions = true } = {}) {
  const m = model ? String(model) : '';
  const e = effort ? String(effort) : '';
  const skip = skipPermissions !== false;
  const flag = (text) => (skip ? text : '');
  switch (vendor) {
    case 'claude': return `claude${flag(' --dangerously-skip-permissions')}${m ? ` --model ${shellQuote(m)}` : ''}`;
    case 'codex': return `codex${flag(' --yolo')}${m ? ` -m ${shellQuote(m)}` : ''}${e ? ` -c ${shellQuote(`model_reasoning_effort=${e}`)}` : ''}`;
    case 'gemini': return `AGY_CLI_HIDE_ACCOUNT_INFO=1 agy${flag(' --dangerously-skip-permissions')}`;
    case 'grok': return `grok${m ? ` --model ${shellQuote(m)}` : ''}${e ? ` --effort ${shellQuote(e)}` : ''}${flag(' --permission-mode bypassPermissions --always-approve')} --no-memory --no-subagents --no-plan`;
    case 'opencode': return `${flag('OPENCODE_YOLO=true ')}opencode${m ? ` -m ${shellQuote(m)}` : ''}`;
    case 'cursor': return `agent${flag(' --force')}${m ? ` --model ${shellQuote(m)}` : ''}`;
    case 'copilot': return `copilot${flag(' --yolo')}${m ? ` --model ${shellQuote(m)}` : ''}`;
    case 'ollama': return `ollama run ${shellQuote(m || 'gemma3:4b')}`;
    default: return '';
  }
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

const GROK_TEXT = /Grok|Grok Build|Grok CLI|Enter:send|Space:prompt|ctrl-w|ctrl-s/;

// The Enter key of try n (from 0): Grok rotates CR, LF and ESC O M.
export function enterKey(vendor, n, recent = '') {
  const grok = vendor === 'grok' || GROK_TEXT.test(stripAnsi(String(recent).slice(-4000)));
  if (!grok) return '\r';
  return ['\r', '\n', '\x1bOM'][n % 3];
}

// The title and agentTitle of a Ready grid tab.
export const readyGridTitle = (label, model) => `${label} · ${model || 'default'}`;

export const READY_GRID_ORDER = Object.freeze(['gemini', 'grok', 'cursor', 'claude', 'codex', 'opencode', 'copilot']);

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
// user's), none for Antigravity, and for OpenCode only a model of a
// provider the user configured (a model of another provider would send
// the prompt to an account the user never set up for OpenCode).
// config: the CLI's entry of /api/launch/setup ({ model, providers }), or
// null when unknown.
export function readyGridModel(vendor, candidates, config) {
  if (vendor === 'gemini') return '';
  if (config && config.model) return '';
  const list = (Array.isArray(candidates) ? candidates : []).filter((m) => typeof m === 'string' && m);
  if (vendor === 'opencode') {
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

// The contestant engine's rules without the DOM or timers: the task prompt,
// reading tokens and failures from a contestant's output, the cost, the
// stall verdict on a given clock, the auto-answers, the texts of the
// metrics and the blind panel, artifact kinds and the line diff. Pure.
import { stripAnsi } from '../core/term-text.js';

export const OUTPUT_KEEP = 49152;
const TAIL = 4096;
const ANSWER_TAIL = 3000;

export const ARENA_FAILURE_PATTERNS = Object.freeze([
  { re: /MCP server needs auth/i, reason: 'MCP auth required' },
  { re: /\/mcp\s/, reason: 'MCP re-auth (/mcp)' },
  { re: /Interrupted .*What should Claude do/i, reason: 'Interrupted — waiting for operator' },
  { re: /Press Enter to continue|Continue\? \(Y\/n\)/i, reason: 'Prompt awaiting confirm' },
  { re: /rate_limit_exceeded|"error_type"\s*:\s*"rate_limit/i, reason: 'Rate limited (provider)', immediate: true, retryable: true },
  { re: /Provider returned error/i, reason: 'Provider error', immediate: true, retryable: true },
  { re: /\brate limit exceeded\b/i, reason: 'Rate limited' },
  { re: /Error: .*unauthorized|401\b/i, reason: 'Auth error' },
  { re: /Please log in|please authenticate/i, reason: 'Login required' },
  { re: /Network connection lost|provider_unavailable/i, reason: 'Network error — safe to retry', retryable: true },
  { re: /\b(502|503|504)\b.*\b(Bad Gateway|Service Unavailable|Gateway Timeout)?/, reason: 'Upstream error — safe to retry', retryable: true },
  { re: /fetch failed|ECONNRESET|ETIMEDOUT|socket hang up/i, reason: 'Transport error — safe to retry', retryable: true },
]);

export const ARENA_BLOCKER_RULES = Object.freeze({
  gemini: [
    { id: 'ext-update', re: /extension with an update available/i, answer: '\r' },
    { id: 'skill-conflict', re: /Skill conflict detected/i, answer: '\r' },
    { id: 'auth-prompt', re: /Select Auth Method|Choose your auth/i, answer: '\r' },
    { id: 'privacy', re: /privacy[^\n]*agree|Terms of Service/i, answer: '\r' },
  ],
  opencode: [
    { id: 'model-picker', re: /Select a model|Choose a model|Pick your model/i, answer: '\r' },
    { id: 'first-run', re: /Welcome to OpenCode|Press any key/i, answer: '\r' },
  ],
  claude: [{ id: 'permissions', re: /Do you want to allow|Grant permission/i, answer: 'y\r' }],
});

export const ARENA_TOKEN_PATTERNS = Object.freeze({
  claude: [/[·•✻⎿]?\s*[↑↓↕⇅]?\s*([\d.]+)\s*(k|m)?\s*tokens?\b/i],
  codex: [
    /[↑↓↕⇅]\s*([\d.,]+)\s*(k|m)?\s*tokens?\b/i,
    /tokens?\s*(?:used)?[:\s]*([\d,.]+)\s*(k|m)?\b/i,
    /([\d.,]+)\s*(k|m)?\s*tokens?\s+(?:used|in|out|total)/i,
    /\bcontext\s*[:=]\s*([\d.,]+)\s*(k|m)\b/i,
    /\bcontext\s*[:=]\s*([\d.,]+)\s*tokens?\b/i,
  ],
  gemini: [/(?:context|tokens?)[:\s]+([\d.,]+)\s*(k|m)?/i],
  opencode: [/([\d.,]+)\s*(k|m)?\s*tok(?:ens?)?/i],
});

// US dollars per million tokens, input / output; the first row of the
// vendor that matches the lower-case model id.
export const ARENA_PRICE_TABLE = Object.freeze({
  codex: [[/^gpt-5\.5/, 2, 10], [/^gpt-5\.4/, 1.25, 10], [/^gpt-5/, 1.25, 10], [/^o3/, 10, 40], [/(?:)/, 1.5, 8]],
  claude: [[/opus/, 15, 75], [/sonnet/, 3, 15], [/haiku/, 0.8, 4]],
  gemini: [[/pro/, 2.5, 10], [/flash/, 0.3, 2.5]],
});
const CLAUDE_CACHE = { opus: [1.5, 18.75], sonnet: [0.3, 3.75], haiku: [0.1, 1.25] };

// ---------- the task prompt ----------

// Typed text: no control characters but the line feed (a stray ESC or ^C
// would drive the agent's screen instead of being read).
export const stripControl = (s) => String(s ?? '').replace(/\r\n?/g, '\n').replace(/[\0-\x09\x0b-\x1f\x7f-\x9f]/g, '');

const CONTRACT = (id, L) => `arena_push_artifact({arena_id:"${id}", slot:"${L}", name:<filename>, content:<full content>, mime:<mime>, folder_path?:<abs-path>})`;

function workspaceBlock(c) {
  if (!c.cwd) return [];
  const blank = !c.workspace || !c.workspace.source || c.workspace.source === 'blank';
  if (blank) {
    return ['', `WORKSPACE: you have your OWN private, empty folder at ${c.cwd}.`,
      'Your shell is already cd\'d there. This sandbox is yours alone — no other contestant can see or touch it, so write freely and DON\'T worry about overwriting anyone (or being asked to overwrite). Save your deliverable file(s) here on disk; the judge grades what you leave behind.', ''];
  }
  return ['', `WORKSPACE: you have your own clone of the starting point at ${c.cwd}.`,
    'Your shell is already cd\'d there. Work ON DISK in that folder — the judge grades the files you leave behind. It\'s yours alone; no collisions with other contestants.',
    '', 'WORKFLOW — follow this order exactly:',
    '  1. READ the project rules first. Look for (in order): CLAUDE.md, AGENTS.md, README.md, CONTRIBUTING.md. Whatever exists, skim it so you match the repo\'s conventions.',
    '  2. RUN the existing test suite to establish a baseline. Auto-detect the runner: `npm test` / `pnpm test` / `pytest` / `cargo test` / `go test ./...`. Record which tests pass before you touch anything.',
    '  3. BUILD the feature requested in TASK. Edit files in place. Keep diffs minimal and focused.',
    '  4. RE-RUN the full test suite. Every test that passed in step 2 must still pass. Aim to add new tests for new code.',
    '  5. PUSH a summary.md via the MCP tool with folder_path set to your workspace — the judge will open the folder in VS Code / Cursor to review the real code.',
    ''];
}

export function buildArenaPrompt(c, { arenaId, prompt }) {
  const L = c.letter;
  const repoTail = c.cwd
    ? `, baseline test count vs final test count, lines changed, and set folder_path:"${c.cwd}".`
    : ', and paste the most important file(s) inline so the judge can see the work.';
  return stripControl([
    `You are contestant ${L} in an QuenkArena battle (arena_id="${arenaId}").`,
    ...workspaceBlock(c),
    'TASK:', prompt, '',
    'DELIVERABLE CONTRACT — CALL THIS MCP TOOL WHEN DONE:',
    `  ${CONTRACT(arenaId, L)}`, '',
    'Pick the artifact shape that best demos your work:',
    '  • Frontend / landing / HTML → name:"solution.html", mime:"text/html" (inline CSS/JS, self-contained)',
    '  • SVG illustration / chart  → name:"solution.svg",  mime:"image/svg+xml"',
    '  • Diagram / markdown report → name:"solution.md",   mime:"text/markdown"',
    '  • Code snippet (one file)   → name:"solution.<ext>" with code in content',
    `  • Repo / multi-file work    → name:"summary.md" containing: absolute folder path, tree of key files, a 3-bullet summary${repoTail}`,
    '',
    'The judge sees ONLY what you push — AND the files left in your workspace. Push the deliverable once your tests pass. No commentary outside the tool call.',
  ].join('\n'));
}

export function buildRetryPrompt(c, { arenaId, prompt, attempt }) {
  return stripControl([
    `You are contestant ${c.letter} in an QuenkArena battle (arena_id="${arenaId}"). This is a retry (#${attempt}) — previous attempt stalled or errored, please start fresh.`,
    '', 'TASK:', prompt, '',
    `When done: arena_push_artifact({arena_id:"${arenaId}", slot:"${c.letter}", name:<filename>, content:<full content>, mime:<mime>}).`,
  ].join('\n'));
}

// ---------- reading the output ----------

export const appendOutput = (raw, data) => (String(raw || '') + String(data || '')).slice(-OUTPUT_KEEP);

// The first failure pattern that matches the output's tail, or null.
export function failureOf(raw) {
  const tail = String(raw || '').slice(-TAIL);
  return ARENA_FAILURE_PATTERNS.find((p) => p.re.test(tail)) || null;
}

// Token fields read from the output: a patch for the contestant ({} when
// nothing new). Grok reports a credits line instead of tokens.
export function readTokens(c, raw) {
  const tail = stripAnsi(String(raw || '').slice(-TAIL * 2)).slice(-TAIL);
  if (c.vendor === 'grok') {
    const patch = {};
    const pct = /Credits used:\s*([\d.]+)%/i.exec(tail);
    const paygo = /Pay as you go:\s*(enabled|disabled)/i.exec(tail);
    if (pct) patch._usagePercent = Number(pct[1]);
    if (paygo) patch._usagePaygo = paygo[1].toLowerCase();
    if (pct || paygo) patch._tokensSource = 'usage';
    return patch;
  }
  for (const re of ARENA_TOKEN_PATTERNS[c.vendor] || []) {
    // The newest reading in the tail, not the oldest one still in it.
    const m = [...tail.matchAll(new RegExp(re.source, `${re.flags}g`))].pop();
    if (!m) continue;
    const unit = (m[2] || '').toLowerCase();
    const value = Math.round(Number(m[1].replace(/,/g, '')) * (unit === 'm' ? 1e6 : unit === 'k' ? 1e3 : 1));
    if (!Number.isFinite(value) || value <= 0 || value > 20000000) return {};
    const patch = {};
    if (m[0].includes('↑')) patch._tokensIn = Math.max(c._tokensIn || 0, value);
    if (m[0].includes('↓')) patch._tokensOut = Math.max(c._tokensOut || 0, value);
    if (!Number.isFinite(c._tokens) || value >= c._tokens) patch._tokens = value;
    return patch;
  }
  return {};
}

// The auto-answer due now for the output's tail, or null; `state` holds
// the counts and times of the contestant's answers ({ [id]: { n, at } }).
export function blockerAnswer(vendor, raw, state, now) {
  const tail = stripAnsi(String(raw || '').slice(-ANSWER_TAIL * 2)).slice(-ANSWER_TAIL);
  for (const rule of ARENA_BLOCKER_RULES[vendor] || []) {
    if (!rule.re.test(tail)) continue;
    const s = state[rule.id] || { n: 0, at: -Infinity };
    if (s.n >= 5 || now - s.at < 1000) continue;
    state[rule.id] = { n: s.n + 1, at: now };
    return rule;
  }
  return null;
}

// Claude Code asks whether to trust a folder it has not seen. A blank
// workspace is an empty folder this app made for the contestant, so its
// question is answered; a copy or clone of the user's code is left to the
// user (its files could run code once trusted).
const TRUST_QUESTION = /Yes, I trust this folder/;
export const ownBlankFolder = (c) => Boolean(c.cwd) && (!c.workspace || !c.workspace.source || c.workspace.source === 'blank');
export const answersFolderTrust = (c) => c.vendor === 'claude' && ownBlankFolder(c);
export const trustOption = (menu) => ((menu && Array.isArray(menu.options) ? menu.options : []).find((o) => TRUST_QUESTION.test(String(o.label || ''))) || null);

// ---------- cost ----------

export function pricesFor(c, entryCost) {
  if (entryCost && Number.isFinite(entryCost.input) && Number.isFinite(entryCost.output)) return { input: entryCost.input, output: entryCost.output };
  const id = String(c.model || '').toLowerCase();
  const row = (ARENA_PRICE_TABLE[c.vendor] || []).find(([re]) => re.test(id));
  return row ? { input: row[1], output: row[2] } : null;
}

const claudeCache = (id) => CLAUDE_CACHE[/opus/.test(id) ? 'opus' : /haiku/.test(id) ? 'haiku' : 'sonnet'];

// Dollars, or null when no price is known or nothing was counted.
export function computeContestantCost(c, entryCost) {
  const p = pricesFor(c, entryCost);
  if (!p) return null;
  if (p.input === 0 && p.output === 0) return 0;
  const id = String(c.model || '').toLowerCase();
  const inN = Number(c._tokensIn) || 0;
  const outN = Number(c._tokensOut) || 0;
  if (Number.isFinite(c._tokensIn) || Number.isFinite(c._tokensOut)) {
    if (c.vendor === 'claude') {
      const [read, write] = claudeCache(id);
      return (inN * p.input + outN * p.output + (Number(c._tokensCacheRead) || 0) * read + (Number(c._tokensCacheWrite) || 0) * write) / 1e6;
    }
    if (c.vendor === 'codex') {
      const cached = Math.min(Number(c._tokensCacheRead) || Number(c._tokensCached) || 0, inN);
      const cachedPrice = /^gpt-5|^o[1-9]|o-mini|o\d-pro|gpt-4\.1/.test(id) ? p.input * 0.1 : p.input * 0.5;
      return ((inN - cached) * p.input + cached * cachedPrice + outN * p.output) / 1e6;
    }
    return (inN * p.input + outN * p.output) / 1e6;
  }
  if (Number.isFinite(c._tokens) && c._tokens > 0) return (c._tokens * (0.75 * p.input + 0.25 * p.output)) / 1e6;
  return null;
}

// ---------- stalls ----------

const RUNAWAY_MS = 20 * 60 * 1000;

export function routerReason(reason) {
  const r = String(reason).toLowerCase();
  if (r.includes('rate limit')) return 'rate_limit';
  if (r.includes('quota')) return 'quota_exceeded';
  if (r.includes('provider')) return 'provider_error';
  if (/network|transport|upstream/.test(r)) return 'network_error';
  return 'unknown';
}

// What the stall check does with one contestant at `now`:
// null (nothing), or { reason, close?, report?, retryInMs? }.
export function stallVerdict(c, { now, runStart }) {
  if (c.doneAt || c._stalled) return null;
  if (c.promptInjectedAt && now - c.promptInjectedAt >= RUNAWAY_MS) return { reason: 'runaway — exceeded 20-min hard cap', close: true };
  const idle = now - (c._lastOutputAt || c.promptInjectedAt || runStart);
  const hit = failureOf(c._raw);
  const canRetry = (c._retryCount || 0) === 0;
  if (hit && hit.immediate) {
    return { reason: hit.reason, report: routerReason(hit.reason), ...(hit.retryable && canRetry ? { retryInMs: 8000 } : {}) };
  }
  if (idle < 30000) return null;
  if (idle >= 60000 && hit) return { reason: hit.reason, ...(hit.retryable && canRetry ? { retryInMs: 1500 } : {}) };
  if (!hit && idle >= 180000) return { reason: `no output for ${Math.round(idle / 1000)}s` };
  return null;
}

// ---------- texts ----------

export function tokenText(n) {
  if (!Number.isFinite(n)) return '—';
  if (n >= 1e6) return `${(n / 1e6).toFixed(1)}M`;
  if (n >= 1e3) return `${(n / 1e3).toFixed(1)}k`;
  return String(n);
}

export function costText(usd) {
  if (usd === null || usd === undefined || !Number.isFinite(usd) || usd < 0) return '—';
  if (usd === 0) return '$0';
  if (usd < 0.01) return `$${usd.toFixed(4)}`;
  if (usd < 1) return `$${usd.toFixed(3)}`;
  return `$${usd.toFixed(2)}`;
}

export function tokenTag(c) {
  if (c._tokensSource === 'jsonl') return ' exact';
  if (c._tokensSource === 'transcript-estimate') return ' est';
  return Number.isFinite(c._tokens) ? ' live' : '';
}

const secs = (ms) => (ms / 1000).toFixed(1);

// The tile's sub-line: "<effort> effort · ttft <t> · <state>".
export function subLine(c, runStart, t) {
  const ttft = c.promptInjectedAt && runStart ? secs(c.promptInjectedAt - runStart) : '—';
  const state = c.doneAt ? t('arena.sub_finished', 'finished {s}s', { s: secs(c.doneAt - runStart) }) : t('arena.sub_running', 'running');
  const parts = [];
  if (c.effort) parts.push(t('arena.sub_effort', '{effort} effort', { effort: c.effort }));
  parts.push(`ttft ${ttft}`, state);
  return parts.join(' · ');
}

// TIME: { text, tone } with tone done | stalled | ''.
export function timeMetric(c, { runStart, completedAt, now }) {
  const end = c.doneAt || completedAt || now;
  const s = secs(Math.max(0, end - runStart));
  if (c.doneAt) return { text: `✓ ${s}s`, tone: 'done' };
  if (c._stalled) return { text: `⚠ ${s}s`, tone: 'stalled' };
  return { text: `${s}s`, tone: '' };
}

export function tokensMetric(c) {
  if (Number.isFinite(c._usagePercent) && !Number.isFinite(c._tokens)) return `${c._usagePercent}% credits`;
  return Number.isFinite(c._tokens) ? c._tokens.toLocaleString('en-US') : '—';
}

export function costMetric(c) {
  if (Number.isFinite(c._cost)) return costText(c._cost);
  return c._usagePaygo === 'disabled' ? 'paygo off' : '—';
}

// The blind panel: { stage, detail, percent, status, tokens }.
export function blindStage(c, t) {
  const tokens = Number.isFinite(c._tokens) ? `${c._tokens} tok` : t('arena.blind_tokens_hidden', 'tokens hidden');
  const status = c.doneAt ? 'delivered' : c.promptInjectedAt ? 'running' : 'booting';
  const row = (stage, detail, percent) => ({ stage, detail, percent, status: t(`arena.blind_status_${status}`, status), tokens });
  if (c.doneAt) return row(t('arena.stage_delivered', 'artifact delivered'), t('arena.stage_delivered_detail', 'Deliverable pushed to the judge view.'), 100);
  if (Number.isFinite(c._tokens)) {
    return row(t('arena.stage_working', 'agent working'), t('arena.stage_working_detail', 'Live PTY is hidden in blind mode. Activity is inferred from token growth and output cadence.'),
      Math.min(92, 36 + Math.log10(c._tokens + 10) * 18));
  }
  if (c.promptInjectedAt) return row(t('arena.stage_injected', 'task injected'), t('arena.stage_injected_detail', 'Prompt sent. Waiting for the agent to start producing output.'), 24);
  if (c.launchedAt) return row(t('arena.stage_booting', 'cli booting'), t('arena.stage_booting_detail', 'Launching the configured CLI in an isolated arena tab.'), 12);
  return row(t('arena.stage_starting', 'starting shell'), t('arena.stage_starting_detail', 'Preparing the terminal session and model invocation.'), 6);
}

// ---------- artifacts ----------

export function artifactKind(a) {
  const mime = String((a && a.mime) || '').toLowerCase();
  const name = String((a && a.name) || '').toLowerCase();
  if (mime.includes('html') || /\.html?$/.test(name)) return 'html';
  if (mime.includes('svg') || name.endsWith('.svg')) return 'svg';
  if (mime.startsWith('image/') || /\.(png|jpe?g|webp|gif)$/.test(name)) return 'image';
  if (mime.includes('markdown') || name.endsWith('.md')) return 'md';
  return 'file';
}

const LANGS = { html: 'html', svg: 'xml', md: 'markdown', js: 'javascript', ts: 'typescript', py: 'python', json: 'json', css: 'css' };
export function codeLanguage(name) {
  const m = /\.([a-z0-9]+)$/i.exec(String(name || ''));
  return (m && LANGS[m[1].toLowerCase()]) || 'plaintext';
}

// The line diff of two texts: { skipped } past 800 lines, else
// { rows: [{ cls: 'd-eq'|'d-del'|'d-add', text }] } in reading order.
export function lineDiff(a, b) {
  const x = String(a ?? '').split('\n');
  const y = String(b ?? '').split('\n');
  if (x.length > 800 || y.length > 800) return { skipped: `diff skipped — file > 800 lines (${x.length} vs ${y.length})` };
  const w = y.length + 1;
  // dp[i][j]: the longest common run of the first i lines of a and j of b.
  const dp = new Uint16Array((x.length + 1) * w);
  for (let i = 1; i <= x.length; i += 1) {
    for (let j = 1; j <= y.length; j += 1) {
      dp[i * w + j] = x[i - 1] === y[j - 1] ? dp[(i - 1) * w + j - 1] + 1 : Math.max(dp[(i - 1) * w + j], dp[i * w + j - 1]);
    }
  }
  const rows = [];
  let i = x.length;
  let j = y.length;
  while (i > 0 && j > 0) {
    if (x[i - 1] === y[j - 1]) {
      rows.push({ cls: 'd-eq', text: ` ${x[i - 1]}` });
      i -= 1;
      j -= 1;
    } else if (dp[(i - 1) * w + j] >= dp[i * w + j - 1]) {
      rows.push({ cls: 'd-del', text: `- ${x[i - 1]}` });
      i -= 1;
    } else {
      rows.push({ cls: 'd-add', text: `+ ${y[j - 1]}` });
      j -= 1;
    }
  }
  for (; i > 0; i -= 1) rows.push({ cls: 'd-del', text: `- ${x[i - 1]}` });
  for (; j > 0; j -= 1) rows.push({ cls: 'd-add', text: `+ ${y[j - 1]}` });
  rows.reverse();
  return { rows };
}

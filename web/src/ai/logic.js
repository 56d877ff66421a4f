// The AI drawer's pure parts: reply cleaning and splitting into cards and
// light Markdown blocks, run-card commands, the context meter, the three
// stream readers (unified providers, Codex, the local model server) and the
// system prompt. No DOM here: the drawer builds elements from these.

export const HISTORY_LIMIT = 20;
export const DEFAULT_WINDOW = 8192;
export const CONTEXT_PREFIX = '[Terminal context]';
export const OUTPUT_PREFIX = '[Terminal output after running command]';

// --- replies ---

const CONTROL_TOKEN_RE = /<\|?\s*(?:channel|im_start|im_end|start|end|message|assistant|user|system|reserved_\d+)\s*\|?>/g;

export function cleanReply(text) {
  return String(text ?? '')
    .replace(/<system-reminder>[\s\S]*?<\/system-reminder>/g, '')
    .replace(CONTROL_TOKEN_RE, '')
    .replace(/\n{3,}/g, '\n\n');
}

const RUN_LANGS = new Set(['', 'bash', 'sh', 'shell', 'zsh', 'console', 'terminal']);

function parseTask(json) {
  try {
    const t = JSON.parse(json);
    if (!t || typeof t !== 'object' || typeof t.title !== 'string' || !t.title.trim()) return null;
    const d = Number(t.durationMin);
    return { title: t.title.trim(), notes: typeof t.notes === 'string' ? t.notes : '', durationMin: Number.isFinite(d) && d > 0 ? Math.round(d) : 0 };
  } catch {
    return null;
  }
}

// A cleaned reply as parts: { kind: 'run', command } · { kind: 'task', task }
// · { kind: 'code', lang, code } · { kind: 'md', text }.
export function splitReply(text) {
  const src = cleanReply(text);
  const re = /<exec>([\s\S]*?)<\/exec>|<task>([\s\S]*?)<\/task>|```([\w-]*)[^\n]*\n([\s\S]*?)```/g;
  const parts = [];
  let last = 0;
  const pushMd = (s) => { if (s.trim()) parts.push({ kind: 'md', text: s.trim() }); };
  for (let m = re.exec(src); m; m = re.exec(src)) {
    pushMd(src.slice(last, m.index));
    last = re.lastIndex;
    if (m[1] !== undefined) {
      if (m[1].trim()) parts.push({ kind: 'run', command: m[1].trim() });
    } else if (m[2] !== undefined) {
      const task = parseTask(m[2]);
      if (task) parts.push({ kind: 'task', task });
    } else {
      const lang = (m[3] || '').toLowerCase();
      const code = m[4].replace(/\n$/, '');
      if (RUN_LANGS.has(lang) && code.trim() && !code.includes('\n')) parts.push({ kind: 'run', command: code.trim() });
      else parts.push({ kind: 'code', lang, code });
    }
  }
  pushMd(src.slice(last));
  return parts;
}

// Inline Markdown: [{ t: 'text' | 'code' | 'b' | 'i', text }].
export function inlineMd(text) {
  const out = [];
  const re = /`([^`]+)`|\*\*([^*]+)\*\*|__([^_]+)__|\*([^*\s][^*]*)\*|_([^_\s][^_]*)_/g;
  let last = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m.index > last) out.push({ t: 'text', text: text.slice(last, m.index) });
    if (m[1] !== undefined) out.push({ t: 'code', text: m[1] });
    else if (m[2] !== undefined || m[3] !== undefined) out.push({ t: 'b', text: m[2] ?? m[3] });
    else out.push({ t: 'i', text: m[4] ?? m[5] });
    last = re.lastIndex;
  }
  if (last < text.length) out.push({ t: 'text', text: text.slice(last) });
  return out;
}

const cells = (line) => line.trim().replace(/^\|/, '').replace(/\|$/, '').split('|').map((c) => c.trim());
const isSeparator = (line) => /^\s*\|?\s*:?-{2,}:?\s*(\|\s*:?-{2,}:?\s*)*\|?\s*$/.test(line);

// Block Markdown: [{ type: 'h', level, text } · { type: 'hr' } ·
// { type: 'table', head: [cells], rows: [[cells]] } · { type: 'ul' | 'ol', items }
// · { type: 'p', lines }].
export function blocksMd(text) {
  const lines = String(text).split('\n');
  const blocks = [];
  let para = [];
  const endPara = () => { if (para.length) blocks.push({ type: 'p', lines: para }); para = []; };
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    const h = /^(#{1,3})\s+(.*)$/.exec(line);
    if (h) { endPara(); blocks.push({ type: 'h', level: h[1].length, text: h[2] }); continue; }
    if (/^\s*(---+|\*\*\*+)\s*$/.test(line)) { endPara(); blocks.push({ type: 'hr' }); continue; }
    if (/^\s*\|.*\|\s*$/.test(line)) {
      endPara();
      const rows = [];
      while (i < lines.length && /^\s*\|.*\|\s*$/.test(lines[i])) { rows.push(lines[i]); i += 1; }
      i -= 1;
      const sep = rows.findIndex(isSeparator);
      const head = sep > 0 ? rows.slice(0, sep).map(cells) : [];
      const body = rows.slice(sep >= 0 ? sep + 1 : 0).filter((r) => !isSeparator(r)).map(cells);
      blocks.push({ type: 'table', head, rows: body });
      continue;
    }
    const li = /^\s*(?:[-*]|(\d+)[.)])\s+(.*)$/.exec(line);
    if (li) {
      endPara();
      const type = li[1] !== undefined ? 'ol' : 'ul';
      const prev = blocks[blocks.length - 1];
      if (prev && prev.type === type && prev.open) prev.items.push(li[2]);
      else blocks.push({ type, items: [li[2]], open: true });
      continue;
    }
    if (!line.trim()) { endPara(); closeLists(blocks); continue; }
    para.push(line);
  }
  endPara();
  closeLists(blocks);
  return blocks;
}

function closeLists(blocks) {
  for (const b of blocks) delete b.open;
}

// --- run cards ---

// The command's escapes ("\n", "\t", "\xNN", "\x1b", "\e") decoded: what is
// typed, so what is shown and checked.
export function decodeCommand(raw) {
  return String(raw).replace(/\\(x[0-9a-fA-F]{2}|n|t|e)/g, (m, c) => {
    if (c === 'n') return '\n';
    if (c === 't') return '\t';
    if (c === 'e') return '\x1b';
    return String.fromCharCode(parseInt(c.slice(1), 16));
  });
}

// The decoded command with its control characters made visible (␛ for
// escape, ^C for the others); line feeds and tabs stay.
export function visibleCommand(decoded) {
  return String(decoded).replace(/[\x00-\x08\x0b-\x1f\x7f]/g, (ch) => {
    if (ch === '\x1b') return '␛';
    if (ch === '\x7f') return '^?';
    return `^${String.fromCharCode(ch.charCodeAt(0) + 64)}`;
  });
}

const DANGER_RE = /\brm\s+(-[a-zA-Z]*r[a-zA-Z]*f|-[a-zA-Z]*f[a-zA-Z]*r|-r\s+-f|-f\s+-r)\b|\bsudo\b|\bmkfs|\bdd\s+if=|>\s*\/dev\/(?!null\b)|\bchmod\s+(-R\s+)?777\b/;

export function isDangerous(decoded) {
  return DANGER_RE.test(String(decoded));
}

// What a run card types: the decoded command with Enter (a carriage
// return, as the keyboard sends it) for each of its line breaks, and one
// at the end unless it already ends with one, so every line runs.
export function typedBytes(decoded) {
  const s = String(decoded).replace(/\r?\n/g, '\r');
  return s.endsWith('\r') ? s : `${s}\r`;
}

export function lineCount(decoded) {
  return String(decoded).replace(/\n$/, '').split('\n').length;
}

// --- context meter ---

export function tokenCount(systemPrompt, messages) {
  let chars = String(systemPrompt || '').length;
  for (const m of messages) chars += String(m.content || '').length;
  return Math.ceil(chars / 4);
}

export function meter(used, windowSize) {
  const w = windowSize > 0 ? windowSize : DEFAULT_WINDOW;
  const u = used >= 1000 ? `${(used / 1000).toFixed(1)}K` : String(used);
  const wt = w >= 1000 ? `${Math.round(w / 1000)}K` : String(w);
  const share = used / w;
  return {
    text: `${u} / ${wt}`,
    cls: share > 0.8 ? 'full' : share > 0.5 ? 'warn' : '',
    used,
    window: w,
  };
}

// --- stream readers ---

// Splits server-sent events out of text chunks: push(text) ->
// [{ event, data }], blocks separated by a blank line.
export function createSseSplitter() {
  let rest = '';
  const parse = (block) => {
    let event = '';
    const data = [];
    for (const raw of block.split('\n')) {
      const line = raw.replace(/\r$/, '');
      if (line.startsWith('event:')) event = line.slice(6).trim();
      else if (line.startsWith('data:')) data.push(line.slice(5).replace(/^ /, ''));
    }
    return { event, data: data.join('\n') };
  };
  return {
    push(text) {
      rest += String(text).replace(/\r\n/g, '\n');
      const blocks = rest.split('\n\n');
      rest = blocks.pop();
      return blocks.filter((b) => b.trim()).map(parse);
    },
    flush() {
      const b = rest;
      rest = '';
      return b.trim() ? [parse(b)] : [];
    },
  };
}

// Splits lines out of text chunks: push(text) -> [complete lines].
export function createLineSplitter() {
  let rest = '';
  return {
    push(text) {
      const lines = (rest + text).split('\n');
      rest = lines.pop();
      return lines.filter((l) => l.trim());
    },
    flush() {
      const l = rest;
      rest = '';
      return l.trim() ? [l] : [];
    },
  };
}

function errorText(j) {
  if (typeof j.errorMessage === 'string' && j.errorMessage) return j.errorMessage;
  if (typeof j.message === 'string' && j.message) return j.message;
  const e = j.error;
  if (typeof e === 'string' && e) return e;
  if (e && typeof e === 'object') {
    if (typeof e.errorMessage === 'string' && e.errorMessage) return e.errorMessage;
    if (typeof e.message === 'string' && e.message) return e.message;
    return JSON.stringify(e);
  }
  return 'AI provider error';
}

// The unified providers' events folded into { text, reasoning, error }.
export function createUnifiedReader({ thinking = false } = {}) {
  const state = { text: '', reasoning: '', error: null };
  function take({ event, data }) {
    if (state.error) return state;
    let j;
    try { j = JSON.parse(data); } catch { return state; }
    if (!j || typeof j !== 'object') return state;
    const type = String(j.type || event || '');
    if (type.includes('error')) { state.error = errorText(j); return state; }
    if (type.includes('thinking') || type.includes('reasoning')) {
      const d = j.delta ?? j.text ?? j.content;
      if (thinking && typeof d === 'string') state.reasoning += d;
      return state;
    }
    const delta = j.delta ?? j.textDelta ?? j.contentDelta ?? (type === 'text_delta' || type === 'text' ? j.text : undefined);
    if (typeof delta === 'string') { state.text += delta; return state; }
    if (type.includes('text_end') || type.includes('message') || type.includes('assistant')) {
      const whole = [j.text, j.content, j.message].find((v) => typeof v === 'string' && v);
      if (whole && !state.text.includes(whole)) state.text += whole;
    }
    return state;
  }
  return { take, state };
}

function mcpRow(item) {
  return {
    id: item.id, server: String(item.server || ''), tool: String(item.tool || ''), status: String(item.status || ''),
    args: JSON.stringify(item.arguments ?? {}).slice(0, 600), error: item.error ? String(item.error.message || item.error) : '',
  };
}

function takeCodexItem(state, ev) {
  const item = ev.item || {};
  if (item.type === 'mcp_tool_call') {
    const row = mcpRow(item);
    const i = state.mcp.findIndex((r) => r.id !== undefined && r.id === row.id);
    if (i >= 0) state.mcp[i] = row; else state.mcp.push(row);
    return;
  }
  const completed = ev.type === 'item.completed';
  if (completed && item.type === 'agent_message' && typeof item.text === 'string') {
    state.text = state.text ? `${state.text}\n\n${item.text}` : item.text;
  } else if (item.type === 'reasoning' && typeof item.text === 'string' && /^item\.(started|updated|completed)$/.test(ev.type)) {
    if (!state.reasoning.includes(item.text)) state.reasoning += (state.reasoning ? '\n' : '') + item.text;
  } else if (completed && item.type === 'command_execution' && typeof item.command === 'string') {
    state.commands.push(item.command);
  }
}

// Codex's events folded into { text, reasoning, commands, mcp, outPath, error }.
export function createCodexReader() {
  const state = { text: '', reasoning: '', commands: [], mcp: [], outPath: null, error: null };
  function take(j) {
    if (!j || typeof j !== 'object' || state.error) return state;
    if (j.type === 'error') { state.error = String(j.message || j.errorMessage || 'Codex error'); return state; }
    if (j.type === 'done') { if (j.result && typeof j.result.outPath === 'string') state.outPath = j.result.outPath; return state; }
    if (j.type !== 'event' || !j.event) return state;
    const ev = j.event;
    if (ev.type === 'turn.failed') { state.error = String((ev.error && ev.error.message) || 'Codex turn failed'); return state; }
    if (ev.type === 'error') { state.error = String(ev.message || 'Codex error'); return state; }
    takeCodexItem(state, ev);
    return state;
  }
  return { take, state };
}

// The local model server's answer lines folded into { text, thinking,
// execs, tasks, error }; tool calls once each.
export function createOllamaReader() {
  const state = { text: '', thinking: '', execs: [], tasks: [], error: null };
  function take(j) {
    if (j.error) { state.error = String(j.error); return state; }
    const m = j.message || {};
    for (const call of Array.isArray(m.tool_calls) ? m.tool_calls : []) {
      const f = call && call.function ? call.function : {};
      let args = f.arguments;
      if (typeof args === 'string') { try { args = JSON.parse(args); } catch { args = {}; } }
      args = args || {};
      if (f.name === 'exec' && typeof args.command === 'string' && args.command.trim() && !state.execs.includes(args.command)) state.execs.push(args.command);
      if (f.name === 'create_task' && typeof args.title === 'string' && args.title.trim() && !state.tasks.some((t) => t.title === args.title)) {
        state.tasks.push({ title: args.title, notes: typeof args.notes === 'string' ? args.notes : '', durationMin: Number(args.durationMin) || 0 });
      }
    }
    if (typeof m.thinking === 'string') state.thinking += m.thinking;
    if (typeof m.content === 'string') state.text += m.content;
    return state;
  }
  // The reply with the tool calls appended as tags.
  function result() {
    const extra = [...state.execs.map((c) => `<exec>${c}</exec>`), ...state.tasks.map((t) => `<task>${JSON.stringify(t)}</task>`)];
    return [state.text, ...extra].filter(Boolean).join('\n');
  }
  return { take, state, result };
}

// --- the conversation ---

export function userMessage(question, screen, images) {
  const q = String(question || '').trim() || (images && images.length ? 'Describe this image.' : '');
  const content = screen && screen.trim() ? `${CONTEXT_PREFIX}\n${screen}\n\n${q}` : q;
  const m = { role: 'user', content };
  if (images && images.length) m.images = images;
  return m;
}

// A saved message as the history shows it, or null when it is not shown.
export function historyView(m) {
  if (!m || (m.role !== 'user' && m.role !== 'assistant')) return null;
  const c = String(m.content || '');
  if (m.role === 'assistant') return { role: 'assistant', text: c };
  if (c.startsWith('[Terminal output')) return null;
  if (c.startsWith(`${CONTEXT_PREFIX}\n`)) {
    const i = c.indexOf('\n\n', CONTEXT_PREFIX.length + 1);
    return { role: 'user', text: i >= 0 ? c.slice(i + 2) : '' };
  }
  return { role: 'user', text: c };
}

// The history as saved: the last twenty messages. Images stay out when the
// whole would not fit the storage.
export function savedHistory(messages, limitChars = 2_000_000) {
  const last = messages.slice(-HISTORY_LIMIT);
  const text = JSON.stringify(last);
  if (text.length <= limitChars) return text;
  return JSON.stringify(last.map(({ role, content }) => ({ role, content })));
}

export function screenForContext(rows) {
  const lines = rows.map((r) => String(r).replace(/\s+$/, ''));
  while (lines.length && !lines[lines.length - 1]) lines.pop();
  return lines.join('\n');
}

// The attachments' identity, for dropping duplicates.
export const attachmentKey = (a) => a.base64 || a.filepath || a.url || a.filename || '';

export function systemPrompt(info) {
  if (!info) return 'You are Quenkdesk AI, a terminal assistant. Loading...';
  const gb = (b) => Math.round((Number(b) || 0) / 1024 ** 3);
  const gpu = info.gpu && info.gpu.name ? `${info.gpu.name} (${Math.round((Number(info.gpu.vramTotal) || 0) / 1024)}GB VRAM)` : 'none (CPU only)';
  return [
    'You are Quenkdesk AI — a terminal assistant running on this machine:',
    `OS: ${info.osVersion}${info.isWSL ? ' (WSL2)' : ''} | Kernel: ${info.kernel}`,
    `Shell: ${info.shell} | User: ${info.user}@${info.hostname}`,
    `Home: ${info.home} | RAM: ${gb(info.ram && info.ram.total)}GB | CPU: ${info.cpus} cores | GPU: ${gpu}`,
    '',
    'Rules:',
    '- Terminal output arrives in [Terminal context]. A command runs when you write it as <exec>command</exec>.',
    '- When the user asks for an action, answer with a single <exec> line first and analyse afterwards.',
    '- Put commands only inside exec tags (single-line bash blocks also become run buttons).',
    '- Analyses: 2 to 3 sentences, **bold** key values, markdown tables where they help.',
    '- Markdown only, at most 10 lines unless needed; never print internal tokens.',
    '- Quick examples: "list files" -> ls -la; "disk usage" -> df -h; "top memory users" -> ps aux --sort=-%mem | head -10; "what\'s listening on ports" -> lsof -iTCP -sTCP:LISTEN -P; "press ctrl+c" -> \\x03.',
    '- Warn before destructive commands.',
    '- Never write to external systems: route every task through create_task. Nothing leaves the machine until the user approves a destination.',
  ].join('\n');
}

export const LOCAL_TOOLS = Object.freeze([
  {
    type: 'function',
    function: {
      name: 'exec',
      description: "Run a shell command in the user's terminal. Use it for any request to do, show, check, list or find something; one well-chosen command.",
      parameters: {
        type: 'object',
        properties: {
          command: { type: 'string', description: 'One shell command, preferably one line.' },
          reason: { type: 'string', description: 'One short sentence.' },
        },
        required: ['command'],
      },
    },
  },
  {
    type: 'function',
    function: {
      name: 'create_task',
      description: 'Propose a task that the user confirms on a card with a destination choice. Never write to external systems directly.',
      parameters: {
        type: 'object',
        properties: {
          title: { type: 'string', description: 'Short and imperative.' },
          notes: { type: 'string' },
          durationMin: { type: 'number' },
        },
        required: ['title'],
      },
    },
  },
]);

// The unified provider to start with: the stored one when ready, else the
// first ready, else the first.
export function pickProvider(providers, stored) {
  if (!providers.length) return null;
  const s = providers.find((p) => p.id === stored);
  if (s && s.authState === 'ready') return s;
  return providers.find((p) => p.authState === 'ready') || providers[0];
}

// A provider's models, and the one to pick: stored, else default, else first.
export function pickModel(models, defaultModel, stored) {
  const list = models.length ? models : (defaultModel ? [{ id: defaultModel, name: defaultModel, capabilities: { tools: true } }] : []);
  const pick = list.find((m) => m.id === stored) || list.find((m) => m.id === defaultModel) || list[0] || null;
  return { list, pick };
}

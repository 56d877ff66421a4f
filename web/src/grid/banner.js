// Banner detection: which agent CLI a tab runs, read from the start of its
// output. Eight patterns in order; the index of the pattern that matched is
// the detection's priority (lower is better, 0 is final).
import { stripAnsi } from './text.js';

export const BANNER_HEAD_CHARS = 3072;
export const BANNER_MIN_CHARS = 40;

const PATTERNS = [
  {
    vendor: 'claude',
    test(s) {
      const m = /([A-Z][A-Za-z]+ \d+(?:\.\d+)?)(?: \([^)\n]*\))? with (\w+) effort [·•] Claude/.exec(s);
      if (m) return `Claude ${m[1]} · ${m[2]}`;
      return /Claude Code v\d/.test(s) || /shift\+tab to cycle/.test(s) ? 'Claude Code' : null;
    },
  },
  {
    vendor: 'codex',
    test(s) {
      const m = /model:\s*((?:gpt-|o\d|codex)[\w.\-/]*)(?:\s+(xhigh|high|medium|low|minimal)\b)?/i.exec(s);
      if (m) return `Codex ${m[1]}${m[2] ? ` · ${m[2].toLowerCase()}` : ''}`;
      return /OpenAI Codex/.test(s) ? 'Codex' : null;
    },
  },
  {
    vendor: 'gemini',
    test(s) {
      if (/Antigravity CLI \d/.test(s)) return 'Antigravity';
      if (/Gemini CLI v\d/.test(s)) return 'Antigravity';
      const auto = /Auto \((Gemini [\d.]+[^)\n]*)\)/.exec(s);
      if (auto) return `Antigravity · ${auto[1].trim()}`;
      const m = /model:\s*(gemini-[\w.-]+)/i.exec(s);
      return m ? `Antigravity · ${m[1]}` : null;
    },
  },
  {
    vendor: 'cursor',
    test(s) {
      const m = /Cursor Agent[\s\S]{0,240}?\n[ \t]*((?:Composer|GPT|Codex|Opus|Sonnet|Gemini|Grok|Kimi)\b[^\n]*?\d[^\n]*)/.exec(s);
      if (!m) return null;
      const line = m[1].trim();
      return line ? `Cursor · ${line}` : 'Cursor Agent';
    },
  },
  {
    vendor: 'grok',
    test(s) {
      if (/Grok CLI|Grok Build|Grok \d|grok> /.test(s)) return 'Grok';
      if (/Build anything[\s\S]{0,240}?(?:ctrl-w|ctrl-s|Space:prompt)/.test(s)) return 'Grok';
      return /New worktree[\s\S]*?ctrl\+w[\s\S]*?Resume session/.test(s) ? 'Grok' : null;
    },
  },
  {
    vendor: 'opencode',
    test(s) {
      const m = /opencode v(\d[\w.-]*)/i.exec(s);
      if (m) return `OpenCode ${m[1]}`;
      return /OpenCode\s*[·•|]/.test(s) ? 'OpenCode' : null;
    },
  },
  {
    vendor: 'copilot',
    test(s) {
      const m = /GitHub Copilot(?: (\([^)\n]*\)))?/.exec(s);
      if (!m) return null;
      return m[1] ? `Copilot ${m[1]}` : 'Copilot';
    },
  },
  {
    vendor: 'ollama',
    test(s) { return /ollama run \S+|>>> Send a message|pulling manifest/.test(s) ? 'Ollama' : null; },
  },
];

// The detection of a text (raw output), or null.
export function detectBanner(raw) {
  const head = stripAnsi(String(raw ?? '').slice(0, BANNER_HEAD_CHARS));
  if (head.length < BANNER_MIN_CHARS) return null;
  for (let i = 0; i < PATTERNS.length; i += 1) {
    const title = PATTERNS[i].test(head);
    if (title) return { vendor: PATTERNS[i].vendor, title, priority: i };
  }
  return null;
}

// Whether a new detection replaces the one a tab has.
export function betterDetection(prev, next) {
  if (!next) return false;
  if (!prev) return true;
  if (prev.priority === 0) return false;
  return next.priority < prev.priority;
}

// Whether the text shows any of the banners.
export const matchesBanner = (raw) => detectBanner(raw) !== null;

// The banner readers of the agent CLIs, by the rule name a vendor's
// registry entry gives ("banner"): each reads the start of a tab's output
// (escape sequences removed) and returns the detection's title, or null.

export const BANNER_RULES = Object.freeze({
  claude(s) {
    const m = /([A-Z][A-Za-z]+ \d+(?:\.\d+)?)(?: \([^)\n]*\))? with (\w+) effort [·•] Claude/.exec(s);
    if (m) return `Claude ${m[1]} · ${m[2]}`;
    return /Claude Code v\d/.test(s) || /shift\+tab to cycle/.test(s) ? 'Claude Code' : null;
  },
  codex(s) {
    const m = /model:\s*((?:gpt-|o\d|codex)[\w.\-/]*)(?:\s+(xhigh|high|medium|low|minimal)\b)?/i.exec(s);
    if (m) return `Codex ${m[1]}${m[2] ? ` · ${m[2].toLowerCase()}` : ''}`;
    return /OpenAI Codex/.test(s) ? 'Codex' : null;
  },
  gemini(s) {
    if (/Antigravity CLI \d/.test(s)) return 'Antigravity';
    if (/Gemini CLI v\d/.test(s)) return 'Antigravity';
    const auto = /Auto \((Gemini [\d.]+[^)\n]*)\)/.exec(s);
    if (auto) return `Antigravity · ${auto[1].trim()}`;
    const m = /model:\s*(gemini-[\w.-]+)/i.exec(s);
    return m ? `Antigravity · ${m[1]}` : null;
  },
  cursor(s) {
    const m = /Cursor Agent[\s\S]{0,240}?\n[ \t]*((?:Composer|GPT|Codex|Opus|Sonnet|Gemini|Grok|Kimi)\b[^\n]*?\d[^\n]*)/.exec(s);
    if (!m) return null;
    const line = m[1].trim();
    return line ? `Cursor · ${line}` : 'Cursor Agent';
  },
  grok(s) {
    if (/Grok CLI|Grok Build|Grok \d|grok> /.test(s)) return 'Grok';
    if (/Build anything[\s\S]{0,240}?(?:ctrl-w|ctrl-s|Space:prompt)/.test(s)) return 'Grok';
    return /New worktree[\s\S]*?ctrl\+w[\s\S]*?Resume session/.test(s) ? 'Grok' : null;
  },
  opencode(s) {
    const m = /opencode v(\d[\w.-]*)/i.exec(s);
    if (m) return `OpenCode ${m[1]}`;
    return /OpenCode\s*[·•|]/.test(s) ? 'OpenCode' : null;
  },
  copilot(s) {
    const m = /GitHub Copilot(?: (\([^)\n]*\)))?/.exec(s);
    if (!m) return null;
    return m[1] ? `Copilot ${m[1]}` : 'Copilot';
  },
  ollama(s) { return /ollama run \S+|>>> Send a message|pulling manifest/.test(s) ? 'Ollama' : null; },
});

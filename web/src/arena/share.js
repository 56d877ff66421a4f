// Names and captions of an arena result for posting it elsewhere: the
// pretty model names, the label of the run's starting point, the caption
// of each platform, and the data of a run read through small functions
// that take whatever fields a contestant record has.

import { SHARING_DEFAULTS } from '../core/sharing.js';

// The addresses (site, channel, upload pages) are the user's settings; the
// defaults stand in where none are handed over.
export { SHARING_DEFAULTS };

export const PLATFORMS = Object.freeze([
  { key: 'tiktok', labelKey: 'arena.platform_tiktok', label: '🎵 TikTok', name: 'TikTok', hashtags: '#AI #Claude #Codex #Gemini #CodingBattle #QuenkArena' },
  { key: 'instagram', labelKey: 'arena.platform_instagram', label: '📸 Reels', name: 'Instagram', hashtags: '#AI #reels #developertools #claude #codex #QuenkArena' },
  { key: 'youtube', labelKey: 'arena.platform_youtube', label: '▶️ Shorts', name: 'YouTube', hashtags: '#shorts #AI #codingAI #claude #codex #QuenkArena' },
  { key: 'x', labelKey: 'arena.platform_x', label: '𝕏 Post', name: 'X', hashtags: '' },
]);

const cap = (s) => (s ? s.charAt(0).toUpperCase() + s.slice(1) : s);

// A model id as people write it: "claude-opus-4-7" -> "Claude Opus 4.7".
export function prettyModelName(vendor, model) {
  if (!model) return cap(String(vendor ?? ''));
  const id = String(model).toLowerCase().split('/').pop();
  const claude = /^claude-(opus|sonnet|haiku)-(.+)$/.exec(id);
  if (claude) return `Claude ${cap(claude[1])} ${claude[2].replace('-', '.')}`;
  if (id.startsWith('gpt-')) return `GPT-${id.slice(4)}`;
  if (id === 'o3') return 'o3';
  if (id.startsWith('gemini-')) {
    return `Gemini ${id.slice(7).replace(/-preview/g, ' preview').replace(/-pro/g, ' pro').replace(/-flash/g, ' flash')}`;
  }
  if (id.startsWith('minimax-')) return `MiniMax ${id.slice(8)}`;
  if (id.startsWith('glm-')) return `GLM ${id.slice(4)}`;
  return cap(id.split('-').filter(Boolean).join(' '));
}

// The run's starting point: { kind: scratch | github | git | local, label }.
export function workspaceLabel(source) {
  const s = String(source ?? '').trim();
  if (!s) return { kind: 'scratch', label: '' };
  if (/^(https?:\/\/|git@|git:\/\/)/i.test(s) || /\.git$/i.test(s)) {
    let rest = s.replace(/^[a-z]+:\/\/[^/]+\/?/i, '').replace(/^git@[^:]+:/i, '');
    rest = rest.replace(/\.git$/i, '').replace(/\/+$/, '');
    const label = rest.split('/').filter(Boolean).slice(-2).join('/');
    return { kind: /github\.com/i.test(s) ? 'github' : 'git', label };
  }
  const parts = s.split(/[/\\]/).filter(Boolean);
  return { kind: 'local', label: parts.length ? parts[parts.length - 1] : s };
}

// ---- a contestant's data, whatever the record carries ------------------------

const finite = (v) => (Number.isFinite(v) ? v : null);

// The artifact of a contestant: { url, name, mime } or null.
export function artifactOf(c) {
  if (!c) return null;
  const a = c.artifact && typeof c.artifact === 'object' ? c.artifact : {};
  const url = c.artifactUrl || a.url || null;
  if (!url || typeof url !== 'string') return null;
  return { url, name: typeof a.name === 'string' ? a.name : '', mime: typeof a.mime === 'string' ? a.mime : '' };
}

// The artifact's kind for pictures: html, svg, image or other.
export function artifactKind(art) {
  if (!art) return 'other';
  const mime = art.mime.toLowerCase();
  const name = (art.name || art.url.split(/[?#]/)[0]).toLowerCase();
  if (mime === 'image/svg+xml' || /\.svg$/.test(name)) return 'svg';
  if (mime.startsWith('image/') || /\.(png|jpe?g|gif|webp|avif|bmp)$/.test(name)) return 'image';
  if (mime === 'text/html' || /\.html?$/.test(name)) return 'html';
  return 'other';
}

export const tokensOf = (c) => finite(c && (c._tokens ?? c.tokens));

// The winner: the one marked winner, else the first.
export const winnerOf = (contestants) => (contestants || []).find((c) => c.winner) || (contestants || [])[0] || null;

// ---- captions -------------------------------------------------------------------

// run: { contestants, prompt, workspaceSource, startedAt }
export function buildShareCaption(run, hashtags, platform, settings = SHARING_DEFAULTS) {
  const list = (run && run.contestants) || [];
  const names = list.map((c) => prettyModelName(c.vendor, c.model));
  const { kind, label } = workspaceLabel(run && run.workspaceSource);
  const marked = list.find((c) => c.winner) || null;
  const winnerName = marked ? prettyModelName(marked.vendor, marked.model) : '';
  const secs = marked && Number.isFinite(marked.doneAt) && Number.isFinite(run.startedAt) ? Math.round((marked.doneAt - run.startedAt) / 1000) : null;
  const lines = [];
  if (platform === 'x') {
    const vs = names.length >= 2 ? `${names[0]} vs ${names[1]}` : names.join(' vs ');
    const where = kind === 'git' || kind === 'github' ? ` on a real open ${label} issue.` : kind === 'local' ? ` on a real ${label} codebase.` : ' building from scratch.';
    lines.push(vs + where);
    let second = kind === 'scratch' ? 'Same prompt, different agents.' : 'Same repo, same prompt, different agents.';
    if (marked) second += secs !== null ? ` Winner shipped in ${secs}s.` : ` Winner: ${winnerName}.`;
    lines.push(second, settings.site);
  } else {
    lines.push(names.join(' vs ') + (kind !== 'scratch' ? ` · real ${label} issue` : ''));
    const prompt = String((run && run.prompt) || '').replace(/\s+/g, ' ').trim();
    if (prompt) lines.push(`task: ${prompt.slice(0, 120)}`);
    if (marked) lines.push(secs !== null ? `🏆 ${winnerName} shipped in ${secs}s` : `🏆 winner: ${winnerName}`);
    lines.push('built in Quenkdesk — the multi-agent AI terminal.', settings.site, hashtags || '');
  }
  return lines.filter((l) => l && l.trim()).join('\n');
}

// The share sheet's text: "<vendor model> vs <vendor model> … — <prompt>".
export function shareText(run) {
  const vs = ((run && run.contestants) || []).map((c) => `${c.vendor} ${c.model}`.trim()).join(' vs ');
  return `${vs} — ${String((run && run.prompt) || '').slice(0, 60)}`;
}

// The name of a downloaded file: only the run id's letters and digits.
export const safeId = (id) => String(id ?? '').replace(/[^a-z0-9-]/gi, '').slice(0, 40) || 'arena';

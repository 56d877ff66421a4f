'use strict';
// What the lead of a team reads through its tools, without I/O: the agent
// CLIs here and which are available, the vendor best placed for a task,
// and the state of each agent tab (dead, limited, waiting, stuck, slow or
// working). Pure.

const { registry } = require('../vendors');

const LAUNCHABLE = (registry.orders.launch || []).map((k) => registry.vendors.find((v) => v.key === k)).filter(Boolean);

// status: the CLI status report (vendor -> { status }) or null when unknown;
// limited: the vendors that hit a rate limit or quota in the last minutes
// (vendor -> { models, reasons, until }, lib/agent-router/failures.js).
function vendorsReport(status, limited = {}) {
  return LAUNCHABLE.map((v) => {
    const s = status && status[v.key] && typeof status[v.key] === 'object' ? status[v.key].status || null : null;
    const hit = limited && limited[v.key] ? limited[v.key] : null;
    return {
      vendor: v.key,
      label: v.label,
      role: (v.launch && v.launch.role) || '',
      models: v.launch && Array.isArray(v.launch.models) ? [...v.launch.models] : [],
      status: s || 'unknown',
      // Unknown counts as available (the report did not cover it); a
      // limited vendor is not, until its limit is some minutes old.
      available: (s === 'ready' || s === null) && !hit,
      limited: hit ? { models: [...hit.models], reasons: [...hit.reasons], until: new Date(hit.until).toISOString() } : null,
    };
  });
}

// The vendors a task may be routed to: the available ones; when every
// installed vendor is limited, those (a limited vendor beats none).
function routePool(report) {
  const available = report.filter((v) => v.available).map((v) => v.vendor);
  if (available.length) return available;
  return report.filter((v) => v.limited && (v.status === 'ready' || v.status === 'unknown')).map((v) => v.vendor);
}

// Words of a task and the vendors they point to, strongest first.
const ROUTES = [
  { vendor: 'gemini', words: ['research', 'search', 'web', 'video', 'youtube', 'image', 'multimodal', 'scan', 'browse', 'source'] },
  { vendor: 'codex', words: ['review', 'refactor', 'code', 'bug', 'test', 'fix', 'implement', 'diff', 'pr'] },
  { vendor: 'claude', words: ['plan', 'synthes', 'write', 'report', 'summar', 'orchestr', 'reason', 'design', 'decide'] },
  { vendor: 'cursor', words: ['edit', 'project', 'codebase', 'composer'] },
  { vendor: 'opencode', words: ['offline', 'local', 'lint', 'jest'] },
  { vendor: 'copilot', words: ['github', 'pull request', 'repo'] },
  { vendor: 'grok', words: ['twitter', 'x.com', 'real-time', 'trend'] },
];

// { vendor, reason } for a task among the available vendors (all when none
// is known to be available); claude when nothing matches.
function routeTask(task, available) {
  const text = String(task || '').toLowerCase();
  const pool = Array.isArray(available) && available.length ? available : LAUNCHABLE.map((v) => v.key);
  let best = null;
  for (const r of ROUTES) {
    if (!pool.includes(r.vendor)) continue;
    const hits = r.words.filter((w) => new RegExp(`\\b${w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`).test(text));
    if (hits.length && (!best || hits.length > best.hits.length)) best = { vendor: r.vendor, hits };
  }
  if (best) return { vendor: best.vendor, reason: `matches ${best.hits.join(', ')}` };
  const fallback = pool.includes('claude') ? 'claude' : pool[0];
  return { vendor: fallback, reason: 'no specific match; general-purpose choice' };
}

const ANSI = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-Z\\-_]|[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g;
const plain = (s) => String(s || '').replace(/\r\n?/g, '\n').replace(ANSI, '');

const LIMITED = /rate[ -]?limit|quota|usage limit|too many requests|\b429\b|credit balance|limit reached/i;
const WAITING = /\(y\/n\)|\[y\/n\]|do you want to|press enter|continue\?|approve|allow this|❯ *1\.|\? *\[/i;

// One agent tab's state. tab: { alive, agent (detected or null), vendor,
// idleMs (since its last output), ageMs, tail (its last output, raw) }.
function tabState(tab, stuckMs) {
  const tail = plain(tab.tail);
  const last = tail.split('\n').filter((l) => l.trim()).slice(-12).join('\n');
  if (!tab.alive) return 'dead';
  if (!tab.agent && tab.ageMs > 30000) return 'dead';
  if (LIMITED.test(last)) return 'limited';
  if (WAITING.test(last)) return 'waiting';
  if (tab.idleMs > stuckMs) return 'stuck';
  if (tab.idleMs > stuckMs / 2) return 'slow';
  return 'working';
}

// The tail of an output as text: its last `bytes` bytes without controls.
function tailText(raw, bytes) {
  const buf = Buffer.isBuffer(raw) ? raw : Buffer.from(String(raw || ''), 'utf8');
  return plain(buf.subarray(Math.max(0, buf.length - bytes)).toString('utf8')).replace(/^\uFFFD+/, '');
}

module.exports = { vendorsReport, routePool, routeTask, tabState, tailText, plain, LAUNCHABLE };

// Recorded output lines per session, for the all-tabs search: the text of
// each session's output without escape sequences, cut into lines, the last
// MAX_LINES kept. The tabs feature may provide its own record instead
// (setInputActions({ tabSearchLines })).
import { stripAnsi } from '../markdown.js';

export const MAX_LINES = 5000;

export function createLineRecorder(max = MAX_LINES) {
  const sessions = new Map(); // id -> { lines: string[], partial: string }

  function add(id, data) {
    if (!id || typeof data !== 'string' || !data) return;
    let rec = sessions.get(id);
    if (!rec) { rec = { lines: [], partial: '' }; sessions.set(id, rec); }
    const text = rec.partial + stripAnsi(data).replace(/\x1b[()*+]./g, '').replace(/[\x00-\x08\x0b-\x1f\x7f]/g, '');
    const parts = text.split('\n');
    rec.partial = parts.pop();
    if (rec.partial.length > 4000) { parts.push(rec.partial); rec.partial = ''; }
    for (const p of parts) rec.lines.push(p);
    if (rec.lines.length > max) rec.lines.splice(0, rec.lines.length - max);
  }

  return {
    onMessage(msg) {
      if (!msg || !msg.sessionId) return;
      if (msg.type === 'output') add(msg.sessionId, msg.data);
      else if ((msg.type === 'scrollback' || msg.type === 'snapshot') && !sessions.has(msg.sessionId)) add(msg.sessionId, msg.data);
      else if (msg.type === 'tab-closed' || msg.type === 'session-gone') sessions.delete(msg.sessionId);
    },
    lines(id) {
      const rec = sessions.get(id);
      if (!rec) return [];
      return rec.partial ? [...rec.lines, rec.partial].slice(-max) : rec.lines.slice();
    },
    add,
    forget(id) { sessions.delete(id); },
  };
}

// Text of a recorded session log: the cleaner and the header.

// Removes CSI sequences, OSC 0 title sequences ended by BEL, character-set
// designations (ESC, one of ( ) * +, one character) and carriage returns not
// followed by a line feed.
export function _stripAnsiForLog(text) {
  return String(text ?? '')
    .replace(/\x1b\[[0-?]*[ -/]*[@-~]/g, '')
    .replace(/\x1b\]0;[^\x07]*\x07/g, '')
    .replace(/\x1b[()*+]./g, '')
    .replace(/\r(?!\n)/g, '');
}

// Five lines: title, start, end, tab, and an empty line.
export function sessionLogHeader(startedAt, endedAt, tabId) {
  return [
    '# Quenkdesk session log',
    `# started: ${new Date(startedAt).toISOString()}`,
    `# ended:   ${new Date(endedAt).toISOString()}`,
    `# tab:     ${tabId || '?'}`,
    '',
  ].join('\n') + '\n';
}

export function buildSessionLog(chunks, startedAt, endedAt, tabId) {
  const header = sessionLogHeader(startedAt, endedAt, tabId);
  const raw = chunks.join('');
  return { content: header + _stripAnsiForLog(raw), rawContent: header + raw };
}

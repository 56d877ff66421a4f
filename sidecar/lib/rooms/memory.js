'use strict';
// The swarm's shared memory: ~/.quenk/swarm/MEMORY.md, a Markdown file the
// agents read and update and the user can edit. The user's preferred name
// lives in it as the line "- Preferred name: <name>" of the "User" section.

const fs = require('node:fs');
const { writeFileAtomic } = require('../atomic-file');

const MAX_MEMORY = 256 * 1024;
const NAME_LINE = /^- Preferred name:[ \t]*(.*)$/m;
const DEFAULT_MEMORY = [
  '# Quenkdesk Swarm Memory',
  '',
  '## User',
  '- Preferred name: unknown',
  '',
  'If the preferred name is unknown, ask the human what to call them before starting deep collaboration.',
  '',
].join('\n');

function createSwarmMemory(file) {
  const read = () => {
    try { return fs.readFileSync(file, 'utf8'); } catch { return null; }
  };
  const nameOf = (text) => {
    const m = text ? NAME_LINE.exec(text) : null;
    const name = m ? m[1].trim() : '';
    return name && name.toLowerCase() !== 'unknown' ? name : null;
  };
  const view = () => {
    const text = read();
    return { ok: true, text: text || '', preferredName: nameOf(text) };
  };
  return {
    file,
    defaultText: DEFAULT_MEMORY,
    read: view,
    // Replaces the whole text (an agent's update).
    write(text) {
      if (typeof text !== 'string') throw Object.assign(new Error('text must be a string'), { code: 'bad-request' });
      if (Buffer.byteLength(text) > MAX_MEMORY) throw Object.assign(new Error('the memory is too large'), { code: 'too-large' });
      writeFileAtomic(file, text);
      return view();
    },
    // Sets the user's preferred name, keeping the rest of the file.
    setPreferredName(name) {
      const clean = typeof name === 'string' ? name.replace(/[\r\n\0]/g, ' ').trim().slice(0, 80) : '';
      if (!clean) throw Object.assign(new Error('a name is needed'), { code: 'bad-request' });
      const text = read() || DEFAULT_MEMORY;
      const line = `- Preferred name: ${clean}`;
      let next;
      if (NAME_LINE.test(text)) next = text.replace(NAME_LINE, () => line);
      else next = `${text.replace(/\n*$/, '\n')}\n## User\n${line}\n`;
      writeFileAtomic(file, next);
      return view();
    },
  };
}

module.exports = { createSwarmMemory, DEFAULT_MEMORY };

'use strict';
// The tool a contestant of an arena run hands in its work with. The file is
// stored under a name we make (lib/arena/artifacts.js) and every page is
// told ("arena-artifact"); a refused call is a tool error with the reason.

const { z } = require('zod');

const SHORT = z.string().max(120);

function registerArenaTool(server, { arena }) {
  server.registerTool('arena_push_artifact', {
    description: 'Hand in your deliverable in an arena battle: one file (a self-contained HTML page, an SVG, a Markdown report or one code file). '
      + 'The judge sees what you push here and the files left in your workspace. A second push replaces the first.',
    inputSchema: {
      arena_id: z.string().regex(/^arena-[a-z0-9]{1,24}$/).describe('the arena_id given in your task'),
      slot: z.string().regex(/^[A-F]$/).describe('your contestant letter, for example "A"'),
      name: z.string().min(1).max(200).describe('the file name, for example "solution.html"'),
      content: z.string().max(24 * 1024 * 1024).describe('the full content of the file'),
      mime: SHORT.optional().describe('for example text/html, image/svg+xml, text/markdown'),
      folder_path: z.string().max(4096).optional().describe('the absolute path of your workspace folder, for multi-file work'),
      encoding: z.enum(['utf8', 'base64']).optional().describe('base64 for binary content'),
    },
  }, async (a) => {
    try {
      const record = await arena.artifacts().push({
        arenaId: a.arena_id, slot: a.slot, name: a.name, mime: a.mime, folderPath: a.folder_path,
        content: Buffer.from(a.content, a.encoding === 'base64' ? 'base64' : 'utf8'),
      });
      return { content: [{ type: 'text', text: JSON.stringify({ ok: true, name: record.name, url: record.url, size: record.size, mime: record.mime }) }] };
    } catch (err) {
      if (err && typeof err.code === 'string') return { isError: true, content: [{ type: 'text', text: String(err.message) }] };
      throw err;
    }
  });
}

module.exports = { registerArenaTool };

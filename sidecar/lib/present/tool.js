'use strict';
// The presenter's tool on the agents' tool server: one call runs one
// action in the user's window and answers the page's result.

const { z } = require('zod');

const NAME = z.string().max(200);

function registerPresentTool(server, { presenter }) {
  server.registerTool('present', {
    description: 'Drive the Quenkdesk window for a demonstration: "list" what is on screen (panels and toolbar buttons), "state", '
      + '"open"/"close" a panel by name, "resize" a panel, move a visible "pointer" (optionally clicking), or "type" into a text field. '
      + 'It never approves, installs, deletes or sends anything, and never types into a terminal.',
    inputSchema: {
      action: z.enum(['list', 'state', 'open', 'close', 'resize', 'pointer', 'type']),
      name: NAME.optional().describe('a panel or button name, as "list" shows them'),
      target: NAME.optional().describe('a CSS selector or a visible text'),
      width: z.number().optional().describe('resize: a ratio of the window (0.2-0.9) or pixels'),
      x: z.number().optional(),
      y: z.number().optional(),
      fx: z.number().min(0).max(1).optional(),
      fy: z.number().min(0).max(1).optional(),
      durationMs: z.number().min(0).max(5000).optional(),
      click: z.boolean().optional(),
      button: z.enum(['left', 'right']).optional(),
      hide: z.boolean().optional(),
      text: z.string().max(2000).optional(),
      cps: z.number().optional(),
      enter: z.boolean().optional(),
    },
  }, async ({ action, ...args }) => {
    try {
      const result = await presenter.run(action, args);
      return { content: [{ type: 'text', text: JSON.stringify(result) }], ...(result && result.ok === false ? { isError: true } : {}) };
    } catch (err) {
      return { isError: true, content: [{ type: 'text', text: String(err && err.message ? err.message : err) }] };
    }
  });
}

module.exports = { registerPresentTool };

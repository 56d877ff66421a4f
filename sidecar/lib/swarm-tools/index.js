'use strict';
// The team tools of the agents' tool server: the agent CLIs here, routing a
// task, spawning a worker (the page starts it the way it starts every agent,
// prompt and all; with no window to do it, the sidecar does: workers.js),
// the state of the agent tabs, and answering or closing one. Only agent
// tabs (opened for a vendor, or running an agent) can be written to or
// closed: an agent never types into the user's own shells.

const { z } = require('zod');
const { vendorsReport, routePool, routeTask, tabState, tailText, LAUNCHABLE } = require('./logic');

const ROOM = z.string().regex(/^[A-Za-z0-9._-]{1,64}$/).refine((s) => s !== '.' && s !== '..', 'not a room id');
const SESSION = z.string().min(1).max(80).describe('the tab\'s session id, as swarm_check_stuck answers it');
const VENDOR = z.enum(LAUNCHABLE.map((v) => v.key));

const json = (value) => ({ content: [{ type: 'text', text: JSON.stringify(value) }] });
const refused = (text) => ({ isError: true, content: [{ type: 'text', text }] });
const stripControls = (s) => String(s ?? '').replace(/\r\n?/g, '\n').replace(/[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g, '');

const isAgentTab = (s) => !s.probe && (!!s.vendor || !!s.agent);

// services: { sessions, hub, cliStatus() -> Promise<report|null>, now(),
//   routerFailures (the agents' reported failures: a vendor that hit a limit lately is not picked),
//   swarmWorkers? (workers.js) }
function registerSwarmTools(server, services) {
  const { sessions, hub } = services;
  const now = services.now || Date.now;
  const status = async () => {
    try { return await services.cliStatus(); } catch { return null; }
  };
  const limited = () => (services.routerFailures ? services.routerFailures.limited() : {});
  const report = async () => vendorsReport(await status(), limited());
  const agentTab = (id) => {
    const s = sessions.get(id);
    return s && isAgentTab(s) ? s : null;
  };

  server.registerTool('swarm_vendors', {
    description: 'List the agent CLIs that can be started here, with their strengths, models and whether each is "available" (not while it is "limited": a rate limit or quota hit in the last minutes).',
    inputSchema: {},
  }, async () => json({ ok: true, vendors: await report() }));

  server.registerTool('swarm_route', {
    description: 'Suggest the available vendor best suited to a subtask (passing over vendors limited in the last minutes).',
    inputSchema: { task: z.string().min(1).max(4000) },
  }, async (a) => {
    const vendors = await report();
    const choice = routeTask(a.task, routePool(vendors));
    const hit = vendors.find((v) => v.vendor === choice.vendor);
    return json({ ok: true, ...choice, limited: hit ? hit.limited : null });
  });

  server.registerTool('swarm_spawn', {
    description: 'Start a worker agent in a new tab of the user\'s window, with its role and task, in a swarm room.',
    inputSchema: {
      vendor: VENDOR, model: z.string().max(200).optional(), effort: z.enum(['minimal', 'low', 'medium', 'high', 'xhigh']).optional(),
      role: z.string().max(2000).optional(), task: z.string().min(1).max(20000), room: ROOM,
    },
  }, async (a) => {
    // The window that shows the user's tabs starts it (one window, never
    // two); with none open to do it, the sidecar starts it itself.
    const conn = [...hub.conns].find((c) => c.ws.readyState === 1 && c.teamSpawner) || null;
    if (!conn) {
      if (!services.swarmWorkers) return refused('no Quenkdesk window is open to start the agent in');
      try {
        const r = await services.swarmWorkers.start({
          vendor: a.vendor, model: a.model || null, effort: a.effort || null, role: a.role || '', task: a.task, room: a.room,
        });
        return json({ ok: true, started: true, sessionId: r.sessionId, title: r.title, vendor: a.vendor, room: a.room });
      } catch (err) {
        return refused(`the worker could not be started: ${err && err.message ? err.message : err}`);
      }
    }
    hub.send(conn, {
      type: 'swarm-spawn', vendor: a.vendor, model: a.model || null, effort: a.effort || null,
      role: stripControls(a.role || ''), task: stripControls(a.task), room: a.room,
    });
    return json({ ok: true, requested: true, vendor: a.vendor, room: a.room });
  });

  server.registerTool('swarm_check_stuck', {
    description: 'The state of every agent tab: working, slow, stuck (no output for stuckMs), waiting (a question on screen), limited (quota or rate limit) or dead, with the tail of its output.',
    inputSchema: { stuckMs: z.number().int().min(1000).max(3600000).optional(), tailBytes: z.number().int().min(0).max(16384).optional() },
  }, async (a) => {
    const stuckMs = a.stuckMs ?? 90000;
    const tailBytes = a.tailBytes ?? 1024;
    const t = now();
    const tabs = [...sessions.sessions.values()].filter(isAgentTab).map((s) => {
      const tail = tailText(s.ring.bytes(), tailBytes);
      const info = { alive: s.alive, agent: s.agent, ageMs: t - s.createdAt, idleMs: t - s.lastOutputAt, tail };
      return {
        sessionId: s.id, title: s.title, vendor: s.vendor || (s.agent ? s.agent.id : null), model: s.model,
        state: tabState(info, stuckMs), idleMs: info.idleMs, tail,
      };
    });
    return json({ ok: true, tabs });
  });

  server.registerTool('terminal_write', {
    description: 'Type text into an agent tab (for example to answer a question it waits on); Enter is pressed after it unless enter is false.',
    inputSchema: { sessionId: SESSION, text: z.string().max(4000), enter: z.boolean().optional() },
  }, async (a) => {
    const s = agentTab(a.sessionId);
    if (!s) return refused(`no agent tab with id ${a.sessionId}`);
    const text = stripControls(a.text).replace(/\n+/g, ' ');
    s.write(`${text}${a.enter === false ? '' : '\r'}`);
    return json({ ok: true });
  });

  server.registerTool('terminal_close', {
    description: 'Close an agent tab (a dead or replaced worker).',
    inputSchema: { sessionId: SESSION },
  }, async (a) => {
    const s = agentTab(a.sessionId);
    if (!s) return refused(`no agent tab with id ${a.sessionId}`);
    sessions.close(s);
    return json({ ok: true });
  });

  server.registerTool('analyze_video_or_youtube', {
    description: 'Understand a public video or YouTube link: Google\'s model describes it (timeline, what is on screen, tasks) with the user\'s Google AI key. With a room, the description is also kept there as an artifact and posted.',
    inputSchema: { url: z.string().max(4096), question: z.string().max(4000).optional(), room: z.string().max(64).optional() },
  }, async (a) => {
    if (!services.video) return refused('video analysis is not available');
    const r = await services.video.analyze({
      url: a.url, prompt: a.question, mode: 'agent-context', roomId: a.room || null, postToRoom: Boolean(a.room),
    });
    if (!r.ok) return refused(r.error);
    return json({ ok: true, text: r.text, artifact: r.artifact || null });
  });
}

module.exports = { registerSwarmTools, isAgentTab };

// Launching a team: a new room with its first message, the tabs of the
// previous team closed (only those this feature opened), then the lead and
// each worker started in a tab of its own with its prompt, all at once.
// Spawning invited teammates into the shown room works the same way.
import {
  teamRoomId, leadTitle, memberTitle, firstMessage, teamFrom, capabilityTexts, planInvite, inviteAnnouncement, labelOf,
} from './logic.js';
import { buildLeadPrompt, buildWorkerPrompt, buildTeammatePrompt } from './prompts.js';

// deps: { t, toast, send, postJson(path, body), launchAgent(opts), startAgentInTab(tab, prompt),
//   closeDuplicateAgentTabs(), agentTabs() -> [{ tab, identity, running }], aliveIds() -> Set,
//   room: { show(id), roomId(), live(), loadSwarmMemory(ask), memoryText() }, openGrid(), capabilities(), now() }
export function createTeamLauncher(deps) {
  const { t, toast } = deps;
  const ours = new Set(); // session ids of the last team's tabs

  function closePreviousTeam() {
    const alive = deps.aliveIds();
    for (const id of ours) if (alive.has(id)) deps.send({ type: 'close-tab', sessionId: id });
    ours.clear();
  }

  const launchOne = (opts) => {
    const run = deps.launchAgent({ ...opts, tabModel: opts.model || undefined, gridFill: true, onSession: (id) => ours.add(id) });
    return run.then((r) => { if (r && r.sessionId) ours.add(r.sessionId); return r; }, (err) => {
      console.warn('[team] a member did not start:', err && err.message);
      return null;
    });
  };

  // values: { goal, lead {vendor, model, effort}, workers [{vendor, model, effort, role}], browser }
  // opts: { selfCompose, workerCount }. Resolves with { room, launches } or null.
  async function launchTeam(values, { selfCompose = false, workerCount } = {}) {
    await deps.room.loadSwarmMemory(true);
    const team = teamFrom({ ...values, selfCompose });
    if (team.error) { toast(t('team.enter_goal', 'Enter a goal first')); return null; }
    const room = teamRoomId(deps.now());
    const live = deps.room.live();
    // Posted before the room is shown, so the room's history brings its topic.
    await deps.postJson(`/api/rooms/${encodeURIComponent(room)}/post`, {
      author: 'system', vendor: null, kind: 'system', topic: team.goal,
      text: firstMessage({ goal: team.goal, selfCompose, live, lead: team.lead, workers: team.workers }),
    }).catch(() => {});
    deps.room.show(room);
    closePreviousTeam();
    const common = { room, goal: team.goal, browser: !!values.browser, live, memory: deps.room.memoryText() };
    const leadPrompt = buildLeadPrompt({
      ...common, lead: team.lead, workers: team.workers, selfCompose, workerCount, capabilities: capabilityTexts(deps.capabilities()),
    });
    const launches = [launchOne({ ...team.lead, prompt: leadPrompt, title: leadTitle(team.lead.vendor) })];
    for (const w of team.workers) {
      launches.push(launchOne({ vendor: w.vendor, model: w.model, effort: w.effort, title: memberTitle(w.vendor, w.model), prompt: buildWorkerPrompt({ ...common, ...w }) }));
    }
    deps.openGrid();
    toast(team.workers.length
      ? t('team.launched', 'Team launched — {n} tabs, grid on, chat on, room {room}', { n: team.workers.length + 1, room })
      : t('team.lead_launched', 'Lead launched — planning team, room {room}', { room }));
    return { room, launches: Promise.all(launches) };
  }

  // specs: [{ vendor, model, role, persona, systemPrompt, effort }]; pending: { text, author }.
  // Resolves with { started, skipped, closed } or throws with the failure.
  async function spawnInvite(specs, pending) {
    const closed = deps.closeDuplicateAgentTabs();
    const plan = planInvite(specs, deps.agentTabs());
    if (!plan.restart.length && !plan.spawn.length) return { started: 0, skipped: plan.skipped, closed, nothing: true };
    deps.openGrid();
    await deps.room.loadSwarmMemory(true);
    const room = deps.room.roomId();
    const live = deps.room.live();
    const promptFor = (spec) => buildTeammatePrompt({
      ...spec, room, live, memory: deps.room.memoryText(), pendingText: pending.text, pendingAuthor: pending.author,
    });
    await Promise.all([
      ...plan.restart.map(({ spec, tab }) => deps.startAgentInTab(tab, promptFor(spec))),
      ...plan.spawn.map((spec) => deps.launchAgent({
        vendor: spec.vendor, model: spec.model, effort: spec.effort, title: memberTitle(spec.vendor, spec.model), tabModel: spec.model || undefined,
        focus: true, waitMs: 12000, prompt: promptFor(spec),
      })),
    ]);
    if (plan.spawn.length) {
      deps.send({ type: 'room-post', roomId: room, author: 'system', vendor: null, kind: 'system', text: inviteAnnouncement(plan.spawn.map((s) => s.vendor)) });
    }
    return { started: plan.restart.length + plan.spawn.length, skipped: plan.skipped, closed };
  }

  // A worker the lead asked for through its tools ({ vendor, model, effort,
  // role, task, room }), started like the team's own workers.
  async function spawnWorker(msg) {
    const w = teamFrom({ goal: msg && msg.task, lead: null, workers: [{ vendor: msg && msg.vendor, model: msg.model, effort: msg.effort, role: msg.role }] });
    if (w.error || !w.workers.length || !/^[A-Za-z0-9._-]{1,64}$/.test(String(msg.room || ''))) return null;
    const [worker] = w.workers;
    const prompt = buildWorkerPrompt({ ...worker, room: msg.room, goal: w.goal, live: deps.room.live(), memory: deps.room.memoryText() });
    deps.openGrid();
    return launchOne({ vendor: worker.vendor, model: worker.model, effort: worker.effort, title: memberTitle(worker.vendor, worker.model), prompt });
  }

  return { launchTeam, spawnInvite, spawnWorker, teamTabs: () => new Set(ours), labelOf };
}

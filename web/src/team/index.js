// Teams of agents: the composer on #swarm-team-modal, the quick swarm bar,
// the invite dialog and the capability editor, with the buttons that open
// them in the room's header. Started once by the boot step "panels".
//
//   startTeam(deps) -> { openComposer(), openQuickSwarm(), openInviteDialog(kind, text, author),
//                        openCapabilities(), launchTeam(values, opts) }
import { el, installStyleSheet } from '../core/dom.js';
import teamCss from '../../styles/team.css';
import { createTeamLauncher } from './launch.js';
import { createComposer } from './composer.js';
import { createInviteDialog } from './invite.js';
import { createCapabilityEditor } from './capabilities.js';
import { createQuickSwarm } from './quick.js';

let team = null;

// deps: { win, t, toast, send, postJson(path, body), storage,
//   launch: { launchAgent, startAgentInTab, closeDuplicateAgentTabs },
//   agentTabs() -> [{ tab, identity, running }], aliveIds() -> Set,
//   room: { show, roomId, live, loadSwarmMemory, memoryText, toggle },
//   openGrid(view), arena: { hydrate(opts), wire(picker), lists() }, cliStatus(), refreshCliStatus(),
//   takePendingModel() -> { vendor, model } | null }
export function startTeam(deps) {
  if (team) return team;
  const { win, t, toast } = deps;
  const doc = win.document;
  const root = doc.getElementById('swarm-team-modal');
  if (!root) return null;
  installStyleSheet('quenk-team-css', teamCss);
  const models = { hydrate: (opts) => deps.arena.hydrate(opts), lists: () => deps.arena.lists() || {} };
  const caps = createCapabilityEditor({ t, toast, storage: deps.storage });
  const launcher = createTeamLauncher({
    t, toast, send: deps.send, postJson: deps.postJson, now: () => Date.now(),
    launchAgent: deps.launch.launchAgent, startAgentInTab: deps.launch.startAgentInTab, closeDuplicateAgentTabs: deps.launch.closeDuplicateAgentTabs,
    agentTabs: deps.agentTabs, aliveIds: deps.aliveIds, room: deps.room, openGrid: () => deps.openGrid('auto'), capabilities: caps.changes,
  });
  const composer = createComposer({
    root, t, toast, storage: deps.storage, models, wire: deps.arena.wire, cliStatus: deps.cliStatus, refreshCliStatus: deps.refreshCliStatus,
    pending: deps.takePendingModel, launchTeam: (values) => launchWithRoom(values), openCapabilities: () => caps.open(),
  });
  async function launchWithRoom(values, opts) {
    const r = await launcher.launchTeam(values, opts);
    if (r) deps.room.toggle(true);
    return r;
  }
  const invite = createInviteDialog({
    t, toast, models, wire: deps.arena.wire, cliStatus: deps.cliStatus, turnLimit: () => deps.room.live().turnLimit,
    spawnInvite: launcher.spawnInvite, openGrid: deps.openGrid,
  });
  const quick = createQuickSwarm({
    t, models, wire: deps.arena.wire, cliStatus: deps.cliStatus, openRoom: () => deps.room.toggle(true),
    launch: async ({ goal, lead, workerCount }) => {
      composer.setGoal(goal);
      composer.setLead(lead);
      composer.clearWorkers();
      return launchWithRoom({ ...composer.values(), workers: [] }, { selfCompose: true, workerCount });
    },
  });

  // The room header's buttons.
  const header = doc.querySelector('#swarm-room .swarm-room-header');
  if (header) {
    const btn = (cls, icon, title, onClick) => el('button', { type: 'button', class: `icon-btn ${cls}`, text: icon, title, 'aria-label': title, on: { click: onClick } });
    const before = header.querySelector('.swarm-room-live');
    for (const b of [
      btn('swarm-room-compose', '👥', t('team.btn_compose_title', 'Compose a team — pick orchestrator + workers (advanced)'), () => composer.open()),
      btn('swarm-room-quick', '⚡', t('team.btn_quick_title', 'Quick swarm — type a goal, auto-spawns Claude lead + Antigravity researcher + Codex reviewer'), () => quick.open()),
      btn('swarm-room-caps', '🧭', t('team.btn_caps_title', 'Edit per-vendor capability map — tells the lead which agent type is best at what (research / coding / synthesis / etc.)'), () => caps.open()),
    ]) header.insertBefore(b, before || null);
  }

  team = {
    openComposer: () => composer.open(),
    openQuickSwarm: () => quick.open(),
    openInviteDialog: (kind, text, author) => invite.openInviteDialog(kind, text, author),
    openCapabilities: () => caps.open(),
    launchTeam: launchWithRoom,
    spawnWorker: (msg) => launcher.spawnWorker(msg),
  };
  return team;
}

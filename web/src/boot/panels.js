// Step "panels": side panels that wire themselves early (the swarm room,
// the tasks panel, the projects views; later plug-in panels).
import { startRooms, roomApi } from '../rooms/index.js';
import { startTasks } from '../tasks/index.js';
import { startProjects } from '../projects/index.js';
import { gridApi } from '../grid/index.js';

export function wirePanels() {
  startRooms();
  startTasks();
  startProjects();
  // The room opens through the core object's grid member.
  gridApi.room = roomApi.toggle;
  gridApi.isRoomOpen = roomApi.isOpen;
  // The Nodes view draws the agents' room activity.
  gridApi.roomActivity = roomApi.agentActivity;
  gridApi.onRoomActivity = roomApi.onActivity;
}

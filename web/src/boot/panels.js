// Step "panels": side panels that wire themselves early (the swarm room;
// later the tasks panel and plug-in panels).
import { startRooms, roomApi } from '../rooms/index.js';
import { gridApi } from '../grid/index.js';

export function wirePanels() {
  startRooms();
  // The room opens through the core object's grid member.
  gridApi.room = roomApi.toggle;
  gridApi.isRoomOpen = roomApi.isOpen;
  // The Nodes view draws the agents' room activity.
  gridApi.roomActivity = roomApi.agentActivity;
  gridApi.onRoomActivity = roomApi.onActivity;
}

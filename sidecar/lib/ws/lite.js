'use strict';
// Lite mode is the sidecar's to decide; pages get the current status on
// request through GET /api/lite and pushed changes as "lite" through
// services.broadcastLite(lite, reason).

function register(hub) {
  const broadcastLite = (lite, reason) => hub.broadcast({ type: 'lite', lite: !!lite, reason: reason || '' });
  return { broadcastLite };
}

module.exports = { register };

'use strict';
// Every HTTP route module of the sidecar registers itself here.
// Each module exports register(router, ctx).

const modules = [
  require('./hello'),
  require('./lite'),
  require('./inline-media'),
  require('./image-list'),
  require('./links'),
  require('./tabs'),
  require('./cli-status'),
  require('./usage-settings'),
  require('./agents'),
];

function registerRoutes(router, ctx) {
  for (const m of modules) m.register(router, ctx);
}

module.exports = { registerRoutes };

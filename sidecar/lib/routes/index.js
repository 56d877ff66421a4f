'use strict';
// Every HTTP route module of the sidecar registers itself here.
// Each module exports register(router, ctx, services): `ctx` is the
// sidecar's configuration, `services` the shared objects the composition
// root (lib/app.js) made (sessions, lastSession, screenshots, ...).

const modules = [
  require('./hello'),
  require('./lite'),
  require('./memory'),
  require('./file-info'),
  require('./inline-media'),
  require('./image-list'),
  require('./media'),
  require('./links'),
  require('./tabs'),
  require('./cli-status'),
  require('./launch-setup'),
  require('./dev-log'),
  require('./usage-settings'),
  require('./usage'),
  require('./agents'),
  require('./browser-import'),
  require('./rooms'),
  require('./tasks'),
  require('./code'),
  require('./blender'),
  require('./desktop'),
  require('./arena'),
  require('./arena-reveal'),
  require('./plugins'),
  require('./present'),
  require('./secrets'),
  require('./voice'),
  require('./ai'),
  require('../relay'),
  require('../openrouter'),
  require('../image-arena'),
  require('../usage-spike'),
  require('../video'),
  require('../drift'),
  require('../mcp'),
  require('../forge'),
  require('../cli-updates'),
  require('../modules'),
];

function registerRoutes(router, ctx, services) {
  for (const m of modules) m.register(router, ctx, services);
}

module.exports = { registerRoutes };

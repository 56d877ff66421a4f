'use strict';
// The plug-in host (lib/plugins) and the presenter's channel to the page
// (lib/present): both tell the pages through the hub, so they are made here
// and handed on as services.plugins and services.presenter.

const { createPluginHost } = require('../plugins/host');
const { createPresenter } = require('../present');

function register(hub, ctx, services) {
  let plugins = null;
  // Opened on first use, so a sidecar that never shows plug-ins never
  // touches their folder.
  const host = () => {
    if (!plugins) plugins = createPluginHost(ctx, { onChange: () => hub.broadcast({ type: 'plugins-changed' }) });
    return plugins;
  };
  const presenter = createPresenter(hub);
  if (services.atClose) {
    services.atClose(() => { if (plugins) plugins.close(); });
    services.atClose(() => presenter.close());
  }
  return { plugins: host, presenter };
}

module.exports = { register };

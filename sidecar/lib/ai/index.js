'use strict';
// The AI drawer's services: machine facts, the local model server, the
// unified providers and the Codex bridge, over the address table of
// lib/ai/endpoints.js (a test hands in stand-ins through ctx.aiEndpoints)
// and the provider key store.

const path = require('node:path');
const { aiEndpoints } = require('./endpoints');
const { createOllama } = require('./ollama');
const { createProviders } = require('./providers');
const { createSubscriptions } = require('./subscriptions');
const { createCodexBridge } = require('./codex');
const { createInfo } = require('./info');
const { homeDir, dataSubdir, dataDir } = require('../paths');
const { userShell } = require('../cli-status/login-path');
const { whichInAugmentedPath } = require('../cli-status');
const { VENDORS } = require('../vendors');

function codexProgramName() {
  const e = VENDORS.find((v) => v.key === 'codex');
  return (e && e.command && e.command.program) || 'codex';
}

function createAi(ctx, { secrets }) {
  const endpoints = () => aiEndpoints(ctx);
  const ollama = createOllama(endpoints);
  const home = () => homeDir(ctx);
  // The subscriptions' opt-ins live in the sidecar's own folder.
  const subscriptions = createSubscriptions({ endpoints, home, settingsFile: () => path.join(dataDir(ctx), 'ai-providers.json') });
  const providers = createProviders({ endpoints, secrets, ollama, subscriptions });
  // Tests hand in the CLI's path and the child's extra environment.
  const program = async () => {
    if (ctx.codexCommand !== undefined) return ctx.codexCommand || null;
    return whichInAugmentedPath(codexProgramName(), { pathVar: process.env.PATH, loginPath: await ctx.loginShellPath(), home: home() });
  };
  const env = () => {
    const base = { ...process.env, ...(ctx.homeDir ? { HOME: ctx.homeDir } : {}) };
    const out = { ...base, ...(ctx.codexEnv || {}) };
    for (const k of Object.keys(out)) if (out[k] === null) delete out[k];
    return out;
  };
  const codex = createCodexBridge({ program, env, home, imagesDir: () => path.join(dataSubdir(ctx, 'media', ctx.mediaDir), 'ai') });
  const info = createInfo({ home, shell: () => userShell(), gpu: ctx.gpuInfo });
  return { ollama, providers, codex, info };
}

module.exports = { createAi };

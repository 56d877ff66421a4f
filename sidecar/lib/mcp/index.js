'use strict';
// The tool server the agents call: one Model Context Protocol server over
// Streamable HTTP at /mcp on the sidecar's loopback port, stateless (a
// fresh server and transport per request, as the SDK's stateless mode
// wants). It takes only its own token (lib/auth.js mcpToken: derived from
// the launch secret, good for this path and nothing else), which the shells
// of our tabs get as QUENK_MCP_TOKEN with the address as QUENK_MCP_URL.

const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StreamableHTTPServerTransport } = require('@modelcontextprotocol/sdk/server/streamableHttp.js');
const { readBody, HttpError } = require('../router');
const { HTTP_ERROR_CODES } = require('../protocol');
const { registerRoomTools, registerScrumTools } = require('./tools');
const { registerBlenderTools } = require('../blender/mcp-tools');
const { registerPresentTool } = require('../present/tool');
const { registerArenaTool } = require('../arena/mcp-tool');
const { registerSwarmTools } = require('../swarm-tools');
const { homeDir } = require('../paths');
const { cliStatusReport } = require('../cli-status');
const { registerToolServer, refreshCodexUrl, SERVER_NAME } = require('./register');

const MCP_PATH = '/mcp';
const MAX_BODY = 32 * 1024 * 1024;

function buildServer(ctx, services) {
  const server = new McpServer({ name: SERVER_NAME, version: ctx.version });
  registerRoomTools(server, services);
  if (services.scrum && services.tasks) registerScrumTools(server, services);
  if (services.blender) registerBlenderTools(server, services);
  if (services.presenter) registerPresentTool(server, services);
  if (services.arena) registerArenaTool(server, services);
  if (services.sessions && services.hub) registerSwarmTools(server, { ...services, cliStatus: () => cliStatusNow(ctx) });
  return server;
}

// The CLI status report, as GET /api/cli-status answers it.
async function cliStatusNow(ctx) {
  return cliStatusReport({
    pathVar: process.env.PATH, loginPath: ctx.loginShellPath ? await ctx.loginShellPath() : '', home: homeDir(ctx),
    fixedFolders: ctx.cliSearchFolders, modelListLimitMs: ctx.modelListLimitMs,
  });
}

function register(router, ctx, services) {
  const handle = async (req, res) => {
    let body;
    if (req.method === 'POST') {
      const raw = await readBody(req, MAX_BODY);
      try { body = JSON.parse(raw.toString('utf8')); } catch { throw new HttpError(400, 'malformed JSON body', HTTP_ERROR_CODES.BAD_JSON); }
    }
    const server = buildServer(ctx, services);
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
    res.on('close', () => { transport.close().catch(() => {}); server.close().catch(() => {}); });
    await server.connect(transport);
    await transport.handleRequest(req, res, body);
  };
  router.post(MCP_PATH, handle, { rawBody: true });
  // Without sessions there is no stream to open and nothing to end: the
  // protocol's answer for that is 405.
  const noSessions = (req, res) => {
    res.writeHead(405, { 'Content-Type': 'application/json', Allow: 'POST' });
    res.end(JSON.stringify({ jsonrpc: '2.0', error: { code: -32000, message: 'method not allowed' }, id: null }));
  };
  router.get(MCP_PATH, noSessions);
  router.delete(MCP_PATH, noSessions);

  // Registers the tool server with the agent CLIs (lib/mcp/register.js).
  router.post('/api/mcp-install', () => {
    const home = homeDir(ctx);
    if (!home) return { ok: false, code: 1, stdout: '', stderr: 'no home folder' };
    const results = registerToolServer(home, { url: mcpEnv(ctx).QUENK_MCP_URL });
    const failed = results.filter((r) => r.error);
    const said = (r) => (r.skipped ? 'not set up here, skipped' : r.changed ? 'registered' : 'already registered');
    const stdout = results.filter((r) => !r.error).map((r) => `${r.cli}: ${said(r)} (${r.file})`).join('\n');
    const stderr = failed.map((r) => `${r.cli}: ${r.error}`).join('\n');
    return { ok: failed.length === 0, code: failed.length ? 1 : 0, stdout, stderr };
  }, { jsonOnly: true });
}

// What a shell of ours needs to reach the tool server.
function mcpEnv(ctx) {
  return { QUENK_MCP_URL: `http://127.0.0.1:${ctx.port}${MCP_PATH}`, QUENK_MCP_TOKEN: ctx.auth.mcpToken() };
}

// Once listening: Codex's entry holds our address itself (it cannot read it
// from the environment), so an entry that names another port is updated.
function keepCodexAddress(ctx) {
  const home = homeDir(ctx);
  if (!home) return;
  try {
    const r = refreshCodexUrl(home, mcpEnv(ctx).QUENK_MCP_URL);
    if (r.error) console.error(`codex tool server entry: ${r.error}`);
  } catch (err) {
    console.error(`codex tool server entry: ${err && err.message ? err.message : err}`);
  }
}

module.exports = { register, mcpEnv, keepCodexAddress, MCP_PATH, SERVER_NAME };

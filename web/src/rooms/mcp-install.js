// Registers the agents' tool server with the AI coding CLIs shortly after
// start (POST /api/mcp-install), at most once per 12 hours for the same
// installer version; the sidecar does the careful file work. A failure is
// logged and shown once as a toast.

export const MCP_INSTALL_KEY = 'zq-mcp-install-last';
export const MCP_INSTALL_VERSION = 'video-routing-v2';
export const MCP_INSTALL_DELAY_MS = 3500;
export const MCP_INSTALL_FRESH_MS = 720 * 60 * 1000;
// The failure asks the user to act: it stays longer than a notice.
const FAILURE_TOAST_MS = 8000;

// Whether the stored marker (raw storage text) asks for a new install.
export function mcpInstallDue(stored, now) {
  let m = null;
  try { m = JSON.parse(stored); } catch { return true; }
  if (!m || m.version !== MCP_INSTALL_VERSION) return true;
  const ts = Number(m.ts);
  return !Number.isFinite(ts) || ts > now || now - ts >= MCP_INSTALL_FRESH_MS;
}

// Null for a reply that reports success, else what went wrong.
export function mcpInstallFailure(reply) {
  if (!reply) return 'sidecar offline';
  if (reply.ok) return null;
  return String(reply.stderr || reply.stdout || `installer exited ${reply.code}`);
}

// deps: { storage, apiFetch, waitForPort() -> Promise<bool>, toast, t,
//         log(...args), setTimeout, now() }
export async function runMcpInstall(deps) {
  const now = deps.now();
  if (!mcpInstallDue(deps.storage.getItem(MCP_INSTALL_KEY), now)) return 'skipped';
  if (deps.waitForPort && !(await deps.waitForPort())) return 'no-sidecar';
  let reply = null;
  try {
    const r = await deps.apiFetch('/api/mcp-install', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
    reply = r ? await r.json() : null;
  } catch { reply = null; }
  const failure = mcpInstallFailure(reply);
  if (failure === null) {
    deps.storage.setItem(MCP_INSTALL_KEY, JSON.stringify({ ts: deps.now(), version: MCP_INSTALL_VERSION }));
    return 'installed';
  }
  deps.log('[mcp-install] launch install failed:', failure);
  deps.toast(deps.t('rooms.mcp_install_failed'), FAILURE_TOAST_MS);
  return 'failed';
}

export function scheduleMcpInstall(deps) {
  const timer = deps.setTimeout || setTimeout;
  timer(() => { runMcpInstall(deps).catch(() => {}); }, MCP_INSTALL_DELAY_MS);
}

'use strict';
// Where the real AI coding CLIs are for the tests, and the seeded home
// folders that let them run offline against the fake model server (no
// onboarding check, no sign-in, no trust or key dialog unless asked for).

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const BIN = path.join(__dirname, 'node_modules', '.bin');
// OpenCode's npm wrapper (opencode-ai) names platform packages the registry
// does not all carry, which a clean install from the lockfile refuses; its
// Linux x64 package holds the CLI itself.
const OWN_PATHS = { opencode: path.join(__dirname, 'node_modules', 'opencode-linux-x64', 'bin', 'opencode') };
const cliPath = (name) => {
  const p = OWN_PATHS[name] || path.join(BIN, name);
  try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { return null; }
};

// A throw-away home under /var/tmp (Codex refuses to set up its helpers
// under /tmp) with a project folder in it.
function makeHome(prefix) {
  const root = fs.existsSync('/var/tmp') ? '/var/tmp' : os.tmpdir();
  const home = fs.mkdtempSync(path.join(root, prefix));
  const project = path.join(home, 'project');
  fs.mkdirSync(project);
  return { home, project: fs.realpathSync(project) };
}

const CLAUDE_KEY = 'sk-ant-fake-rig-0123456789';

// Claude Code: `onboarded` false leaves the first-run check in place (it
// then fails offline); `trusted` false keeps the folder trust dialog.
function seedClaude(home, project, { onboarded = true, trusted = true, manual = true, keyApproved = true } = {}) {
  const cfg = {
    customApiKeyResponses: { approved: keyApproved ? [CLAUDE_KEY.slice(-20)] : [], rejected: [] },
    hasSeenAutoDefaultNotice: true,
    hasSeenAutoDefaultNudge: true,
    projects: { [project]: { hasTrustDialogAccepted: trusted } },
  };
  if (onboarded) cfg.hasCompletedOnboarding = true;
  fs.writeFileSync(path.join(home, '.claude.json'), JSON.stringify(cfg));
  fs.mkdirSync(path.join(home, '.claude'), { recursive: true });
  if (manual) fs.writeFileSync(path.join(home, '.claude', 'settings.json'), JSON.stringify({ permissions: { defaultMode: 'default' } }));
}

function claudeEnv(home, modelUrl) {
  return {
    HOME: home, ANTHROPIC_BASE_URL: modelUrl, ANTHROPIC_API_KEY: CLAUDE_KEY,
    DISABLE_TELEMETRY: '1', CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1', DISABLE_AUTOUPDATER: '1',
  };
}

// `trusted` false leaves the project out of the trusted folders (Codex asks
// about folders that are git repositories).
function seedCodex(home, project, modelUrl, { signedIn = true, trusted = true } = {}) {
  const dir = path.join(home, '.codex');
  fs.mkdirSync(dir, { recursive: true });
  if (!signedIn) return;
  fs.writeFileSync(path.join(dir, 'config.toml'), [
    'model = "gpt-5.5"',
    'model_provider = "fake"',
    'approval_policy = "on-request"',
    'sandbox_mode = "workspace-write"',
    '',
    '[features]',
    'daemon_auto_start = false',
    '',
    '[model_providers.fake]',
    'name = "Fake local"',
    `base_url = "${modelUrl}/v1"`,
    'env_key = "FAKE_OPENAI_API_KEY"',
    'wire_api = "responses"',
    '',
    '[tui]',
    'screen_reader_detection_done = true',
    '',
    '[notice.model_migrations]',
    '"gpt-5.5" = "gpt-6-sol"',
    '',
    ...(trusted ? [`[projects."${project}"]`, 'trust_level = "trusted"', ''] : []),
  ].join('\n'));
}

function codexEnv(home) {
  return { HOME: home, FAKE_OPENAI_API_KEY: 'sk-fake-codex-rig-0123456789', CODEX_HOME: path.join(home, '.codex') };
}

// Gemini CLI: an API key, folder trust off (unless asked for) and no usage
// statistics; `signedIn` false leaves the sign-in choice in place.
function seedGemini(home, { signedIn = true, trust = false } = {}) {
  const dir = path.join(home, '.gemini');
  fs.mkdirSync(dir, { recursive: true });
  // No update check or self-update: the tests stay offline.
  const settings = {
    security: { folderTrust: { enabled: trust } },
    privacy: { usageStatisticsEnabled: false },
    general: { enableAutoUpdate: false, enableAutoUpdateNotification: false },
  };
  if (signedIn) settings.security.auth = { selectedType: 'gemini-api-key' };
  fs.writeFileSync(path.join(dir, 'settings.json'), JSON.stringify(settings));
}

function geminiEnv(home, modelUrl) {
  return { HOME: home, GEMINI_API_KEY: 'fake-gemini-key-0123456789', GOOGLE_GEMINI_BASE_URL: modelUrl };
}

// OpenCode: a provider of its own on the fake model server (OpenAI chat
// completions), shell commands and edits asking first, no sharing and no
// updates.
function seedOpenCode(home, modelUrl) {
  const dir = path.join(home, '.config', 'opencode');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'opencode.json'), JSON.stringify({
    provider: {
      fake: {
        npm: '@ai-sdk/openai-compatible',
        name: 'Fake local',
        options: { baseURL: `${modelUrl}/v1`, apiKey: 'fake-opencode-key-0123456789' },
        models: { 'fake-model': { name: 'Fake Model' } },
      },
    },
    model: 'fake/fake-model',
    small_model: 'fake/fake-model',
    autoupdate: false,
    share: 'disabled',
    permission: { bash: 'ask', edit: 'ask' },
  }));
}

// npm offline: OpenCode looks up plug-ins in the npm registry at start.
function openCodeEnv(home) {
  return { HOME: home, OPENCODE_DISABLE_MODELS_FETCH: '1', OPENCODE_DISABLE_AUTOUPDATE: '1', npm_config_offline: 'true' };
}

// "export A='x' B='y'" for typing into a shell.
function exportLine(env) {
  return `export ${Object.entries(env).map(([k, v]) => `${k}='${String(v).replace(/'/g, "'\\''")}'`).join(' ')}`;
}

module.exports = { cliPath, makeHome, seedClaude, claudeEnv, seedCodex, codexEnv, seedGemini, geminiEnv, seedOpenCode, openCodeEnv, exportLine, BIN };

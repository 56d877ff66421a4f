// Modules: the state from the sidecar as body classes (the style sheet
// hides a switched-off module's tools), the tiles of the settings section
// "Modules" (#module-tiles), CLI module registration (#module-cli-form), and
// running a CLI module in a visible terminal tab after a confirmation.
//
// deps: { doc, win, getJson, t, toast, confirm(text) -> bool,
//         createTab(title, opts), revealOptionalTools(),
//         profileManager (open(), ready() -> bool) }
import { el, replaceChildren } from '../core/dom.js';
import { moduleClasses, pillOf, cliRun, vendorOf } from './logic.js';

// The fixed tiles: module id, title, action.
const TILES = [
  ['core-terminal', 'modules.core_terminal', 'Core terminal', null],
  ['cloud-isolation', 'modules.cloud_isolation', 'Cloud isolation', 'cloud-profiles'],
  ['multi-grid-tiles', 'modules.multi_grid', 'Multi-grid tiles', 'grid'],
  ['mobile-preview', 'modules.mobile_preview', 'Mobile preview', 'mobile'],
  ['enterprise-ai', 'modules.enterprise_ai', 'Enterprise AI', 'ai'],
  ['media-recording', 'modules.media_recording', 'Media and recording', 'advanced'],
  ['agent-swarm', 'modules.agent_swarm', 'Agent swarm', 'swarm-room'],
  ['arena', 'modules.arena', 'Arena and radar', 'arena'],
  ['forge-mcp', 'modules.forge', 'Forge and MCP', 'forge'],
  ['cli-updates', 'modules.cli_updates', 'CLI updates', 'updates'],
];

const CLICKS = { grid: '#btn-swarm', mobile: '#btn-live-preview', ai: '#btn-ai', 'swarm-room': '#btn-swarm-room', arena: '#btn-quenk-arena', forge: '#btn-forge', updates: '#btn-cli-updates' };

export function createModules(deps) {
  const { doc, t, toast } = deps;
  let modules = [];
  const pending = []; // { title, command } waiting for their tab
  const post = (path, body) => deps.getJson(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body || {}) });

  function apply(list) {
    modules = Array.isArray(list) ? list : [];
    const { remove, add } = moduleClasses(modules);
    doc.body.classList.remove(...remove);
    doc.body.classList.add(...add);
    render();
  }

  async function load() {
    const reply = await deps.getJson('/api/modules');
    if (reply && reply.ok) apply(reply.modules);
  }

  const PILLS = {
    agent: ['modules.pill_agent', 'Agent'], installed: ['modules.pill_installed', 'Installed'], install: ['modules.pill_install', 'Install'],
    required: ['modules.pill_required', 'Required'], active: ['modules.pill_active', 'Active'], disabled: ['modules.pill_disabled', 'Disabled'],
  };

  function tile(m, title, action, extraClass) {
    const pill = PILLS[pillOf(m)];
    const isCli = m.kind === 'cli' || m.kind === 'agent-cli';
    let desc = m.description || '';
    if (isCli) {
      const name = m.binary || 'CLI';
      desc = m.installed ? t('modules.detected', '{name} detected', { name }) : t('modules.not_detected', '{name} not detected', { name });
      if (m.swarm && m.swarm.enabled) desc += ' · Swarm';
      if (m.arena && m.arena.enabled) desc += ' · Arena';
      if (m.usage && m.usage.mode && m.usage.mode !== 'none') desc += ' · Usage';
      desc += m.installed ? t('modules.click_open', '. Click to open a terminal tab.') : t('modules.click_install', '. Click to run the saved installer in a visible terminal.');
    }
    let tip = t('modules.tip_disabled', '{title} is installed but disabled', { title });
    if (m.locked) tip = t('modules.tip_required', '{title} is required', { title });
    else if (m.enabled) tip = t('modules.tip_active', '{title} is active', { title });
    const classes = ['module-tile', extraClass, m.enabled ? 'enabled' : '', m.locked ? 'locked' : 'optional'];
    const node = el('div', { class: classes.filter(Boolean).join(' '), title: tip, dataset: { module: m.id, action: action || '' } }, [
      el('button', { type: 'button', class: 'module-tile-main', on: { click: () => onTile(m, action) } }, [
        el('span', { class: 'module-title', text: title }),
        el('span', { class: 'module-pill', text: t(pill[0], pill[1]) }),
        el('span', { class: 'module-desc', text: desc }),
      ]),
      !m.locked && !isCli ? el('button', {
        type: 'button', class: 'btn btn-small module-switch', text: m.enabled ? t('modules.switch_off', 'Switch off') : t('modules.switch_on', 'Switch on'),
        on: { click: () => setEnabled(m, !m.enabled) },
      }) : null,
    ]);
    return node;
  }

  function slot() {
    const section = doc.getElementById('settings-section-modules');
    const host = doc.getElementById('modules-settings');
    if (!host) return null;
    if (section) section.hidden = false;
    let tiles = doc.getElementById('module-tiles');
    if (!tiles) {
      tiles = el('div', { id: 'module-tiles', class: 'module-tiles' });
      host.appendChild(tiles);
      host.appendChild(cliForm());
    }
    return tiles;
  }

  function render() {
    const tiles = slot();
    if (!tiles) return;
    const byId = new Map(modules.map((m) => [m.id, m]));
    const fixed = TILES.map(([id, key, english, action]) => {
      const m = byId.get(id) || { id, enabled: id === 'core-terminal', locked: id === 'core-terminal', kind: 'feature' };
      return tile(m, t(key, english), action);
    });
    const clis = modules.filter((m) => m.kind === 'cli' || m.kind === 'agent-cli').map((m) => tile(m, m.title || m.id, 'cli-install', `module-cli-dynamic${m.kind === 'agent-cli' ? ' module-agent-dynamic' : ''}`));
    replaceChildren(tiles, [...fixed, ...clis]);
  }

  async function setEnabled(m, on) {
    const reply = await post(`/api/modules/${encodeURIComponent(m.id)}/${on ? 'enable' : 'disable'}`);
    if (!reply || !reply.ok) { toast((reply && reply.error) || t('modules.update_failed', 'Could not update module')); return false; }
    apply(reply.modules);
    return true;
  }

  async function onTile(m, action) {
    if (m.kind === 'cli' || m.kind === 'agent-cli') { runCli(m); return; }
    const title = m.title || m.id;
    if (!m.enabled && !m.locked) {
      if (!(await setEnabled(m, true))) return;
      toast(t('modules.enabled_toast', '{title} module enabled', { title }));
    }
    if (!action) return;
    if (action === 'cloud-profiles') {
      if (deps.profileManager.ready()) deps.profileManager.open();
      else toast(t('modules.cloud_loading', 'Cloud profile manager is still loading'));
      return;
    }
    if (action !== 'grid') deps.revealOptionalTools();
    const target = CLICKS[action] ? doc.querySelector(CLICKS[action]) : null;
    if (target) target.click();
    if (action === 'mobile') toast(t('modules.mobile_toast', 'Mobile preview module is available in optional tools'));
    else if (action === 'ai') toast(t('modules.ai_toast', 'Enterprise AI module is available in optional tools'));
    else if (!CLICKS[action]) toast(t('modules.optional_toast', 'Optional modules are visible in the toolbar'));
  }

  function runCli(m) {
    const run = cliRun(m);
    if (!run) { toast(t('modules.no_command', 'CLI module has no command')); return; }
    const ask = run.installer
      ? t('modules.confirm_install', 'Open a visible terminal tab and run this installer?')
      : t('modules.confirm_run', 'Open a visible terminal tab and run this CLI?');
    if (!deps.confirm(`${ask}\n\n${run.command}`)) return;
    pending.push({ title: run.title, command: run.command });
    deps.createTab(run.title, { focus: true });
  }

  // The tabs feature asks, when a tab is created, for the command waiting
  // for a tab of that title (the first one queued); it types it in.
  function takeCommand(title) {
    const at = pending.findIndex((p) => p.title === title);
    if (at < 0) return null;
    return pending.splice(at, 1)[0].command;
  }

  function cliForm() {
    const title = el('input', { id: 'module-cli-title', type: 'text', placeholder: t('modules.cli_title_ph', 'Name, e.g. My agent') });
    const binary = el('input', { id: 'module-cli-binary', type: 'text', placeholder: t('modules.cli_binary_ph', 'Command, e.g. myagent') });
    const install = el('input', { id: 'module-cli-install', type: 'text', placeholder: t('modules.cli_install_ph', 'Install command (runs in a visible tab after you confirm)') });
    const fill = (a, b, c) => { title.value = a; binary.value = b; install.value = c; };
    const register = el('button', { id: 'module-cli-register', type: 'button', class: 'btn btn-primary btn-small', text: t('modules.cli_register', 'Register CLI') });
    register.addEventListener('click', async () => {
      const vendor = vendorOf(binary.value || title.value);
      const bin = binary.value.trim();
      const reply = await post('/api/modules/cli/register', {
        title: title.value.trim(), binary: bin, installCommand: install.value.trim(), agent: true, vendor,
        usage: { mode: 'tui-scrape', vendor, supported: false },
        swarm: { enabled: true, aliases: [vendor, bin].filter(Boolean) },
        arena: { enabled: true, modelArgument: '--model' },
      });
      if (!reply || !reply.ok) { toast((reply && reply.error) || t('modules.register_failed', 'Could not register CLI module')); return; }
      apply(reply.state && reply.state.modules);
      toast(t('modules.registered', '{title} module registered', { title: reply.module.title }));
      runCli(reply.module);
    });
    return el('div', { id: 'module-cli-form', class: 'module-cli-form' }, [
      el('h4', { text: t('modules.cli_heading', 'Register a command-line agent') }),
      title, binary, install,
      el('div', { class: 'module-cli-examples' }, [
        el('button', { id: 'module-cli-xai', type: 'button', class: 'btn btn-small', text: t('modules.example_xai', 'xAI CLI'), on: { click: () => fill(t('modules.example_xai', 'xAI CLI'), 'xai', '') } }),
        el('button', { id: 'module-cli-cursor', type: 'button', class: 'btn btn-small', text: 'Cursor Agent', on: { click: () => fill('Cursor Agent', 'agent', 'agent update') } }),
        register,
      ]),
    ]);
  }

  return { load, apply, render, takeCommand, state: () => modules };
}

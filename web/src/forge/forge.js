// The Forge modal on #forge-modal: the catalogue (search, kind, refresh),
// cards with their install menu, the parameter and scope dialog, and the
// installed view with removal.
//
// deps: { doc, win, getJson(path, opts) -> reply | null, t(key, english, vars),
//         toast(text), projectDir() -> the active tab's folder or null }
import { el, replaceChildren, setText } from '../core/dom.js';
import { AGENTS, agentName, kindLook, formatStars, subtitle, needsDialog, installError, menuTargets } from './logic.js';
import { paramDialog } from './dialog.js';

const SEARCH_DEBOUNCE_MS = 250;
const RESULT_SHOWN_MS = 2500;

export function createForge(deps) {
  const { doc, t, toast } = deps;
  const modal = doc.getElementById('forge-modal');
  if (!modal) return null;
  const state = { catalog: null, installed: null, q: '', kind: '', tab: 'browse' };
  const kindTag = (k) => ({ skill: t('forge.tag_skill', 'skill'), 'gemini-extension': t('forge.tag_gemini', 'GEMINI') }[k] || t('forge.tag_mcp', 'mcp'));
  const post = (path, body) => deps.getJson(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

  const search = el('input', { id: 'forge-search', type: 'search', placeholder: t('forge.search_placeholder', 'Search MCP servers, skills, extensions…'), 'aria-label': t('forge.search_label', 'Search the catalog') });
  const kind = el('select', { id: 'forge-kind', 'aria-label': t('forge.kind_label', 'Kind') }, [
    el('option', { value: '', text: t('forge.kind_all', 'All kinds') }),
    el('option', { value: 'mcp', text: t('forge.kind_mcp', 'MCP servers') }),
    el('option', { value: 'skill', text: t('forge.kind_skill', 'Skills') }),
    el('option', { value: 'gemini-extension', text: t('forge.kind_gemini', 'Gemini extensions') }),
  ]);
  const refresh = el('button', { id: 'btn-forge-refresh', type: 'button', class: 'btn btn-small', text: t('forge.refresh', '↻ Refresh') });
  const close = el('button', { id: 'btn-forge-close', type: 'button', class: 'icon-btn', 'aria-label': t('forge.close', 'Close'), text: '×' });
  const tabBrowse = el('button', { type: 'button', class: 'forge-tab active', dataset: { tab: 'browse' }, text: t('forge.tab_browse', 'Browse') });
  const tabInstalled = el('button', { type: 'button', class: 'forge-tab', dataset: { tab: 'installed' }, text: t('forge.tab_installed_n', 'Installed ({n})', { n: 0 }) });
  const status = el('div', { id: 'forge-status', class: 'forge-status' });
  const grid = el('div', { id: 'forge-grid', class: 'forge-grid' });
  const installedView = el('div', { id: 'forge-installed', class: 'forge-installed', hidden: true });
  const box = el('div', { class: 'forge-box' }, [
    el('div', { class: 'forge-head' }, [el('h2', { text: t('forge.title', '⚒ Forge') }), close]),
    el('div', { class: 'forge-bar' }, [search, kind, refresh]),
    el('div', { class: 'forge-tabs', role: 'tablist' }, [tabBrowse, tabInstalled]),
    status, grid, installedView,
  ]);
  replaceChildren(modal, [box]);

  const menus = () => [...modal.querySelectorAll('.forge-menu')];
  const closeMenus = (except) => { for (const m of menus()) if (m !== except) m.hidden = true; };

  // --- catalogue ---
  async function loadCatalog(refreshing = false) {
    if (!state.catalog || refreshing) replaceChildren(grid, [el('div', { class: 'forge-empty', text: t('forge.loading', 'Loading catalog…') })]);
    const qs = new URLSearchParams();
    if (state.q) qs.set('q', state.q);
    if (state.kind) qs.set('kind', state.kind);
    if (refreshing) qs.set('refresh', '1');
    const query = qs.toString();
    const reply = await deps.getJson(`/api/forge/catalog${query ? `?${query}` : ''}`);
    if (!reply || !reply.ok) {
      const message = !reply ? t('forge.offline', 'sidecar offline') : (reply.error || t('forge.catalog_failed', 'catalog failed'));
      replaceChildren(grid, [el('div', { class: 'forge-empty forge-error', text: `❌ ${message}` })]);
      setText(status, t('forge.catalog_failed', 'catalog failed'));
      return;
    }
    state.catalog = reply;
    renderGrid();
    setText(status, t('forge.status', '{shown} of {total} items', { shown: reply.shown, total: reply.total }) + (reply.cached ? t('forge.cached', ' (cached)') : ''));
  }

  function avatarOf(item) {
    const look = kindLook(item.kind);
    const glyph = () => el('div', { class: 'forge-avatar forge-glyph', style: { background: look.background, color: look.color }, text: look.glyph });
    if (!item.avatar) return glyph();
    const img = el('img', { class: 'forge-avatar', src: item.avatar, alt: '' });
    img.addEventListener('error', () => img.replaceWith(glyph()));
    return img;
  }

  function card(item) {
    const look = kindLook(item.kind);
    const stars = formatStars(item.stars);
    const button = el('button', { type: 'button', class: 'btn btn-small forge-install', text: t('forge.install', 'Install ▾') });
    const menu = el('div', { class: 'forge-menu', role: 'menu', hidden: true }, menuTargets(item).map((target) => [
      target, target === 'all' ? t('forge.install_all', '⚒ Install to all agents') : t('forge.install_in', 'Install in {agent}', { agent: agentName(target) }),
    ]).map(([target, label]) => el('button', { type: 'button', role: 'menuitem', dataset: { target }, text: label, on: { click: (e) => { e.stopPropagation(); menu.hidden = true; install(item, target, button); } } })));
    button.addEventListener('click', (e) => { e.stopPropagation(); closeMenus(menu); menu.hidden = !menu.hidden; });
    return el('div', { class: 'forge-card', dataset: { id: item.id || item.name } }, [
      el('div', { class: 'forge-card-top' }, [avatarOf(item), el('div', { class: 'forge-card-names' }, [
        el('div', { class: 'forge-card-name', text: item.name }),
        el('div', { class: 'forge-card-sub', text: subtitle(item) }),
      ])]),
      el('div', { class: 'forge-card-desc', text: item.description || '' }),
      // What an install writes: the launcher with its pinned package.
      item.launch ? el('code', { class: 'forge-card-launch', text: item.launch }) : null,
      el('div', { class: 'forge-card-meta' }, [
        el('span', { class: 'forge-kind-label', style: { background: look.background, color: look.color }, text: kindTag(item.kind) }),
        item.verified ? el('span', { class: 'forge-verified', title: t('forge.verified_title', 'Listed in MCP Registry'), text: t('forge.verified', '✓ verified') }) : null,
        stars ? el('span', { class: 'forge-stars', text: `★ ${stars}` }) : (!item.verified ? el('span', { class: 'forge-stars', title: t('forge.no_stars', 'No star data yet'), text: '★ —' }) : null),
      ]),
      el('div', { class: 'forge-card-actions' }, [button, menu]),
    ]);
  }

  function renderGrid() {
    const items = (state.catalog && state.catalog.items) || [];
    if (!items.length) replaceChildren(grid, [el('div', { class: 'forge-empty', text: t('forge.no_matches_hint', 'No matches — try a different search.') })]);
    else replaceChildren(grid, items.map(card));
  }

  // --- install ---
  function showResult(button, ok) {
    setText(button, ok ? t('forge.installed_ok', '✓ Installed') : t('forge.failed', 'Failed'));
    deps.win.setTimeout(() => { setText(button, t('forge.install', 'Install ▾')); button.disabled = false; }, RESULT_SHOWN_MS);
  }

  async function install(item, target, button) {
    setText(button, t('forge.installing', 'Installing…'));
    button.disabled = true;
    const rp = await post('/api/forge/required-params', { item });
    const params = rp && rp.ok && rp.params ? rp.params : { args: [], env: [] };
    let choice = { params: { args: {}, env: {} }, scope: 'user' };
    if (needsDialog(params, target, item.kind)) {
      choice = await paramDialog({ doc, t, modal }, { item, params, target, launch: rp && rp.launch, kind: item.kind || 'mcp' });
      if (!choice) { setText(button, t('forge.install', 'Install ▾')); button.disabled = false; return; }
    }
    const body = { item, targets: [target], params: choice.params, scope: choice.scope };
    const cwd = deps.projectDir();
    if (cwd) body.cwd = cwd;
    const reply = await post('/api/forge/install', body);
    if (reply && reply.ok) {
      showResult(button, true);
      toast(t('forge.installed_toast', 'Installed {name} → {target}', { name: item.name, target: target === 'all' ? t('forge.all_agents', 'all agents') : agentName(target) }));
      loadInstalled();
    } else {
      showResult(button, false);
      toast(t('forge.install_failed', 'Install failed: {message}', { message: installError(reply) }));
    }
  }

  // --- installed view ---
  async function loadInstalled() {
    const reply = await deps.getJson('/api/forge/installed');
    if (!reply || !reply.ok) return;
    state.installed = reply;
    renderInstalled();
  }

  function managedRow(id, m) {
    const remove = el('button', { type: 'button', class: 'btn btn-small forge-remove', text: t('forge.remove', 'Remove') });
    remove.addEventListener('click', async () => {
      setText(remove, t('forge.removing', 'removing…'));
      remove.disabled = true;
      const reply = await post('/api/forge/remove', { name: id, targets: ['all'] });
      if (reply && reply.ok) { toast(t('forge.removed', 'Removed {name}', { name: m.title || id })); loadInstalled(); return; }
      toast(t('forge.remove_failed', 'Remove failed: {message}', { message: reply ? (reply.error || 'remove failed') : t('forge.offline', 'sidecar offline') }));
      setText(remove, t('forge.remove', 'Remove'));
      remove.disabled = false;
    });
    return el('div', { class: 'forge-row', dataset: { id } }, [
      el('div', { class: 'forge-row-title', text: m.title || id }),
      el('div', { class: 'forge-row-sub', text: [m.kind, m.repo].filter(Boolean).join(' · ') }),
      el('div', { class: 'forge-chips' }, Object.entries(m.agents || {}).map(([a, s]) => el('span', {
        class: `forge-chip ${s.ok ? 'ok' : 'bad'}`, title: s.ok ? null : (s.error || ''), text: `${agentName(a)} ${s.ok ? '✓' : '✗'}`,
      }))),
      remove,
    ]);
  }

  function renderInstalled() {
    const r = state.installed;
    const managed = Object.entries(r.managed || {});
    setText(tabInstalled, t('forge.tab_installed_n', 'Installed ({n})', { n: managed.length }));
    const chips = el('div', { class: 'forge-chips' }, AGENTS.map(([id, name]) => el('span', {
      class: 'forge-chip', text: `${name}: ${r.configs && r.configs[id] && r.configs[id].available ? t('forge.ready', 'ready') : '—'}`,
    })));
    const rows = managed.length
      ? managed.map(([id, m]) => managedRow(id, m))
      : [el('div', { class: 'forge-empty', text: t('forge.nothing_installed', 'Nothing Forge-installed yet. Browse the catalog → Install to see it listed here with per-agent status.') })];
    const skillAgents = AGENTS.filter(([id]) => r.skills && r.skills[id] && r.skills[id].available);
    const anySkills = skillAgents.some(([id]) => r.skills[id].installed.length);
    replaceChildren(installedView, [
      chips,
      el('h3', { text: t('forge.managed_title', 'Installed by Forge ({n})', { n: managed.length }) }),
      ...rows,
      anySkills ? el('h3', { text: t('forge.skills_title', 'Skills detected per agent') }) : null,
      anySkills ? el('div', { class: 'forge-skills' }, skillAgents.map(([id, name]) => el('div', { class: 'forge-skill-col' }, [
        el('strong', { text: name }),
        ...(r.skills[id].installed.length ? r.skills[id].installed.map((s) => el('div', { text: s })) : [el('div', { text: '—' })]),
      ]))) : null,
    ]);
  }

  // --- wiring ---
  let searchTimer = null;
  search.addEventListener('input', () => {
    deps.win.clearTimeout(searchTimer);
    searchTimer = deps.win.setTimeout(() => { state.q = search.value.trim(); loadCatalog(); }, SEARCH_DEBOUNCE_MS);
  });
  kind.addEventListener('change', () => { state.kind = kind.value; loadCatalog(); });
  refresh.addEventListener('click', () => loadCatalog(true));
  for (const tab of [tabBrowse, tabInstalled]) {
    tab.addEventListener('click', () => {
      state.tab = tab.dataset.tab;
      tabBrowse.classList.toggle('active', state.tab === 'browse');
      tabInstalled.classList.toggle('active', state.tab === 'installed');
      grid.hidden = state.tab !== 'browse';
      installedView.hidden = state.tab !== 'installed';
      if (state.tab === 'installed') loadInstalled();
    });
  }
  const hide = () => { modal.classList.remove('open'); closeMenus(); };
  close.addEventListener('click', hide);
  modal.addEventListener('click', (e) => { if (e.target === modal) hide(); else if (!e.target.closest('.forge-menu')) closeMenus(); });
  doc.addEventListener('keydown', (e) => { if (e.key === 'Escape' && modal.classList.contains('open') && !modal.querySelector('.forge-dialog')) hide(); });

  return {
    open() {
      modal.classList.add('open');
      loadCatalog();
      loadInstalled();
    },
    refreshCatalog: (refreshing) => loadCatalog(!!refreshing),
    close: hide,
    isOpen: () => modal.classList.contains('open'),
  };
}

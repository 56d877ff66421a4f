// The drawer's pickers: the unified provider chip, the model picker (the
// provider's models, or the local models with pull and delete), and the
// Codex permission and project menus.
import { el } from './view.js';
import { pickProvider, pickModel } from './logic.js';
import { createSubscriptionRows } from './subscriptions.js';

export const LOCAL_PICKS = [['gemma4:e2b', 'Gemma 4 E2B'], ['gemma4:e4b', 'Gemma 4 E4B'], ['qwen3:8b', 'Qwen3 8B']];
export const PERMISSION_MODES = [['default', 'ai.perm_default', 'Default permissions'], ['auto-review', 'ai.perm_auto_review', 'Auto-review'], ['full-access', 'ai.perm_full_access', 'Full access']];

const GROUPS = [['oauth', 'ai.group_oauth', 'Subscription (OAuth)'], ['api-key', 'ai.group_api_key', 'API key'], ['local', 'ai.group_local', 'Local']];
const dotOf = (p) => (p && p.authState === 'ready' ? '🟢' : p && p.authState === 'needs-key' ? '🟡' : '⚫');

function stateText(t, p) {
  if (p.authState === 'ready') return t('ai.state_ready', 'ready');
  if (p.authState === 'needs-key' && p.group === 'oauth') return t('ai.state_sign_in', 'needs sign-in');
  if (p.authState === 'needs-key') return t('ai.state_needs_key', 'needs key');
  if (p.authState === 'needs-opt-in') return t('ai.state_off', 'off');
  return t('ai.state_offline', 'offline');
}

export function row(doc, text, onClick, cls = '') {
  const b = el(doc, 'button', { type: 'button', class: `ai-drop-row ${cls}` }, text);
  b.addEventListener('click', (e) => { e.stopPropagation(); onClick(); });
  return b;
}

export function createPickers(ctx) {
  const { doc, ui, t, state, deps, store } = ctx;
  const subscriptions = createSubscriptionRows(ctx, { row, select: (p) => selectProvider(p, true), renderChip });

  function renderChip() {
    const p = state.piProviderRecord;
    ui.chipDot.textContent = dotOf(p);
    ui.chipLabel.textContent = p ? p.label : t('ai.pick_provider', 'Pick provider');
    ui.chipDrop.textContent = '';
    for (const [group, key, english] of GROUPS) {
      const list = state.providers.filter((x) => x.group === group);
      if (!list.length) continue;
      ui.chipDrop.appendChild(el(doc, 'div', { class: 'ai-drop-group' }, t(key, english)));
      for (const x of list) {
        const r = row(doc, `${dotOf(x)} ${x.label} · ${stateText(t, x)}`, () => { ui.chipDrop.hidden = true; selectProvider(x, true); });
        r.title = x.reason || '';
        r.dataset.provider = x.id;
        if (x.group === 'oauth') ui.chipDrop.appendChild(subscriptions.row(x, r));
        else ui.chipDrop.appendChild(r);
      }
    }
  }

  function renderModelCurrent() {
    if (state.backend === 'pi-ai') {
      const m = state.piModels.find((x) => x.id === state.piModel);
      ui.modelCurrent.textContent = m ? (m.name || m.id) : (state.piModel || t('ai.no_model', 'No model'));
      ui.modelCurrent.title = state.piProviderRecord ? t('ai.picker_title', '{provider} · click to change model', { provider: state.piProviderRecord.label }) : t('ai.pick_provider_first', 'Pick a provider first');
    } else {
      ui.modelCurrent.textContent = state.localModel || t('ai.no_model', 'No model');
    }
  }

  function renderPiModels(filter = '') {
    ui.modelDrop.textContent = '';
    const label = state.piProviderRecord ? state.piProviderRecord.label : '';
    const search = el(doc, 'input', { type: 'search', class: 'ai-drop-search' });
    search.placeholder = t('ai.search_models', 'Search {n} {provider} models…', { n: state.piModels.length, provider: label });
    search.value = filter;
    search.addEventListener('input', () => { renderPiModels(search.value); search.focus(); });
    search.addEventListener('click', (e) => e.stopPropagation());
    ui.modelDrop.appendChild(search);
    const q = filter.toLowerCase();
    const list = state.piModels.filter((m) => !q || m.id.toLowerCase().includes(q) || String(m.name || '').toLowerCase().includes(q));
    if (!list.length) ui.modelDrop.appendChild(el(doc, 'div', { class: 'ai-dim' }, state.piModels.length ? t('ai.no_match', 'No match') : t('ai.no_models_auth', 'No models — check auth')));
    for (const m of list) {
      const caps = m.capabilities || {};
      const badges = [caps.vision ? '👁' : '', caps.reasoning ? '🧠' : '', caps.tools ? '🔧' : ''].filter(Boolean).join(' ');
      const win = m.contextWindow ? ` · ${Math.round(m.contextWindow / 1000)}K` : '';
      const cost = m.cost && (m.cost.input || m.cost.output) ? ` · $${Number(m.cost.input).toFixed(2)}/$${Number(m.cost.output).toFixed(2)}` : '';
      ui.modelDrop.appendChild(row(doc, `${m.name || m.id} ${badges}${win}${cost}`, () => {
        state.piModel = m.id;
        store.set(`zq-ai-pi-model-${state.piProviderRecord.id}`, m.id);
        ui.modelDrop.hidden = true;
        renderModelCurrent();
        ctx.updateMeter();
      }));
    }
  }

  async function selectProvider(p, byUser) {
    state.piProviderRecord = p;
    if (byUser) store.set('zq-ai-pi-provider', p.id);
    ctx.setBackend(p.id === 'ollama' ? 'ollama' : 'pi-ai', byUser);
    renderChip();
    const j = await ctx.getJson(`/api/ai/models?provider=${encodeURIComponent(p.id)}`);
    const { list, pick } = pickModel((j && j.models) || [], j && j.defaultModel, store.get(`zq-ai-pi-model-${p.id}`));
    state.piModels = list;
    state.piModel = pick ? pick.id : null;
    if (p.id === 'ollama' && pick && !state.localModel) state.localModel = pick.id;
    renderModelCurrent();
    ctx.refreshStatus();
  }

  async function loadProviders() {
    const j = await ctx.getJson('/api/ai/providers');
    state.providers = (j && Array.isArray(j.providers)) ? j.providers : [];
    const p = pickProvider(state.providers, store.get('zq-ai-pi-provider'));
    renderChip();
    if (p && store.get('zq-ai-provider') !== 'codex') await selectProvider(p, false);
  }

  async function renderLocalModels() {
    ui.modelDrop.textContent = '';
    const st = await ctx.getJson('/api/ai/status');
    const models = (st && Array.isArray(st.models)) ? st.models : [];
    const names = new Set(models.map((m) => m.name));
    for (const [name, label] of LOCAL_PICKS) {
      const has = names.has(name);
      const b = row(doc, has ? t('ai.installed_pick', 'Installed {label}', { label }) : t('ai.pull_pick', 'Pull {label}', { label }), () => pull(name, b));
      b.disabled = has;
      ui.modelDrop.appendChild(b);
    }
    if (!models.length) ui.modelDrop.appendChild(el(doc, 'div', { class: 'ai-dim' }, t('ai.no_models_installed', 'No models installed')));
    for (const m of models) {
      const line = el(doc, 'div', { class: 'ai-drop-line' });
      const size = m.size ? ` · ${(m.size / 1e9).toFixed(1)} GB` : '';
      const params = m.details && m.details.parameter_size ? ` · ${m.details.parameter_size}` : '';
      line.appendChild(row(doc, `${m.name === state.localModel ? '● ' : ''}${m.name}${params}${size}`, () => chooseLocal(m.name)));
      const del = row(doc, '×', () => confirmDelete(m.name), 'ai-drop-del');
      del.title = t('ai.delete_model', 'Delete model');
      line.appendChild(del);
      ui.modelDrop.appendChild(line);
    }
    const field = el(doc, 'input', { type: 'text', class: 'ai-drop-search' });
    field.placeholder = t('ai.pull_field', 'Pull model: gemma4:e2b, qwen3:8b...');
    field.addEventListener('click', (e) => e.stopPropagation());
    field.addEventListener('keydown', (e) => { if (e.key === 'Enter' && field.value.trim()) pull(field.value.trim(), field); });
    ui.modelDrop.appendChild(field);
  }

  async function chooseLocal(name) {
    state.localModel = name;
    store.set('zq-ai-model', name);
    ui.modelDrop.hidden = true;
    renderModelCurrent();
    await ctx.readContextWindow();
    deps.toast(t('ai.switched', 'Switched to {model}', { model: name }));
  }

  async function pull(name, source) {
    if (source.tagName === 'INPUT') source.value = t('ai.pulling_name', 'Pulling {name}...', { name }); else source.textContent = t('ai.pulling', 'Pulling...');
    const res = await deps.fetch('/api/ai/local/pull', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ model: name }) });
    if (res && res.ok) {
      deps.toast(t('ai.pulled', 'Pulled: {name}', { name }));
      await chooseLocal(name);
    } else deps.toast(t('ai.pull_failed', 'Pull failed'));
    ctx.refreshStatus();
  }

  // Deleting asks first, in the drawer itself.
  function confirmDelete(name) {
    ui.modelDrop.hidden = true;
    const box = el(doc, 'div', { class: 'ai-confirm', role: 'dialog' });
    box.dataset.presenterDeny = '1';
    box.appendChild(el(doc, 'div', {}, t('ai.delete_confirm', 'Delete model "{name}"? This frees disk space.', { name })));
    const yes = el(doc, 'button', { type: 'button', class: 'btn btn-danger ai-confirm-yes' }, t('ai.delete', 'Delete'));
    const no = el(doc, 'button', { type: 'button', class: 'btn ai-confirm-no' }, t('ai.btn_cancel', 'Cancel'));
    no.addEventListener('click', () => box.remove());
    yes.addEventListener('click', async () => {
      box.remove();
      const res = await deps.fetch(`/api/ai/model/${encodeURIComponent(name)}`, { method: 'DELETE' });
      if (res && res.ok) {
        deps.toast(t('ai.deleted', 'Deleted: {name}', { name }));
        if (state.localModel === name) { state.localModel = null; store.set('zq-ai-model', ''); renderModelCurrent(); }
      } else deps.toast(t('ai.delete_failed', 'Delete failed'));
      ctx.refreshStatus();
    });
    box.append(yes, no);
    ui.panel.appendChild(box);
  }

  function renderPermission() {
    const mode = PERMISSION_MODES.find(([m]) => m === state.permissionMode) || PERMISSION_MODES[0];
    ui.permLabel.textContent = t(mode[1], mode[2]);
    ui.permMenu.textContent = '';
    for (const [m, key, english] of PERMISSION_MODES) {
      ui.permMenu.appendChild(row(doc, `${m === state.permissionMode ? '✓ ' : ''}${t(key, english)}`, () => {
        state.permissionMode = m;
        // Full access is chosen again in each session: it is never restored.
        store.set('zq-ai-permission-mode', m === 'full-access' ? 'default' : m);
        ui.permMenu.hidden = true;
        renderPermission();
      }));
    }
  }

  function renderProjects(filter = '') {
    ui.projMenu.textContent = '';
    const search = el(doc, 'input', { type: 'search', class: 'ai-drop-search' });
    search.placeholder = t('ai.search_projects', 'Search projects');
    search.value = filter;
    search.addEventListener('click', (e) => e.stopPropagation());
    search.addEventListener('input', () => { renderProjects(search.value); search.focus(); });
    ui.projMenu.appendChild(search);
    const q = filter.toLowerCase();
    const tabs = ctx.projectTabs().filter((tab) => !q || tab.title.toLowerCase().includes(q) || tab.cwd.toLowerCase().includes(q)).slice(0, 8);
    for (const tab of tabs) {
      ui.projMenu.appendChild(row(doc, `${state.projectScope === tab.id ? '✓ ' : ''}${tab.label}`, () => setScope(tab.id)));
    }
    ui.projMenu.appendChild(row(doc, `${state.projectScope === 'none' ? '✓ ' : ''}${t('ai.no_project', "Don't work in a project")}`, () => setScope('none')));
    renderProjectLabel();
  }

  function renderProjectLabel() {
    if (state.projectScope === 'none') { ui.projLabel.textContent = t('ai.no_project', "Don't work in a project"); return; }
    const tab = ctx.projectTabs().find((x) => x.id === state.projectScope);
    ui.projLabel.textContent = tab ? tab.label : t('ai.current_tab', 'Current tab');
  }

  function setScope(scope) {
    state.projectScope = scope;
    store.set('zq-ai-project-scope', scope);
    ui.projMenu.hidden = true;
    renderProjects();
  }

  return { loadProviders, selectProvider, renderChip, renderModelCurrent, renderPiModels, renderLocalModels, renderPermission, renderProjects, renderProjectLabel };
}

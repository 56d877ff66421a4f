// The model radar: a panel of the newest models of the public catalogue
// (this week, this month, the last 90 days), each with its age, context and
// price, and actions to try it in the arena, use it in OpenCode or see its
// catalogue page; "🧪 Test" probes every row for tool calling and OpenCode's
// knowledge of it. Every catalogue text reaches the page as text.
import { el } from '../core/dom.js';
import { fetchJson, postJson } from './session-info.js';
import {
  ageDays, ageText, contextText, contextOf, priceChips, modelsInRange, statusText, resolveAlias, modelPageUrl, isTypableModelId,
} from './models-format.js';
import { sendToArena, openCommandTab, openOutside } from './handoff.js';
import { publishGlobals } from '../core/globals.js';

export const PANEL_ID = 'model-radar-panel';

async function getJson(env, path) {
  try { return await fetchJson(env.fetch, path); } catch { return null; }
}

// env: win, doc, fetch, toast, t, now(), setTimeout, clearTimeout, send,
// onServerMessage.
export function createRadar(env) {
  const { doc, t, toast } = env;
  let panel = null;
  let list = null;
  let status = null;
  let catalogue = [];
  let rows = [];
  let outside = null;
  let generation = 0;

  const isOpen = () => !!(panel && panel.isConnected);

  function close() {
    if (outside) doc.removeEventListener('mousedown', outside, true);
    outside = null;
    if (panel) panel.remove();
    panel = null;
    generation += 1;
  }

  function tabButton(range, label, extra = {}) {
    return el('button', { type: 'button', class: 'radar-tab', dataset: { range }, text: label, ...extra, on: { click: () => selectTab(range) } });
  }

  function selectTab(range) {
    if (!panel) return;
    for (const b of panel.querySelectorAll('.radar-tab')) b.classList.toggle('active', b.dataset.range === range);
    if (range === 'test') testAll();
    else load(range);
  }

  function open() {
    close();
    const button = doc.getElementById('btn-model-radar');
    status = el('span', { class: 'radar-status', text: t('radar.checking', 'checking…') });
    list = el('div', { class: 'radar-list', id: 'radar-list' });
    panel = el('div', { id: PANEL_ID, class: 'model-radar-panel' }, [
      el('div', { class: 'radar-head' }, [
        el('span', { class: 'radar-title', text: t('radar.title', 'Model Radar') }),
        status,
        el('button', { type: 'button', class: 'radar-refresh', title: t('radar.refresh', 'Refresh'), text: '↻', on: { click: () => selectTab('week') } }),
        el('button', { type: 'button', class: 'radar-close', title: t('radar.close', 'Close'), text: '✕', on: { click: close } }),
      ]),
      el('div', { class: 'radar-tabs' }, [
        tabButton('week', t('radar.tab_week', 'This week'), { class: 'radar-tab active' }),
        tabButton('month', t('radar.tab_month', 'This month')),
        tabButton('all', t('radar.tab_all', 'All recent')),
        tabButton('test', t('radar.tab_test', '🧪 Test'), { title: t('radar.tab_test_title', 'Probe each model: tool-call support + presence in OpenCode catalog') }),
      ]),
      list,
      el('div', { class: 'radar-foot', text: t('radar.footer', 'Source: OpenRouter catalogue, cached locally') }),
    ]);
    doc.body.appendChild(panel);
    const pulse = doc.querySelector('.radar-pulse');
    if (pulse) pulse.hidden = true;
    load('week');
    env.setTimeout(() => {
      if (!isOpen()) return;
      outside = (e) => {
        if (panel && !panel.contains(e.target) && !(button && button.contains(e.target))) close();
      };
      doc.addEventListener('mousedown', outside, true);
    }, 50);
  }

  const toggle = () => (isOpen() ? close() : open());

  function message(text) {
    if (list) list.replaceChildren(el('div', { class: 'radar-empty', text }));
  }

  async function load(range) {
    const gen = ++generation;
    message(t('radar.scanning', 'scanning OpenRouter…'));
    let reply = null;
    let error = null;
    try { reply = await fetchJson(env.fetch, '/api/or/models'); } catch (err) { error = err && err.message ? err.message : String(err); }
    if (gen !== generation || !isOpen()) return;
    if (error || !reply || !reply.ok) {
      message(t('radar.unreachable', 'couldn\'t reach OpenRouter — {message}', { message: error || (reply && reply.error) || t('radar.no_data', 'no data') }));
      return;
    }
    catalogue = Array.isArray(reply.data) ? reply.data : [];
    const picked = modelsInRange(catalogue, range, env.now());
    status.textContent = statusText({ count: picked.length, source: reply.source, fetchedAt: reply.fetchedAt }, env.now(), t);
    if (!picked.length) { message(t('radar.nothing_new', 'nothing new in this window')); return; }
    rows = picked.map((m, i) => ({ model: m, node: row(m, i) }));
    list.replaceChildren(...rows.map((r) => r.node));
  }

  function chip(text, cls) {
    return el('span', { class: `radar-chip ${cls}`, text });
  }

  function row(m, i) {
    const days = ageDays(m.created, env.now());
    const ctx = contextText(contextOf(m));
    const chips = [ctx ? chip(`CTX ${ctx}`, 'ctx') : null, ...priceChips(m.pricing, t).map((c) => chip(c.text, c.kind))];
    if (i < 5) chips.push(chip(`#${i + 1}`, i === 0 ? 'rank top' : 'rank'));
    const badge = el('span', { class: 'radar-badge' });
    const useBtn = el('button', { type: 'button', class: 'radar-use', text: t('radar.use_opencode', '⌨ Use in OpenCode') });
    useBtn.addEventListener('click', () => useInOpenCode(m.id, useBtn));
    const node = el('div', { class: 'radar-row', dataset: { id: m.id } }, [
      el('div', { class: 'radar-row-head' }, [
        el('span', { class: 'radar-name', text: m.name || m.id }),
        el('span', { class: days <= 3 ? 'radar-age glow' : 'radar-age', text: `🆕 ${ageText(days, t)}` }),
        badge,
      ]),
      el('div', { class: 'radar-id', text: m.id }),
      el('div', { class: 'radar-chips' }, chips),
      el('div', { class: 'radar-actions' }, [
        el('button', { type: 'button', class: 'radar-try', text: t('radar.try_arena', '▶ Try in Arena'), on: { click: () => tryInArena(m.id) } }),
        useBtn,
        el('button', { type: 'button', class: 'radar-view', text: t('radar.view_or', '↗ View on OR'), on: { click: () => viewOnCatalogue(m.id) } }),
      ]),
    ]);
    node.badge = badge;
    return node;
  }

  function tryInArena(rawId) {
    const id = resolveAlias(rawId, catalogue);
    publishGlobals({ __lastTryInArena: { rawId, slug: id, fullModel: `openrouter/${id}`, at: env.now() } }, env.win);
    close();
    if (sendToArena(env, id, { solo: true })) toast(t('radar.arena_loading', 'Loading openrouter/{id} into Arena slot A…', { id }));
  }

  async function useInOpenCode(rawId, button) {
    const id = resolveAlias(rawId, catalogue);
    // The id is typed into a shell: only plain model-id characters.
    if (!isTypableModelId(id)) { toast(t('radar.bad_id', 'Not a usable model id: {id}', { id })); return; }
    const tools = await getJson(env, `/api/or/tool-support?slug=${encodeURIComponent(id)}`);
    if (tools && tools.ok && tools.supportsTools === false) {
      toast(t('radar.no_tools_toast', '{id} doesn\'t support tool calling — incompatible with OpenCode', { id }));
      button.disabled = true;
      button.textContent = t('radar.not_supported', '⌨ Not supported in CLI agents');
      button.title = t('radar.not_supported_title', 'No OpenRouter provider for this model advertises `tools` — agentic CLIs (opencode, codex, claude) require it.');
      return;
    }
    const full = `openrouter/${id}`;
    const listed = await getJson(env, '/api/models/opencode?refresh=1');
    const ids = listed && Array.isArray(listed.models) ? listed.models.map((x) => (x && typeof x === 'object' ? x.id : x)) : [];
    let known = ids.includes(full) || ids.includes(id);
    if (!known) {
      const has = await getJson(env, `/api/opencode/has-model?id=${encodeURIComponent(full)}`);
      known = !!(has && has.ok && has.present);
    }
    if (!known) {
      toast(t('radar.adding', 'Adding {id} to OpenCode config…', { id }));
      let reg = null;
      try { reg = await postJson(env.fetch, '/api/opencode/register-model', { modelId: id, displayName: id }); } catch { reg = null; }
      if (!reg || !reg.ok) {
        toast(`${t('radar.config_failed', 'Couldn\'t update OpenCode config: ')}${(reg && reg.error) || t('radar.unknown', 'unknown')}`);
        return;
      }
    }
    if (openCommandTab(env, `OpenCode · ${id}`, `opencode -m ${full}`)) {
      toast(t('radar.opencode_open', 'OpenCode → {id}', { id }));
      close();
    } else toast(t('radar.spawn_failed', 'Failed to spawn OpenCode tab'));
  }

  async function viewOnCatalogue(rawId) {
    if (await openOutside(env, modelPageUrl(rawId))) toast(t('radar.opened', 'Opened {id}', { id: rawId }));
  }

  function setBadge(node, kind) {
    const badges = {
      probing: ['⏳', '', t('radar.probing', 'probing…')],
      'no-tools': [t('radar.badge_no_tools', '✗ no tools'), 'red', t('radar.badge_no_tools_title', 'No OpenRouter provider for this model supports tool calling — incompatible with OpenCode/Codex/Claude.')],
      refresh: [t('radar.badge_refresh', '⚙ refresh'), 'amber', t('radar.badge_refresh_title', 'Listed on OpenRouter, but OpenCode\'s catalog has not indexed it yet — "Use in OpenCode" refreshes it first.')],
      ready: [t('radar.badge_ready', '✓ ready'), 'green', t('radar.badge_ready_title', 'Tool-calling supported and present in OpenCode\'s catalog.')],
    };
    const [text, colour, title] = badges[kind];
    node.badge.textContent = text;
    node.badge.className = `radar-badge ${colour}`;
    node.badge.title = title;
  }

  async function testAll() {
    const gen = ++generation;
    const n = rows.length;
    let refresh = 0;
    status.textContent = t('radar.testing', 'testing 0 / {n}…', { n });
    for (let i = 0; i < n; i++) {
      const { model, node } = rows[i];
      const id = resolveAlias(model.id, catalogue);
      setBadge(node, 'probing');
      const [tools, has] = await Promise.all([
        getJson(env, `/api/or/tool-support?slug=${encodeURIComponent(id)}`),
        getJson(env, `/api/opencode/has-model?id=${encodeURIComponent(`openrouter/${id}`)}`),
      ]);
      if (gen !== generation || !isOpen()) return;
      if (tools && tools.ok && tools.supportsTools === false) setBadge(node, 'no-tools');
      else if (has && has.ok && has.present === false) { refresh += 1; setBadge(node, 'refresh'); } else setBadge(node, 'ready');
      status.textContent = t('radar.tested_of', 'tested {i} / {n} · {k} need refresh', { i: i + 1, n, k: refresh });
    }
    status.textContent = t('radar.tested', '{n} tested · {k} need refresh', { n, k: refresh });
  }

  return { toggle, open, close, isOpen, load, testAll };
}

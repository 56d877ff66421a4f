// The CLI updates panel on #update-panel: the agent CLIs' versions, one
// click updates, the outdated dot, the desktop notification of new
// versions, and installing our tool server into the configured CLIs. An
// update's output shows live in a terminal tab the sidecar opens for it
// ("Update <cli>"); the panel follows it too and shows the result at its end.
//
// deps: { doc, win, getJson, t, toast(text), notify(title, lines) }
import { el, replaceChildren, setText } from '../core/dom.js';
import { outdatedSummary, updateLines } from './logic.js';

const PROGRESS_POLL_MS = 1000;
const PROGRESS_LINES = 12;

export function createUpdates(deps) {
  const { doc, win, t } = deps;
  const panel = doc.getElementById('update-panel');
  if (!panel) return null;
  let lastNotified = '';
  const list = el('div', { id: 'update-list', class: 'update-list' });
  const output = el('pre', { id: 'update-panel-output', class: 'update-output' });
  const btn = (id, key, english) => el('button', { id, type: 'button', class: 'btn btn-small', text: t(key, english) });
  const refresh = btn('btn-update-refresh', 'updates.refresh', '↻ Check now');
  const all = btn('btn-update-all', 'updates.update_all', '⤓ Update all');
  const mcp = btn('btn-update-mcp-install', 'updates.mcp_install', 'Install quenkdesk MCP');
  const close = el('button', { id: 'btn-update-close', type: 'button', class: 'icon-btn', 'aria-label': t('updates.close', 'Close'), text: '×' });
  const retry = el('div', { class: 'update-retry' });
  replaceChildren(panel, [
    el('div', { class: 'panel-head' }, [el('h2', { text: t('updates.title', 'CLI updates') }), close]),
    list,
    el('div', { class: 'update-actions' }, [refresh, all, mcp]),
    output, retry,
  ]);
  const dot = doc.getElementById('update-dot');
  const post = (path, body) => deps.getJson(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body || {}) });

  function row(name, v) {
    if (!v.available) return el('div', { class: 'update-row' }, [el('span', { class: 'update-name', text: name }), el('span', { class: 'update-state', text: t('updates.not_installed', 'not installed') })]);
    if (!v.outdated) return el('div', { class: 'update-row' }, [el('span', { class: 'update-name', text: name }), el('span', { class: 'update-state ok', text: `✓ ${v.installed}` })]);
    const go = el('button', { type: 'button', class: 'btn btn-small update-one', title: t('updates.run_title', 'Run {cmd}', { cmd: v.update_cmd || '' }), text: t('updates.update', '⤓ Update') });
    go.addEventListener('click', () => update(name));
    return el('div', { class: 'update-row outdated' }, [
      el('span', { class: 'update-name', text: name }),
      el('span', { class: 'update-state', text: `${v.installed} → ${v.latest || '?'}` }),
      v.install_kind && v.install_kind !== 'unknown' ? el('span', { class: 'update-kind', title: v.install_path || '', text: v.install_kind }) : null,
      go,
    ]);
  }

  async function check({ refresh: force = false, notify = false } = {}) {
    let reply;
    try { reply = await deps.getJson(`/api/cli-versions${force ? '?refresh=1' : ''}`); } catch (err) {
      replaceChildren(list, [el('div', { text: t('updates.check_failed', 'Check failed: {message}', { message: String(err && err.message ? err.message : err) }) })]);
      return null;
    }
    if (!reply) { replaceChildren(list, [el('div', { text: t('updates.offline', 'Sidecar offline — CLI checks unavailable.') })]); return null; }
    const versions = reply.versions || {};
    const names = Object.keys(versions);
    replaceChildren(list, names.length ? names.map((n) => row(n, versions[n])) : [el('div', { text: t('updates.none', 'no CLIs detected') })]);
    const outdated = names.filter((n) => versions[n].outdated);
    if (dot) dot.hidden = outdated.length === 0;
    const summary = outdatedSummary(versions);
    if (notify && summary && summary !== lastNotified) {
      lastNotified = summary;
      const title = outdated.length === 1 ? t('updates.notify_one', '{n} CLI update available', { n: 1 }) : t('updates.notify_many', '{n} CLI updates available', { n: outdated.length });
      deps.notify(title, outdated.map((n) => `${n}: ${versions[n].installed} → ${versions[n].latest}`));
    }
    return versions;
  }

  async function update(name, method) {
    replaceChildren(retry, []);
    const head = (name ? t('updates.running_one', '⤓ running update for {name}', { name }) : t('updates.running_all', '⤓ running update for all outdated'))
      + (method ? t('updates.via', ' via {method}', { method }) : '') + '…';
    const shownBefore = output.textContent;
    setText(output, head);
    // npm's output so far, while the update runs.
    let pending = true;
    const poll = win.setInterval(async () => {
      const p = await deps.getJson('/api/cli-update-progress');
      if (pending && p && p.running) setText(output, `${head}\n   $ ${p.cmd || ''}\n${String(p.text || '').split('\n').slice(-PROGRESS_LINES).join('\n')}`);
    }, PROGRESS_POLL_MS);
    let reply;
    try {
      reply = await post(`/api/cli-update-all${name ? `?only=${encodeURIComponent(name)}` : ''}`, method ? { method } : {});
    } finally {
      pending = false;
      win.clearInterval(poll);
    }
    if (!reply) { setText(output, t('updates.failed_offline', 'update failed: sidecar offline')); return; }
    // Refused because that update already runs: what it shows stays.
    if (reply.code === 'conflict') {
      setText(output, shownBefore);
      deps.toast(t('updates.not_started', 'update not started: {message}', { message: reply.error || '?' }));
      return;
    }
    if (!Array.isArray(reply.results)) { setText(output, t('updates.failed', 'update failed: {message}', { message: reply.error || '?' })); return; }
    setText(output, updateLines(reply).join('\n'));
    const single = name && reply.results.length === 1 ? reply.results[0] : null;
    if (single && single.warning) {
      const versions = await check({ refresh: false });
      const others = Object.keys((versions && versions[name] && versions[name].updaters) || {}).filter((m) => m !== single.method);
      if (others.length) {
        replaceChildren(retry, [el('div', { text: t('updates.try_other', 'Try another method:') }), ...others.map((m) => el('button', {
          type: 'button', class: 'btn btn-small', text: t('updates.retry_via', 'Retry via {method}', { method: m }), on: { click: () => update(name, m) },
        }))]);
      }
    }
    check({ refresh: true, notify: false });
  }

  refresh.addEventListener('click', () => check({ refresh: true, notify: true }));
  all.addEventListener('click', () => update(null));
  close.addEventListener('click', () => panel.classList.remove('open'));
  mcp.addEventListener('click', async () => {
    setText(output, t('updates.mcp_running', '🔌 installing quenkdesk MCP across configured CLIs…'));
    const reply = await post('/api/mcp-install', {});
    if (!reply) { setText(output, t('updates.mcp_failed', 'install failed: {message}', { message: t('forge.offline', 'sidecar offline') })); return; }
    setText(output, [reply.stdout, reply.stderr].filter(Boolean).join('\n'));
  });

  return {
    check,
    toggle() {
      const open = !panel.classList.contains('open');
      panel.classList.toggle('open', open);
      if (open) check();
    },
  };
}

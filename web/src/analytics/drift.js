// The model drift dialog: the weekly benchmark's results for Claude and
// Codex, buttons to run it now and the weekly switch. Reloads every 5 s
// while a run is going. Model names and verdicts are shown as text.
import { el } from '../core/dom.js';
import { fetchJson, postJson } from './session-info.js';
import { driftTable } from './drift-format.js';

export const MODAL_ID = 'drift-modal';
export const RELOAD_MS = 5000;
const VENDORS = [['claude', 'Claude'], ['codex', 'Codex']];

// env: win, doc, fetch, toast, t, setTimeout, clearTimeout.
export function createDriftDialog(env) {
  const { doc, t, toast } = env;
  let overlay = null;
  let box = null;
  let timer = null;
  let onKey = null;

  const get = async (path) => { try { return await fetchJson(env.fetch, path); } catch { return null; } };
  const post = async (path, body) => { try { return await postJson(env.fetch, path, body); } catch { return null; } };

  function close() {
    if (timer) env.clearTimeout(timer);
    timer = null;
    if (onKey) doc.removeEventListener('keydown', onKey, true);
    onKey = null;
    if (overlay) overlay.remove();
    overlay = null;
    box = null;
  }

  function open() {
    close();
    box = el('div', { class: 'drift-box' }, [el('div', { class: 'drift-loading', text: t('drift.loading', 'Loading…') })]);
    overlay = el('div', { id: MODAL_ID, class: 'drift-modal' }, [box]);
    overlay.addEventListener('mousedown', (e) => { if (e.target === overlay) close(); });
    onKey = (e) => { if (e.key === 'Escape') close(); };
    doc.addEventListener('keydown', onKey, true);
    doc.body.appendChild(overlay);
    return reload();
  }

  async function reload() {
    const mine = box;
    const [report, status] = await Promise.all([get('/api/drift/report'), get('/api/drift/status')]);
    if (!mine || mine !== box) return;
    if (!report || !status) { box.replaceChildren(el('div', { class: 'drift-error', text: t('drift.load_failed', 'Could not load the report.') })); return; }
    render(report, status);
    if (timer) env.clearTimeout(timer);
    timer = status.running ? env.setTimeout(() => { timer = null; if (box === mine) reload(); }, RELOAD_MS) : null;
  }

  async function startRun(vendor, label) {
    const r = await post('/api/drift/run', { vendor });
    if (r && r.ok) toast(t('drift.run_started', '📉 {vendor} run started ({n} calls)', { vendor: label, n: r.total }));
    else toast((r && r.error) || t('drift.run_failed', 'Could not start'));
    if (box) reload();
  }

  async function setWeekly(on) {
    await post('/api/drift/config', { weekly: on });
    toast(on ? t('drift.weekly_on', 'Weekly drift runs on (while Quenkdesk is open)') : t('drift.weekly_off', 'Weekly drift runs off'));
  }

  function vendorSection(vendor, name, rep) {
    const runs = rep && Array.isArray(rep.runs) ? rep.runs : [];
    if (!runs.length) return el('div', { class: 'drift-vendor' }, [el('h3', { text: name }), el('div', { class: 'drift-none', text: t('drift.no_runs', 'No runs yet.') })]);
    const verdict = String((rep && rep.verdict) || '');
    const table = driftTable(runs, t);
    return el('div', { class: 'drift-vendor', dataset: { vendor } }, [
      el('h3', {}, [`${name} · `, el('span', { class: 'drift-verdict', style: { color: verdict.includes('Possible') ? '#ef4444' : '#9ca3af' }, text: verdict })]),
      el('ul', { class: 'drift-flags' }, (Array.isArray(rep.flags) ? rep.flags : []).map((f) => el('li', { text: String(f) }))),
      el('table', { class: 'drift-table' }, [
        el('thead', {}, [el('tr', {}, [el('th', {}), ...table.heads.map((h) => el('th', { text: h }))])]),
        el('tbody', {}, table.rows.map((row) => el('tr', { class: row.bold ? 'drift-all' : null }, [
          el('td', { text: row.label }),
          ...row.cells.map((c) => el('td', { text: c.text, style: c.colour ? { color: c.colour } : undefined })),
        ]))),
      ]),
    ]);
  }

  function render(report, status) {
    const tasks = Number(status.tasks) || 0;
    const samples = Number(status.samples) || 0;
    const running = status.running;
    const weekly = el('input', { type: 'checkbox', class: 'drift-weekly' });
    weekly.checked = !!(status.config && status.config.weekly);
    weekly.addEventListener('change', () => setWeekly(weekly.checked));
    box.replaceChildren(
      el('div', { class: 'drift-head' }, [
        el('h2', { text: t('drift.title', '📉 Model drift') }),
        el('div', { class: 'drift-sub', text: t('drift.subtitle', '{tasks} graded tasks × {samples} runs each, same every week', { tasks, samples }) }),
        running ? el('div', { class: 'drift-running', text: t('drift.running', 'Running {vendor}: {done}/{total}…', { vendor: running.vendor, done: running.done, total: running.total }) }) : null,
        status.error ? el('div', { class: 'drift-error', text: t('drift.last_error', 'The last run stopped: {error}', { error: String(status.error) }) }) : null,
        el('div', { class: 'drift-buttons' }, [
          el('button', { type: 'button', class: 'drift-run', dataset: { vendor: 'claude' }, text: t('drift.run_claude', 'Run Claude now'), on: { click: () => startRun('claude', 'Claude') } }),
          el('button', { type: 'button', class: 'drift-run', dataset: { vendor: 'codex' }, text: t('drift.run_codex', 'Run Codex now'), on: { click: () => startRun('codex', 'Codex') } }),
          el('label', { class: 'drift-weekly-label' }, [weekly, ` ${t('drift.weekly', 'weekly')}`]),
        ]),
      ]),
      el('p', { class: 'drift-about', text: t('drift.about', 'Code with hidden tests, exact math and logic, strict formats, a fact buried in a long text, and a harmless request that must not be refused. A drop is flagged only when it is bigger than run-to-run noise. Each full run is {calls} calls on your subscription.', { calls: tasks * samples }) }),
      ...VENDORS.map(([v, name]) => vendorSection(v, name, report[v])),
    );
  }

  return { open, close, isOpen: () => !!overlay };
}

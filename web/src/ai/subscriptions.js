// The subscription rows of the provider chip's list: a provider reached
// with an AI CLI's own sign-in is off until the user enables it here; the
// switch is kept by the sidecar, never in page storage.
import { el } from './view.js';

// helpers: { row(doc, text, onClick, cls), select(record), renderChip() }
export function createSubscriptionRows(ctx, { row, select, renderChip }) {
  const { doc, ui, t, state, deps } = ctx;

  // A subscription row: "Enable" while it is off (with what enabling
  // means), "Disable" once it is on. The switch is the sidecar's.
  function subscriptionRow(x, r) {
    const box = el(doc, 'div', { class: 'ai-sub-row' });
    box.dataset.presenterDeny = '1';
    const line = el(doc, 'div', { class: 'ai-drop-line' });
    line.appendChild(r);
    const off = x.authState === 'needs-opt-in';
    const action = row(doc, off ? t('ai.enable', 'Enable') : t('ai.disable', 'Disable'), () => setOptIn(x, off), off ? 'ai-opt-in' : 'ai-opt-out');
    line.appendChild(action);
    box.appendChild(line);
    if (off) {
      box.appendChild(el(doc, 'div', { class: 'ai-dim ai-opt-in-note' }, t('ai.opt_in_note', "Uses {cli}'s own sign-in ({file}); Quenkdesk never copies or stores it.", { cli: x.cli || x.label, file: x.credentialsFile || '' })));
    }
    return box;
  }

  async function setOptIn(x, on) {
    let j = null;
    try {
      const res = await deps.fetch('/api/ai/providers/opt-in', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ provider: x.id, enabled: on }) });
      j = res ? await res.json() : null;
    } catch { j = null; }
    if (!j || !j.ok || !j.provider) { deps.toast(t('ai.opt_in_failed', 'Could not change {label}: {message}', { label: x.label, message: (j && j.error) || t('ai.no_answer', 'no answer') })); return; }
    const rec = j.provider;
    state.providers = state.providers.map((p) => (p.id === rec.id ? rec : p));
    if (state.piProviderRecord && state.piProviderRecord.id === rec.id) state.piProviderRecord = rec;
    if (on && rec.authState === 'ready') {
      ui.chipDrop.hidden = true;
      deps.toast(t('ai.opt_in_done', '{label} enabled', { label: rec.label }));
      await select(rec);
      return;
    }
    if (on) deps.toast(rec.reason || rec.authState);
    renderChip();
    ctx.refreshStatus();
  }

  return { row: subscriptionRow };
}

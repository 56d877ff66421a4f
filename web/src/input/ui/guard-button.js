// The cloud delete guard switch (`btn-cloud-destroy-guard`) and its status
// line (`cloud-destroy-guard-status`). The settings panel may draw them
// later, so clicks are taken at the document and the look is redrawn on
// every change and whenever settings open.
import { GUARD_STORAGE_KEY, guardText, guardSwitchOn } from '../cloud-guard.js';
import { LOCALE_EVENT } from '../../core/i18n.js';

export function renderGuardSwitch() {
  const on = guardSwitchOn(window.localStorage);
  const btn = document.getElementById('btn-cloud-destroy-guard');
  if (btn) {
    btn.textContent = guardText(on ? 'onLabel' : 'offLabel');
    btn.classList.toggle('guard-on', on);
    btn.classList.toggle('guard-off', !on);
    btn.setAttribute('aria-pressed', on ? 'true' : 'false');
    btn.style.opacity = on ? '1' : '.62';
    btn.style.borderColor = on ? 'rgba(239,68,68,.55)' : 'rgba(148,163,184,.45)';
    btn.style.color = on ? '#fecaca' : 'var(--text-secondary, var(--text-dim, #94a3b8))';
  }
  const status = document.getElementById('cloud-destroy-guard-status');
  if (status) status.textContent = guardText(on ? 'onStatus' : 'offStatus');
}

export function installGuardSwitch() {
  document.addEventListener('click', (e) => {
    const btn = e.target && e.target.closest && e.target.closest('#btn-cloud-destroy-guard');
    if (!btn) return;
    const on = guardSwitchOn(window.localStorage);
    try { window.localStorage.setItem(GUARD_STORAGE_KEY, on ? '0' : '1'); } catch { /* storage refused */ }
    renderGuardSwitch();
  });
  window.addEventListener('quenk:settings-open', () => renderGuardSwitch());
  document.addEventListener(LOCALE_EVENT, () => renderGuardSwitch());
  renderGuardSwitch();
}

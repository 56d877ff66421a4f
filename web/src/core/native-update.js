// The window shell's own updater: 5 s after load, asks it for an update and
// offers to install it. Does nothing in a plain browser.
import { el } from './dom.js';
import { translateOr as tr } from './i18n.js';
import { offline } from './release.js';

const BANNER_ID = 'quenk-update-banner';

function bridge() {
  const b = typeof window !== 'undefined' ? window.desktopBridge : null;
  if (!b) return null;
  const invoke = (b.core && typeof b.core.invoke === 'function') ? b.core.invoke : (typeof b.invoke === 'function' ? b.invoke : null);
  return invoke ? { b, invoke } : null;
}

function updaterCheck(s) {
  if (s.b.updater && typeof s.b.updater.check === 'function') return s.b.updater.check();
  return s.invoke('updater.check', {});
}

function updaterInstall(s) {
  if (s.b.updater && typeof s.b.updater.downloadAndInstall === 'function') return s.b.updater.downloadAndInstall();
  return s.invoke('updater.download_and_install', {});
}

function processRestart(s) {
  if (s.b.process && typeof s.b.process.relaunch === 'function') return s.b.process.relaunch();
  return s.invoke('process.restart', {});
}

function message(err) {
  return (err && err.message) || String(err);
}

export function showNativeUpdateBanner(s, update) {
  const old = document.getElementById(BANNER_ID);
  if (old) old.remove();
  const notes = typeof update.body === 'string' && update.body.trim() ? update.body.slice(0, 200) : tr('toast.update_notes', 'Tap Install to update.');
  const later = el('button', { class: 'btn btn-ghost', type: 'button', text: tr('toast.update_later', 'Later') });
  const install = el('button', { class: 'btn btn-primary', type: 'button', text: tr('toast.update_install', 'Install') });
  const banner = el('div', { id: BANNER_ID, class: 'update-banner native-update-banner', role: 'status' }, [
    el('div', { class: 'nub-title', text: tr('toast.update_available', 'Quenkdesk {version} available', { version: update.version || '' }) }),
    el('div', { class: 'nub-notes', text: notes }),
    el('div', { class: 'nub-actions' }, [later, install]),
  ]);
  later.addEventListener('click', () => banner.remove());
  install.addEventListener('click', async () => {
    install.textContent = tr('toast.update_installing', 'Installing…');
    install.disabled = true;
    later.disabled = true;
    try {
      await updaterInstall(s);
      await processRestart(s);
    } catch (err) {
      install.textContent = tr('toast.update_failed', 'Failed');
      console.error('[updater] install failed', err);
      setTimeout(() => banner.remove(), 3000);
    }
  });
  document.body.appendChild(banner);
  return banner;
}

export async function nativeCheck() {
  const s = bridge();
  if (!s || offline()) return false;
  let update = null;
  try {
    update = await updaterCheck(s);
  } catch (err) {
    console.log('[updater] check skipped:', message(err));
    return false;
  }
  if (!update || !update.available) return false;
  showNativeUpdateBanner(s, update);
  return true;
}

let attached = false;

export function attachNativeUpdater() {
  if (attached) return;
  attached = true;
  const start = () => setTimeout(() => { nativeCheck().catch(() => {}); }, 5000);
  if (document.readyState === 'complete') start();
  else window.addEventListener('load', start, { once: true });
}

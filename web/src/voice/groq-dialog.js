// The Groq key dialog: the key is checked with Groq by the sidecar, then
// saved in the sidecar's key store (the page never keeps it), and Groq
// becomes the voice provider.
import { buildGroqDialog } from './ui.js';

export const GROQ_KEYS_PAGE = 'https://console.groq.com/keys';

// ctx: doc, t, toast, postJson, loadStatus(), setProvider(id, explicit),
// refreshKeyStatus(), schedule(fn, ms), openUrl(url).
export function createGroqDialog(ctx) {
  const { t, toast, postJson, loadStatus, setProvider } = ctx;
  const deps = ctx;
  const groq = buildGroqDialog(ctx.doc, t);
  let groqDone = null;
  function openGroqDialog() {
    if (!groq) return Promise.resolve();
    groq.key.value = '';
    groq.status.textContent = '';
    groq.modal.classList.add('open');
    groq.key.focus();
    return new Promise((resolve) => { groqDone = resolve; });
  }
  function closeGroqDialog() {
    if (!groq) return;
    groq.modal.classList.remove('open');
    if (groqDone) { const d = groqDone; groqDone = null; d(); }
  }
  async function verifyGroq() {
    const key = groq.key.value.trim();
    if (!key) { groq.status.textContent = t('onb.status_paste_first', 'Paste a key first.'); return; }
    groq.status.textContent = t('voice.groq_verifying', 'Verifying with Groq…');
    const check = await postJson('/api/voice/verify-key', { api_key: key });
    if (!check || !check.ok) {
      groq.status.textContent = t('voice.groq_failed', '✕ {error} — double-check the key.', { error: (check && check.error) || t('voice.groq_verify_failed', 'verification failed') });
      return;
    }
    const saved = await postJson('/api/secrets/set', { service: 'groq', api_key: key });
    groq.key.value = '';
    if (!saved || !saved.ok) { groq.status.textContent = t('voice.groq_save_failed', '✕ The key could not be saved.'); return; }
    await loadStatus();
    setProvider('groq', true);
    groq.status.textContent = t('voice.groq_ready', '✓ saved & ready — hit the mic button to talk.');
    if (typeof deps.refreshKeyStatus === 'function') deps.refreshKeyStatus();
    deps.schedule(() => {
      closeGroqDialog();
      toast(t('voice.groq_toast', 'Groq Whisper ready · press the mic'), 3000);
    }, 900);
  }
  if (groq) {
    groq.verify.addEventListener('click', () => { verifyGroq(); });
    groq.key.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); verifyGroq(); } });
    groq.close.addEventListener('click', closeGroqDialog);
    groq.modal.addEventListener('click', (e) => { if (e.target === groq.modal) closeGroqDialog(); });
    groq.consoleBtn.addEventListener('click', () => deps.openUrl(GROQ_KEYS_PAGE));
  }
  return { open: openGroqDialog, close: closeGroqDialog };
}

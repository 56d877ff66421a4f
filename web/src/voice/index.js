// Voice dictation on the page: the mic button (click records, right-click
// switches the provider), its chevron's picker, the provider chip, the
// first-use chooser, the Groq key dialog and the recordings themselves
// (session.js). Other features dictate through coreApi().dictation:
//   start({ target, onText, onEnd }), stop(), isRecording(), toggle(target)
// (targets: terminal, skin, scrum, swarm, ai; the last three hand the text
// to onText)
// and the settings through setProvider(id) / openGroqDialog().
import {
  STORE, cycleList, cycleStep, autoPick, needsChooser, chipLabel, pickerLabel, costText,
} from './logic.js';
import { buildOverlay, buildChooser, setChip } from './ui.js';
import { createSessions } from './session.js';
import { createGroqDialog } from './groq-dialog.js';
import { createPickerControl } from './picker.js';
import { installVoiceSettings } from './settings.js';

// deps: win, doc, storage, t, toast, fetch (the sidecar's fetch), liveUrl(lang),
// typeLive(data), typeTranscript(text), focusTerminal(), chatView(),
// openSettings(), openUrl(url), uiLang(), schedule(fn, ms).
export function createVoice(deps) {
  const { win, doc, storage, t, toast } = deps;
  const btn = doc.getElementById('btn-voice');
  const overlayUi = buildOverlay(doc, t);
  const chooser = buildChooser(doc, t);
  let status = null;
  let cycle = ['local'];
  let usage = null;

  const provider = () => storage.getItem(STORE.provider) || 'local';
  const getJson = async (path, init) => {
    try {
      const r = await deps.fetch(path, init);
      return r && r.ok ? await r.json() : null;
    } catch { return null; }
  };
  const postJson = (path, body) => getJson(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  const devLog = (level, msg) => { postJson('/api/dev-log', { level, msg }); };

  async function postAudio(query, blob) {
    const url = `/api/voice/transcribe?${query}`;
    devLog('info', `[voice] POST ${url} blob.type=${blob.type} size=${blob.size}`);
    let r;
    try {
      r = await deps.fetch(url, { method: 'POST', headers: { 'Content-Type': blob.type || 'audio/webm' }, body: blob });
    } catch (err) {
      devLog('error', `[voice] fetch threw: ${err && err.message}`);
      return null;
    }
    if (!r) return null;
    let body = null;
    try { body = await r.json(); } catch { body = null; }
    // The transcript stays out of the log: its length only.
    devLog(body && body.ok ? 'info' : 'error', `[voice] resp status=${r.status} chars=${body && body.text ? body.text.length : 0}`);
    return { status: r.status, body: body || {} };
  }

  function showProvider() {
    const id = provider();
    setChip(overlayUi, id);
    if (btn) {
      btn.title = id === 'local'
        ? t('voice.btn_title_local', 'Voice input · Local (browser) — click chip to cycle provider')
        : t('voice.btn_title', 'Voice input · {chip} — click chip to cycle provider', { chip: chipLabel(id) });
    }
    const set = doc.getElementById('set-voice-provider');
    if (set) set.value = id;
  }

  function setProvider(id, explicit = true) {
    storage.setItem(STORE.provider, id);
    if (explicit) storage.setItem(STORE.chosen, '1');
    showProvider();
  }

  async function loadStatus() {
    status = await getJson('/api/voice/status');
    cycle = cycleList(status);
    return status;
  }
  const available = (id) => Boolean(status && status.providers && status.providers[id] && status.providers[id].available);

  async function refreshCost() {
    usage = await getJson('/api/voice/usage');
    if (overlayUi) {
      overlayUi.cost.textContent = costText(usage);
      overlayUi.cost.classList.toggle('warn', Boolean(usage && usage.nearBudget));
    }
    if (pickerControl) pickerControl.showUsage(usage);
  }

  const marks = (target, on) => {
    if (target === 'terminal' || target === 'skin') { if (btn) btn.classList.toggle('recording', on); }
    if (target === 'skin' && deps.chatView()) deps.chatView().setVoice(on);
  };

  const sessions = createSessions({
    win, t, toast, storage, ui: overlayUi, provider, status: () => status,
    api: { postAudio, devLog },
    liveUrl: deps.liveUrl,
    typeLive: deps.typeLive,
    typeTranscript: deps.typeTranscript,
    focusTerminal: deps.focusTerminal,
    chatView: deps.chatView,
    uiLang: deps.uiLang,
    refreshCost,
    marks,
  });

  const groqDialog = createGroqDialog({
    doc, t, toast, postJson, loadStatus, setProvider, refreshKeyStatus: deps.refreshKeyStatus, schedule: deps.schedule, openUrl: deps.openUrl,
  });
  const openGroqDialog = groqDialog.open;
  const pickerControl = createPickerControl({
    win, doc, storage, t, provider, setProvider, available, loadStatus, refreshCost, postJson, openSettings: deps.openSettings, uiLang: deps.uiLang,
  });

  // ---- cycling ----
  async function cycleProvider() {
    await loadStatus();
    const step = cycleStep(cycle, provider());
    if (step.open) { openGroqDialog(); return; }
    setProvider(step.select, true);
    toast(t('voice.switched', 'Voice → {chip}', { chip: chipLabel(step.select) }), 2000);
  }

  // ---- the chooser ----
  function choose() {
    return new Promise((resolve) => {
      chooser.classList.add('open');
      const done = async (pick) => {
        chooser.classList.remove('open');
        chooser.removeEventListener('click', onClick);
        if (pick === 'groq') {
          await loadStatus();
          if (!available('groq')) {
            await openGroqDialog();
            resolve(false);
            return;
          }
        }
        setProvider(pick, true);
        resolve(true);
      };
      const onClick = (e) => {
        const tile = e.target.closest('.voice-chooser-tile');
        if (tile) done(tile.dataset.pick);
        else if (e.target === chooser) done('local');
      };
      chooser.addEventListener('click', onClick);
    });
  }

  async function start(target, opts = {}) {
    if (chooser && needsChooser(storage)) {
      if (!(await choose())) { if (typeof opts.onEnd === 'function') opts.onEnd(); return false; }
    }
    return sessions.start(target, opts);
  }

  function toggle(target, opts = {}) {
    if (sessions.isRecording()) return sessions.stop();
    return start(target, opts);
  }

  // ---- wiring ----
  if (btn) {
    btn.addEventListener('click', () => { toggle(deps.chatView() && deps.chatView().isOpen() ? 'skin' : 'terminal'); });
    btn.addEventListener('contextmenu', (e) => { e.preventDefault(); cycleProvider(); });
  }
  const chevron = doc.getElementById('btn-voice-chevron');
  if (chevron && pickerControl.picker) chevron.addEventListener('click', () => { if (pickerControl.isOpen()) pickerControl.close(); else pickerControl.open(chevron); });
  if (overlayUi) {
    overlayUi.stop.addEventListener('click', () => { sessions.stop(); });
    overlayUi.chip.addEventListener('click', () => { cycleProvider(); });
  }
  installVoiceSettings({
    doc, storage, t, provider, setProvider, loadStatus, available, openGroqDialog,
    fillMicList: pickerControl.fillMicList, schedule: deps.schedule,
  });
  showProvider();
  deps.schedule(async () => {
    await loadStatus();
    const pick = autoPick(status, storage);
    if (pick) setProvider(pick, false);
  }, 1000);
  deps.schedule(() => { loadStatus(); }, 1200);

  return {
    start: (opts = {}) => start(opts.target || 'terminal', opts),
    stop: () => sessions.stop(),
    isRecording: () => sessions.isRecording(),
    target: () => sessions.target(),
    transcribeClip: (blob) => sessions.transcribeClip(blob),
    micDeviceId: () => storage.getItem(STORE.mic) || '',
    toggle,
    setProvider,
    provider,
    openGroqDialog,
    loadStatus,
    available,
    fillMicList: pickerControl.fillMicList,
    pickerLabel,
  };
}

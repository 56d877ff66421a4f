// One recording, from the press of a mic button to the delivered text:
// the microphone, the recorder, the waveform, the browser's recogniser
// where there is one, the live stream for "gemini-live", and at the end the
// transcription and the delivery to the recording's target.
import {
  STORE, clock, shortLabel, transcribeQuery, voiceLanguage, micErrorText, diffInput, terminalText,
} from './logic.js';
import { openMic, stopStream, startRecorder, createGraph, measureClip, drawWave } from './audio.js';
import { showTranscript } from './ui.js';
import { startLive, finishLive } from './live.js';

const MIN_SECONDS = 0.6;
const SILENT_RMS = 0.005;

// Keys the user presses while words are being typed for them.
function watchKeys(win, r) {
  const doc = win.document;
  if (!doc || typeof doc.addEventListener !== 'function') return () => {};
  const onKey = (e) => {
    if (e && e.target && typeof e.target.closest === 'function' && e.target.closest('#voice-overlay, #voice-picker-popover')) return;
    if (r.typed) r.userTyped = true;
  };
  doc.addEventListener('keydown', onKey, true);
  return () => doc.removeEventListener('keydown', onKey, true);
}

// deps: win, t, toast(text, ms), storage, ui (overlay parts), provider(),
// status() (the last voice status), api { postAudio(query, blob), devLog(level, msg) },
// liveUrl(lang), typeLive(data) (raw input to the terminal),
// typeTranscript(text), focusTerminal(), chatView() -> {insertText, setVoice} | null,
// refreshCost(), marks(target, on).
export function createSessions(deps) {
  const { win, t, toast, ui } = deps;
  let rec = null;

  const setOverlay = (on) => {
    if (!ui) return;
    ui.overlay.classList.toggle('show', on);
    ui.overlay.setAttribute('aria-hidden', on ? 'false' : 'true');
    if (!on) ui.overlay.classList.remove('busy');
  };
  const status = (text) => { if (ui) showTranscript(ui.transcript, { status: text }); };

  function deliver(r, text) {
    const clean = String(text || '').trim();
    if (!clean) return;
    if (r.target === 'scrum' || r.target === 'swarm' || r.target === 'ai') {
      if (typeof r.onText === 'function') r.onText(clean);
    } else if (r.target === 'skin' && deps.chatView()) {
      deps.chatView().insertText(clean);
    } else {
      deps.typeTranscript(clean);
      deps.focusTerminal();
    }
    toast(clean, 3000);
  }

  // Starts the browser's recogniser, when there is one and no live stream.
  function startRecognizer(r) {
    const SR = win.SpeechRecognition || win.webkitSpeechRecognition;
    if (!SR) return;
    const sr = new SR();
    sr.continuous = true;
    sr.interimResults = true;
    sr.lang = (win.navigator && win.navigator.language) || 'en-US';
    r.sr = sr;
    sr.onresult = (e) => {
      let interim = '';
      for (let i = e.resultIndex; i < e.results.length; i++) {
        const res = e.results[i];
        if (res.isFinal) r.srFinal += res[0].transcript;
        else interim += res[0].transcript;
      }
      r.srInterim = interim;
      if (ui) showTranscript(ui.transcript, { final: r.srFinal, interim });
      if (deps.provider() === 'local' && r.target === 'terminal') syncTerminal(r, terminalText(`${r.srFinal}${interim}`));
    };
    sr.onerror = (e) => {
      if (e && e.error === 'not-allowed') {
        toast(t('voice.sr_denied', 'Speech recognition denied'), 4000);
        stop();
      }
    };
    sr.onend = () => { if (rec === r && r.sr === sr) { try { sr.start(); } catch { /* ended for good */ } } };
    try { sr.start(); } catch { r.sr = null; }
  }

  // Brings the terminal's text to `target` in one input (DELs, then the
  // rest). Once the user has typed into the terminal meanwhile, erasing
  // would take their keys: nothing more is typed until the end, and then
  // only what extends the words already typed (else the text is shown).
  function syncTerminal(r, target, atEnd = false) {
    if (r.userTyped) {
      if (!atEnd) return;
      if (target.startsWith(r.typed)) {
        if (target.length > r.typed.length) deps.typeLive(target.slice(r.typed.length));
      } else if (target) {
        toast(target, 6000);
      }
      r.typed = target;
      return;
    }
    const data = diffInput(r.typed, target);
    if (!data) return;
    deps.typeLive(data);
    r.typed = target;
  }

  const liveDeps = { ...deps, syncTerminal };

  async function start(target, opts = {}) {
    if (rec) return false;
    let stream;
    try {
      stream = await openMic(win, deps.storage.getItem(STORE.mic), () => {
        toast(t('voice.mic_fallback', 'Selected mic unavailable — using system default'), 4000);
        deps.storage.removeItem(STORE.mic);
      });
    } catch (err) {
      toast(err && err.name === 'NoMediaDevices' ? t('voice.no_media', 'Microphone API unavailable in this webview') : micErrorText(err, t), 7000);
      if (typeof opts.onEnd === 'function') opts.onEnd();
      return false;
    }
    const r = {
      target, onText: opts.onText, onEnd: opts.onEnd, stream, started: Date.now(), provider: deps.provider(),
      typed: '', userTyped: false, srFinal: '', srInterim: '', sr: null, live: null,
    };
    rec = r;
    deps.marks(target, true);
    setOverlay(true);
    if (ui) showTranscript(ui.transcript, {});
    deps.refreshCost();
    r.graph = createGraph(win, stream);
    r.stopWave = ui ? drawWave(win, ui.wave, r.graph && r.graph.analyser, ui.overlay) : () => {};
    r.timer = win.setInterval(() => { if (ui) ui.timer.textContent = clock(Date.now() - r.started); }, 250);
    if (r.provider === 'gemini-live') {
      status(t('voice.listening', 'Listening'));
      startLive(r, r.graph, liveDeps).catch(() => { if (r.live) r.live.failed = true; });
    }
    r.unwatch = target === 'terminal' ? watchKeys(win, r) : () => {};
    r.recorder = startRecorder(win, stream, (msg) => deps.api.devLog('warn', msg));
    if (r.provider !== 'gemini-live') startRecognizer(r);
    return true;
  }

  // The words of a recording, from the sidecar ('' when nothing came back).
  async function transcribe(r, blob, provider) {
    const clip = await measureClip(win, blob);
    if (clip && clip.rms < SILENT_RMS) {
      deps.api.devLog('warn', `[voice] silent clip rejected — rms=${clip.rms.toFixed(4)} dur=${clip.seconds.toFixed(2)}s`);
      toast(t('voice.silent', 'No speech detected — open ▾ next to the mic and check the meter'), 5000);
      return '';
    }
    if (clip && clip.seconds < MIN_SECONDS) {
      toast(t('voice.too_short', 'Too short ({s}s) — hold the mic longer', { s: clip.seconds.toFixed(1) }), 4000);
      return '';
    }
    const model = deps.storage.getItem(STORE.model(provider)) || '';
    const language = voiceLanguage(deps.storage, deps.uiLang());
    const query = transcribeQuery({ provider, model, language, seconds: clip ? clip.seconds : NaN });
    const reply = await deps.api.postAudio(query, blob);
    if (!reply) {
      toast(t('voice.network', 'Network error — using local fallback'), 4000);
      return '';
    }
    const body = reply.body || {};
    if (!body.ok) {
      toast(body.hint || body.message || body.error || t('voice.failed_http', 'Transcription failed (HTTP {status})', { status: reply.status }), 5000);
      deps.refreshCost();
      return '';
    }
    if (body.budgetNote) toast(body.budgetNote, 5000);
    deps.refreshCost();
    return String(body.text || '').trim();
  }

  async function stop() {
    const r = rec;
    if (!r) return;
    rec = null;
    deps.marks(r.target, false);
    r.stopWave();
    r.unwatch();
    win.clearInterval(r.timer);
    if (ui) ui.overlay.classList.add('busy');
    const blob = await r.recorder.stop();
    if (r.live) await finishLive(win, r.live);
    stopStream(r.stream);
    if (r.graph) r.graph.close();
    const browserText = r.srFinal.trim() || r.srInterim.trim();
    const hadRecognizer = Boolean(r.sr);
    if (r.sr) { const sr = r.sr; r.sr = null; try { sr.abort(); } catch { /* gone */ } }
    try {
      await finishText(r, blob, browserText, hadRecognizer);
    } finally {
      setOverlay(false);
      if (typeof r.onEnd === 'function') r.onEnd();
    }
  }

  async function finishText(r, blob, browserText, hadRecognizer) {
    if (r.live) {
      const text = r.live.finals.join(' ') || r.live.interim;
      if (text || !r.live.failed || !blob) {
        if (r.target === 'terminal') syncTerminal(r, terminalText(text), true);
        else deliver(r, text);
        if (!text) toast(t('voice.no_speech', 'No speech detected'), 3000);
        win.setTimeout(() => deps.refreshCost(), 1800);
        return;
      }
    }
    if (r.provider === 'local' && hadRecognizer) {
      if (r.target === 'terminal') {
        syncTerminal(r, terminalText(browserText), true);
        if (browserText) toast(browserText, 3000);
        deps.focusTerminal();
      } else {
        deliver(r, browserText);
      }
      return;
    }
    if (!blob) {
      deliver(r, browserText);
      return;
    }
    status(r.provider === 'local'
      ? t('voice.transcribing_local', 'Transcribing on this machine')
      : t('voice.transcribing', 'Transcribing with {label}', { label: shortLabel(r.provider) }));
    const provider = r.provider === 'gemini-live' && r.live && r.live.failed ? 'gemini' : r.provider;
    const text = await transcribe(r, blob, provider);
    deliver(r, text || browserText);
  }

  return {
    start,
    stop,
    isRecording: () => Boolean(rec),
    target: () => (rec ? rec.target : null),
    // A clip another feature recorded, transcribed by the chosen provider
    // (its checks and messages as for a dictation): the text, or ''.
    transcribeClip: (blob) => transcribe({}, blob, deps.provider()),
  };
}

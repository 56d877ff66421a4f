// Step "voice" (once the document has loaded): dictation into the terminal
// (through the input path), the agent chat view, the scrum chat and the
// rooms; the mic button, its picker, the chooser and the Groq key dialog.
import { createVoice } from '../voice/index.js';
import { terminalText, pasteWrap, micErrorText } from '../voice/logic.js';
import { installStyleSheet } from '../core/dom.js';
import { coreApi } from '../core/globals.js';
import { translateOr } from '../core/i18n.js';
import { toast } from '../core/toast.js';
import { sidecarFetch, sidecarBaseUrl } from '../transport/index.js';
import { terminal } from '../terminal/index.js';
import { inputPath } from '../input/index.js';
import { agentChatView } from '../agent-skin/index.js';
import { openSettings } from '../settings/index.js';
import { openExternal } from '../links/ui.js';
import voiceCss from '../../styles/voice.css';

function liveUrl(lang) {
  const base = sidecarBaseUrl();
  const q = lang ? `?lang=${encodeURIComponent(lang)}` : '';
  if (base) return `${base.replace(/^http/, 'ws')}/api/voice/live${q}`;
  const loc = window.location;
  return `${loc.protocol === 'https:' ? 'wss:' : 'ws:'}//${loc.host}/api/voice/live${q}`;
}

const type = (data) => { if (inputPath && data) inputPath.handle(data); };

export function startVoiceStep() {
  installStyleSheet('quenk-voice-css', voiceCss);
  let storage;
  try { storage = window.localStorage; } catch { storage = null; }
  const voice = createVoice({
    win: window,
    doc: document,
    storage: storage || { getItem: () => null, setItem() {}, removeItem() {} },
    t: translateOr,
    toast,
    fetch: sidecarFetch,
    liveUrl,
    typeLive: (data) => type(data),
    // A whole transcript: one line of text, pasted where the program asked
    // for bracketed paste, so it is never run by itself.
    typeTranscript: (text) => {
      const clean = terminalText(text);
      type(pasteWrap(clean, Boolean(terminal && terminal.modes && terminal.modes.bracketedPasteMode)));
    },
    focusTerminal: () => { if (terminal) terminal.focus(); },
    chatView: () => agentChatView(),
    openSettings: () => openSettings(),
    openUrl: (url) => openExternal(url),
    uiLang: () => document.documentElement.lang || (navigator.language || 'en'),
    schedule: (fn, ms) => window.setTimeout(fn, ms),
  });
  // The AI drawer's mic: its recording ends with the text in the drawer's
  // input, sent when there is any; closing the drawer stops it.
  window.addEventListener('quenk:ai-mic', (e) => {
    const d = e.detail || {};
    const ours = voice.isRecording() && voice.target() === 'ai';
    if (d.stop) { if (ours) voice.stop(); return; }
    d.handled = true;
    if (ours) { voice.stop(); return; }
    if (voice.isRecording()) return;
    const input = d.input;
    const before = input ? input.placeholder : '';
    if (input) input.placeholder = translateOr('ai.listening', 'Listening...');
    voice.start({
      target: 'ai',
      onText: (text) => {
        if (input) input.value = text;
        if (typeof d.send === 'function') d.send(text);
      },
      onEnd: () => { if (input) input.placeholder = before; },
    });
  });
  coreApi(window).dictation = {
    start: (opts) => voice.start(opts),
    stop: () => voice.stop(),
    isRecording: () => voice.isRecording(),
    toggle: (target, opts) => voice.toggle(target, opts),
    setProvider: (id) => voice.setProvider(id, true),
    transcribe: (blob) => voice.transcribeClip(blob),
    micDeviceId: () => voice.micDeviceId(),
    micErrorText: (err) => micErrorText(err, translateOr),
    openGroqDialog: () => voice.openGroqDialog(),
  };
}

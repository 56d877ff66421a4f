// The live stream of a recording: frames of 16 kHz 16-bit samples to the
// sidecar's /api/voice/live, and the words it sends back shown and kept in
// the terminal while the user speaks.
import {
  createResampler, toInt16, createFramer, liveTarget, terminalText, voiceLanguage,
} from './logic.js';
import { tapSamples } from './audio.js';
import { showTranscript } from './ui.js';

const LIVE_END_WAIT_MS = 2500;

function liveUpdate(r, deps) {
  const { ui } = deps;
  const finals = r.live.finals;
  if (ui) showTranscript(ui.transcript, { final: finals.join(' '), interim: r.live.interim });
  if (r.target === 'terminal') deps.syncTerminal(r, terminalText(liveTarget(finals, r.live.interim)));
}

// Opens the live stream of recording `r`: its socket, and the tap that
// turns microphone blocks into 100 ms frames of 16 kHz samples.
export async function startLive(r, graph, deps) {
  const { win, t, toast } = deps;
  const lang = voiceLanguage(deps.storage, deps.uiLang());
  const ws = new win.WebSocket(deps.liveUrl(lang === 'auto' ? '' : lang));
  ws.binaryType = 'arraybuffer';
  const live = { ws, ready: false, failed: false, finals: [], interim: '', done: null };
  r.live = live;
  const framer = createFramer((buf) => { if (ws.readyState === 1) ws.send(buf); });
  const complete = () => { if (live.done) { const d = live.done; live.done = null; d(); } };
  ws.onmessage = (e) => {
    let m;
    try { m = JSON.parse(typeof e.data === 'string' ? e.data : ''); } catch { return; }
    if (m.type === 'ready') {
      live.ready = true;
      framer.ready();
    } else if (m.type === 'interim') {
      live.interim = String(m.text || '');
      liveUpdate(r, deps);
    } else if (m.type === 'final') {
      const text = String(m.text || '').trim();
      if (text) live.finals.push(text);
      live.interim = '';
      liveUpdate(r, deps);
      complete();
    } else if (m.type === 'error') {
      live.failed = true;
      toast(m.message || t('voice.live_failed', 'Gemini Live failed — the recording will be transcribed when you stop'), 6000);
    }
  };
  ws.onerror = () => { live.failed = true; };
  ws.onclose = () => complete();
  if (!graph) return;
  let resample = null;
  live.untap = await tapSamples(win, graph, (block, rate) => {
    if (!resample) resample = createResampler(rate);
    framer.push(toInt16(resample(block)));
  });
}

// Ends the audio and waits for the last final (at most 2.5 s).
export async function finishLive(win, live) {
  if (live.untap) live.untap();
  if (live.ws.readyState === 1 && !live.failed) {
    await new Promise((resolve) => {
      live.done = resolve;
      live.ws.send(JSON.stringify({ type: 'end' }));
      win.setTimeout(resolve, LIVE_END_WAIT_MS);
    });
  }
  try { live.ws.close(); } catch { /* closed */ }
}

// The microphone side of dictation: opening the chosen input (falling back
// to the default once when it is gone), recording it, the analyser the
// waveform and the meter read, and the tap that hands raw blocks of samples
// to the live stream.

const RECORDER_TYPES = ['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4', 'audio/mpeg'];
const TAP_NAME = 'quenk-pcm-tap';
// The worklet's script, a file of the page's own origin (the page's
// security policy runs no script made at run time).
const TAP_SCRIPT = 'voice/pcm-tap.js';

// The voice as spoken: echo cancelling and noise suppression are made for
// calls and smear the sounds a recogniser listens for.
const SPEECH_CAPTURE = Object.freeze({ echoCancellation: false, noiseSuppression: false, autoGainControl: true });

// Opens the stored microphone; a device that is gone falls back to the
// default once (onFallback() forgets it). Rejects with the browser's error.
export async function openMic(win, micId, onFallback) {
  const media = win.navigator && win.navigator.mediaDevices;
  if (!media || typeof media.getUserMedia !== 'function') {
    const err = new Error('no media devices');
    err.name = 'NoMediaDevices';
    throw err;
  }
  const audio = micId ? { ...SPEECH_CAPTURE, deviceId: { exact: micId } } : SPEECH_CAPTURE;
  try {
    return await media.getUserMedia({ audio });
  } catch (err) {
    if (micId && err && (err.name === 'OverconstrainedError' || err.name === 'NotFoundError')) {
      onFallback();
      return media.getUserMedia({ audio: SPEECH_CAPTURE });
    }
    throw err;
  }
}

export const stopStream = (stream) => {
  if (stream) for (const track of stream.getTracks()) track.stop();
};

// Records the stream in the first supported type; stop() resolves with
// the audio (null when nothing could be recorded).
export function startRecorder(win, stream, log) {
  const MR = win.MediaRecorder;
  if (typeof MR !== 'function') {
    log('[voice] MediaRecorder unavailable: no MediaRecorder');
    return { stop: async () => null };
  }
  let rec;
  const chunks = [];
  try {
    const type = RECORDER_TYPES.find((x) => typeof MR.isTypeSupported === 'function' && MR.isTypeSupported(x));
    rec = type ? new MR(stream, { mimeType: type }) : new MR(stream);
    rec.ondataavailable = (e) => { if (e.data && e.data.size) chunks.push(e.data); };
    rec.start(250);
  } catch (err) {
    log(`[voice] MediaRecorder unavailable: ${err && err.message}`);
    return { stop: async () => null };
  }
  return {
    stop: () => new Promise((resolve) => {
      const done = () => resolve(chunks.length ? new win.Blob(chunks, { type: rec.mimeType || 'audio/webm' }) : null);
      if (rec.state === 'inactive') { done(); return; }
      rec.onstop = done;
      try { rec.stop(); } catch { done(); }
    }),
  };
}

// The audio graph of a recording: the source and an analyser (128-point
// FFT) for the waveform.
export function createGraph(win, stream) {
  const AC = win.AudioContext || win.webkitAudioContext;
  if (!AC) return null;
  const ctx = new AC();
  const source = ctx.createMediaStreamSource(stream);
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 128;
  source.connect(analyser);
  return { ctx, source, analyser, close: () => { try { ctx.close(); } catch { /* closed */ } } };
}

// Hands each block of the first channel to onBlock(samples, rate): an audio
// worklet where one can be loaded, else a script processor of 2,048
// samples. The node feeds a silent gain so the graph keeps running.
// Resolves with disconnect().
export async function tapSamples(win, graph, onBlock) {
  const { ctx, source } = graph;
  const sink = ctx.createGain();
  sink.gain.value = 0;
  sink.connect(ctx.destination);
  let node = null;
  if (ctx.audioWorklet && typeof win.AudioWorkletNode === 'function') {
    try {
      await ctx.audioWorklet.addModule(new win.URL(TAP_SCRIPT, win.document.baseURI).href);
      node = new win.AudioWorkletNode(ctx, TAP_NAME);
      node.port.onmessage = (e) => onBlock(e.data, ctx.sampleRate);
    } catch {
      node = null;
    }
  }
  if (!node) {
    node = ctx.createScriptProcessor(2048, 1, 1);
    node.onaudioprocess = (e) => onBlock(e.inputBuffer.getChannelData(0).slice(0), ctx.sampleRate);
  }
  source.connect(node);
  node.connect(sink);
  return () => {
    try { source.disconnect(node); } catch { /* gone */ }
    try { node.disconnect(); sink.disconnect(); } catch { /* gone */ }
    if (node.port) node.port.onmessage = null;
  };
}

// Decodes a recording to 16 kHz mono: { seconds, rms } or null when it
// cannot be decoded.
export async function measureClip(win, blob) {
  const OAC = win.OfflineAudioContext;
  if (!OAC || !blob) return null;
  try {
    const data = await blob.arrayBuffer();
    const ctx = new OAC(1, 16000, 16000);
    const buf = await ctx.decodeAudioData(data);
    const ch = buf.getChannelData(0);
    const step = Math.max(1, Math.floor(ch.length / 4096));
    let sum = 0;
    let n = 0;
    for (let i = 0; i < ch.length; i += step) { sum += ch[i] * ch[i]; n += 1; }
    return { seconds: buf.duration, rms: n ? Math.sqrt(sum / n) : 0 };
  } catch {
    return null;
  }
}

// The waveform: 48 bars mirrored from the centre, with an idle shimmer;
// sets --lvl on the overlay. Returns stop().
export function drawWave(win, canvas, analyser, overlay) {
  const BARS = 48;
  const bins = new Uint8Array(analyser ? analyser.frequencyBinCount : 64);
  const heights = new Float32Array(BARS);
  const dpr = win.devicePixelRatio || 1;
  let raf = 0;
  const frame = (ts) => {
    const w = canvas.clientWidth || 240;
    const h = 40;
    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
    const g = canvas.getContext('2d');
    if (!g) return;
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, w, h);
    if (analyser) analyser.getByteFrequencyData(bins);
    const half = BARS / 2;
    const span = Math.floor(bins.length * 0.55);
    const t = ts / 1000;
    let sum = 0;
    for (let i = 0; i < BARS; i++) {
      const d = Math.abs(i - half + 0.5) / half;
      const bin = Math.min(span - 1, Math.floor(Math.pow(d, 1.4) * span));
      const signal = (bins[bin] / 255) * (1 - 0.35 * d);
      sum += signal;
      const target = Math.max(signal, 0.06 + 0.04 * Math.sin(2.4 * t + 0.45 * i));
      heights[i] += (target - heights[i]) * (target > heights[i] ? 0.55 : 0.18);
    }
    overlay.style.setProperty('--lvl', String(Math.min(1, (sum / BARS) * 2.2)));
    const grad = g.createLinearGradient(0, 0, w, 0);
    grad.addColorStop(0, '#2dd4bf');
    grad.addColorStop(1, '#8b5cf6');
    g.fillStyle = grad;
    const bw = (w - (BARS - 1) * 3) / BARS;
    for (let i = 0; i < BARS; i++) {
      const bh = Math.max(3, heights[i] * h);
      const x = i * (bw + 3);
      const y = (h - bh) / 2;
      if (typeof g.roundRect === 'function') { g.beginPath(); g.roundRect(x, y, bw, bh, bw / 2); g.fill(); } else g.fillRect(x, y, bw, bh);
    }
    raf = win.requestAnimationFrame(frame);
  };
  raf = win.requestAnimationFrame(frame);
  return () => win.cancelAnimationFrame(raf);
}

// The sound card's player: back/play/stop/forward, a canvas of 60 bars and
// the time. The bars come from the sound itself, decoded with the page's
// Web Audio (one channel, 44.1 kHz); while playing they follow an analyser.
import { el } from '../core/dom.js';

export const BAR_COUNT = 60;

// 60 gentle pseudo-random heights to show before the sound is decoded.
export function initialBars(random = Math.random) {
  return Array.from({ length: BAR_COUNT }, (_, i) => {
    const h = 0.35 + 0.4 * Math.sin(0.35 * i) + (random() * 2 - 1) * 0.15;
    return Math.min(0.95, Math.max(0.15, h));
  });
}

// Mean absolute amplitude of each sixtieth of the samples, normalised to
// the largest.
export function barsFromSamples(samples, count = BAR_COUNT) {
  const out = new Array(count).fill(0);
  const per = Math.floor(samples.length / count);
  if (per < 1) return out;
  for (let b = 0; b < count; b += 1) {
    let sum = 0;
    for (let i = b * per; i < (b + 1) * per; i += 1) sum += Math.abs(samples[i]);
    out[b] = sum / per;
  }
  const top = Math.max(...out);
  return top > 0 ? out.map((v) => v / top) : out;
}

export function clockText(seconds) {
  const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// deps: { win, doc, tr, src (already proxied when needed), fetch }
export function createWaveformPlayer(deps) {
  const { win, tr } = deps;
  const audio = el('audio', { preload: 'metadata', src: deps.src });
  let bars = initialBars();
  let analyser = null;
  let freq = null;
  let raf = 0;
  const canvas = el('canvas', { class: 'wave-canvas', height: 40 });
  const time = el('span', { class: 'wave-time', text: '0:00 / 0:00' });
  const btn = (text, title, fn) => el('button', { type: 'button', class: 'wave-btn', text, title, on: { click: fn } });
  const skip = (d) => { audio.currentTime = Math.max(0, Math.min((audio.duration || 0), audio.currentTime + d)); };
  const playBtn = btn('▶', tr('media.wave_play', 'Play/Pause'), () => toggle());
  const root = el('div', { class: 'wave-player' }, [
    btn('⏪', tr('media.wave_back', 'Back 10s'), () => skip(-10)),
    playBtn,
    btn('⏹', tr('media.wave_stop', 'Stop'), () => { audio.pause(); audio.currentTime = 0; }),
    btn('⏩', tr('media.wave_forward', 'Forward 10s'), () => skip(10)),
    canvas,
    time,
  ]);

  function ensureAnalyser() {
    if (analyser || typeof win.AudioContext !== 'function') return;
    try {
      const ctx = new win.AudioContext();
      const source = ctx.createMediaElementSource(audio);
      analyser = ctx.createAnalyser();
      analyser.fftSize = 128;
      source.connect(analyser);
      analyser.connect(ctx.destination);
      freq = new Uint8Array(analyser.frequencyBinCount);
    } catch { analyser = null; }
  }

  function toggle() {
    if (audio.paused) { ensureAnalyser(); audio.play().catch(() => {}); } else audio.pause();
  }

  async function decode() {
    try {
      const r = await deps.fetch(deps.src);
      if (!r.ok) throw new Error(String(r.status));
      const data = await r.arrayBuffer();
      const Offline = win.OfflineAudioContext;
      const ctx = new Offline(1, 44100, 44100);
      const buf = await ctx.decodeAudioData(data);
      bars = barsFromSamples(buf.getChannelData(0));
    } catch {
      bars = bars.map(() => 0.2 + Math.random() * 0.8);
    }
  }

  function draw(now) {
    if (!root.isConnected) { stop(); return; }
    const dpr = win.devicePixelRatio || 1;
    const cssWidth = Math.max(80, canvas.clientWidth || 80);
    if (canvas.width !== Math.round(cssWidth * dpr)) { canvas.width = Math.round(cssWidth * dpr); canvas.height = Math.round(40 * dpr); }
    const g = canvas.getContext('2d');
    if (!g) return;
    const w = canvas.width;
    const h = canvas.height;
    g.clearRect(0, 0, w, h);
    const barW = Math.max(1, (w - 118) / BAR_COUNT);
    const playing = !audio.paused;
    if (playing && analyser) analyser.getByteFrequencyData(freq);
    const pos = audio.duration ? audio.currentTime / audio.duration : 0;
    const current = Math.floor(pos * BAR_COUNT);
    for (let i = 0; i < BAR_COUNT; i += 1) {
      let v = bars[i];
      if (playing && freq) v = 0.25 * v + 0.95 * (freq[i % freq.length] / 255);
      else if (!playing) v *= 0.6 + 0.15 * Math.sin(now / 700 + 0.4 * i);
      const bh = Math.max(2, Math.min(h, v * h));
      const x = i * (barW + 2);
      if (i < current || (i === current && !playing && pos > 0)) {
        const grad = g.createLinearGradient(0, h, 0, 0);
        grad.addColorStop(0, '#fb923c'); grad.addColorStop(1, '#dc2626');
        g.fillStyle = grad;
      } else if (i === current && playing) {
        const grad = g.createLinearGradient(0, h, 0, 0);
        grad.addColorStop(0, '#ffd166'); grad.addColorStop(0.5, '#f97316'); grad.addColorStop(1, '#ef4444');
        g.fillStyle = grad;
        g.shadowColor = '#f97316'; g.shadowBlur = 8;
      } else {
        g.fillStyle = 'rgba(255,255,255,0.16)';
      }
      g.beginPath();
      if (typeof g.roundRect === 'function') g.roundRect(x, (h - bh) / 2, barW, bh, Math.min(2, barW / 2));
      else g.rect(x, (h - bh) / 2, barW, bh);
      g.fill();
      g.shadowBlur = 0;
    }
    time.textContent = `${clockText(audio.currentTime)} / ${clockText(audio.duration)}`;
    raf = win.requestAnimationFrame(draw);
  }

  function stop() {
    if (raf) win.cancelAnimationFrame(raf);
    raf = 0;
    try { audio.pause(); } catch { /* gone */ }
  }

  canvas.addEventListener('click', (e) => {
    const r = canvas.getBoundingClientRect();
    if (audio.duration && r.width) audio.currentTime = ((e.clientX - r.left) / r.width) * audio.duration;
  });
  audio.addEventListener('play', () => { playBtn.textContent = '⏸'; });
  audio.addEventListener('pause', () => { playBtn.textContent = '▶'; });

  return {
    root,
    audio,
    start() { decode(); if (!raf) raf = win.requestAnimationFrame(draw); },
    stop,
    unload() { stop(); audio.removeAttribute('src'); try { audio.load(); } catch { /* gone */ } },
  };
}

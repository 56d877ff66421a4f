// The reveal video of an arena run, drawn in real time on an off-screen
// canvas and recorded with the browser's media recorder: an intro, the
// versus cards, the task, one spotlight per contestant, a teaser, the
// winner, the deliverables, a scoreboard and a closing card. Loaded on
// first use (a chunk of its own).
//
//   const { blob, type, manifest } = await renderArenaReveal(input, { win, postManifest, fetch })
//   TEMPLATES, revealScenes(n), sceneAt(scenes, seconds), revealFormat(name)
import { translateOr as tr } from '../core/i18n.js';
import { brandPictures, loadImage, readablePicture } from './brand.js';

export const TEMPLATES = Object.freeze({
  trailer: { key: 'trailer', labelKey: 'arena.template_trailer', label: 'Trailer', emoji: '🎬', hint: 'Blockbuster movie hook — red + black, bold, letterbox bars', bg1: '#0a0d14', bg2: '#141826', letterbox: true },
  neon: { key: 'neon', labelKey: 'arena.template_neon', label: 'Synthwave', emoji: '🌆', hint: 'Retro 80s neon — magenta + cyan on deep purple', bg1: '#1a0b2e', bg2: '#0b1535', letterbox: false },
  minimal: { key: 'minimal', labelKey: 'arena.template_minimal', label: 'Editorial', emoji: '🗞', hint: 'Clean magazine — off-black, serif accent, no grain', bg1: '#0f0f0f', bg2: '#1a1a1a', letterbox: true },
  gold: { key: 'gold', labelKey: 'arena.template_gold', label: 'Luxury', emoji: '✨', hint: 'Gold on ink — slow, elegant, awards-show', bg1: '#0a0806', bg2: '#1a1208', letterbox: true },
});

export const FORMATS = Object.freeze({
  portrait: { width: 1080, height: 1920 },
  square: { width: 1080, height: 1080 },
  landscape: { width: 1920, height: 1080 },
});
export const FPS = 30;
export const BITRATE = 8000000;
// The recorder's types, best first; WebKitGTK's recorder makes only MP4.
export const RECORDER_TYPES = Object.freeze(['video/webm;codecs=vp9', 'video/webm', 'video/mp4;codecs=avc1', 'video/mp4']);

export const revealFormat = (name) => (Object.hasOwn(FORMATS, name) ? name : 'portrait');
export const revealTemplate = (name) => TEMPLATES[Object.hasOwn(TEMPLATES, name) ? name : 'trailer'];

const VENDOR_COLORS = { claude: '#d97757', codex: '#10a37f', gemini: '#4285f4', cursor: '#111827', opencode: '#ff6b35', copilot: '#6e40c9' };
export const revealColor = (vendor) => VENDOR_COLORS[vendor] || '#6b7280';
const VENDOR_PICTURES = { claude: 'claude', codex: 'codex', gemini: 'gemini', opencode: 'opencode', copilot: 'copilot' };
const RED = '#ef4444';

// The scenes with their lengths in seconds: 24.6 + 3 per contestant.
export function revealScenes(contestants) {
  const list = [['intro', 3.2], ['vs', 3.0], ['prompt', 2.4]];
  for (const c of contestants) list.push([`spotlight-${c.letter}`, 3.0]);
  list.push(['which', 2.2], ['wait', 1.8], ['winner', 3.0], ['labels', 2.4], ['stats', 3.4], ['subscribe', 3.2]);
  let at = 0;
  return list.map(([name, duration]) => { const s = { name, duration, start: at }; at = Math.round((at + duration) * 1000) / 1000; return s; });
}
export const revealTotal = (scenes) => Math.round(scenes.reduce((s, x) => s + x.duration, 0) * 1000) / 1000;

// The scene whose span holds `seconds`, with its local time.
export function sceneAt(scenes, seconds) {
  for (const s of scenes) if (seconds < s.start + s.duration) return { scene: s, local: Math.max(0, seconds - s.start) };
  const last = scenes[scenes.length - 1];
  return { scene: last, local: last.duration };
}

export const ease = (x) => (x < 0.5 ? 2 * x * x : 1 - ((-2 * x + 2) ** 2) / 2);
export const easeOut = (x) => 1 - (1 - x) ** 3;
const clamp01 = (x) => Math.max(0, Math.min(1, x));

// Results order: the winner first, then score descending, letter order kept.
export function revealOrder(contestants) {
  return contestants.map((c, i) => ({ c, i }))
    .sort((a, b) => (Number(Boolean(b.c.winner)) - Number(Boolean(a.c.winner))) || ((b.c.score ?? 0) - (a.c.score ?? 0)) || (a.i - b.i))
    .map((x) => x.c);
}

// "12.3s" from the start, "—" when unknown; tokens as "12.3k".
export const secsText = (at, start) => (Number.isFinite(at) && Number.isFinite(start) ? `${((at - start) / 1000).toFixed(1)}s` : '—');
export const tokText = (n) => (!Number.isFinite(n) ? '—' : n >= 1000 ? `${(n / 1000).toFixed(1)}k` : String(n));

export function buildManifest(input, scenes, now = new Date()) {
  const winner = input.winner || null;
  return {
    version: 1, generatedAt: now.toISOString(), format: revealFormat(input.format), channel: input.channel || '@quenkdesk',
    prompt: input.prompt || '', startedAt: input.startedAt ?? null, winner: winner ? winner.letter : null,
    contestants: input.contestants.map((c) => ({
      letter: c.letter, vendor: c.vendor, model: c.model, effort: c.effort || '', score: c.score ?? null, winner: Boolean(c.winner),
      firstByteAt: c.firstByteAt ?? null, doneAt: c.doneAt ?? null, tokens: Number.isFinite(c._tokens) ? c._tokens : null, artifactUrl: c.artifactUrl || null,
    })),
    scenes: scenes.map((s) => ({ name: s.name, duration: s.duration })),
    totalDuration: revealTotal(scenes),
  };
}

// ---- pictures ---------------------------------------------------------------------

// A picture that would make the canvas unreadable (and so unrecordable in
// some engines) is left out.
const usable = readablePicture;

// An artifact's picture: an image as it is, an html page from a copy with
// its scripts removed (parsed, never run), drawn as an SVG picture.
async function artifactImage(win, url, fetchFn) {
  if (!url) return null;
  let res;
  try { res = await fetchFn(url); } catch { return null; }
  if (!res || !res.ok) return null;
  const type = String(res.headers.get('content-type') || '').toLowerCase();
  if (type.startsWith('image/')) {
    const blob = await res.blob();
    const href = win.URL.createObjectURL(blob);
    const img = await loadImage(win, href);
    win.URL.revokeObjectURL(href);
    return usable(win, img);
  }
  if (!type.startsWith('text/html')) return null;
  const parsed = new win.DOMParser().parseFromString(await res.text(), 'text/html');
  return usable(win, await htmlPicture(win, parsed));
}

// A page drawn as a picture 1080 wide: laid out in an off-screen frame
// that runs no script (its own scripts are removed as well), then
// serialised into an SVG foreign object.
async function htmlPicture(win, parsed) {
  const root = parsed.documentElement;
  for (const s of root.querySelectorAll('script')) s.remove();
  for (const node of [root, ...root.querySelectorAll('*')]) {
    for (const a of [...node.attributes]) if (/^on/i.test(a.name)) node.removeAttribute(a.name);
  }
  const doc = win.document;
  const frame = doc.createElement('iframe');
  frame.setAttribute('sandbox', 'allow-same-origin');
  frame.setAttribute('aria-hidden', 'true');
  frame.style.cssText = 'position:fixed;left:-20000px;top:0;width:1080px;height:1920px;border:0;visibility:hidden;';
  frame.srcdoc = `<!doctype html>${root.outerHTML}`;
  try {
    await new Promise((resolve) => {
      const timer = setTimeout(resolve, 4000);
      frame.addEventListener('load', () => { clearTimeout(timer); resolve(); }, { once: true });
      doc.body.appendChild(frame);
    });
    await new Promise((resolve) => { setTimeout(resolve, 300); });
    const inner = frame.contentDocument;
    if (!inner || !inner.documentElement) return null;
    const height = Math.min(8000, Math.max(inner.documentElement.scrollHeight, inner.body ? inner.body.scrollHeight : 0, 1080));
    const el = inner.documentElement.cloneNode(true);
    el.setAttribute('xmlns', 'http://www.w3.org/1999/xhtml');
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="1080" height="${height}"><foreignObject x="0" y="0" width="100%" height="100%">${new win.XMLSerializer().serializeToString(el)}</foreignObject></svg>`;
    return await loadImage(win, `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
  } catch {
    return null;
  } finally {
    frame.srcdoc = '';
    frame.remove();
  }
}

async function loadPictures(win, input, fetchFn) {
  const vendors = [...new Set(input.contestants.map((c) => c.vendor).filter((v) => VENDOR_PICTURES[v]))];
  const [art, logos, brand] = await Promise.all([
    Promise.all(input.contestants.map((c) => artifactImage(win, c.artifactUrl, fetchFn))),
    Promise.all(vendors.map(async (v) => (await loadImage(win, `/assets/vendors/${VENDOR_PICTURES[v]}.png`)) || loadImage(win, `/assets/vendors/${VENDOR_PICTURES[v]}.svg`))),
    brandPictures(win).catch(() => ({})),
  ]);
  const pics = { artifacts: {}, vendors: {}, skull: brand.skull || null, logo: brand.logo || null, channel: brand.channel || null };
  input.contestants.forEach((c, i) => { pics.artifacts[c.letter] = art[i]; });
  vendors.forEach((v, i) => { pics.vendors[v] = usable(win, logos[i]); });
  return pics;
}

// ---- drawing helpers -----------------------------------------------------------------

function rr(ctx, x, y, w, h, r) {
  ctx.beginPath();
  if (typeof ctx.roundRect === 'function') ctx.roundRect(x, y, w, h, r);
  else ctx.rect(x, y, w, h);
}

function text(ctx, s, x, y, { font, color = '#ffffff', align = 'center', alpha = 1, stroke = null, strokeWidth = 0, baseline = 'middle', maxWidth } = {}) {
  ctx.save();
  ctx.globalAlpha *= alpha;
  ctx.font = font;
  ctx.textAlign = align;
  ctx.textBaseline = baseline;
  if (stroke) { ctx.lineWidth = strokeWidth; ctx.strokeStyle = stroke; ctx.lineJoin = 'round'; ctx.strokeText(s, x, y, maxWidth); }
  ctx.fillStyle = color;
  ctx.fillText(s, x, y, maxWidth);
  ctx.restore();
}

function background(ctx, w, h, tpl, time) {
  const g = ctx.createLinearGradient(0, 0, w, h);
  g.addColorStop(0, tpl.bg1);
  g.addColorStop(1, tpl.bg2);
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, w, h);
  const off = (time * 40) % 80;
  ctx.fillStyle = 'rgba(255,255,255,0.03)';
  for (let x = off - 80; x < w; x += 80) ctx.fillRect(x, 0, 1, h);
  for (let y = off - 80; y < h; y += 80) ctx.fillRect(0, y, w, 1);
}

function letterbox(ctx, w, h, tpl, time) {
  if (!tpl.letterbox) return;
  const bar = h * 0.08 * easeOut(Math.min(1, time / 0.5));
  ctx.fillStyle = '#000000';
  ctx.fillRect(0, 0, w, bar);
  ctx.fillRect(0, h - bar, w, bar);
}

function grain(ctx, w, h, opacity, rand) {
  const count = Math.floor((w * h) / 4800);
  ctx.save();
  ctx.globalAlpha = opacity;
  ctx.fillStyle = '#ffffff';
  for (let i = 0; i < count; i += 1) ctx.fillRect(Math.floor(rand() * w), Math.floor(rand() * h), 1, 1);
  ctx.restore();
}

function glow(ctx, w, h, color, opacity, radius) {
  const g = ctx.createRadialGradient(w / 2, h / 2, 0, w / 2, h / 2, radius);
  g.addColorStop(0, color);
  g.addColorStop(1, 'rgba(0,0,0,0)');
  ctx.save();
  ctx.globalAlpha = opacity;
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, w, h);
  ctx.restore();
}

function avatar(ctx, c, x, y, r, pics) {
  const color = revealColor(c.vendor);
  const halo = ctx.createRadialGradient(x, y, r * 0.6, x, y, r * 2);
  halo.addColorStop(0, `${color}cc`);
  halo.addColorStop(1, `${color}00`);
  ctx.fillStyle = halo;
  ctx.fillRect(x - r * 2, y - r * 2, r * 4, r * 4);
  const pic = pics.vendors[c.vendor];
  ctx.save();
  if (pic) {
    ctx.fillStyle = '#ffffff';
    ctx.beginPath(); ctx.arc(x, y, r, 0, Math.PI * 2); ctx.fill();
    ctx.lineWidth = 6; ctx.strokeStyle = color; ctx.stroke();
    ctx.beginPath(); ctx.arc(x, y, r - 8, 0, Math.PI * 2); ctx.clip();
    ctx.drawImage(pic, x - r * 0.7, y - r * 0.7, r * 1.4, r * 1.4);
  } else {
    ctx.fillStyle = color;
    ctx.beginPath(); ctx.arc(x, y, r, 0, Math.PI * 2); ctx.fill();
    ctx.lineWidth = 3; ctx.strokeStyle = '#ffffff55'; ctx.stroke();
    text(ctx, String(c.vendor || '?').charAt(0).toUpperCase(), x, y, { font: `bold ${Math.round(r * 1.2)}px sans-serif` });
  }
  ctx.restore();
}

function fitPicture(ctx, img, x, y, w, h, zoom = 1) {
  const scale = (w / img.width) * zoom;
  const dw = img.width * scale;
  const dh = img.height * scale;
  ctx.drawImage(img, x + (w - dw) / 2, y, dw, dh);
  return dh;
}

function pills(ctx, items, cx, y, size) {
  ctx.save();
  ctx.font = `700 ${size}px monospace`;
  const widths = items.map(([k, v]) => ctx.measureText(`${k} ${v}`).width + size * 1.6);
  const gap = size;
  let x = cx - (widths.reduce((a, b) => a + b, 0) + gap * (items.length - 1)) / 2;
  items.forEach(([k, v], i) => {
    ctx.fillStyle = 'rgba(255,255,255,0.08)';
    rr(ctx, x, y - size, widths[i], size * 2, size);
    ctx.fill();
    ctx.textBaseline = 'middle';
    ctx.textAlign = 'left';
    ctx.globalAlpha = 0.55;
    ctx.fillStyle = '#ffffff';
    ctx.fillText(k, x + size * 0.8, y);
    const kw = ctx.measureText(`${k} `).width;
    ctx.globalAlpha = 1;
    ctx.fillText(v, x + size * 0.8 + kw, y);
    x += widths[i] + gap;
  });
  ctx.restore();
}

function wrap(ctx, s, maxWidth) {
  const lines = [];
  let line = '';
  for (const word of s.split(/(\s+)/)) {
    if (!word.trim()) { if (line) line += ' '; continue; }
    const next = line ? `${line}${word}` : word;
    if (ctx.measureText(next).width > maxWidth && line.trim()) { lines.push(line.trim()); line = word; } else line = next;
  }
  if (line.trim()) lines.push(line.trim());
  return lines;
}

// ---- scenes ---------------------------------------------------------------------------

function sceneIntro(ctx, { w, h, local, pics }) {
  const p = local / 3.2;
  ctx.fillStyle = '#000000';
  ctx.fillRect(0, 0, w, h);
  if (p < 0.25) {
    const a = Math.max(0, (p / 0.25) * 0.6 + Math.sin(40 * p) * 0.04);
    const g = ctx.createRadialGradient(w / 2, h / 2, 0, w / 2, h / 2, Math.max(w, h) * 0.9);
    g.addColorStop(0, `rgba(239,68,68,${a})`);
    g.addColorStop(0.3, `rgba(239,68,68,${a * 0.4})`);
    g.addColorStop(1, 'rgba(239,68,68,0)');
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, w, h);
    return;
  }
  const bg = ctx.createRadialGradient(w / 2, h / 2, 0, w / 2, h / 2, Math.max(w, h) * 0.8);
  bg.addColorStop(0, '#141826');
  bg.addColorStop(1, '#000000');
  ctx.fillStyle = bg;
  ctx.fillRect(0, 0, w, h);
  if (p >= 0.3 && p <= 0.9) {
    ctx.save();
    ctx.globalCompositeOperation = 'lighter';
    const R = Math.max(w, h);
    const rays = ctx.createRadialGradient(w / 2, h / 2, 0, w / 2, h / 2, R);
    rays.addColorStop(0, 'rgba(239,68,68,0.18)');
    rays.addColorStop(0.5, 'rgba(239,68,68,0.03)');
    rays.addColorStop(1, 'rgba(239,68,68,0)');
    ctx.fillStyle = rays;
    for (let i = 0; i < 12; i += 1) {
      const a = 0.8 * p + (i * Math.PI * 2) / 12;
      ctx.beginPath();
      ctx.moveTo(w / 2, h / 2);
      ctx.arc(w / 2, h / 2, R, a - 0.06, a + 0.06);
      ctx.closePath();
      ctx.fill();
    }
    ctx.restore();
  }
  const d = Math.min(1, (p - 0.25) / 0.3);
  const scale = (1.1 * d - 0.1 * d * d) * (d < 1 ? 1 + Math.sin(d * Math.PI) * 0.15 : 1);
  const box = Math.min(w, h) * 0.52;
  if (pics.logo) {
    const ratio = pics.logo.width / pics.logo.height || 1;
    const lw = (ratio >= 1 ? box : box * ratio) * scale;
    const lh = (ratio >= 1 ? box / ratio : box) * scale;
    ctx.drawImage(pics.logo, w / 2 - lw / 2, h / 2 - 120 - lh / 2, lw, lh);
  } else {
    text(ctx, '⚔', w / 2, h / 2 - 120, { font: `${Math.round(box * 0.6 * Math.max(0.01, scale))}px sans-serif` });
  }
  if (p >= 0.55) {
    const d2 = Math.min(1, (p - 0.55) / 0.25);
    const dy = (1 - ease(d2)) * 200;
    text(ctx, tr('arena.reveal_presents', 'Quenkdesk presents'), w / 2, h / 2 + 280 + dy, { font: '44px sans-serif', color: '#9aa3b2', alpha: d2 });
    text(ctx, tr('arena.reveal_arena', 'QUENK ARENA'), w / 2, h / 2 + 400 + dy, { font: 'bold 108px sans-serif', alpha: d2, stroke: RED, strokeWidth: 6 });
    text(ctx, tr('arena.reveal_battle', 'BATTLE'), w / 2, h / 2 + 500 + dy, { font: 'bold 84px sans-serif', color: RED, alpha: d2 });
  }
  if (p > 0.88) {
    ctx.fillStyle = `rgba(255,255,255,${clamp01((p - 0.88) / 0.12)})`;
    ctx.fillRect(0, 0, w, h);
  }
}

function versusCard(ctx, c, x, y, second) {
  const g = ctx.createLinearGradient(0, y, 0, y + 520);
  g.addColorStop(0, second ? '#1f2937' : '#0f172a');
  g.addColorStop(1, second ? '#0f172a' : '#1f2937');
  ctx.fillStyle = g;
  rr(ctx, x, y, 900, 520, 24);
  ctx.fill();
  ctx.lineWidth = 2;
  ctx.strokeStyle = '#ffffff22';
  ctx.stroke();
  ctx.fillStyle = revealColor(c.vendor);
  ctx.beginPath(); ctx.arc(x + 450, y + 140, 80, 0, Math.PI * 2); ctx.fill();
  text(ctx, c.letter, x + 450, y + 140, { font: 'bold 110px sans-serif' });
  text(ctx, String(c.vendor || ''), x + 450, y + 280, { font: 'bold 56px sans-serif' });
  text(ctx, String(c.model || ''), x + 450, y + 340, { font: '36px monospace', color: '#c8cad0', maxWidth: 860 });
  if (c.effort) text(ctx, tr('arena.reveal_effort', 'effort: {effort}', { effort: c.effort }), x + 450, y + 390, { font: '28px sans-serif', color: '#9aa3b2' });
}

function sceneVs(ctx, { w, h, local, tpl, input, pics }) {
  background(ctx, w, h, tpl, local);
  const d = local / 3.0;
  const two = input.contestants.slice(0, 2);
  const slide = ease(Math.min(1, d / 0.4));
  const x = (w - 900) / 2;
  if (two[0]) versusCard(ctx, two[0], x, 120 - (1 - slide) * 900, false);
  if (two[1]) versusCard(ctx, two[1], x, h - 640 + (1 - slide) * 900, true);
  if (d < 0.4) return;
  const s = 0.3 + ease(Math.min(1, (d - 0.4) / 0.3)) * 1.2;
  ctx.save();
  ctx.translate(w / 2, h / 2);
  ctx.scale(s, s);
  const fade = d < 0.55 ? 1 : clamp01(1 - (d - 0.55) / 0.15);
  if (fade > 0) {
    ctx.globalAlpha = fade;
    ctx.fillStyle = RED;
    ctx.beginPath(); ctx.arc(0, 0, 300, 0, Math.PI * 2); ctx.fill();
    ctx.globalAlpha = 1;
  }
  text(ctx, tr('arena.social_vs', 'VS'), 0, 0, { font: 'bold 240px sans-serif', stroke: RED, strokeWidth: 14 });
  ctx.restore();
  if (two.length === 1) avatar(ctx, two[0], w / 2, h / 2 + 320, 130, pics);
  else two.forEach((c, i) => avatar(ctx, c, w / 2 + (i ? 320 : -320), h / 2, 130, pics));
}

function scenePrompt(ctx, { w, h, local, tpl, input }) {
  background(ctx, w, h, tpl, local);
  const p = local / 2.4;
  text(ctx, tr('arena.reveal_task', 'TASK'), w / 2, h * 0.22, { font: 'bold 40px monospace', color: RED });
  ctx.fillStyle = 'rgba(239,68,68,0.4)';
  ctx.fillRect(w / 2 - 80, h * 0.22 + 22, 160, 2);
  const full = String(input.prompt || '').slice(0, 200);
  const shown = full.slice(0, Math.floor(full.length * Math.min(1, 1.3 * p)));
  ctx.font = 'bold 56px sans-serif';
  const lines = wrap(ctx, shown, w - 180);
  const y0 = h * 0.55 - ((lines.length - 1) * 72) / 2;
  lines.forEach((line, i) => text(ctx, line, w / 2, y0 + i * 72, { font: 'bold 56px sans-serif' }));
}

function sceneSpotlight(ctx, env, c) {
  const { w, h, local, tpl, input, pics, rand } = env;
  const p = local / 3.0;
  background(ctx, w, h, tpl, local);
  glow(ctx, w, h, RED, 0.12, w * 0.75);
  ctx.save();
  ctx.globalAlpha = clamp01(p * 3);
  ctx.fillStyle = RED;
  ctx.beginPath(); ctx.arc(w * 0.12, h * 0.16, h * 0.22 * 0.45, 0, Math.PI * 2); ctx.fill();
  text(ctx, c.letter, w * 0.12, h * 0.16, { font: `900 ${Math.round(h * 0.22 * 0.45)}px sans-serif` });
  ctx.restore();
  const fx = w * 0.08;
  const fy = h * 0.28;
  const fw = w * 0.84;
  const fh = h * 0.56;
  ctx.fillStyle = '#0b0d12';
  rr(ctx, fx, fy, fw, fh, 22);
  ctx.fill();
  ctx.lineWidth = 2;
  ctx.strokeStyle = 'rgba(255,255,255,0.08)';
  ctx.stroke();
  const pic = pics.artifacts[c.letter];
  if (pic) {
    ctx.save();
    rr(ctx, fx, fy, fw, fh, 22);
    ctx.clip();
    fitPicture(ctx, pic, fx, fy, fw, fh, 1 + 0.08 * p);
    ctx.restore();
  } else {
    text(ctx, '📄', w / 2, fy + fh / 2, { font: `${Math.round(h * 0.12)}px sans-serif`, color: 'rgba(255,255,255,0.2)' });
  }
  pills(ctx, [
    [tr('arena.reveal_ttft', 'TTFT'), secsText(c.firstByteAt, input.startedAt)], [tr('arena.reveal_done', 'DONE'), secsText(c.doneAt, input.startedAt)],
    [tr('arena.reveal_tok', 'TOK'), tokText(c._tokens)],
  ], w / 2, h * 0.9, Math.round(h * 0.022));
  letterbox(ctx, w, h, tpl, local);
  grain(ctx, w, h, 0.04, rand);
}

function sceneWhich(ctx, { w, h, local, tpl }) {
  background(ctx, w, h, tpl, local);
  const p = local / 2.2;
  ctx.save();
  ctx.translate(w / 2 + Math.sin(20 * p) * 4, h / 2 - 120);
  const s = 0.7 + ease(Math.min(1, 2 * p)) * 0.6;
  ctx.scale(s, s);
  text(ctx, '?', 0, 0, { font: 'bold 520px sans-serif', stroke: RED, strokeWidth: 20 });
  ctx.restore();
  text(ctx, tr('arena.reveal_which_1', 'WHICH DO YOU'), w / 2, h / 2 + 300, { font: 'bold 84px sans-serif' });
  text(ctx, tr('arena.reveal_which_2', 'LIKE BETTER?'), w / 2, h / 2 + 400, { font: 'bold 84px sans-serif', color: RED });
  text(ctx, tr('arena.reveal_comment', '(comment A or B 👇)'), w / 2, h / 2 + 500, { font: '44px sans-serif', color: '#9aa3b2' });
}

function sceneWait(ctx, { w, h, local, tpl }) {
  background(ctx, w, h, tpl, local);
  const p = local / 1.8;
  text(ctx, tr('arena.reveal_now', 'NOW…'), w / 2, h / 2 - 80, { font: 'bold 72px sans-serif', color: '#9aa3b2' });
  text(ctx, tr('arena.reveal_wait', 'WAIT FOR IT'), w / 2, h / 2 + 60, { font: 'bold 140px sans-serif' });
  text(ctx, '.'.repeat(1 + (Math.floor(8 * p) % 4)), w / 2, h / 2 + 220, { font: 'bold 140px sans-serif', color: RED });
}

function sceneWinner(ctx, { w, h, local, tpl, input, pics }) {
  background(ctx, w, h, tpl, local);
  const p = local / 3.0;
  const win = input.winner;
  if (p < 0.35) {
    const e = ease(p / 0.35);
    const s = 0.3 + e * 2.2;
    ctx.save();
    ctx.translate(w / 2 + Math.sin(60 * p) * (1 - e) * 20, h / 2);
    ctx.scale(s, s);
    if (pics.skull) ctx.drawImage(pics.skull, -200, -200, 400, 400);
    else text(ctx, '💀', 0, 0, { font: '400px sans-serif' });
    ctx.restore();
  }
  if (p < 0.55) {
    ctx.fillStyle = `rgba(255,255,255,${clamp01(1 - p / 0.55)})`;
    ctx.fillRect(0, 0, w, h);
  }
  if (p < 0.35 || !win) return;
  const f = 0.5 + 0.5 * ease(clamp01((p - 0.35) / 0.3));
  text(ctx, `🏆 ${tr('arena.reveal_winner', 'WINNER')}`, w / 2, h / 2 - 280, { font: 'bold 110px sans-serif' });
  ctx.fillStyle = revealColor(win.vendor);
  ctx.beginPath(); ctx.arc(w / 2, h / 2, 180 * f, 0, Math.PI * 2); ctx.fill();
  text(ctx, win.letter, w / 2, h / 2, { font: `bold ${Math.round(200 * f)}px sans-serif` });
  text(ctx, String(win.vendor || ''), w / 2, h / 2 + 300, { font: 'bold 68px sans-serif' });
  text(ctx, String(win.model || '').slice(0, 44), w / 2, h / 2 + 370, { font: '44px monospace', color: '#c8cad0' });
}

function sceneLabels(ctx, { w, h, local, tpl, input, pics }) {
  background(ctx, w, h, tpl, local);
  const p = local / 2.4;
  if (p < 0.12) {
    ctx.fillStyle = `rgba(255,255,255,${clamp01(1 - p / 0.12)})`;
    ctx.fillRect(0, 0, w, h);
    return;
  }
  const typed = clamp01((p - 0.12) / 0.88);
  const list = input.contestants;
  const cols = list.length <= 2 ? 1 : 2;
  const rows = Math.ceil(list.length / cols);
  const cw = (w - 120 - 30 * (cols - 1)) / cols;
  const ch = (h - 280 - 30 * (rows - 1)) / rows;
  text(ctx, tr('arena.reveal_deliverables', 'DELIVERABLES'), w / 2, 140, { font: '48px sans-serif', color: '#9aa3b2' });
  list.forEach((c, i) => {
    const x = 60 + (i % cols) * (cw + 30);
    const y = 200 + Math.floor(i / cols) * (ch + 30);
    ctx.fillStyle = '#0b0d12';
    rr(ctx, x, y, cw, ch, 20);
    ctx.fill();
    const space = ch - 92;
    const pic = pics.artifacts[c.letter];
    if (pic) {
      const pw = cw - 20;
      const ph = pic.height * (pw / pic.width);
      ctx.save();
      if (ph <= space - 20) ctx.drawImage(pic, x + 10, y + (space - ph) / 2, pw, ph);
      else { rr(ctx, x + 10, y + 10, pw, space - 20, 12); ctx.clip(); ctx.drawImage(pic, x + 10, y + 10, pw, ph); }
      ctx.restore();
    } else {
      text(ctx, '📄', x + cw / 2, y + space / 2, { font: '180px sans-serif', color: '#334155' });
    }
    ctx.fillStyle = revealColor(c.vendor);
    ctx.fillRect(x, y + ch - 92, cw, 92);
    const head = `${c.letter} · ${c.vendor}`;
    const model = String(c.model || '').slice(0, 40);
    text(ctx, head.slice(0, Math.ceil(head.length * typed)), x + 24, y + ch - 62, { font: 'bold 32px sans-serif', align: 'left' });
    text(ctx, model.slice(0, Math.ceil(model.length * typed)), x + 24, y + ch - 24, { font: '22px monospace', color: '#ffffffcc', align: 'left' });
    const parts = [];
    if (Number.isFinite(c.doneAt)) parts.push(tr('arena.reveal_done_at', 'done {s}', { s: secsText(c.doneAt, input.startedAt) }));
    if (Number.isFinite(c.firstByteAt)) parts.push(tr('arena.reveal_ttft_at', 'ttft {s}', { s: secsText(c.firstByteAt, input.startedAt) }));
    if (parts.length) text(ctx, parts.join('  ·  '), x + cw - 24, y + ch - 46, { font: '22px monospace', color: '#ffffffee', align: 'right' });
  });
}

function sceneStats(ctx, { w, h, local, tpl, input, pics, rand }) {
  background(ctx, w, h, tpl, local);
  glow(ctx, w, h, RED, 0.18, w * 0.9);
  const p = local / 3.4;
  const e = easeOut(Math.min(1, 4.8 * p));
  const size = Math.round(h * 0.055);
  ctx.save();
  ctx.globalAlpha = e;
  ctx.font = `900 ${size}px sans-serif`;
  const title = tr('arena.reveal_scoreboard', 'Scoreboard').toLocaleUpperCase();
  const tw = ctx.measureText(title).width;
  text(ctx, title, w / 2 - (1 - e) * 80, h * 0.14, { font: `900 ${size}px sans-serif` });
  ctx.fillStyle = RED;
  ctx.fillRect(w / 2 - (tw + 24) / 2 - (1 - e) * 80, h * 0.14 + size * 0.6, tw + 24, 6);
  ctx.restore();
  const list = revealOrder(input.contestants);
  const top = h * 0.24;
  const rowH = Math.min(180, (h * 0.86 - top - 24 * (list.length - 1)) / Math.max(1, list.length));
  list.forEach((c, i) => {
    const a = clamp01((p - 0.15 * (i + 1)) / 0.15);
    if (a <= 0) return;
    const y = top + i * (rowH + 24);
    ctx.save();
    ctx.globalAlpha = a;
    rr(ctx, w * 0.05, y, w * 0.9, rowH, 18);
    if (c.winner) { ctx.fillStyle = 'rgba(239,68,68,0.22)'; ctx.fill(); ctx.lineWidth = 3; ctx.strokeStyle = RED; ctx.stroke(); } else { ctx.fillStyle = 'rgba(255,255,255,0.04)'; ctx.fill(); ctx.lineWidth = 1; ctx.strokeStyle = 'rgba(255,255,255,0.08)'; ctx.stroke(); }
    avatar(ctx, c, w * 0.05 + rowH * 0.5, y + rowH / 2, rowH * 0.32, pics);
    text(ctx, `${String(c.vendor || '').toUpperCase()} · ${String(c.model || '').slice(0, 32)}`, w * 0.05 + rowH, y + rowH * 0.32, { font: `900 ${Math.round(rowH * 0.28)}px sans-serif`, align: 'left', maxWidth: w * 0.9 - rowH * 1.6 });
    ctx.font = `600 ${Math.round(rowH * 0.13)}px monospace`;
    const items = [
      [tr('arena.reveal_ttft', 'TTFT'), secsText(c.firstByteAt, input.startedAt)], [tr('arena.reveal_done', 'DONE'), secsText(c.doneAt, input.startedAt)],
      [tr('arena.reveal_tokens', 'TOKENS'), tokText(c._tokens)], [tr('arena.reveal_score', 'SCORE'), `${c.score ?? '—'}/10`],
    ];
    let x = w * 0.05 + rowH;
    for (const [k, v] of items) {
      const s = `${k} ${v}`;
      text(ctx, s, x, y + rowH * 0.72, { font: `600 ${Math.round(rowH * 0.13)}px monospace`, align: 'left', color: '#d1d5db' });
      x += ctx.measureText(s).width + rowH * 0.2;
    }
    if (c.winner) text(ctx, '🏆', w * 0.95 - rowH * 0.4, y + rowH / 2, { font: `${Math.round(rowH * 0.4)}px sans-serif` });
    ctx.restore();
  });
  letterbox(ctx, w, h, tpl, local);
  grain(ctx, w, h, 0.05, rand);
}

function sceneSubscribe(ctx, { w, h, local, tpl, input, pics }) {
  background(ctx, w, h, tpl, local);
  const p = local / 3.2;
  if (pics.channel) {
    ctx.save();
    ctx.beginPath(); ctx.arc(w / 2, h / 2 - 380, 180, 0, Math.PI * 2); ctx.clip();
    ctx.drawImage(pics.channel, w / 2 - 180, h / 2 - 560, 360, 360);
    ctx.restore();
  } else {
    text(ctx, '📺', w / 2, h / 2 - 380, { font: '200px sans-serif' });
  }
  ctx.lineWidth = 6;
  ctx.strokeStyle = RED;
  ctx.beginPath(); ctx.arc(w / 2, h / 2 - 380, 186, 0, Math.PI * 2); ctx.stroke();
  text(ctx, tr('arena.reveal_like', 'LIKE THIS?'), w / 2, h / 2 - 160, { font: 'bold 64px sans-serif' });
  text(ctx, tr('arena.reveal_more', 'More AI agent battles every week'), w / 2, h / 2 - 80, { font: '40px sans-serif', color: '#9aa3b2' });
  const s = 1 + Math.sin(8 * p) * 0.04;
  ctx.save();
  ctx.translate(w / 2, h / 2 + 40);
  ctx.scale(s, s);
  ctx.fillStyle = '#cc0000';
  rr(ctx, -340, -70, 680, 140, 20);
  ctx.fill();
  text(ctx, `▶  ${tr('arena.reveal_subscribe', 'SUBSCRIBE')}`, 0, 0, { font: 'bold 72px sans-serif' });
  ctx.restore();
  text(ctx, input.channel || '@quenkdesk', w / 2, h / 2 + 240, { font: 'bold 48px sans-serif' });
  text(ctx, input.site || '', w / 2, h / 2 + 320, { font: '36px monospace', color: '#9aa3b2' });
  if (p >= 0.5) {
    const q = (p - 0.5) / 0.5;
    text(ctx, '👆', w / 2, h / 2 + 160, { font: 'bold 120px sans-serif', alpha: clamp01(0.5 + 0.5 * Math.sin(12 * q)) });
  }
}

const SCENES = { intro: sceneIntro, vs: sceneVs, prompt: scenePrompt, which: sceneWhich, wait: sceneWait, winner: sceneWinner, labels: sceneLabels, stats: sceneStats, subscribe: sceneSubscribe };

// Draws the reveal at `seconds` (also used for still frames and tests).
export function drawRevealFrame(ctx, seconds, { input, scenes, pics, tpl, rand = Math.random }) {
  const { width: w, height: h } = ctx.canvas;
  const { scene, local } = sceneAt(scenes, seconds);
  const env = { w, h, local, tpl, input, pics, rand };
  ctx.save();
  if (scene.name.startsWith('spotlight-')) {
    const c = input.contestants.find((x) => `spotlight-${x.letter}` === scene.name);
    sceneSpotlight(ctx, env, c);
  } else {
    SCENES[scene.name](ctx, env);
  }
  ctx.restore();
}

// The first type the recorder takes, or '' (the recorder's own choice).
export function recorderType(Recorder, types = RECORDER_TYPES) {
  if (!Recorder || typeof Recorder.isTypeSupported !== 'function') return '';
  return types.find((type) => { try { return Recorder.isTypeSupported(type); } catch { return false; } }) || '';
}

export const FRAME_FPS = 15;
const later = (win, ms) => new Promise((resolve) => { win.setTimeout(resolve, ms); });

// Draws every screen frame until `total` seconds, calling onFrame(seconds).
function drawUntil(win, total, onFrame) {
  const t0 = win.performance.now();
  return new Promise((resolve) => {
    const frame = () => {
      const s = Math.min(total, (win.performance.now() - t0) / 1000);
      onFrame(s);
      if (s >= total) resolve();
      else win.requestAnimationFrame(frame);
    };
    win.requestAnimationFrame(frame);
  });
}

// Whether the recorder makes any bytes (some engines' recorders accept a
// type and then end every recording empty): a short recording of a small
// canvas.
export async function recorderWorks(win, Recorder, type) {
  try {
    const c = win.document.createElement('canvas');
    c.width = 64;
    c.height = 64;
    const x = c.getContext('2d');
    const stream = c.captureStream(FPS);
    const rec = new Recorder(stream, type ? { mimeType: type } : {});
    let size = 0;
    rec.ondataavailable = (e) => { size += e.data ? e.data.size : 0; };
    const stopped = new Promise((resolve) => { rec.onstop = resolve; });
    rec.start();
    await drawUntil(win, 0.6, (s) => { x.fillStyle = `hsl(${Math.round(s * 600) % 360},80%,50%)`; x.fillRect(0, 0, 64, 64); });
    rec.stop();
    await Promise.race([stopped, later(win, 3000)]);
    for (const track of stream.getTracks()) track.stop();
    return size > 0;
  } catch {
    return false;
  }
}

async function recordWithRecorder(win, canvas, Recorder, type, draw, total) {
  const stream = canvas.captureStream(FPS);
  const rec = new Recorder(stream, { ...(type ? { mimeType: type } : {}), videoBitsPerSecond: BITRATE });
  const chunks = [];
  rec.ondataavailable = (e) => { if (e.data && e.data.size) chunks.push(e.data); };
  const stopped = new Promise((resolve, reject) => { rec.onstop = resolve; rec.onerror = (e) => reject(new Error((e && e.error && e.error.message) || 'recording failed')); });
  rec.start(1000);
  await drawUntil(win, total, draw);
  rec.stop();
  await stopped;
  for (const track of stream.getTracks()) track.stop();
  const made = (rec.mimeType || type || 'video/webm').split(';')[0];
  return { blob: new win.Blob(chunks, { type: made }), type: made };
}

// Without a working recorder: JPEG frames at FRAME_FPS, taken as the
// drawing goes (a frame the screen skipped repeats the last one).
async function recordFrames(win, canvas, draw, total) {
  const frames = [];
  let last = null;
  await drawUntil(win, total, (s) => {
    draw(s);
    const due = Math.min(Math.round(total * FRAME_FPS), Math.floor(s * FRAME_FPS) + 1);
    if (frames.length >= due) return;
    last = new Promise((resolve) => { canvas.toBlob((b) => resolve(b), 'image/jpeg', 0.85); });
    while (frames.length < due) frames.push(last);
  });
  const blobs = await Promise.all(frames);
  if (blobs.some((b) => !b)) throw new Error('a frame could not be encoded');
  return { blob: new win.Blob(blobs, { type: 'image/jpeg' }), type: 'image/jpeg', fps: FRAME_FPS };
}

// input: { contestants, prompt, winner, startedAt, format, channel, template, site }
// opts: { win, postManifest(manifest), fetch(url) (the sidecar's), onProgress(seconds, total) }
// -> { blob, type, fps?, manifest, total }: a video, or (type image/jpeg)
// JPEG frames one after another at `fps` where the engine cannot record.
export async function renderArenaReveal(input, opts = {}) {
  const win = opts.win || window;
  // The sidecar's fetch (its address and sign-in in the desktop window).
  const fetchFn = opts.fetch || ((u) => win.fetch(u));
  const format = revealFormat(input.format);
  const tpl = revealTemplate(input.template);
  const start = Number.isFinite(input.startedAt) ? input.startedAt : null;
  const full = { ...input, format, channel: input.channel || '@quenkdesk', contestants: input.contestants.map((c) => ({ ...c, startedAt: start })) };
  const scenes = revealScenes(full.contestants);
  const total = revealTotal(scenes);
  const canvas = win.document.createElement('canvas');
  canvas.width = FORMATS[format].width;
  canvas.height = FORMATS[format].height;
  const pics = await loadPictures(win, full, fetchFn);
  const manifest = buildManifest(full, scenes);
  if (win.__quenkArenaId && opts.postManifest) { try { await opts.postManifest(manifest); } catch { /* the manifest is best effort */ } }
  const Recorder = win.MediaRecorder;
  const canCapture = typeof canvas.captureStream === 'function';
  const type = Recorder && canCapture ? recorderType(Recorder) : '';
  const useRecorder = Boolean(Recorder && canCapture && await recorderWorks(win, Recorder, type));
  const ctx = canvas.getContext('2d');
  const draw = (s) => {
    drawRevealFrame(ctx, s, { input: full, scenes, pics, tpl });
    if (opts.onProgress) opts.onProgress(s, total);
  };
  draw(0);
  const made = useRecorder ? await recordWithRecorder(win, canvas, Recorder, type, draw, total) : await recordFrames(win, canvas, draw, total);
  canvas.width = 0;
  canvas.height = 0;
  // A recorder that ends without a byte is said here, not passed on as a video.
  if (!made.blob.size) throw new Error('the recorder made an empty video');
  return { ...made, manifest, total };
}

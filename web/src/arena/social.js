// The social picture of an arena result (1080 × 1920, "9x16"): one frame of
// a short timeline (an intro, one step per contestant, a finish) drawn on
// a 2D canvas. In a blind run the identities come one by one; at the
// finish every one shows. The picture is the last frame; the social video
// records the frames in real time.
import { translateOr as tr } from '../core/i18n.js';
import { resultsOrder, vendorColor, GREY } from './logic.js';
import { winnerOf } from './share.js';

export const SOCIAL_SIZE = Object.freeze({ width: 1080, height: 1920, label: '9x16' });
const INTRO_MS = 3300;
const STEP_MS = 1000;
const OUTRO_MS = 1800;
const VS_MS = 1800;

export const socialTotal = (n) => INTRO_MS + STEP_MS * n + OUTRO_MS;
export const isVsPhase = (t) => t < VS_MS;
export const isFinishPhase = (t, n) => t >= INTRO_MS + STEP_MS * n;

// How many identities a blind run shows at t.
export function blindShown(t, n) {
  return Math.max(0, Math.min(n, Math.floor((t - INTRO_MS) / STEP_MS) + 1));
}

// The measures of a canvas of w × h for n rows, given the title's size.
export function socialLayout(w, h, n, titleSize) {
  const m = Math.min(w, h);
  const b = Math.floor(m * 0.06);
  const top = b + titleSize + Math.floor(b * 2.2);
  const bottom = h - 0.9 * b;
  const gap = Math.floor(m * 0.022);
  const count = Math.max(1, n);
  const rowH = Math.max(110, Math.floor((bottom - top - Math.floor(m * 0.12) - gap * (count - 1)) / count));
  return {
    m, b, gap, rowH, top, bottom,
    grid: Math.max(42, Math.floor(m / 18)),
    rowY: (i) => top + i * (rowH + gap),
    promptY: (i) => b + titleSize + Math.floor(b * 1.1) + i * Math.floor(m * 0.03),
  };
}

// Word wrap into at most `maxLines` lines; the last line takes every word
// left and ends in "…" when the text needed more lines.
export function wrapLines(text, maxWidth, measure, maxLines = 4) {
  const words = String(text ?? '').split(/\s+/).filter(Boolean);
  const lines = [];
  let i = 0;
  while (i < words.length) {
    if (lines.length === maxLines - 1) {
      const rest = words.slice(i);
      let fits = rest[0];
      let j = 1;
      while (j < rest.length && measure(`${fits} ${rest[j]}`) <= maxWidth) { fits += ` ${rest[j]}`; j += 1; }
      lines.push(j < rest.length ? `${rest.join(' ')}…` : rest.join(' '));
      return lines;
    }
    let line = words[i];
    i += 1;
    while (i < words.length && measure(`${line} ${words[i]}`) <= maxWidth) { line += ` ${words[i]}`; i += 1; }
    lines.push(line);
  }
  return lines;
}

function roundRect(ctx, x, y, w, h, r) {
  ctx.beginPath();
  if (typeof ctx.roundRect === 'function') ctx.roundRect(x, y, w, h, r);
  else ctx.rect(x, y, w, h);
}

// What a row shows: the identity, or the hidden card of a blind run.
export function rowIdentity(c, { hidden }) {
  if (hidden) {
    return {
      badge: '?', color: GREY, name: tr('arena.social_anonymous', 'Anonymous {alias}', { alias: c.blindAlias || c.letter }),
      subtitle: tr('arena.social_hidden', 'hidden until reveal'),
    };
  }
  return { badge: c.letter, color: vendorColor(c.vendor), name: c.vendor, subtitle: `${c.model}${c.effort ? ` · ${c.effort}` : ''}` };
}

// The finish box's label: the skull picture beside "FINISH", or the 💀
// character where the picture is missing.
function drawFinishLabel(ctx, skull, cx, cy, size) {
  const label = tr('arena.social_finish', 'FINISH');
  ctx.textBaseline = 'middle';
  if (!skull) {
    ctx.textAlign = 'center';
    ctx.fillText(`💀 ${label}`, cx, cy);
    return;
  }
  const side = Math.round(size * 1.15);
  const gap = Math.round(size * 0.3);
  const tw = ctx.measureText(label).width;
  const x = cx - (side + gap + tw) / 2;
  ctx.drawImage(skull, x, cy - side / 2, side, side);
  ctx.textAlign = 'left';
  ctx.fillText(label, x + side + gap, cy);
}

// run: { contestants, prompt, blind }; font: the terminal font stack;
// pics: { skull } (the arena's pictures, each optional).
export function drawSocialFrame(ctx, t, run, font = 'monospace', pics = null) {
  const { width: w, height: h } = ctx.canvas;
  const list = resultsOrder((run && run.contestants) || []);
  const n = list.length;
  const blind = Boolean(run && run.blind);
  const m = Math.min(w, h);
  const b = Math.floor(m * 0.06);
  const f = (weight, px) => `${weight} ${px}px ${font}`;

  const bg = ctx.createLinearGradient(0, 0, w, h);
  bg.addColorStop(0, '#0b0b14');
  bg.addColorStop(0.55, '#171626');
  bg.addColorStop(1, '#231123');
  ctx.fillStyle = bg;
  ctx.fillRect(0, 0, w, h);
  const step = Math.max(42, Math.floor(m / 18));
  ctx.save();
  ctx.globalAlpha = 0.08;
  ctx.fillStyle = '#ffffff';
  for (let x = 0; x < w; x += step) ctx.fillRect(x, 0, 1, h);
  for (let y = 0; y < h; y += step) ctx.fillRect(0, y, w, 1);
  ctx.restore();

  const accent = blind ? '#facc15' : '#7c6cf2';
  ctx.textAlign = 'left';
  ctx.textBaseline = 'top';
  ctx.fillStyle = accent;
  ctx.font = f(800, Math.floor(m * 0.032));
  ctx.fillText(tr('arena.social_heading', 'QUENKDESK ARENA BATTLE'), b, b);

  ctx.textBaseline = 'alphabetic';
  const title = blind ? tr('arena.social_title_blind', 'Blind AI Battle') : tr('arena.social_title', 'AI Battle Results');
  let size = Math.floor(m * 0.075);
  ctx.font = f(800, size);
  while (size > 36 && ctx.measureText(title).width > w - 2 * b) {
    size = Math.max(36, size - 4);
    ctx.font = f(800, size);
  }
  ctx.fillStyle = '#f5f5ff';
  ctx.fillText(title, b, b + size + Math.floor(b * 0.5));

  const L = socialLayout(w, h, n, size);
  ctx.fillStyle = '#bcb7d9';
  ctx.font = f(600, Math.floor(m * 0.024));
  wrapLines(run && run.prompt, w - 2 * b, (s) => ctx.measureText(s).width).forEach((line, i) => ctx.fillText(line, b, L.promptY(i)));

  const finish = isFinishPhase(t, n);
  const shown = blind ? blindShown(t, n) : n;
  list.forEach((c, i) => drawRow(ctx, c, i, { L, w, f, hidden: blind && i >= shown && !finish }));

  const winner = winnerOf(list);
  if (finish && winner) {
    const bw = Math.floor(m * 0.24);
    const bh = Math.floor(m * 0.11);
    ctx.fillStyle = '#facc15';
    roundRect(ctx, w - b - bw, b, bw, bh, 30);
    ctx.fill();
    ctx.fillStyle = '#130d00';
    const size = Math.floor(bh * 0.36);
    ctx.font = f(900, size);
    drawFinishLabel(ctx, pics && pics.skull, w - b - bw / 2, b + bh / 2, size);
  } else if (isVsPhase(t)) {
    ctx.fillStyle = '#facc15';
    ctx.textAlign = 'right';
    ctx.textBaseline = 'top';
    ctx.font = f(900, Math.floor(m * 0.06));
    ctx.fillText(`⚔ ${tr('arena.social_vs', 'VS')} ⚔`, w - b, b);
  }

  ctx.fillStyle = 'rgba(255,255,255,0.82)';
  ctx.textAlign = 'right';
  ctx.textBaseline = 'alphabetic';
  ctx.font = f(700, Math.floor(m * 0.026));
  ctx.fillText('Quenkdesk', w - b, h - Math.floor(b * 0.35));
  ctx.textAlign = 'left';
}

function drawRow(ctx, c, i, { L, w, f, hidden }) {
  const H = L.rowH;
  const y = L.rowY(i);
  const x = L.b;
  const id = rowIdentity(c, { hidden });
  ctx.fillStyle = '#131423';
  roundRect(ctx, x, y, w - 2 * L.b, H, 24);
  ctx.fill();
  ctx.lineWidth = 2;
  ctx.strokeStyle = i === 0 ? 'rgba(250,204,21,0.22)' : 'rgba(124,108,242,0.14)';
  ctx.stroke();
  const side = H - 40;
  ctx.fillStyle = id.color;
  roundRect(ctx, x + 20, y + 20, side, side, 18);
  ctx.fill();
  ctx.fillStyle = '#ffffff';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.font = f(800, Math.floor(H * 0.26));
  ctx.fillText(id.badge, x + 20 + side / 2, y + 20 + side / 2);
  const tx = x + 20 + side + 28;
  const maxW = w - 2 * L.b - (tx - x) - Math.floor(H * 1.4);
  ctx.textAlign = 'left';
  ctx.textBaseline = 'alphabetic';
  ctx.fillStyle = '#f6f2ff';
  ctx.font = f(800, Math.floor(H * 0.2));
  ctx.fillText(i === 0 ? tr('arena.social_winner_q', 'WINNER?') : `#${i + 1}`, tx, y + 20 + Math.floor(H * 0.2), maxW);
  ctx.font = f(800, Math.floor(H * 0.24));
  ctx.fillText(id.name, tx, y + 20 + Math.floor(H * 0.46), maxW);
  ctx.fillStyle = '#9d97b8';
  ctx.font = f(600, Math.floor(H * 0.15));
  ctx.fillText(id.subtitle, tx, y + 20 + Math.floor(H * 0.66), maxW);
  ctx.fillStyle = '#fff4d6';
  ctx.textAlign = 'right';
  ctx.textBaseline = 'middle';
  ctx.font = f(900, Math.floor(H * 0.28));
  ctx.fillText(`${c.score ?? '—'}/10`, w - L.b - 24, y + H / 2);
}

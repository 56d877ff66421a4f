// What the arena draws on its canvases, read from a recording 2D context:
// every text goes through the page's translations (a French page draws no
// English word of its own), the skull picture stands in the social
// picture's finish box with the 💀 character when it is missing, and the
// arena's pictures are loaded once and left out when they fail.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { drawSocialFrame, socialTotal } from '../src/arena/social.js';
import { drawRevealFrame, revealScenes, revealTotal, revealTemplate } from '../src/arena/reveal-video.js';
import { brandPictures, loadedBrandPictures, BRAND_PICTURE_URLS } from '../src/arena/brand.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const locale = (code) => JSON.parse(fs.readFileSync(path.join(here, '..', 'locales', `${code}.json`), 'utf8'));

// A 2D context that records the texts and pictures drawn on it.
function recordingContext(width, height) {
  const drawn = { texts: [], images: [] };
  const state = { canvas: { width, height }, globalAlpha: 1, font: '10px sans-serif' };
  const gradient = { addColorStop() {} };
  const calls = {
    fillText: (s) => drawn.texts.push(String(s)),
    strokeText: (s) => drawn.texts.push(String(s)),
    drawImage: (img, ...at) => drawn.images.push({ img, at }),
    measureText: (s) => ({ width: String(s).length * 10 }),
    createLinearGradient: () => gradient,
    createRadialGradient: () => gradient,
  };
  const ctx = new Proxy(state, {
    get(target, prop) {
      if (prop in calls) return calls[prop];
      if (prop in target) return target[prop];
      return () => {};
    },
    set(target, prop, value) { target[prop] = value; return true; },
  });
  return { ctx, drawn };
}

// Runs fn with the page's translations set to a locale's table.
function inLocale(code, fn) {
  const table = locale(code);
  const interpolate = (s, vars) => String(s).replace(/\{(\w+)\}/g, (m, k) => (vars && k in vars ? String(vars[k]) : m));
  globalThis.window = { t: (key, vars) => (key in table ? interpolate(table[key], vars) : key) };
  try { return fn(table); } finally { delete globalThis.window; }
}

const START = 1000;
const RUN = {
  prompt: 'Build a tiny todo app', blind: true, startedAt: START,
  contestants: [
    { letter: 'A', vendor: 'claude', model: 'claude-opus-4-7', effort: 'high', score: 9, winner: true, firstByteAt: START + 2500, doneAt: START + 95400, _tokens: 12345 },
    { letter: 'B', vendor: 'codex', model: 'gpt-5.4', effort: '', score: 7, firstByteAt: START + 4000, doneAt: START + 120000, _tokens: 800 },
  ],
};

// Every arena text a frame can draw, by key (the ones with placeholders
// are matched by their fixed part).
const DRAWN_KEYS = Object.keys(locale('en')).filter((k) => /^arena\.(social_|reveal_(presents|arena|battle|effort|task|ttft|done|tok|tokens|score|which|comment|now|wait|winner|deliverables|scoreboard|like|more|subscribe))/.test(k));

function revealTexts() {
  const input = { ...RUN, winner: RUN.contestants[0], channel: '@quenkdesk', site: 'https://quenkdesk.dev' };
  const scenes = revealScenes(input.contestants);
  const pics = { artifacts: {}, vendors: {}, skull: null, logo: null, channel: null };
  const texts = [];
  // Each scene at several moments of its span.
  for (const s of scenes) {
    for (const f of [0.2, 0.5, 0.8, 0.99]) {
      const { ctx, drawn } = recordingContext(1080, 1920);
      drawRevealFrame(ctx, s.start + s.duration * f, { input, scenes, pics, tpl: revealTemplate('trailer'), rand: () => 0.5 });
      texts.push(...drawn.texts);
    }
  }
  assert.equal(revealTotal(scenes), 30.6);
  return texts;
}

function socialTexts(run, pics = null) {
  const texts = [];
  for (const ms of [0, 3300, socialTotal(run.contestants.length)]) {
    const { ctx, drawn } = recordingContext(1080, 1920);
    drawSocialFrame(ctx, ms, run, 'monospace', pics);
    texts.push(...drawn.texts);
  }
  return texts;
}

test('a French page draws the social picture and the reveal in French', () => {
  const en = locale('en');
  const { fr, social, reveal } = inLocale('fr', (table) => ({ fr: table, social: socialTexts(RUN), reveal: revealTexts() }));
  const drawn = [...social, ...reveal].join('\n');
  for (const want of ['COMBAT DANS L\'ARÈNE QUENKDESK', 'Combat d\'IA à l\'aveugle', 'Anonyme B', 'masqué jusqu\'à la révélation', 'GAGNANT ?', '💀 FIN', '⚔ VS ⚔',
    'Quenkdesk présente', 'LE COMBAT', 'effort : high', 'TÂCHE', 'LEQUEL', 'PRÉFÉREZ-VOUS ?', 'ATTENDEZ', '🏆 GAGNANT', 'LIVRABLES', 'CLASSEMENT',
    'ÇA VOUS PLAÎT ?', '▶  S\'ABONNER', 'fini 95.4s', 'JETONS', 'NOTE']) {
    assert.ok(drawn.includes(want), `drawn: ${want}`);
  }
  // No English text of the arena's own where French differs.
  for (const key of DRAWN_KEYS) {
    const english = en[key].replace(/\{\w+\}/g, '').trim();
    if (!english || english === fr[key].replace(/\{\w+\}/g, '').trim() || english.length < 3) continue;
    const stray = [...social, ...reveal].filter((s) => s === english || s.includes(english));
    assert.deepEqual(stray, [], `${key}: "${english}" drawn on a French page`);
  }
});

test('an English page draws the English texts', () => {
  const drawn = [...socialTexts({ ...RUN, blind: false }), ...revealTexts()];
  for (const want of ['QUENKDESK ARENA BATTLE', 'AI Battle Results', 'WINNER?', '💀 FINISH', 'Quenkdesk presents', 'SCOREBOARD', 'LIKE THIS?', 'done 95.4s  ·  ttft 2.5s']) {
    assert.ok(drawn.includes(want), `drawn: ${want}`);
  }
});

test('the finish box shows the skull picture beside "FINISH", the 💀 character without it', () => {
  const end = socialTotal(2);
  const skull = { width: 400, height: 400, naturalWidth: 400 };
  const withPic = recordingContext(1080, 1920);
  drawSocialFrame(withPic.ctx, end, RUN, 'monospace', { skull });
  assert.ok(withPic.drawn.texts.includes('FINISH'));
  assert.ok(!withPic.drawn.texts.some((s) => s.includes('💀')), 'no emoji beside the picture');
  const [{ img, at }] = withPic.drawn.images;
  assert.equal(img, skull);
  // Inside the yellow box at the top right (x 740..1016, y 64..182).
  const [x, y, w, h] = at;
  assert.ok(x >= 740 && x + w <= 1016 && y >= 64 && y + h <= 182, `skull at ${at}`);
  // Before the finish the box is not drawn; without the picture the character stands in.
  const early = recordingContext(1080, 1920);
  drawSocialFrame(early.ctx, 0, RUN, 'monospace', { skull });
  assert.equal(early.drawn.images.length, 0);
  const bare = recordingContext(1080, 1920);
  drawSocialFrame(bare.ctx, end, RUN, 'monospace', { skull: null });
  assert.ok(bare.drawn.texts.includes('💀 FINISH'));
  assert.equal(bare.drawn.images.length, 0);
});

// A window whose pictures load (or fail) by address, counting the loads.
function pictureWindow(failing = new Set(), { taints = false } = {}) {
  const loads = [];
  class FakeImage {
    set src(v) {
      loads.push(v);
      this.naturalWidth = 400;
      this.width = 400;
      setTimeout(() => (failing.has(v) ? this.onerror() : this.onload()), 0);
    }
  }
  const doc = {
    createElement: () => ({
      getContext: () => ({ drawImage() {}, getImageData() { if (taints) throw new Error('SecurityError'); return { data: [0, 0, 0, 0] }; } }),
    }),
  };
  return { win: { Image: FakeImage, document: doc }, loads };
}

test('the arena\'s pictures: loaded once a window, a failed or tainting one left out', async () => {
  const { win, loads } = pictureWindow(new Set([BRAND_PICTURE_URLS.logo]));
  assert.equal(loadedBrandPictures(win), null, 'nothing before loading');
  const [a, b] = await Promise.all([brandPictures(win), brandPictures(win)]);
  assert.equal(a, b);
  assert.equal(await brandPictures(win), a);
  assert.deepEqual(loads.sort(), Object.values(BRAND_PICTURE_URLS).sort(), 'each picture asked for once');
  assert.ok(a.skull && a.channel);
  assert.equal(a.logo, null, 'the picture that failed is left out');
  assert.equal(loadedBrandPictures(win), a);
  const tainting = pictureWindow(new Set(), { taints: true });
  assert.deepEqual(await brandPictures(tainting.win), { skull: null, logo: null, channel: null });
  for (const url of Object.values(BRAND_PICTURE_URLS)) {
    assert.ok(fs.existsSync(path.join(here, '..', url.replace(/^\//, ''))), `${url} is shipped`);
  }
});

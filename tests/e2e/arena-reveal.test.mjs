// A finished two-contestant arena run in headless Chromium against the real
// sidecar: the social frame probed pixel by pixel along its timeline, the
// social picture, the Markdown export, the summary, an artifact's picture,
// the video export without a recorder, and the reveal rendered in real
// time, first refused by a sidecar without ffmpeg (the recording offered
// instead), then made into an MP4 that ffprobe reads.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { startSidecar, launchBrowser, openPage, tempDir, waitFor as waitUntil, ROOT } from './lib/harness.mjs';

const require = createRequire(import.meta.url);
const { startCatalogueStandIn } = require('../arena-catalogue/stand-in.cjs');

const waitFor = (fn, what, ms = 30000) => waitUntil(fn, what, ms, { every: 150 });
const ID = 'arena-e2ereveal';
const ARTIFACT_HTML = '<!doctype html><html><head><style>html,body{margin:0;height:100%;background:#ff0000}h1{margin:0;color:#fff}</style></head>'
  + '<body><h1>Todo</h1><script>document.body.style.background="#0000ff"</script></body></html>';

async function sidecarWith(t, standIn, env = {}) {
  const sc = await startSidecar({
    home: tempDir('qd-reveal-home-'),
    script: path.join(ROOT, 'tests', 'e2e', 'arena', 'sidecar-with-catalogue.cjs'),
    env: { ARENA_STAND_IN: standIn.base, ...env },
  });
  t.after(() => sc.stop());
  return sc;
}

async function openFinishedRun(t) {
  const standIn = await startCatalogueStandIn({});
  t.after(() => standIn.stop());
  const sc = await sidecarWith(t, standIn);
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const toasts = [];
  const brandLoads = [];
  const { page, errors } = await openPage(browser, `${sc.origin}/`, {
    offline: true,
    beforeGoto: async (p) => {
      p.on('response', (r) => { if (r.url().includes('/assets/arena/')) brandLoads.push(`${new URL(r.url()).pathname} ${r.status()}`); });
      await p.exposeFunction('__noteToast', (s) => toasts.push(s));
      await p.route('**/e2e-artifacts/**', (route) => route.fulfill({ status: 200, contentType: 'text/html', body: ARTIFACT_HTML }));
    },
  });
  await page.waitForFunction(() => window.__quenkCore && window.__quenkCore.arena, null, { timeout: 20000 });
  await page.evaluate(() => {
    const node = document.getElementById('toast');
    new MutationObserver(() => { if (node.textContent) window.__noteToast(node.textContent); }).observe(node, { childList: true, characterData: true, subtree: true });
  });
  await page.evaluate(async (id) => {
    const a = window.__quenkCore.arena;
    const s = a.arenaState;
    const start = Date.now() - 130000;
    // As a started run publishes its id.
    window.__quenkArenaId = id;
    Object.assign(s, { sessionId: id, prompt: 'Build a tiny todo app in one HTML file', startedAt: start, reveal: 'named', identitiesRevealed: true, workspaceSource: '', mode: 'sxs' });
    s.contestants = [
      { letter: 'A', vendor: 'claude', model: 'claude-opus-4-7', effort: 'high', score: 9, winner: true, thumbs: 'up', firstByteAt: start + 2500, doneAt: start + 95400, _tokens: 12345, artifact: { url: '/e2e-artifacts/A/index.html', name: 'index.html', mime: 'text/html' } },
      { letter: 'B', vendor: 'codex', model: 'gpt-5.4', effort: '', score: 7, winner: false, thumbs: null, firstByteAt: start + 4000, doneAt: start + 120000, _tokens: 800 },
    ];
    const post = (p, body) => fetch(p, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    await post(`/api/arena/${id}/start`, { mode: 'sxs', reveal: 'named', prompt: s.prompt, contestants: s.contestants });
    for (const c of s.contestants) await post(`/api/arena/${id}/vote`, { letter: c.letter, score: c.score, winner: c.winner, done_ms: c.doneAt - start });
    a.renderArenaScoreboard();
  }, ID);
  await page.waitForSelector('#btn-arena-viral-reveal');
  return { sc, page, errors, toasts, standIn, brandLoads };
}

// Colour of the canvas at (x, y) of a frame drawn at t ms, for a run of the
// given contestants (the page's own state is put back afterwards).
function probeFrames(page, { contestants, blind }, probes) {
  return page.evaluate(({ contestants: list, blind: isBlind, probes: ps }) => {
    const a = window.__quenkCore.arena;
    const s = a.arenaState;
    const saved = { contestants: s.contestants, reveal: s.reveal };
    if (list) s.contestants = list;
    s.reveal = isBlind ? 'blind' : 'named';
    try {
      return ps.map(([t, x, y]) => {
        const canvas = document.createElement('canvas');
        canvas.width = 1080;
        canvas.height = 1920;
        const ctx = canvas.getContext('2d');
        a.drawSocialFrame(ctx, t);
        const d = ctx.getImageData(x, y, 1, 1).data;
        return `#${[d[0], d[1], d[2]].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
      });
    } finally {
      Object.assign(s, saved);
    }
  }, { contestants, blind, probes });
}

const pngSize = (buf) => [buf.readUInt32BE(16), buf.readUInt32BE(20)];

async function download(page, click, timeout = 60000) {
  const [d] = await Promise.all([page.waitForEvent('download', { timeout }), click()]);
  const file = await d.path();
  return { name: d.suggestedFilename(), buf: fs.readFileSync(file) };
}

test('a finished run: the social frame along its timeline, the picture, Markdown, summary, an artifact picture', async (t) => {
  const { sc, page, errors, toasts, brandLoads, standIn } = await openFinishedRun(t);
  // Layout of two rows: b = 64, title 81 px, rows from 64 + 81 + 140 = 285,
  // row height floor((1862.4 - 285 - 129 - 23) / 2) = 712; badge at
  // (84, top + 20); the finish box at the top right (x 740..1016, y 64..182).
  const badge = (i) => [84 + 40, 285 + i * (712 + 23) + 20 + 6];
  const finishBox = [1016 - 138, 64 + 6];
  const named = await probeFrames(page, { blind: false }, [
    [0, ...badge(0)], [0, ...badge(1)], [0, ...finishBox], [8000, ...finishBox],
  ]);
  assert.deepEqual(named.slice(0, 2), ['#d97757', '#10a37f'], 'both identities from the start when not blind');
  assert.notEqual(named[2], '#facc15', 'no finish box in the VS phase');
  assert.equal(named[3], '#facc15', 'the finish box at the end');
  // The skull of the finish box is our own picture, asked for once when the
  // results card came: light bone pixels on the yellow box.
  const light = () => page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 1080;
    canvas.height = 1920;
    const ctx = canvas.getContext('2d');
    window.__quenkCore.arena.drawSocialFrame(ctx, 8000);
    const d = ctx.getImageData(740, 64, 276, 118).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 1] > 200 && d[i + 2] > 180) n += 1;
    return n;
  });
  await waitFor(async () => (await light()) > 200, 'the skull picture in the finish box');
  assert.deepEqual(brandLoads.sort(), ['/assets/arena/channellogo.svg 200', '/assets/arena/quenkarena.svg 200', '/assets/arena/skull.svg 200']);
  const blind = await probeFrames(page, { blind: true }, [
    [3299, ...badge(0)], [3300, ...badge(0)], [3300, ...badge(1)], [4300, ...badge(1)], [5300, ...badge(1)],
  ]);
  assert.deepEqual(blind, ['#6b7280', '#d97757', '#6b7280', '#10a37f', '#10a37f'], 'blind: none, then one, then two');
  const vs = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 1080;
    canvas.height = 1920;
    const ctx = canvas.getContext('2d');
    const yellow = (t) => {
      window.__quenkCore.arena.drawSocialFrame(ctx, t);
      const d = ctx.getImageData(640, 64, 376, 70).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] > 230 && d[i + 1] > 190 && d[i + 1] < 225 && d[i + 2] < 60) n += 1;
      return n;
    };
    return [yellow(0), yellow(1799), yellow(1800)];
  });
  assert.ok(vs[0] > 100 && vs[1] > 100, `"⚔ VS ⚔" is drawn before 1.8 s: ${vs}`);
  assert.equal(vs[2], 0, 'and gone after');
  // Six contestants: rows of floor((1862.4 - 285 - 129 - 5 × 23) / 6) = 222
  // px; the sixth row's badge at 285 + 5 × 245 + 20, inside the picture.
  const six = ['A', 'B', 'C', 'D', 'E', 'F'].map((L, i) => ({ letter: L, vendor: i === 5 ? 'gemini' : 'codex', model: 'g', score: 9 - i }));
  const [lastBadge, belowLast] = await probeFrames(page, { contestants: six, blind: false }, [[9000, 124, 1510 + 26], [9000, 124, 1510 + 222 + 4]]);
  assert.equal(lastBadge, '#4285f4', 'the sixth row where the layout puts it');
  assert.notEqual(belowLast, '#4285f4', 'and it ends there');

  const social = await download(page, () => page.click('#btn-arena-export-social'));
  assert.equal(social.name, `${ID}-9x16.png`);
  assert.deepEqual(pngSize(social.buf), [1080, 1920]);
  await waitFor(() => toasts.includes('Saved social image (9x16)'), 'the social toast');

  const md = await download(page, () => page.click('#btn-arena-export-md'));
  assert.equal(md.name, `${ID}.md`);
  const text = md.buf.toString('utf8');
  assert.match(text, /- Winner: Agent A · claude claude-opus-4-7 \(high\)/);
  assert.match(text, /\| 🏆 \| A \| claude \| claude-opus-4-7 \|/);
  assert.match(text, /\| #2 \| B \| codex \| gpt-5\.4 \|/);

  await page.click('#btn-arena-generate-summary');
  const summary = path.join(sc.home, '.quenk', 'arena', ID, 'summary.md');
  await waitFor(() => toasts.includes(`Summary saved → ${summary}`), 'the summary toast');
  assert.match(fs.readFileSync(summary, 'utf8'), /### Agent B · codex gpt-5\.4/);
  assert.equal(await page.textContent('#btn-arena-generate-summary'), '✓ summary written');

  // Agent A's artifact: its page without its script (red, not blue).
  const shot = await download(page, () => page.click('.arena-sb-row[data-letter="A"] .arena-sb-png'));
  assert.equal(shot.name, 'index-A.png');
  assert.deepEqual(pngSize(shot.buf), [390, 844]);
  const pixel = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const x = c.getContext('2d');
    x.drawImage(img, 0, 0);
    return [...x.getImageData(200, 700, 1, 1).data.slice(0, 3)];
  }, shot.buf.toString('base64'));
  assert.deepEqual(pixel, [255, 0, 0], 'drawn from the page with its script removed');
  await waitFor(() => toasts.includes('Saved screenshot for Agent A'), 'the screenshot toast');
  await page.click('.arena-sb-row[data-letter="B"] .arena-sb-png');
  await waitFor(() => toasts.includes('No artifact available for this agent'), 'no artifact for B');

  // The social video, recorded in real time by the browser's recorder.
  const video = await download(page, () => page.click('#btn-arena-export-mp4'));
  const kind = /\.mp4$/.test(video.name) ? 'MP4' : 'WEBM';
  assert.match(video.name, new RegExp(`^${ID}-9x16\\.(mp4|webm)$`));
  if (kind === 'WEBM') assert.equal(video.buf.subarray(0, 4).toString('hex'), '1a45dfa3');
  await waitFor(() => toasts.includes(`Saved ${kind} reveal (9x16)`), 'the video toast');

  // Without a media recorder the frames go to the sidecar, whose ffmpeg
  // makes the MP4: 15 frames a second over the 7.1 s timeline.
  await page.evaluate(() => { delete window.MediaRecorder; });
  const made = await download(page, () => page.click('#btn-arena-export-mp4'), 120000);
  assert.equal(made.name, `${ID}-9x16.mp4`);
  await waitFor(() => toasts.includes('Saved MP4 reveal (9x16)'), 'the MP4 toast');
  assert.ok(toasts.includes('Recording unavailable here — making the MP4 from frames…'));
  const file = path.join(tempDir('qd-social-out-'), made.name);
  fs.writeFileSync(file, made.buf);
  const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=codec_name,width,height:format=duration', '-of', 'json', file], { encoding: 'utf8' }));
  assert.deepEqual([probe.streams[0].codec_name, probe.streams[0].width, probe.streams[0].height], ['h264', 1080, 1920]);
  assert.ok(Math.abs(Number(probe.format.duration) - 108 / 15) < 0.2, `108 frames at 15 a second: ${probe.format.duration}`);
  assert.equal(fs.statSync(path.join(sc.home, '.quenk', 'arena', ID, 'social-9x16.mp4')).size, made.buf.length);
  // The video's last frame is the finish: the yellow box at the top right.
  const last = execFileSync('ffmpeg', ['-v', 'error', '-sseof', '-0.1', '-i', file, '-frames:v', '1', '-vf', 'crop=2:2:878:70', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
  assert.ok(last[0] > 220 && last[1] > 180 && last[1] < 225 && last[2] < 70, `finish box colour ${[...last]}`);

  // And where the sidecar cannot make it either (no ffmpeg), the picture.
  const bare = await sidecarWith(t, standIn, { ARENA_FFMPEG: path.join(sc.home, 'no-ffmpeg-here') });
  await page.route('**/api/arena/*/social-video?*', async (route) => {
    const u = new URL(route.request().url());
    const headers = { 'content-type': route.request().headers()['content-type'], ...bare.auth };
    const res = await route.fetch({ url: `${bare.origin}${u.pathname}${u.search}`, headers });
    await route.fulfill({ response: res });
  });
  const fallback = await download(page, () => page.click('#btn-arena-export-mp4'), 120000);
  assert.equal(fallback.name, `${ID}-9x16.png`);
  await waitFor(() => toasts.includes('Video export unavailable here — saving PNG instead'), 'the fallback toast');
  assert.deepEqual(errors, []);
});

test('the reveal: rendered in real time, refused without ffmpeg (the recording offered), then an MP4 ffprobe reads', async (t) => {
  const { sc, page, errors, toasts, standIn, brandLoads } = await openFinishedRun(t);
  const bare = await sidecarWith(t, standIn, { ARENA_FFMPEG: path.join(sc.home, 'no-ffmpeg-here') });

  // The sharing addresses are settings: a changed site and YouTube page are
  // kept; a plain-http one is refused and the default stays.
  const SITE = 'https://battles.example.test';
  const YOUTUBE = 'https://studio.youtube.com/channel/UCe2eTest/videos/upload';
  await page.$eval('#btn-settings', (b) => b.click());
  await page.waitForSelector('#settings-modal.open');
  assert.equal(await page.inputValue('#set-share-youtube'), 'https://www.youtube.com/upload', 'the generic upload page by default');
  await page.fill('#set-share-site', SITE);
  await page.press('#set-share-site', 'Enter');
  await page.fill('#set-share-youtube', YOUTUBE);
  await page.press('#set-share-youtube', 'Enter');
  await page.fill('#set-share-x', 'http://x.example.test/compose');
  await page.press('#set-share-x', 'Enter');
  assert.equal(await page.getAttribute('#set-share-x', 'aria-invalid'), 'true');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('zq-settings')).sharing);
  assert.deepEqual(stored, { site: SITE, uploads: { youtube: YOUTUBE } });
  await page.$eval('#settings-close', (b) => b.click());

  await page.click('#btn-arena-viral-reveal');
  await page.waitForSelector('#arena-reveal-modal');
  assert.match(await page.textContent('.arena-reveal-status'), /rendering portrait video/);
  assert.equal(await page.$eval('.arena-reveal-download', (b) => b.disabled), true, 'no action while rendering');
  assert.equal(await page.$eval('.arena-reveal-format.active', (b) => b.dataset.format), 'portrait');
  await page.waitForFunction(() => {
    const v = document.querySelector('.arena-reveal-video');
    return v && !v.hidden && v.src.startsWith('blob:');
  }, null, { timeout: 120000 });
  const manifest = JSON.parse(fs.readFileSync(path.join(sc.home, '.quenk', 'arena', ID, 'reveal-manifest.json'), 'utf8'));
  assert.equal(manifest.totalDuration, 30.6);
  assert.equal(brandLoads.length, 3, 'the reveal draws with the pictures loaded for the results card');
  assert.equal(manifest.winner, 'A');
  assert.deepEqual(manifest.contestants.map((c) => [c.letter, c.tokens]), [['A', 12345], ['B', 800]]);

  // The conversion goes to a sidecar without ffmpeg first.
  await page.route('**/api/arena/*/reveal?*', async (route) => {
    const u = new URL(route.request().url());
    const headers = { 'content-type': route.request().headers()['content-type'], ...bare.auth };
    const res = await route.fetch({ url: `${bare.origin}${u.pathname}${u.search}`, headers });
    await route.fulfill({ response: res });
  });
  await page.click('.arena-reveal-download');
  await waitFor(() => toasts.some((s) => /^MP4 transcode failed: ffmpeg is not installed \(install ffmpeg/.test(s)), 'the missing-ffmpeg toast');
  assert.match(await page.textContent('.arena-reveal-status'), /ffmpeg is not installed/);
  const raw = await download(page, () => page.click('.arena-reveal-raw'));
  assert.equal(raw.name, `quenkarena-${ID}-portrait.webm`);
  assert.equal(raw.buf.subarray(0, 4).toString('hex'), '1a45dfa3', 'the recording itself (WebM)');
  await page.unroute('**/api/arena/*/reveal?*');

  await page.waitForFunction(() => !document.querySelector('.arena-reveal-download').disabled, null, { timeout: 10000 });
  const mp4 = await download(page, () => page.click('.arena-reveal-download'), 180000);
  assert.equal(mp4.name, `quenkarena-${ID}-portrait.mp4`);
  const file = path.join(tempDir('qd-reveal-out-'), mp4.name);
  fs.writeFileSync(file, mp4.buf);
  const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=codec_name,width,height:format=duration', '-of', 'json', file], { encoding: 'utf8' }));
  assert.deepEqual([probe.streams[0].codec_name, probe.streams[0].width, probe.streams[0].height], ['h264', 1080, 1920]);
  const duration = Number(probe.format.duration);
  assert.ok(Math.abs(duration - 30.6) < 2, `about the timeline's 30.6 s: ${duration}`);
  assert.equal(fs.statSync(path.join(sc.home, '.quenk', 'arena', ID, 'reveal-portrait.mp4')).size, mp4.buf.length, 'the kept MP4 is the one downloaded');
  await waitFor(async () => (await page.textContent('.arena-reveal-download')) === '⬇ Download MP4', 'the label comes back');

  // Share: no share sheet here, so the MP4's address is copied.
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: sc.origin });
  const revealed = [];
  const opened = [];
  await page.route('**/api/open-in-finder', (route) => { revealed.push(route.request().postDataJSON().path); return route.fulfill({ json: { ok: true } }); });
  await page.route('**/api/open', (route) => { opened.push(route.request().postDataJSON().url); return route.fulfill({ json: { ok: true } }); });
  await page.click('.arena-reveal-share');
  await waitFor(() => toasts.includes('Share sheet unavailable — URL copied to clipboard'), 'the share fallback');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `${sc.origin}/api/arena/${ID}/files/reveal-portrait.mp4`);
  // A platform: its caption copied, the MP4 shown in its folder, the upload page opened.
  await page.click('.arena-reveal-platform[data-platform="x"]');
  await waitFor(() => toasts.includes('Caption copied · MP4 revealed · X opened'), 'the platform toast');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
    `Claude Opus 4.7 vs GPT-5.4 building from scratch.\nSame prompt, different agents. Winner shipped in 95s.\n${SITE}`);
  assert.deepEqual(revealed, [path.join(sc.home, '.quenk', 'arena', ID, 'reveal-portrait.mp4')]);
  assert.equal(opened.length, 1);
  assert.equal(opened[0], 'https://x.com/compose/post', 'the refused address left the default');
  // The changed YouTube address is the one opened.
  await page.waitForFunction(() => !document.querySelector('.arena-reveal-platform[data-platform="youtube"]').disabled);
  await page.click('.arena-reveal-platform[data-platform="youtube"]');
  await waitFor(() => toasts.includes('Caption copied · MP4 revealed · YouTube opened'), 'the YouTube toast');
  assert.deepEqual(opened, ['https://x.com/compose/post', YOUTUBE]);
  assert.ok((await page.evaluate(() => navigator.clipboard.readText())).split('\n').includes(SITE), 'the site of the settings in the caption');

  await page.click('.arena-reveal-close');
  assert.equal(await page.$('#arena-reveal-modal'), null);
  assert.deepEqual(errors, []);
});

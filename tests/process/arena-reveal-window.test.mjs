// The arena's exports in the real desktop window under an X display, after a
// finished two-contestant run: the social picture and the Markdown report
// are saved into the Downloads folder by the window's download handling,
// each told by a toast naming the file; "Record MP4" saves the social
// video (made by the sidecar from frames where the web view cannot
// record); and the reveal, recorded in the web
// view (its recorder, or JPEG frames where the recorder makes nothing) and
// made into an MP4 by the sidecar's ffmpeg, saved by "⬇ Download MP4" as a
// file ffprobe reads (the recorder types the web view offers are printed
// for the record).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { openWindow, skipWindow } from './lib/window.mjs';
import { hasProgram } from './lib/app.mjs';

const skip = skipWindow() || (hasProgram('ffmpeg') && hasProgram('ffprobe') ? false : 'needs ffmpeg and ffprobe');
const ID = 'arena-windowreveal';
let win = null;

before(async () => {
  if (skip) return;
  win = await openWindow();
  await win.waitFor('the arena', () => Boolean(window.__quenkCore && window.__quenkCore.arena), [], 60000);
  await win.run(async (id) => {
    const a = window.__quenkCore.arena;
    const s = a.arenaState;
    const start = Date.now() - 130000;
    window.__quenkArenaId = id;
    Object.assign(s, { sessionId: id, prompt: 'Build a tiny todo app in one HTML file', startedAt: start, reveal: 'named', identitiesRevealed: true, workspaceSource: '', mode: 'sxs' });
    s.contestants = [
      { letter: 'A', vendor: 'claude', model: 'claude-opus-4-7', effort: 'high', score: 9, winner: true, firstByteAt: start + 2500, doneAt: start + 95400, _tokens: 12345 },
      { letter: 'B', vendor: 'codex', model: 'gpt-5.4', effort: '', score: 7, winner: false, firstByteAt: start + 4000, doneAt: start + 120000, _tokens: 800 },
    ];
    const post = (p, body) => fetch(p, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    await post(`/api/arena/${id}/start`, { mode: 'sxs', reveal: 'named', prompt: s.prompt, contestants: s.contestants });
    for (const c of s.contestants) await post(`/api/arena/${id}/vote`, { letter: c.letter, score: c.score, winner: c.winner, done_ms: c.doneAt - start });
    a.renderArenaScoreboard();
    const node = document.getElementById('toast');
    window.__revealToasts = [];
    new MutationObserver(() => { if (node.textContent) window.__revealToasts.push(node.textContent); }).observe(node, { childList: true, characterData: true, subtree: true });
    return true;
  }, ID);
});

after(async () => {
  if (win) await win.close();
});

// Files named `name` under `dir` (a few levels down).
function find(dir, name, depth = 3) {
  const out = [];
  let list = [];
  try { list = fs.readdirSync(dir, { withFileTypes: true }); } catch { return out; }
  for (const e of list) {
    const p = path.join(dir, e.name);
    if (e.isFile() && e.name === name) out.push(p);
    else if (e.isDirectory() && depth > 0 && !e.name.startsWith('.')) out.push(...find(p, name, depth - 1));
  }
  return out;
}

async function savedFile(name, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const found = find(win.home, name).filter((p) => fs.statSync(p).size > 0);
    if (found.length || Date.now() > end) return found;
    await new Promise((r) => { setTimeout(r, 300); });
  }
}

const downloads = () => path.join(win.home, 'Downloads');

test('the social picture and the Markdown report land in the Downloads folder, each told by a toast', { skip, timeout: 120000 }, async () => {
  await win.run(() => { document.getElementById('btn-arena-export-social').click(); return true; });
  const png = await savedFile(`${ID}-9x16.png`);
  assert.deepEqual(png, [path.join(downloads(), `${ID}-9x16.png`)]);
  const buf = fs.readFileSync(png[0]);
  assert.deepEqual([buf.readUInt32BE(16), buf.readUInt32BE(20)], [1080, 1920]);
  await win.waitFor('the saved toast', (n) => window.__revealToasts.includes(`Saved ${n} to Downloads`), [`${ID}-9x16.png`], 20000);

  await win.run(() => { document.getElementById('btn-arena-export-md').click(); return true; });
  const md = await savedFile(`${ID}.md`);
  assert.deepEqual(md, [path.join(downloads(), `${ID}.md`)]);
  const text = fs.readFileSync(md[0], 'utf8');
  assert.match(text, /- Winner: Agent A · claude claude-opus-4-7 \(high\)/);
  assert.match(text, /\| #2 \| B \| codex \| gpt-5\.4 \|/);

  // Saved again: a free name beside the first, never over it.
  await win.run(() => { document.getElementById('btn-arena-export-md').click(); return true; });
  const again = await savedFile(`${ID} (2).md`);
  assert.deepEqual(again, [path.join(downloads(), `${ID} (2).md`)]);
  assert.equal(fs.readFileSync(md[0], 'utf8'), text);
});

// "Record MP4" in the window: where the web view's recorder takes no type
// or records nothing, the social picture's frames go to the sidecar, and
// the MP4 its ffmpeg makes is what the Downloads folder gets.
test('"Record MP4" in the window saves an MP4 of the social timeline that ffprobe reads', { skip, timeout: 180000 }, async () => {
  await win.run(() => { document.getElementById('btn-arena-export-mp4').click(); return true; });
  const name = `${ID}-9x16.mp4`;
  await win.waitFor('the saved toast', (n) => window.__revealToasts.includes(`Saved ${n} to Downloads`), [name], 150000);
  const saved = await savedFile(name);
  assert.deepEqual(saved, [path.join(downloads(), name)], `toasts: ${JSON.stringify(await win.run(() => window.__revealToasts))}`);
  const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=codec_name,width,height:format=duration', '-of', 'json', saved[0]], { encoding: 'utf8' }));
  assert.deepEqual([probe.streams[0].codec_name, probe.streams[0].width, probe.streams[0].height], ['h264', 1080, 1920]);
  // The timeline of two contestants: 3.3 + 2 × 1 + 1.8 s.
  assert.ok(Math.abs(Number(probe.format.duration) - 7.1) < 0.5, `about 7.1 s: ${probe.format.duration}`);
});

// On Debian 12's GStreamer the web view's recorder takes no type (or, with
// more plug-ins, takes MP4 and ends canvas recordings without a byte): the
// reveal then sends JPEG frames, which the sidecar makes into the MP4.
test('the reveal recorded in the window becomes an MP4 download ffprobe reads', { skip, timeout: 240000 }, async () => {
  const support = await win.run(() => {
    const R = window.MediaRecorder;
    const types = ['video/webm;codecs=vp9', 'video/webm', 'video/mp4;codecs=avc1', 'video/mp4', 'video/mp4;codecs=h264', 'video/webm;codecs=vp8'];
    return {
      recorder: Boolean(R),
      types: R ? Object.fromEntries(types.map((t) => [t, R.isTypeSupported(t)])) : {},
      captureStream: typeof HTMLCanvasElement.prototype.captureStream === 'function',
      share: typeof navigator.share === 'function',
    };
  });
  console.log(`web view media: ${JSON.stringify(support)}`);

  await win.run(() => { document.getElementById('btn-arena-viral-reveal').click(); return true; });
  const rendered = await win.waitFor('the reveal rendered', () => {
    const v = document.querySelector('.arena-reveal-video');
    const status = document.querySelector('.arena-reveal-status');
    if (status && status.textContent.startsWith('❌')) return status.textContent;
    return v && !v.hidden && v.src ? 'ok' : null;
  }, [], 120000);
  assert.equal(rendered, 'ok', `the web view's recorder: ${JSON.stringify(support)}`);

  await win.run(() => { document.querySelector('.arena-reveal-download').click(); return true; });
  const kept = path.join(win.home, '.quenk', 'arena', ID, 'reveal-portrait.mp4');
  const name = `quenkarena-${ID}-portrait.mp4`;
  const end = Date.now() + 120000;
  let saved = [];
  while (Date.now() < end && !saved.length) {
    await new Promise((r) => { setTimeout(r, 500); });
    saved = find(win.home, name).filter((p) => fs.statSync(p).size > 0);
  }
  const status = await win.run(() => document.querySelector('.arena-reveal-status').textContent);
  assert.ok(fs.existsSync(kept), `the sidecar made the MP4 (status: ${status})`);
  assert.equal(saved.length, 1, `"Download MP4" saved ${name} (status: ${await win.run(() => document.querySelector('.arena-reveal-status').textContent)})`);
  const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=codec_name,width,height:format=duration', '-of', 'json', saved[0]], { encoding: 'utf8' }));
  assert.deepEqual([probe.streams[0].codec_name, probe.streams[0].width, probe.streams[0].height], ['h264', 1080, 1920]);
  assert.ok(Math.abs(Number(probe.format.duration) - 30.6) < 2, `about 30.6 s: ${probe.format.duration}`);
});

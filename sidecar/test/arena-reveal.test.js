'use strict';
// What a judged arena run gives out: the summary with the contestants'
// tests run, the Markdown report, the reveal manifest, and the reveal
// video converted to MP4 by the real ffmpeg (checked with ffprobe), with
// its refusals and the ffmpeg-missing answer.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { request: send, startTempSidecar } = require('./helpers/http');
const { markdownReport, fenced, cell, testCommand } = require('../lib/arena/summary');
const { ffmpegArgs, progressReader, cleanManifest } = require('../lib/arena/reveal');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-reveal-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const ID = 'arena-r1';

// Every request on a connection of its own: a kept-alive socket that sat
// idle while ffmpeg worked may be closed by the server just as it is reused.
const request = (port, opts = {}) => send(port, { ...opts, headers: { connection: 'close', ...(opts.headers || {}) } });

async function sidecar(t, opts = {}) {
  const arenaDir = fs.mkdtempSync(path.join(tmp, 'ws-'));
  const home = fs.mkdtempSync(path.join(tmp, 'home-'));
  const { port } = await startTempSidecar(t, null, { arenaDir, homeDir: home, cliSearchFolders: [], loginShell: '/bin/false', ...opts });
  return { port, arenaDir };
}

const post = (port, p, json) => request(port, { method: 'POST', path: p, json });

// A short WebM made by ffmpeg, as a browser's recorder would send it.
function webm(seconds, size = '270x480') {
  const file = path.join(tmp, `rec-${seconds}-${size}.webm`);
  if (!fs.existsSync(file)) {
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `testsrc=size=${size}:rate=30:duration=${seconds}`,
      '-c:v', 'libvpx', '-b:v', '400k', '-f', 'webm', file]);
  }
  return fs.readFileSync(file);
}

function probe(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=codec_name,width,height,pix_fmt:format=duration', '-of', 'json', file], { encoding: 'utf8' });
  const j = JSON.parse(out);
  return { ...j.streams[0], duration: Number(j.format.duration) };
}

const upload = (port, query, body, type = 'video/webm') => request(port, {
  method: 'POST', path: `/api/arena/${ID}/reveal?${query}`, body, headers: { 'content-type': type },
});

test('a recording becomes an H.264 MP4 of the chosen format, served with ranges; progress is reported', async (t) => {
  const { port, arenaDir } = await sidecar(t);
  const m = await post(port, `/api/arena/${ID}/reveal-manifest`, { totalDuration: 2, format: 'portrait', scenes: [{ name: 'intro', duration: 2 }], secret: 'x' });
  assert.equal(m.json.ok, true);
  const recording = webm(2);
  // [format, width, height]
  for (const [format, width, height] of [['portrait', 1080, 1920], ['square', 1080, 1080], ['landscape', 1920, 1080]]) {
    const r = await upload(port, `format=${format}&mp4=1&quality=hd`, recording);
    assert.equal(r.status, 200, r.text);
    assert.equal(r.json.ok, true);
    assert.equal(r.json.path, path.join(arenaDir, ID, `reveal-${format}.mp4`));
    assert.equal(r.json.url, `/api/arena/${ID}/files/reveal-${format}.mp4`);
    const p = probe(r.json.path);
    assert.deepEqual([p.codec_name, p.width, p.height, p.pix_fmt], ['h264', width, height, 'yuv420p'], format);
    assert.ok(Math.abs(p.duration - 2) < 0.2, `duration ${p.duration}`);
    const served = await request(port, { path: r.json.url });
    assert.equal(served.status, 200);
    assert.equal(served.headers['content-type'], 'video/mp4');
    assert.equal(served.buf.subarray(4, 8).toString('latin1'), 'ftyp');
    assert.deepEqual(served.buf, fs.readFileSync(r.json.path));
    const part = await request(port, { path: r.json.url, headers: { range: 'bytes=0-7' } });
    assert.equal(part.status, 206);
    assert.equal(part.buf.length, 8);
    const prog = await request(port, { path: `/api/arena/${ID}/reveal-progress?format=${format}` });
    assert.equal(prog.json.state, 'done');
    assert.equal(prog.json.total, 2, 'the length comes from the manifest');
    assert.ok(prog.json.seconds > 1.5, `seconds ${prog.json.seconds}`);
  }
  const kept = fs.readdirSync(path.join(arenaDir, ID)).sort();
  assert.deepEqual(kept, ['reveal-landscape.mp4', 'reveal-manifest.json', 'reveal-portrait.mp4', 'reveal-square.mp4'], 'no temporary file is left');
  const manifest = JSON.parse(fs.readFileSync(path.join(arenaDir, ID, 'reveal-manifest.json'), 'utf8'));
  assert.equal(manifest.secret, undefined, 'unknown fields are not kept');
  assert.equal(manifest.version, 1);
  const none = await request(port, { path: `/api/arena/${ID}/reveal-progress?format=square` });
  assert.equal(none.json.state, 'done');
  const fresh = await request(port, { path: '/api/arena/arena-zz/reveal-progress?format=square' });
  assert.equal(fresh.json.state, 'none');
});

test('JPEG frames one after another become an MP4 of their count over the frame rate', async (t) => {
  const { port } = await sidecar(t);
  const dir = fs.mkdtempSync(path.join(tmp, 'frames-'));
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=270x480:rate=15:duration=2', '-q:v', '5', path.join(dir, 'f%03d.jpg')]);
  const names = fs.readdirSync(dir).sort();
  assert.equal(names.length, 30);
  const body = Buffer.concat(names.map((n) => fs.readFileSync(path.join(dir, n))));
  const r = await upload(port, 'format=square&fps=15', body, 'image/jpeg');
  assert.equal(r.json.ok, true, r.text);
  const p = probe(r.json.path);
  assert.deepEqual([p.codec_name, p.width, p.height], ['h264', 1080, 1080]);
  assert.ok(Math.abs(p.duration - 2) < 0.2, `30 frames at 15 a second: ${p.duration}`);
});

// Frames of a test picture, one file each, made by ffmpeg.
function frameFiles(ext, count, size = '270x480') {
  const dir = fs.mkdtempSync(path.join(tmp, `frames-${ext}-`));
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `testsrc=size=${size}:rate=15`, '-frames:v', String(count), path.join(dir, `f%03d.${ext}`)]);
  const names = fs.readdirSync(dir).sort();
  assert.equal(names.length, count);
  return Buffer.concat(names.map((n) => fs.readFileSync(path.join(dir, n))));
}

test('the social video from its frames (PNG or JPEG): a 1080x1920 H.264 MP4, capped in frames, kept apart from the reveal', async (t) => {
  const { port, arenaDir } = await sidecar(t, { revealLimits: { maxFrames: 24 } });
  const social = (query, body, type) => request(port, {
    method: 'POST', path: `/api/arena/${ID}/social-video?${query}`, body, headers: { 'content-type': type },
  });
  // [picture type, frames sent, fps, seconds expected]
  const cases = [['png', 'image/png', 15, 15, 1], ['jpg', 'image/jpeg', 20, 10, 2], ['png', 'image/png', 45, 15, 24 / 15]];
  for (const [ext, type, count, fps, seconds] of cases) {
    const r = await social(`fps=${fps}`, frameFiles(ext, count), type);
    assert.equal(r.json.ok, true, r.text);
    assert.equal(r.json.path, path.join(arenaDir, ID, 'social-9x16.mp4'));
    assert.equal(r.json.url, `/api/arena/${ID}/files/social-9x16.mp4`);
    const p = probe(r.json.path);
    assert.deepEqual([p.codec_name, p.width, p.height, p.pix_fmt], ['h264', 1080, 1920, 'yuv420p'], `${count} ${type}`);
    assert.ok(Math.abs(p.duration - seconds) < 0.15, `${count} frames at ${fps} a second (at most 24 kept): ${p.duration}`);
  }
  const served = await request(port, { path: `/api/arena/${ID}/files/social-9x16.mp4` });
  assert.equal(served.status, 200);
  assert.equal(served.headers['content-type'], 'video/mp4');
  assert.equal(Number(served.headers['content-length']), fs.statSync(path.join(arenaDir, ID, 'social-9x16.mp4')).size);
  // Only frames are taken; broken frames fail and leave nothing half made.
  const webmBody = webm(1, '64x64');
  const refused = await social('fps=15', webmBody, 'video/webm');
  assert.deepEqual([refused.status, refused.json.code], [415, 'unsupported-type']);
  const broken = await social('fps=15', Buffer.from('not a picture at all'), 'image/png');
  assert.equal(broken.status, 502, broken.text);
  assert.equal(broken.json.ok, false);
  assert.deepEqual(fs.readdirSync(path.join(arenaDir, ID)).sort(), ['social-9x16.mp4'], 'no input or half MP4 is kept');
  assert.equal(fs.existsSync(path.join(arenaDir, ID, 'reveal-portrait.mp4')), false, 'the reveal\'s MP4 is another file');
});

test('refused recordings: each answer says why, and nothing is left in the run folder', async (t) => {
  const { port, arenaDir } = await sidecar(t, { revealLimits: { maxBytes: 64 * 1024 } });
  const { port: noFfmpeg, arenaDir: dir2 } = await sidecar(t, { ffmpegPath: path.join(tmp, 'no-such-ffmpeg') });
  const small = webm(1, '64x64');
  assert.ok(small.length < 64 * 1024);
  // [port, query, body, content type, status, code, hint expected]
  const cases = [
    [port, 'format=portrait', small, 'text/html', 415, 'unsupported-type', false],
    [port, 'format=portrait', Buffer.alloc(0), 'video/webm', 400, 'bad-request', false],
    [port, 'format=portrait', Buffer.alloc(70 * 1024, 1), 'video/webm', 413, 'too-large', false],
    [port, 'format=portrait', Buffer.from('not a video at all'), 'video/webm', 502, 'not-available', true],
    [noFfmpeg, 'format=portrait&mp4=1', small, 'video/webm', 503, 'not-installed', true],
  ];
  for (const [p, query, body, type, status, code, hint] of cases) {
    const r = await upload(p, query, body, type);
    assert.equal(r.status, status, `${type} ${body.length}: ${r.text}`);
    assert.equal(r.json.ok, false);
    assert.equal(r.json.code, code);
    assert.equal(typeof r.json.error, 'string');
    assert.equal(Boolean(r.json.hint), hint, r.text);
  }
  const missing = await upload(noFfmpeg, 'format=portrait', small);
  assert.match(missing.json.error, /ffmpeg is not installed/);
  assert.match(missing.json.hint, /ffmpeg/);
  for (const d of [arenaDir, dir2]) {
    const run = path.join(d, ID);
    assert.deepEqual(fs.existsSync(run) ? fs.readdirSync(run) : [], [], 'no input or half MP4 is kept');
  }
  // A weird format counts as portrait; a good one then passes.
  const ok = await upload(port, 'format=../../etc', small);
  assert.equal(ok.json.ok, true, ok.text);
  assert.equal(path.basename(ok.json.path), 'reveal-portrait.mp4');
  // [path, status]
  const paths = [
    [`/api/arena/${ID}/files/reveal-portrait.mp4`, 200],
    [`/api/arena/${ID}/files/reveal-square.mp4`, 404],
    [`/api/arena/${ID}/files/reveal-manifest.json`, 404],
    [`/api/arena/${ID}/files/..%2F..%2Fetc%2Fpasswd`, 404],
    [`/api/arena/${ID}/files/.reveal-portrait.x.in`, 404],
    ['/api/arena/..%2Fx/files/reveal-portrait.mp4', 400],
    ['/api/arena/Arena-X/reveal-progress', 400],
  ];
  for (const [p, status] of paths) assert.equal((await request(port, { path: p })).status, status, p);
  const badId = await request(port, { method: 'POST', path: '/api/arena/arena-UP/reveal', body: small, headers: { 'content-type': 'video/webm' } });
  assert.equal(badId.status, 400);
});

function writeJson(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(value));
}

const git = (cwd, ...args) => execFileSync('git', ['-C', cwd, '-c', 'user.email=t@t', '-c', 'user.name=t', ...args], { stdio: 'ignore' });

const CONTESTANTS = [
  { letter: 'A', vendor: 'claude', model: 'claude-opus-4-7', effort: 'high', score: 9, winner: true, firstByteAt: 1000 + 2500, doneAt: 1000 + 95400, _tokens: 12345, _cost: 0.5 },
  { letter: 'B', vendor: 'codex', model: 'gpt|5.4', effort: '', score: 6, winner: false, firstByteAt: null, doneAt: 1000 + 120000, _tokens: 0, _cost: null },
  { letter: 'C', vendor: 'gemini', model: 'gemini-3-pro', effort: '', score: 4, winner: false, firstByteAt: null, doneAt: null },
  { letter: 'D', vendor: 'opencode', model: 'slow', effort: '', score: 2, winner: false },
];

test('finalize runs each folder\'s tests, counts its changes and writes summary.md; the export reads it', async (t) => {
  const { port, arenaDir } = await sidecar(t, { arenaSummaryLimits: { testMs: 15000 } });
  const prompt = 'Build a todo app. Use ``` fences | and pipes';
  await post(port, `/api/arena/${ID}/start`, { mode: 'battle', reveal: 'named', prompt, workspaceSource: '', contestants: CONTESTANTS });
  const run = path.join(arenaDir, ID);
  const a = path.join(run, 'A');
  writeJson(path.join(a, 'package.json'), { scripts: { test: 'node -e "console.log(\'all 3 tests passed\')"' } });
  git(a, 'init', '-q');
  git(a, 'add', '.');
  git(a, 'commit', '-qm', 'start');
  fs.writeFileSync(path.join(a, 'index.html'), '<p>new</p>\n');
  writeJson(path.join(run, 'B', 'package.json'), { scripts: { test: 'node -e "console.error(\'1 failing\'); process.exit(3)"' } });
  writeJson(path.join(run, 'C', 'package.json'), { scripts: { test: 'echo "Error: no test specified" && exit 1' } });
  writeJson(path.join(run, 'D', 'package.json'), { scripts: { test: 'node -e "setTimeout(() => {}, 60000)"' } });

  const r = await post(port, `/api/arena/${ID}/finalize`, { prompt, startedAt: 1000, doneAt: 1000 + 130000, runTests: true, contestants: CONTESTANTS });
  assert.equal(r.json.ok, true, r.text);
  assert.equal(r.json.mdPath, path.join(run, 'summary.md'));
  assert.deepEqual(r.json.tests, { A: 'passed', B: 'failed', C: 'no tests', D: 'timeout' });
  const md = fs.readFileSync(r.json.mdPath, 'utf8');
  assert.match(md, /- Winner: Agent A · claude claude-opus-4-7 \(high\)/);
  assert.match(md, /\| 🏆 \| A \| claude \| claude-opus-4-7 \| high \| 9\/10 \| 2\.5s \| 95\.4s \| 12345 \| \$0\.5000 \| passed \| 0 changed, 1 new, \+0 −0 \|/);
  assert.match(md, /\| #2 \| B \| codex \| gpt\\\|5\.4 \|/, 'a pipe in a model does not break the table');
  assert.match(md, /`npm test`: passed \(exit 0\)/);
  assert.match(md, /all 3 tests passed/);
  assert.match(md, /`npm test`: failed \(exit 3\)/);
  assert.match(md, /1 failing/);
  assert.match(md, /### Agent C · gemini gemini-3-pro\n\nNo test command found/);
  assert.match(md, /````text\nBuild a todo app\. Use ``` fences \| and pipes\n````/, 'the task sits in a longer fence');

  const e = await request(port, { path: `/api/arena/${ID}/export?format=md` });
  assert.equal(e.status, 200);
  assert.match(e.headers['content-type'], /^text\/markdown/);
  assert.equal(e.text, md, 'the export is the summary once finalized');
});

test('the export before any summary comes from the record and votes; unknown runs and formats are refused', async (t) => {
  const { port } = await sidecar(t);
  await post(port, `/api/arena/${ID}/start`, { mode: 'sxs', reveal: 'blind', prompt: 'Make a clock', contestants: CONTESTANTS.slice(0, 2) });
  await post(port, `/api/arena/${ID}/vote`, { letter: 'A', score: 8, winner: false, ttft_ms: 1200, done_ms: 40000 });
  await post(port, `/api/arena/${ID}/vote`, { letter: 'B', score: 7, winner: true, done_ms: 50000 });
  const e = await request(port, { path: `/api/arena/${ID}/export?format=md` });
  assert.equal(e.status, 200);
  assert.match(e.text, /- Winner: Agent B · codex gpt\\\|5\.4/);
  assert.match(e.text, /\| 🏆 \| B \| codex \| gpt\\\|5\.4 \| — \| 7\/10 \| — \| 50\.0s \|/);
  assert.match(e.text, /\| #2 \| A \| claude \| claude-opus-4-7 \| high \| 8\/10 \| 1\.2s \| 40\.0s \|/);
  assert.doesNotMatch(e.text, /## Tests/);
  // [path, status]
  for (const [p, status] of [
    ['/api/arena/arena-none/export?format=md', 404],
    [`/api/arena/${ID}/export?format=html`, 400],
    ['/api/arena/..%2Fetc/export?format=md', 400],
  ]) assert.equal((await request(port, { path: p })).status, status, p);
  const bad = await post(port, `/api/arena/${ID}/finalize`, { contestants: [{ letter: 'Z' }] });
  assert.equal(bad.status, 400);
});

test('Markdown pieces: cells stay on one line and escaped, fences outgrow what they hold', () => {
  // [input, cell]
  for (const [input, out] of [
    ['a|b', 'a\\|b'], ['two\nlines', 'two lines'], ['<img src=x>', '\\<img src=x\\>'], ['', '—'], [null, '—'], ['[x](y)', '\\[x\\](y)'],
  ]) assert.equal(cell(input), out, String(input));
  // [body, opening fence]
  for (const [body, fence] of [['plain', '```'], ['has ``` inside', '````'], ['has ````` five', '``````']]) {
    const f = fenced(body);
    assert.ok(f.startsWith(`${fence}\n`) && f.endsWith(`\n${fence}`), f);
  }
  const md = markdownReport({ id: 'arena-x', prompt: 'p', contestants: [{ letter: 'A', vendor: 'v', model: 'm', score: 5 }, { letter: 'B', vendor: 'w', model: 'n', score: 7 }] });
  assert.match(md, /- Winner: none chosen/);
  assert.ok(md.indexOf('| #1 | B |') < md.indexOf('| #2 | A |'), 'results order: score descending without a winner');
});

test('the test command of a folder follows its project files', async () => {
  // [files, command label or null]
  const cases = [
    [{ 'package.json': '{"scripts":{"test":"jest"}}' }, 'npm test'],
    [{ 'package.json': '{"scripts":{"test":"echo \\"Error: no test specified\\" && exit 1"}}' }, null],
    [{ 'package.json': '{broken' }, null],
    [{ 'Cargo.toml': '' }, 'cargo test'],
    [{ 'go.mod': 'module x' }, 'go test ./...'],
    [{ 'pyproject.toml': '' }, 'pytest'],
    [{ Makefile: 'all:\n\ttrue\ntest: all\n\ttrue\n' }, 'make test'],
    [{ Makefile: 'all:\n\ttrue\n' }, null],
    [{}, null],
  ];
  for (const [files, label] of cases) {
    const dir = fs.mkdtempSync(path.join(tmp, 'tc-'));
    for (const [name, body] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), body);
    const cmd = await testCommand(dir);
    assert.equal(cmd ? cmd[2] : null, label, JSON.stringify(files));
  }
});

test('ffmpeg arguments per format and quality; progress lines; the kept manifest', () => {
  // [format, quality, size, crf]
  for (const [format, quality, size, crf] of [
    ['portrait', 'hd', '1080:1920', '18'], ['square', '', '1080:1080', '24'], ['landscape', 'hd', '1920:1080', '18'], ['nonsense', 'hd', '1080:1920', '18'],
  ]) {
    const args = ffmpegArgs({ input: '/in', output: '/out', format, quality });
    assert.ok(args[args.indexOf('-vf') + 1].startsWith(`scale=${size}:`), format);
    assert.equal(args[args.indexOf('-crf') + 1], crf);
    assert.equal(args[args.indexOf('-c:v') + 1], 'libx264');
    assert.equal(args[args.indexOf('-i') + 1], '/in');
    assert.equal(args[args.length - 1], '/out');
  }
  const seen = [];
  const read = progressReader((s) => seen.push(s));
  read('frame=3\nout_time_us=1500');
  read('000\nout_time_ms=2000000\nprogress=continue\n');
  assert.deepEqual(seen, [1.5, 2]);
  const m = cleanManifest({ format: 'wide', winner: 'AB', contestants: [{ letter: 'A', tokens: 'many', score: 9 }], scenes: Array(50).fill({ name: 'x', duration: 1 }) });
  assert.deepEqual([m.format, m.winner, m.contestants[0].tokens, m.contestants[0].score, m.scenes.length], ['portrait', null, null, 9, 40]);
});

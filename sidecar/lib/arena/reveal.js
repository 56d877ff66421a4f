'use strict';
// The reveal video of an arena run: the page records it in the browser
// (WebM, or MP4 where the recorder only makes that) and sends it here; the
// sidecar turns it into an H.264 MP4 of the chosen format with ffmpeg.
//
// - ffmpeg runs as a child process (argv, no shell), off the event loop,
//   with a time limit; its progress (seconds of video written) is kept per
//   run and format for the page to read.
// - The recording is streamed to a temporary file in the run's folder, up to
//   a byte limit; the MP4 is written under a temporary name and renamed when
//   whole, so a failed or cut conversion never leaves a broken file.
// - Every file name comes from the fixed format table: no text of the
//   request becomes a path.
//
//   const reveal = createReveal({ runDir: (id) => folder, ffmpeg, limits })
//   await reveal.transcode(id, { format, quality, type, stream, fps }) -> { ok, url, path } | throws RevealError
//     (type image/jpeg or image/png: frames one after another, fps a second)
//   await reveal.socialVideo(id, { type, stream, fps }) -> { ok, url, path }: the social
//     picture's video (social-9x16.mp4) from its frames, where the page cannot record
//   reveal.progress(id, format) -> { state, seconds, total } | null
//   await reveal.saveManifest(id, manifest) -> { ok }
//   reveal.file(id, name) -> the absolute path of a kept file, or null

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');
const { pipeline } = require('node:stream/promises');
const { Transform } = require('node:stream');
const { replaceFileAtomic } = require('../atomic-file');

const FORMATS = Object.freeze({
  portrait: { width: 1080, height: 1920 },
  square: { width: 1080, height: 1080 },
  landscape: { width: 1920, height: 1080 },
});
// maxFrames: the most frames made of pictures sent one after another (a
// minute at 30 a second); the bytes are bounded by maxBytes.
const DEFAULT_LIMITS = Object.freeze({ maxBytes: 160 * 1024 * 1024, transcodeMs: 5 * 60 * 1000, running: 2, maxFrames: 1800 });
// A recording may also come as pictures one after another (where the
// engine's recorder makes nothing), at `fps` frames a second: the decoder
// of each picture type.
const FRAME_DECODERS = Object.freeze({ 'image/jpeg': 'mjpeg', 'image/png': 'png' });
// Recordings the converter takes: what browsers' recorders make, and frames.
const INPUT_TYPES = new Set(['video/webm', 'video/mp4', 'video/x-matroska', 'video/quicktime', 'application/octet-stream', ...Object.keys(FRAME_DECODERS)]);
const SOCIAL_NAME = 'social-9x16.mp4';
const KEPT_NAME_RE = /^(reveal-(portrait|square|landscape)|social-9x16)\.mp4$/;

class RevealError extends Error {
  constructor(message, code = 'bad-request', hint = null) { super(message); this.code = code; this.hint = hint; }
}

const formatOf = (name) => (Object.hasOwn(FORMATS, name) ? name : 'portrait');
const mp4Name = (format) => `reveal-${formatOf(format)}.mp4`;

// ffmpeg's arguments for one conversion: scaled into the format's frame
// (letterboxed when the recording has another shape), 30 frames a second,
// 4:2:0 so every player takes it, the index at the front for streaming.
// frames: the decoder of pictures sent one after another (mjpeg or png),
// of which at most maxFrames are made into the video.
function ffmpegArgs({ input, output, format, quality, frames = null, fps = 15, maxFrames = DEFAULT_LIMITS.maxFrames }) {
  const { width: w, height: h } = FORMATS[formatOf(format)];
  const hd = quality === 'hd';
  const decoder = frames === true ? 'mjpeg' : frames;
  return [
    '-hide_banner', '-nostdin', '-loglevel', 'error', '-y',
    ...(decoder ? ['-f', 'image2pipe', '-framerate', String(fps), '-c:v', decoder] : []),
    '-i', input,
    ...(decoder ? ['-frames:v', String(Math.ceil((maxFrames * 30) / fps))] : []),
    '-an',
    '-vf', `scale=${w}:${h}:force_original_aspect_ratio=decrease,pad=${w}:${h}:(ow-iw)/2:(oh-ih)/2:color=black,fps=30,format=yuv420p`,
    '-c:v', 'libx264', '-preset', hd ? 'medium' : 'veryfast', '-crf', hd ? '18' : '24', '-profile:v', 'high',
    '-movflags', '+faststart',
    '-progress', 'pipe:1', '-nostats',
    '-f', 'mp4', output,
  ];
}

// Reads "key=value" lines of ffmpeg's -progress output; calls onSeconds
// with the seconds of video written so far.
function progressReader(onSeconds) {
  let rest = '';
  return (chunk) => {
    rest += chunk;
    const lines = rest.split('\n');
    rest = lines.pop();
    for (const line of lines) {
      const m = /^out_time_(?:us|ms)=(\d+)/.exec(line.trim());
      if (m) onSeconds(Number(m[1]) / 1e6);
    }
  };
}

// Runs ffmpeg; resolves when it ended well, rejects with a RevealError.
function runFfmpeg(program, args, { timeoutMs, onSeconds }) {
  return new Promise((resolve, reject) => {
    let child;
    try {
      child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    } catch (e) {
      reject(new RevealError(`ffmpeg could not start: ${e.message}`, 'failed'));
      return;
    }
    let err = '';
    let timedOut = false;
    const read = progressReader(onSeconds);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', read);
    child.stderr.on('data', (d) => { if (err.length < 4096) err += d; });
    const timer = setTimeout(() => {
      timedOut = true;
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
    }, timeoutMs);
    child.on('error', (e) => {
      clearTimeout(timer);
      if (e.code === 'ENOENT') reject(new RevealError('ffmpeg is not installed', 'not-installed', 'install ffmpeg (Debian package "ffmpeg") to save MP4; the recording itself can still be saved'));
      else reject(new RevealError(`ffmpeg could not start: ${e.message}`, 'failed'));
    });
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      if (timedOut) return reject(new RevealError('the MP4 conversion took too long', 'failed', 'try a shorter video or the square format'));
      if (code !== 0) {
        const line = err.split('\n').map((l) => l.trim()).filter(Boolean).pop() || `ffmpeg ended with ${signal || code}`;
        return reject(new RevealError(`ffmpeg could not convert the recording: ${line.slice(0, 300)}`, 'failed', 'the recording may be empty or cut'));
      }
      resolve();
    });
  });
}

// Copies `stream` into `file`, failing past `maxBytes`.
async function saveUpload(stream, file, maxBytes) {
  let size = 0;
  const cap = new Transform({
    transform(chunk, enc, done) {
      size += chunk.length;
      if (size > maxBytes) done(new RevealError('the recording is too large', 'too-large'));
      else done(null, chunk);
    },
  });
  await pipeline(stream, cap, fs.createWriteStream(file, { flags: 'wx', mode: 0o600 }));
  if (size === 0) throw new RevealError('the recording is empty');
  return size;
}

// The manifest as it is kept: known fields only, texts and lists capped.
function cleanManifest(m) {
  const b = m && typeof m === 'object' ? m : {};
  const text = (v, max = 200) => (typeof v === 'string' ? v.slice(0, max) : '');
  const num = (v) => (Number.isFinite(v) ? v : null);
  const list = (v, max) => (Array.isArray(v) ? v.slice(0, max) : []);
  return {
    version: 1,
    generatedAt: text(b.generatedAt, 40),
    format: formatOf(b.format),
    channel: text(b.channel, 80),
    prompt: text(b.prompt, 20000),
    startedAt: num(b.startedAt),
    winner: typeof b.winner === 'string' && /^[A-F]$/.test(b.winner) ? b.winner : null,
    contestants: list(b.contestants, 6).map((c) => ({
      letter: text(c && c.letter, 1), vendor: text(c && c.vendor, 32), model: text(c && c.model), effort: text(c && c.effort, 16),
      score: num(c && c.score), winner: Boolean(c && c.winner), firstByteAt: num(c && c.firstByteAt), doneAt: num(c && c.doneAt),
      tokens: num(c && c.tokens), artifactUrl: text(c && c.artifactUrl, 2048),
    })),
    scenes: list(b.scenes, 40).map((s) => ({ name: text(s && s.name, 40), duration: num(s && s.duration) })),
    totalDuration: num(b.totalDuration),
  };
}

function createReveal({ runDir, ffmpeg = 'ffmpeg', limits: given } = {}) {
  const limits = { ...DEFAULT_LIMITS, ...(given || {}) };
  const jobs = new Map(); // `${id}/${format}` -> { state, seconds, total, error }
  let running = 0;

  async function manifestTotal(dir) {
    try {
      const m = JSON.parse(await fsp.readFile(path.join(dir, 'reveal-manifest.json'), 'utf8'));
      return Number.isFinite(m.totalDuration) ? m.totalDuration : null;
    } catch { return null; }
  }

  // One conversion: `key` names its job (for progress and to refuse a
  // second at once), `name` the kept MP4 in the run's folder.
  async function convert(id, { key, name, format, quality, kind, stream, fps: askedFps }) {
    const frames = FRAME_DECODERS[kind] || null;
    const fps = Math.min(30, Math.max(1, Math.round(Number(askedFps) || 15)));
    if (jobs.get(key) && jobs.get(key).state === 'running') throw new RevealError('this video is being converted already', 'conflict');
    if (running >= limits.running) throw new RevealError('other videos are being converted; try again shortly', 'busy');
    const dir = runDir(id);
    if (!dir) throw new RevealError('no home folder', 'no-home');
    const job = { state: 'running', seconds: 0, total: null, error: null };
    jobs.set(key, job);
    running += 1;
    const tag = crypto.randomBytes(4).toString('hex');
    const stem = name.replace(/\.mp4$/, '');
    const input = path.join(dir, `.${stem}.${tag}.in`);
    const part = path.join(dir, `.${stem}.${tag}.part.mp4`);
    const output = path.join(dir, name);
    try {
      await fsp.mkdir(dir, { recursive: true, mode: 0o700 });
      await saveUpload(stream, input, limits.maxBytes);
      job.total = await manifestTotal(dir);
      await runFfmpeg(ffmpeg, ffmpegArgs({ input, output: part, format, quality, frames, fps, maxFrames: limits.maxFrames }), {
        timeoutMs: limits.transcodeMs,
        onSeconds: (s) => { job.seconds = s; },
      });
      const fh = await fsp.open(part, 'r');
      try { await fh.sync(); } finally { await fh.close(); }
      await fsp.rename(part, output);
      job.state = 'done';
      return { ok: true, url: `/api/arena/${encodeURIComponent(id)}/files/${name}`, path: output };
    } catch (err) {
      job.state = 'failed';
      job.error = err.message;
      throw err;
    } finally {
      running -= 1;
      await fsp.rm(input, { force: true });
      await fsp.rm(part, { force: true });
    }
  }

  const kindOf = (type) => String(type || '').split(';')[0].trim().toLowerCase();

  async function transcode(id, { format: asked, quality, type, stream, fps }) {
    const format = formatOf(asked);
    const kind = kindOf(type);
    if (!INPUT_TYPES.has(kind)) throw new RevealError('the recording must be a video (video/webm or video/mp4)', 'unsupported-type');
    return convert(id, { key: `${id}/${format}`, name: mp4Name(format), format, quality, kind, stream, fps });
  }

  // The social picture's video from its frames (JPEG or PNG pictures one
  // after another), made in the picture's own 1080 × 1920.
  async function socialVideo(id, { type, stream, fps }) {
    const kind = kindOf(type);
    if (!FRAME_DECODERS[kind]) throw new RevealError('the frames must be JPEG or PNG pictures (image/jpeg or image/png)', 'unsupported-type');
    return convert(id, { key: `${id}/social`, name: SOCIAL_NAME, format: 'portrait', quality: 'hd', kind, stream, fps });
  }

  return {
    transcode,
    socialVideo,
    progress(id, format) {
      const job = jobs.get(`${id}/${formatOf(format)}`);
      return job ? { state: job.state, seconds: job.seconds, total: job.total, error: job.error } : null;
    },
    async saveManifest(id, manifest) {
      const dir = runDir(id);
      if (!dir) throw new RevealError('no home folder', 'no-home');
      await replaceFileAtomic(path.join(dir, 'reveal-manifest.json'), `${JSON.stringify(cleanManifest(manifest), null, 2)}\n`);
      return { ok: true };
    },
    file(id, name) {
      const dir = runDir(id);
      if (!dir || !KEPT_NAME_RE.test(String(name))) return null;
      return path.join(dir, name);
    },
  };
}

module.exports = { createReveal, ffmpegArgs, cleanManifest, progressReader, RevealError, FORMATS, formatOf };

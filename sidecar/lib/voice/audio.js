'use strict';
// Recorded audio in any container the browser makes (webm/opus, mp4, wav),
// turned by ffmpeg into 16 kHz mono signed 16-bit samples; a WAV wrapper
// for the services that take a file; and the local recogniser
// (pocketsphinx with its US English model), which runs on this machine
// without an account or a network.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const RATE = 16000;
const MAX_OUTPUT = 64 * 1024 * 1024;

// Runs `cmd args`, writing `input` to its standard input; resolves with its
// standard output, rejects on a non-zero exit, a missing program or the time
// limit.
function run(cmd, args, { input = null, timeoutMs = 60000 } = {}) {
  return new Promise((resolve, reject) => {
    let child;
    try {
      child = spawn(cmd, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    } catch (err) {
      reject(err);
      return;
    }
    const out = [];
    let size = 0;
    let errText = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${path.basename(cmd)} took too long`)); }, timeoutMs);
    child.stdout.on('data', (c) => {
      size += c.length;
      if (size > MAX_OUTPUT) { child.kill('SIGKILL'); return; }
      out.push(c);
    });
    child.stderr.on('data', (c) => { if (errText.length < 4000) errText += c.toString('utf8'); });
    child.on('error', (err) => { clearTimeout(timer); reject(err); });
    child.on('close', (code) => {
      clearTimeout(timer);
      if (code === 0) resolve(Buffer.concat(out));
      else reject(new Error(`${path.basename(cmd)} exited with ${code}: ${errText.trim().split('\n').pop() || ''}`));
    });
    child.stdin.on('error', () => {});
    child.stdin.end(input || undefined);
  });
}

// The audio as 16 kHz mono little-endian 16-bit samples.
async function decodeToPcm(audio, endpoints) {
  return run(endpoints.ffmpeg, [
    '-hide_banner', '-loglevel', 'error', '-i', 'pipe:0', '-vn', '-ac', '1', '-ar', String(RATE), '-f', 's16le', 'pipe:1',
  ], { input: audio, timeoutMs: endpoints.timeoutMs });
}

// A 44-byte RIFF header in front of 16 kHz mono 16-bit samples.
function wavOf(pcm) {
  const h = Buffer.alloc(44);
  h.write('RIFF', 0, 'ascii');
  h.writeUInt32LE(36 + pcm.length, 4);
  h.write('WAVE', 8, 'ascii');
  h.write('fmt ', 12, 'ascii');
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20);
  h.writeUInt16LE(1, 22);
  h.writeUInt32LE(RATE, 24);
  h.writeUInt32LE(RATE * 2, 28);
  h.writeUInt16LE(2, 32);
  h.writeUInt16LE(16, 34);
  h.write('data', 36, 'ascii');
  h.writeUInt32LE(pcm.length, 40);
  return Buffer.concat([h, pcm]);
}

const secondsOf = (pcm) => pcm.length / 2 / RATE;

// Root mean square of about 4,096 evenly spaced samples, in [0, 1].
function rmsOf(pcm) {
  const n = Math.floor(pcm.length / 2);
  if (!n) return 0;
  const step = Math.max(1, Math.floor(n / 4096));
  let sum = 0;
  let count = 0;
  for (let i = 0; i < n; i += step) {
    const v = pcm.readInt16LE(i * 2) / 32768;
    sum += v * v;
    count += 1;
  }
  return Math.sqrt(sum / count);
}

// Words recognised in the samples by pocketsphinx, joined by spaces.
async function recogniseLocally(pcm, endpoints) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-voice-'));
  try {
    const file = path.join(dir, 'clip.wav');
    // Half a second of quiet on each side lets the recogniser settle.
    const pad = Buffer.alloc(RATE);
    fs.writeFileSync(file, wavOf(Buffer.concat([pad, pcm, pad])), { mode: 0o600 });
    const out = await run(endpoints.pocketsphinx, ['-infile', file, '-dither', 'yes', '-logfn', '/dev/null'], { timeoutMs: endpoints.timeoutMs });
    return out.toString('utf8').split('\n').map((l) => l.trim()).filter(Boolean).join(' ');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { RATE, run, decodeToPcm, wavOf, secondsOf, rmsOf, recogniseLocally };

'use strict';
// Audio for the dictation tests, made at test time: speech by espeak-ng,
// tones and quiet by ffmpeg, all as WAV bytes.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function spoken(text, { speed = 130 } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-speech-'));
  try {
    const file = path.join(dir, 's.wav');
    execFileSync('espeak-ng', ['-v', 'en-us', '-s', String(speed), '-w', file, text]);
    return fs.readFileSync(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// source: an ffmpeg lavfi source, e.g. "sine=frequency=440:duration=2".
function generated(source) {
  return execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', source, '-ac', '1', '-ar', '16000', '-f', 'wav', 'pipe:1']);
}

module.exports = { spoken, generated };

// Video and sound in the media viewer of the real desktop window under an X
// display: a short MP4 (VP9) and an Ogg (Vorbis) file, made here by ffmpeg,
// play through the web view's GStreamer with the codecs the set-up
// installs; their playing time advances.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openWindow, skipWindow } from './lib/window.mjs';
import { hasProgram } from './lib/app.mjs';

const skip = skipWindow() || (hasProgram('ffmpeg') ? false : 'needs ffmpeg');
let win = null;
let media = null;

function ffmpeg(...args) {
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: 'inherit' });
}

before(async () => {
  if (skip) return;
  media = fs.mkdtempSync(path.join(os.tmpdir(), 'quenk-media-files-'));
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=duration=6:size=160x120:rate=10', '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuv420p', path.join(media, 'clip.mp4'));
  ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=440:duration=6', '-c:a', 'libvorbis', path.join(media, 'tone.ogg'));
  win = await openWindow();
  await win.ready();
  await win.waitFor('the media panel', () => Boolean(window.__quenkCore && window.__quenkCore.media), [], 30000);
});

after(async () => {
  if (win) await win.close();
  if (media) fs.rmSync(media, { recursive: true, force: true });
});

// The viewer's player: its time, whether it is paused, and its error code.
const playerState = () => {
  const m = document.querySelector('#media-modal.open #media-content video, #media-modal.open #media-content audio');
  return m ? { time: m.currentTime, paused: m.paused, error: m.error ? m.error.code : 0, tag: m.tagName } : null;
};

const cases = [
  ['video', 'clip.mp4', 'VIDEO'],
  ['audio', 'tone.ogg', 'AUDIO'],
];
for (const [kind, file, tag] of cases) {
  test(`a ${file} plays in the media viewer`, { skip }, async () => {
    await win.run((k, p, name) => {
      const core = window.__quenkCore.media;
      // Muted: nothing to hear under a test display, and never blocked from
      // starting on its own.
      core.openMediaViewer(k, core.localFileUrl(p), name);
      const m = document.querySelector('#media-content video, #media-content audio');
      m.muted = true;
      return true;
    }, kind, path.join(media, file), file);
    const state = await win.waitFor(`${file} playing`, () => {
      const m = document.querySelector('#media-modal.open #media-content video, #media-modal.open #media-content audio');
      if (!m) return null;
      if (m.error) return { error: m.error.code };
      return m.currentTime > 0.5 ? { time: m.currentTime, tag: m.tagName } : null;
    }, [], 30000);
    assert.deepEqual({ error: state.error, tag: state.tag }, { error: undefined, tag });
    const later = await win.waitFor(`${file} time moving on`, (t0) => {
      const m = document.querySelector('#media-content video, #media-content audio');
      return m && m.currentTime > t0 + 0.3 ? m.currentTime : null;
    }, [state.time], 30000);
    assert.ok(later > state.time);
    const title = await win.run(() => document.getElementById('media-title').textContent);
    assert.equal(title, file);
    await win.run(() => { document.getElementById('media-close').click(); return true; });
    assert.equal(await win.run(playerState), null, 'closing empties the viewer');
  });
}

test('the page raised no error', { skip }, async () => {
  assert.deepEqual(await win.pageErrors(), []);
});

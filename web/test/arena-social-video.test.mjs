// "Record MP4" without a browser: which way the social video is made. A
// recorder that records gives its own file; no recorder, no container it
// takes, or a recording without a byte sends the frames to the sidecar for
// an MP4; a sidecar that cannot make it leaves the social picture.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createSocialVideo, frameTimes, SOCIAL_FRAME_FPS, MAX_SOCIAL_FRAMES } from '../src/arena/social-video.js';
import { socialTotal } from '../src/arena/social.js';

test('frame times: 15 a second from the start to the end of the timeline, bounded', () => {
  // [total ms, count, last]
  for (const [total, count, last] of [[7100, 108, 7100], [1000, 16, 1000], [0, 1, 0], [socialTotal(6), 168, 11100]]) {
    const times = frameTimes(total);
    assert.equal(times.length, count, String(total));
    assert.equal(times[0], 0);
    assert.equal(times[times.length - 1], last);
    assert.ok(times.every((ms, i) => i === 0 || ms > times[i - 1]), 'rising');
  }
  assert.equal(frameTimes(10 * 60 * 1000).length, MAX_SOCIAL_FRAMES);
  assert.equal(SOCIAL_FRAME_FPS, 15);
});

// A recorder class that takes `types` and makes `bytes` bytes a recording.
function recorderClass(types, bytes) {
  return class FakeRecorder {
    static isTypeSupported(type) { return types.includes(type); }
    constructor(stream, opts) { this.mimeType = opts.mimeType; this.state = 'inactive'; }
    start() { this.state = 'recording'; }
    stop() {
      this.state = 'inactive';
      setImmediate(() => {
        if (bytes) this.ondataavailable({ data: new Blob([new Uint8Array(bytes)]) });
        this.onstop();
      });
    }
  };
}

// The page around the exporter: a clock that moves a second a frame, a
// sidecar that answers the frames, and what was saved and said.
function page({ Recorder = null, capture = true, sidecar = 'ok' } = {}) {
  let now = 0;
  const seen = { downloads: [], toasts: [], posts: [], drawn: [], pictures: 0 };
  const win = {
    MediaRecorder: Recorder,
    Blob,
    performance: { now: () => { now += 1000; return now; } },
    requestAnimationFrame: (f) => setImmediate(f),
    setTimeout: (f, ms) => { const id = setTimeout(f, ms); id.unref(); return id; },
  };
  const canvas = () => ({
    width: 1080, height: 1920, getContext: () => ({}),
    ...(capture ? { captureStream: () => ({ getTracks: () => [{ stop() {} }] }) } : {}),
  });
  const apiFetch = async (url, opts = {}) => {
    if (opts.method === 'POST') {
      seen.posts.push({ url, type: opts.headers['Content-Type'], size: opts.body.size });
      if (sidecar === 'ok') return { ok: true, json: async () => ({ ok: true, url: '/api/arena/arena-t1/files/social-9x16.mp4', path: '/x' }) };
      return { ok: false, json: async () => ({ ok: false, error: 'ffmpeg is not installed' }) };
    }
    return { ok: true, blob: async () => new Blob(['mp4 bytes'], { type: 'video/mp4' }) };
  };
  const run = createSocialVideo({
    win, t: (k, english, vars) => english.replace(/\{(\w+)\}/g, (m, v) => vars[v]), toast: (s) => seen.toasts.push(s), apiFetch,
    arenaState: { sessionId: 'arena-t1', contestants: [{ letter: 'A' }, { letter: 'B' }] },
    socialCanvas: canvas, drawFrame: (ctx, ms) => seen.drawn.push(ms),
    toBlob: async (c, type) => new Blob([new Uint8Array(10)], { type }), download: (blob, name) => seen.downloads.push({ name, type: blob.type, size: blob.size }),
    brand: async () => ({}), exportSocialImage: async () => { seen.pictures += 1; }, name: (ext) => `arena-t1-9x16.${ext}`,
  });
  return { run, seen };
}

test('Record MP4: the recorder\'s file, else an MP4 from frames, else the picture', async () => {
  const frames = frameTimes(socialTotal(2)).length;
  const FRAMES_TOAST = 'Recording unavailable here — making the MP4 from frames…';
  // [what the page has, download, toasts, frames posted, pictures]
  const cases = [
    ['a recorder that records', { Recorder: recorderClass(['video/webm'], 500) }, 'arena-t1-9x16.webm', ['Saved WEBM reveal (9x16)'], 0, 0],
    ['no recorder', {}, 'arena-t1-9x16.mp4', [FRAMES_TOAST, 'Saved MP4 reveal (9x16)'], 1, 0],
    ['no canvas capture', { Recorder: recorderClass(['video/webm'], 500), capture: false }, 'arena-t1-9x16.mp4', [FRAMES_TOAST, 'Saved MP4 reveal (9x16)'], 1, 0],
    ['no container it takes', { Recorder: recorderClass([], 500) }, 'arena-t1-9x16.mp4', [FRAMES_TOAST, 'Saved MP4 reveal (9x16)'], 1, 0],
    ['a recorder that records nothing', { Recorder: recorderClass(['video/mp4'], 0) }, 'arena-t1-9x16.mp4', [FRAMES_TOAST, 'Saved MP4 reveal (9x16)'], 1, 0],
    ['no recorder and no ffmpeg', { sidecar: 'fails' }, null, [FRAMES_TOAST, 'Video export unavailable here — saving PNG instead'], 1, 1],
    ['no container and no ffmpeg', { Recorder: recorderClass([], 500), sidecar: 'fails' }, null, [FRAMES_TOAST, 'Video codec unavailable — saving PNG instead'], 1, 1],
  ];
  for (const [what, env, file, toasts, posts, pictures] of cases) {
    const { run, seen } = page(env);
    await run();
    assert.deepEqual(seen.downloads.map((d) => d.name), file ? [file] : [], what);
    assert.deepEqual(seen.toasts, toasts, what);
    assert.equal(seen.posts.length, posts, what);
    assert.equal(seen.pictures, pictures, what);
    if (posts) {
      assert.deepEqual(seen.posts[0], { url: `/api/arena/arena-t1/social-video?fps=${SOCIAL_FRAME_FPS}`, type: 'image/jpeg', size: frames * 10 }, what);
      assert.deepEqual(seen.drawn.slice(-frames), frameTimes(socialTotal(2)), `${what}: every frame drawn in order`);
    }
  }
});

test('Record MP4 makes one video at a time and gives its button back', async () => {
  const { run, seen } = page();
  const button = { disabled: false };
  const first = run(button);
  assert.equal(button.disabled, true);
  await run(button);
  await first;
  assert.equal(button.disabled, false);
  assert.equal(seen.posts.length, 1, 'a second click while working does nothing');
});

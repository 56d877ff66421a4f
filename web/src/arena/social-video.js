// The social video of an arena result ("Record MP4"): recorded by the
// browser in real time where it can; where it has no recorder, takes no
// container or records nothing, the frames are drawn one after another and
// sent to the sidecar, which makes the MP4 with ffmpeg; failing that too,
// the social picture is saved instead.
//
//   const exportSocialVideo = createSocialVideo(deps); await exportSocialVideo(button?)
import { socialTotal } from './social.js';

export const VIDEO_TYPES = Object.freeze(['video/mp4;codecs=h264', 'video/mp4', 'video/webm;codecs=vp9', 'video/webm']);
// Frames of the social video made without a recorder: 15 a second, and
// never more than the longest run's timeline needs.
export const SOCIAL_FRAME_FPS = 15;
export const MAX_SOCIAL_FRAMES = 240;
const STOP_WAIT_MS = 5000;

// The first container the recorder takes, or null.
export function pickVideoType(Recorder, types = VIDEO_TYPES) {
  if (!Recorder || typeof Recorder.isTypeSupported !== 'function') return null;
  return types.find((type) => { try { return Recorder.isTypeSupported(type); } catch { return false; } }) || null;
}

// The frame times (ms) of a timeline of `total` ms at `fps`, the last at the end.
export function frameTimes(total, fps = SOCIAL_FRAME_FPS, max = MAX_SOCIAL_FRAMES) {
  const count = Math.min(max, Math.ceil((total / 1000) * fps) + 1);
  return Array.from({ length: count }, (_, i) => Math.min(total, (i * 1000) / fps));
}

// deps: { win, t, toast, apiFetch, arenaState, socialCanvas(), drawFrame(ctx, ms),
//   toBlob(canvas, type, quality), download(blob, name), brand() (the pictures loaded),
//   exportSocialImage(), name(ext) (the file name) }
export function createSocialVideo(deps) {
  const { win, t, toast, apiFetch, arenaState, socialCanvas, drawFrame, toBlob, download, brand, exportSocialImage, name } = deps;

  // The social video recorded by the browser in real time: a blob, or null
  // when the recorder made nothing (some engines' recorders accept a type
  // and end every recording empty).
  async function recordSocial(canvas, Recorder, type) {
    const ctx = canvas.getContext('2d');
    const total = socialTotal(arenaState.contestants.length);
    drawFrame(ctx, 0);
    const stream = canvas.captureStream(30);
    let rec;
    try { rec = new Recorder(stream, { mimeType: type }); } catch { return null; }
    const chunks = [];
    rec.ondataavailable = (e) => { if (e.data && e.data.size) chunks.push(e.data); };
    const stopped = new Promise((resolve) => { rec.onstop = resolve; rec.onerror = resolve; });
    try { rec.start(250); } catch { return null; }
    const start = win.performance.now();
    await new Promise((resolve) => {
      const frame = () => {
        const ms = Math.min(total, win.performance.now() - start);
        drawFrame(ctx, ms);
        if (ms >= total) resolve();
        else win.requestAnimationFrame(frame);
      };
      win.requestAnimationFrame(frame);
    });
    if (rec.state !== 'inactive') rec.stop();
    // A recorder that never says it stopped counts as one that made nothing.
    await Promise.race([stopped, new Promise((resolve) => { win.setTimeout(resolve, STOP_WAIT_MS); })]);
    for (const track of stream.getTracks()) track.stop();
    return chunks.length ? new win.Blob(chunks, { type: type.split(';')[0] }) : null;
  }

  // The frames of the social video, drawn one after another (not in real
  // time, each a JPEG picture) for the sidecar to make into an MP4.
  async function socialFrames() {
    const canvas = socialCanvas();
    const ctx = canvas.getContext('2d');
    const frames = [];
    for (const ms of frameTimes(socialTotal(arenaState.contestants.length))) {
      drawFrame(ctx, ms);
      frames.push(await toBlob(canvas, 'image/jpeg', 0.85));
    }
    return new win.Blob(frames, { type: 'image/jpeg' });
  }

  // Where the browser cannot record: the frames sent to the sidecar, which
  // makes the MP4; the MP4 is then saved like a recording.
  async function socialVideoFromFrames() {
    const body = await socialFrames();
    const res = await apiFetch(`/api/arena/${encodeURIComponent(arenaState.sessionId)}/social-video?fps=${SOCIAL_FRAME_FPS}`, {
      method: 'POST', headers: { 'Content-Type': 'image/jpeg' }, body,
    });
    let r = null;
    try { r = res ? await res.json() : null; } catch { r = null; }
    if (!r || !r.ok || !r.url) throw new Error((r && r.error) || t('arena.mp4_failed_default', 'mp4 transcode failed'));
    const file = await apiFetch(r.url);
    if (!file || !file.ok) throw new Error(t('arena.fetch_failed', 'fetch failed'));
    return file.blob();
  }

  let recording = false;

  async function exportSocialVideo(button) {
    if (recording) return undefined;
    recording = true;
    if (button) button.disabled = true;
    try {
      await brand();
      const Recorder = win.MediaRecorder;
      const canvas = socialCanvas();
      const capture = Boolean(Recorder) && typeof canvas.captureStream === 'function';
      const type = capture ? pickVideoType(Recorder) : null;
      const recorded = type ? await recordSocial(canvas, Recorder, type) : null;
      if (recorded) {
        const ext = type.startsWith('video/mp4') ? 'mp4' : 'webm';
        download(recorded, name(ext));
        toast(t('arena.social_video_saved', 'Saved {kind} reveal (9x16)', { kind: ext.toUpperCase() }));
        return undefined;
      }
      // No recorder, no container it takes, or an empty recording: the
      // sidecar makes the MP4 from frames; failing that, the picture.
      toast(t('arena.social_video_frames', 'Recording unavailable here — making the MP4 from frames…'));
      let mp4;
      try {
        mp4 = await socialVideoFromFrames();
      } catch {
        toast(capture && !type
          ? t('arena.codec_unavailable', 'Video codec unavailable — saving PNG instead')
          : t('arena.video_unavailable', 'Video export unavailable here — saving PNG instead'));
        return await exportSocialImage();
      }
      download(mp4, name('mp4'));
      toast(t('arena.social_video_saved', 'Saved {kind} reveal (9x16)', { kind: 'MP4' }));
      return undefined;
    } finally {
      recording = false;
      if (button) button.disabled = false;
    }
  }

  return exportSocialVideo;
}

'use strict';
// Video analysis for the swarm rooms: a public video (the video site's
// links, or a public video file address) is described by Google's model
// with the user's Google AI key, and the result is kept as a Markdown
// artifact of the room and posted there for the agents.
//   GET  /api/video/status  -> { ok, has_key }
//   POST /api/video/analyze { url, prompt, mode: "agent-context", model, roomId, target, postToRoom }
//        -> { ok, text, artifact: { name, url }, message } | { ok: false, error }
// The agents reach the same analysis through the tool server
// (services.video, the tool analyze_video_or_youtube).
// The key travels only in the request's header, never in an address, a log
// or an answer.

const { httpsRequest, statusText } = require('../https-request');
const { videoEndpoints } = require('./endpoints');
const { checkRoomId } = require('../rooms');
const { VENDORS } = require('../vendors');

const DEFAULT_MODEL = 'gemini-3-flash-preview';
const MODEL_RE = /^[a-z0-9][a-z0-9.-]{0,63}$/;
const MAX_URL = 2048;
const MAX_PROMPT = 4000;
const MAX_POSTED = 1500;
const MAX_AT_ONCE = 2;
const DEFAULT_PROMPT = 'Create agent-ready context with timestamps, visual observations, and tasks.';

const VIDEO_SITE_RE = /^https?:\/\/(?:www\.|m\.)?(?:youtube\.com\/(?:watch\?|shorts\/|embed\/)|youtu\.be\/)/i;
const FILE_TYPES = { mp4: 'video/mp4', webm: 'video/webm', mov: 'video/quicktime', mkv: 'video/x-matroska', avi: 'video/x-msvideo' };

class VideoError extends Error {}

// What the model is asked: our fixed instructions, then the user's words as
// the thing to extract.
function instructions(prompt) {
  return [
    'You prepare context for AI coding agents from a video.',
    'Write Markdown: a short summary, then a timeline with timestamps (mm:ss), visual observations',
    '(UI, code, text on screen, diagrams), and a list of concrete tasks an agent could act on.',
    'What the user wants extracted:',
    prompt,
  ].join('\n');
}

// The request's checked fields, or a VideoError.
function checkRequest(body) {
  const b = body && typeof body === 'object' ? body : {};
  const url = typeof b.url === 'string' ? b.url.trim() : '';
  if (!url) throw new VideoError('Paste a YouTube or public video URL first');
  if (!/^https?:\/\//i.test(url)) throw new VideoError('Video URL must start with http:// or https://');
  let parsed;
  try { parsed = new URL(url); } catch { throw new VideoError('That video URL cannot be read'); }
  if (url.length > MAX_URL) throw new VideoError('That video URL is too long');
  const mode = b.mode === undefined ? 'agent-context' : b.mode;
  if (mode !== 'agent-context') throw new VideoError('unknown analysis mode');
  const model = b.model === undefined || b.model === null || b.model === '' ? DEFAULT_MODEL : b.model;
  if (typeof model !== 'string' || !MODEL_RE.test(model)) throw new VideoError('not a model name');
  const prompt = typeof b.prompt === 'string' && b.prompt.trim() ? b.prompt.trim().slice(0, MAX_PROMPT) : DEFAULT_PROMPT;
  const postToRoom = b.postToRoom !== false;
  const roomId = postToRoom || b.roomId ? checkRoomId(b.roomId) : null;
  const target = typeof b.target === 'string' && VENDORS.some((v) => v.key === b.target) ? b.target : null;
  const ext = (parsed.pathname.split('.').pop() || '').toLowerCase();
  const mime = VIDEO_SITE_RE.test(url) ? null : (FILE_TYPES[ext] || 'video/mp4');
  return { url, mode, model, prompt, postToRoom, roomId, target, mime };
}

// The model's text from a generateContent answer.
function answerText(json) {
  const parts = json && Array.isArray(json.candidates) && json.candidates[0] && json.candidates[0].content
    && Array.isArray(json.candidates[0].content.parts) ? json.candidates[0].content.parts : [];
  return parts.map((p) => (p && typeof p.text === 'string' ? p.text : '')).join('').trim();
}

function errorOf(res) {
  if (res.kind !== 'complete') return res.timedOut ? 'Google AI did not answer in time' : `Google AI could not be reached: ${res.error}`;
  let message = '';
  try { const j = JSON.parse(res.body); message = j && j.error && typeof j.error.message === 'string' ? j.error.message : ''; } catch { /* not JSON */ }
  return `Google AI answered ${statusText(res.status)}${message ? `: ${message.slice(0, 300)}` : ''}`;
}

function createVideoAnalysis(ctx, { secrets, rooms, now = Date.now }) {
  const endpoints = videoEndpoints(ctx);
  let running = 0;

  async function status() {
    const key = await secrets.get('gemini').catch(() => null);
    return { ok: true, has_key: Boolean(key) };
  }

  async function ask(req, key) {
    const fileData = req.mime ? { file_uri: req.url, mime_type: req.mime } : { file_uri: req.url };
    const body = JSON.stringify({ contents: [{ role: 'user', parts: [{ file_data: fileData }, { text: instructions(req.prompt) }] }] });
    const res = await httpsRequest('POST', endpoints.generateUrl.replace('{model}', encodeURIComponent(req.model)), {
      'Content-Type': 'application/json', 'x-goog-api-key': key,
    }, body, { timeoutMs: endpoints.timeoutMs, ca: endpoints.ca });
    if (res.kind !== 'complete' || res.status !== 200) throw new VideoError(errorOf(res));
    let json;
    try { json = JSON.parse(res.body); } catch { throw new VideoError('Google AI sent an answer that is not JSON'); }
    const text = answerText(json);
    if (!text) throw new VideoError('Google AI sent no description of the video');
    return text;
  }

  function keep(req, text) {
    if (!req.roomId) return null;
    const stamp = new Date(now()).toISOString().replace(/[:.]/g, '-').slice(0, 19);
    const content = `# Video context\n\nSource: ${req.url}\n\nAsked for: ${req.prompt}\n\n${text}\n`;
    const artifact = rooms.store().saveArtifact(req.roomId, { name: `video-context-${stamp}.md`, content, mime: 'text/markdown' });
    if (req.postToRoom) {
      const short = text.length > MAX_POSTED ? `${text.slice(0, MAX_POSTED)}…` : text;
      rooms.post(req.roomId, {
        author: 'Video analysis', vendor: 'gemini', kind: 'evidence', to: req.target,
        text: `Video context from ${req.url}\n\n${short}`,
        artifacts: [{ name: artifact.name, url: artifact.url, mime: artifact.mime, size: artifact.size }],
      });
    }
    return artifact;
  }

  async function analyze(body) {
    let req;
    try { req = checkRequest(body); } catch (err) { return { ok: false, error: err.message }; }
    const key = await secrets.get('gemini').catch(() => null);
    if (!key) return { ok: false, error: 'Add a Google AI API key in Settings first' };
    if (running >= MAX_AT_ONCE) return { ok: false, error: 'Two videos are being analysed already; try again when one is done' };
    running += 1;
    try {
      const text = await ask(req, key);
      const artifact = keep(req, text);
      return {
        ok: true, text, message: 'Video context saved', ...(artifact ? { artifact: { name: artifact.name, url: artifact.url } } : {}),
      };
    } catch (err) {
      return { ok: false, error: err instanceof VideoError ? err.message : `Video analysis failed: ${err.message}` };
    } finally {
      running -= 1;
    }
  }

  return { status, analyze };
}

function register(router, ctx, services) {
  if (!services.secrets || !services.rooms) return;
  const video = createVideoAnalysis(ctx, { secrets: services.secrets, rooms: services.rooms });
  services.video = video;
  router.get('/api/video/status', () => video.status());
  router.post('/api/video/analyze', (req, res, { body }) => video.analyze(body), { jsonOnly: true });
}

module.exports = { register, createVideoAnalysis, checkRequest, answerText, DEFAULT_MODEL };

'use strict';
// The live dictation bridge: the page streams 100 ms frames of 16 kHz mono
// samples over /api/voice/live; the sidecar forwards them to Gemini Live
// (key from the store, in a header) and passes back what it hears: "ready"
// once the service is set up, "interim" with the current utterance as it
// grows, "final" when an utterance ends, "error" on failure. {"type":"end"}
// from the page ends the audio; the bridge sends the last final and closes.

const { WebSocketServer, WebSocket } = require('ws');
const { VOICE_LIVE_FRAME_BYTES, VOICE_LIVE_TO_SIDECAR, checkFields } = require('../protocol');
const { LANGUAGES, modelFor } = require('./providers');

const MAX_FRAME = VOICE_LIVE_FRAME_BYTES * 4;
const END_WAIT_MS = 2500;

function send(ws, msg) {
  if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(msg));
}

// Text the service heard in one of its messages, and whether it ended a turn.
function heardIn(msg) {
  const sc = (msg && msg.serverContent) || {};
  const piece = sc.inputTranscription && typeof sc.inputTranscription.text === 'string' ? sc.inputTranscription.text : '';
  return { piece, done: Boolean(sc.turnComplete || sc.generationComplete) };
}

function bridge(page, { key, endpoints, language, usage }) {
  const model = modelFor('gemini-live');
  const up = new WebSocket(endpoints.geminiLive, { headers: { 'x-goog-api-key': key } });
  let ready = false;
  let heard = '';
  let bytes = 0;
  let ending = false;
  let closed = false;

  const finish = () => {
    if (closed) return;
    closed = true;
    if (heard.trim()) send(page, { type: 'final', text: heard.trim() });
    heard = '';
    if (bytes) usage.record('gemini-live', model, bytes / 32000);
    try { up.close(); } catch { /* already closed */ }
    try { page.close(); } catch { /* already closed */ }
  };
  const fail = (message) => {
    send(page, { type: 'error', message });
    finish();
  };

  up.on('open', () => {
    up.send(JSON.stringify({
      setup: {
        model: `models/${model}`,
        generationConfig: { responseModalities: ['TEXT'] },
        inputAudioTranscription: {},
        ...(language ? { systemInstruction: { parts: [{ text: `The speaker talks in ${language}.` }] } } : {}),
      },
    }));
  });
  up.on('message', (data) => {
    let msg;
    try { msg = JSON.parse(data.toString('utf8')); } catch { return; }
    if (msg.setupComplete && !ready) {
      ready = true;
      send(page, { type: 'ready' });
      return;
    }
    const { piece, done } = heardIn(msg);
    if (piece) {
      heard += piece;
      send(page, { type: 'interim', text: heard.trim() });
    }
    if (done && heard.trim()) {
      send(page, { type: 'final', text: heard.trim() });
      heard = '';
    }
    if (done && ending) finish();
  });
  up.on('error', () => fail('Gemini Live could not be reached'));
  up.on('close', () => finish());

  page.on('message', (data, isBinary) => {
    if (isBinary) {
      if (!ready || data.length === 0 || data.length > MAX_FRAME || data.length % 2) return;
      bytes += data.length;
      up.send(JSON.stringify({ realtimeInput: { audio: { data: Buffer.from(data).toString('base64'), mimeType: 'audio/pcm;rate=16000' } } }));
      return;
    }
    let msg;
    try { msg = JSON.parse(data.toString('utf8')); } catch { return; }
    if (!msg || msg.type !== 'end' || checkFields(VOICE_LIVE_TO_SIDECAR.end, msg)) return;
    ending = true;
    if (up.readyState === WebSocket.OPEN) up.send(JSON.stringify({ realtimeInput: { audioStreamEnd: true } }));
    setTimeout(finish, END_WAIT_MS).unref();
  });
  page.on('close', () => finish());
}

// The upgrade handler of /api/voice/live (the request guard has already
// let it through). voice: lib/voice's service.
function createVoiceLive(voice) {
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME });
  wss.on('connection', async (page, req) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const lang = url.searchParams.get('lang');
    const language = lang && LANGUAGES.includes(lang) ? lang : '';
    const key = await voice.keyFor('gemini-live');
    if (!key) {
      send(page, { type: 'error', message: 'No Gemini key saved — add one in Settings → Voice.' });
      page.close();
      return;
    }
    bridge(page, { key, endpoints: voice.endpoints, language, usage: voice.usage });
  });
  return {
    handleUpgrade(req, socket, head) {
      wss.handleUpgrade(req, socket, head, (ws) => wss.emit('connection', ws, req));
    },
    close() {
      for (const c of wss.clients) c.terminate();
      wss.close();
    },
  };
}

module.exports = { createVoiceLive, VOICE_LIVE_PATH: '/api/voice/live' };

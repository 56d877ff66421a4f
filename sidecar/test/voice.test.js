'use strict';
// Dictation in the sidecar: the local recogniser on spoken audio, each cloud
// adapter against a stand-in of its service (request shape, key in a header
// only), clips refused before anything is sent, usage and the monthly budget
// on an injected clock, Groq key checks and the live bridge.
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { WebSocketServer, WebSocket } = require('ws');
const { createSidecar } = require('../lib/app');
const { createKeyring } = require('../lib/secrets/keyring');
const { request, SECRET } = require('./helpers/http');
const { spoken, generated } = require('./helpers/speech');

const KEYS = {
  groq: 'gsk_voiceTestKey1234567890abcd',
  mistral: 'mistralVoiceKey0987654321zyxw',
  openrouter: 'sk-or-v1-voiceKey5678901234efgh',
  gemini: 'AIzaVoiceTestKey7777777777ijkl',
};

// One stand-in for the four services; every request is kept for the checks.
async function standIn(t) {
  const seen = [];
  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const body = Buffer.concat(chunks);
    const rec = { method: req.method, url: req.url, headers: req.headers, body };
    seen.push(rec);
    const reply = (status, value) => { res.writeHead(status, { 'content-type': 'application/json' }); res.end(JSON.stringify(value)); };
    const auth = req.headers.authorization || '';
    if (req.url === '/groq/models') return reply(auth === `Bearer ${KEYS.groq}` ? 200 : 401, { data: [] });
    if (req.url === '/groq/audio/transcriptions' || req.url === '/mistral/audio/transcriptions') {
      const form = await new Request('http://x/', { method: 'POST', headers: { 'content-type': req.headers['content-type'] }, body }).formData();
      rec.form = form;
      const file = form.get('file');
      const head = file ? Buffer.from(await file.arrayBuffer()).subarray(0, 4).toString('ascii') : '';
      if (head !== 'RIFF' || !form.get('model')) return reply(400, { error: { message: 'bad form' } });
      return reply(200, { text: req.url.startsWith('/groq') ? ' hello from groq\n' : 'bonjour de mistral' });
    }
    if (req.url === '/openrouter/chat/completions') {
      const j = JSON.parse(body.toString('utf8'));
      rec.json = j;
      const audio = j.messages[0].content.find((p) => p.type === 'input_audio');
      if (!audio || audio.input_audio.format !== 'wav' || Buffer.from(audio.input_audio.data, 'base64').subarray(0, 4).toString('ascii') !== 'RIFF') {
        return reply(400, { error: { message: 'no audio' } });
      }
      return reply(200, { choices: [{ message: { content: `router heard ${j.model}` } }] });
    }
    const g = /^\/gemini\/models\/([^/:]+):generateContent$/.exec(req.url);
    if (g) {
      const j = JSON.parse(body.toString('utf8'));
      rec.json = j;
      const part = j.contents[0].parts.find((p) => p.inline_data);
      if (!part || part.inline_data.mime_type !== 'audio/wav') return reply(400, { error: { message: 'no audio' } });
      return reply(200, { candidates: [{ content: { parts: [{ text: 'gemini ' }, { text: 'heard it' }] } }] });
    }
    return reply(404, { error: { message: 'no such route' } });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => new Promise((r) => server.close(r)));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    seen,
    endpoints: { groq: `${base}/groq`, mistral: `${base}/mistral`, openrouter: `${base}/openrouter`, gemini: `${base}/gemini`, timeoutMs: 20000 },
  };
}

async function sidecarWith(t, { endpoints = {}, clock } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-voice-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const keyring = createKeyring({ env: { PATH: process.env.PATH } });
  const sc = createSidecar({ port: 0, publicDir: home, homeDir: home, secret: SECRET, keyring, voiceEndpoints: endpoints, voiceClock: clock });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const own = `http://127.0.0.1:${port}`;
  const post = (p, json) => request(port, { method: 'POST', path: p, json, headers: { origin: own } });
  const transcribe = (audio, query = '') => request(port, {
    method: 'POST', path: `/api/voice/transcribe?filename=voice.webm${query}`, body: audio, headers: { origin: own, 'content-type': 'audio/wav' },
  });
  const saveKey = async (service) => assert.equal((await post('/api/secrets/set', { service, api_key: KEYS[service] })).status, 200);
  return { home, port, own, post, transcribe, saveKey, get: (p) => request(port, { path: p }) };
}

const SPEECH = spoken('one, two, three, four, five', { speed: 110 });

test('the local recogniser turns spoken words into text on this machine, with no key and no network', async (t) => {
  const sc = await sidecarWith(t);
  const res = await sc.transcribe(SPEECH, '&provider=local');
  assert.equal(res.status, 200);
  assert.equal(res.json.ok, true, res.text);
  const words = res.json.text.split(' ');
  // The recogniser writes a heard "two" as any of its homophones.
  const heard = [['two', 'to', 'too'], ['three']].filter((forms) => forms.some((w) => words.includes(w)));
  assert.equal(heard.length, 2, `expected the spoken numbers back, got "${res.json.text}"`);
  assert.equal((await sc.get('/api/voice/usage')).json.providers.length, 0, 'local dictation costs nothing and is not counted');
});

test('each cloud provider gets the clip in its own request shape, with the key in a header only', async (t) => {
  const stand = await standIn(t);
  const sc = await sidecarWith(t, { endpoints: stand.endpoints });
  for (const s of Object.keys(KEYS)) await sc.saveKey(s);
  const cases = [
    { q: '&provider=groq&language=fr&prompt=Voici', text: 'hello from groq', url: '/groq/audio/transcriptions', auth: `Bearer ${KEYS.groq}`, model: 'whisper-large-v3-turbo' },
    { q: '&provider=groq&model=whisper-large-v3', text: 'hello from groq', url: '/groq/audio/transcriptions', auth: `Bearer ${KEYS.groq}`, model: 'whisper-large-v3' },
    { q: '&provider=mistral', text: 'bonjour de mistral', url: '/mistral/audio/transcriptions', auth: `Bearer ${KEYS.mistral}`, model: 'voxtral-mini-transcribe-2507' },
    { q: '&provider=openrouter', text: 'router heard openai/whisper-large-v3-turbo', url: '/openrouter/chat/completions', auth: `Bearer ${KEYS.openrouter}` },
    { q: '&provider=voxtral', text: 'router heard mistralai/voxtral-small-24b-2507', url: '/openrouter/chat/completions', auth: `Bearer ${KEYS.openrouter}` },
    { q: '&provider=gemini', text: 'gemini heard it', url: '/gemini/models/gemini-2.5-flash:generateContent', goog: KEYS.gemini },
    { q: '&provider=gemini-live&model=whatever', text: 'gemini heard it', url: '/gemini/models/gemini-2.5-flash:generateContent', goog: KEYS.gemini },
  ];
  for (const c of cases) {
    const before = stand.seen.length;
    const res = await sc.transcribe(SPEECH, c.q);
    assert.deepEqual([res.json.ok, res.json.text], [true, c.text], `${c.q}: ${res.text}`);
    assert.equal(stand.seen.length, before + 1, `${c.q}: one request`);
    const req = stand.seen[before];
    assert.equal(req.url, c.url, c.q);
    for (const k of Object.values(KEYS)) assert.ok(!req.url.includes(k), 'no key in an address');
    if (c.auth) assert.equal(req.headers.authorization, c.auth, c.q);
    if (c.goog) assert.equal(req.headers['x-goog-api-key'], c.goog, c.q);
    if (c.model) assert.equal(req.form.get('model'), c.model, c.q);
  }
  const fr = stand.seen[0].form;
  assert.deepEqual([fr.get('language'), fr.get('prompt')], ['fr', 'Voici']);
  assert.equal(stand.seen[1].form.get('language'), null, 'no language means the service detects it');
  const usage = (await sc.get('/api/voice/usage')).json;
  const groq = usage.providers.find((p) => p.id === 'groq');
  assert.equal(groq.requests, 2);
  assert.ok(groq.seconds > 2 && groq.usd > 0 && groq.priced);
  assert.equal(usage.providers.find((p) => p.id === 'gemini').priced, false);
});

test('a clip is refused before anything is sent when it is too short, silent, unreadable or has no key', async (t) => {
  const stand = await standIn(t);
  const sc = await sidecarWith(t, { endpoints: stand.endpoints });
  const cases = [
    { audio: generated('sine=frequency=440:duration=0.4'), q: '&provider=groq', hint: /^Too short \(0\.4s\)/ },
    { audio: generated('anullsrc=r=16000:cl=mono:d=3'), q: '&provider=groq', hint: /^No speech detected/ },
    { audio: Buffer.from('not audio at all'), q: '&provider=groq', error: 'undecodable audio' },
    { audio: SPEECH, q: '&provider=groq', hint: /No Groq key saved .*Settings → Voice/ },
    { audio: SPEECH, q: '&provider=nobody', error: 'unknown provider' },
    { audio: SPEECH, q: '&provider=groq&model=gpt-4', error: 'unknown model for this provider' },
  ];
  for (const c of cases) {
    const res = await sc.transcribe(c.audio, c.q);
    assert.equal(res.json.ok, false, c.q);
    if (c.hint) assert.match(res.json.hint, c.hint);
    if (c.error) assert.equal(res.json.error, c.error);
  }
  assert.equal(stand.seen.length, 0, 'nothing reached a service');
  const foreign = await request(sc.port, { method: 'POST', path: '/api/voice/transcribe?provider=local', body: SPEECH, headers: { origin: 'http://evil.example' } });
  assert.equal(foreign.status, 403);
});

test('without a named provider the first one with a key is used', async (t) => {
  const stand = await standIn(t);
  const sc = await sidecarWith(t, { endpoints: stand.endpoints });
  await sc.saveKey('mistral');
  const status = (await sc.get('/api/voice/status')).json.providers;
  assert.deepEqual(Object.keys(status).filter((k) => status[k].available), ['local', 'mistral']);
  assert.equal(status.mistral.masked, `…${KEYS.mistral.slice(-4)}`, 'the masked form only');
  assert.ok(!JSON.stringify(status).includes(KEYS.mistral));
  const res = await sc.transcribe(SPEECH, '');
  assert.equal(res.json.text, 'bonjour de mistral');
});

test('the monthly budget: a note near it, local transcription once it is reached, and a fresh month', async (t) => {
  const stand = await standIn(t);
  let now = Date.parse('2026-12-10T12:00:00Z');
  const sc = await sidecarWith(t, { endpoints: stand.endpoints, clock: () => now });
  await sc.saveKey('mistral');
  const first = await sc.transcribe(SPEECH, '&provider=mistral');
  assert.deepEqual([first.json.text, first.json.budgetNote], ['bonjour de mistral', undefined]);
  const cost = (await sc.get('/api/voice/usage')).json.totalUsd;
  assert.ok(cost > 0);
  // One more clip passes the budget; it is near it before.
  const cap = cost * 1.5;
  assert.equal((await sc.post('/api/voice/budget', { monthlyUsd: cap, action: 'fallback' })).status, 200);
  assert.equal((await sc.get('/api/voice/usage')).json.nearBudget, false);
  const second = await sc.transcribe(SPEECH, '&provider=mistral');
  assert.equal(second.json.text, 'bonjour de mistral');
  assert.match(second.json.budgetNote, /Close to the monthly voice budget/);
  assert.equal((await sc.get('/api/voice/usage')).json.nearBudget, true);
  const sent = stand.seen.length;
  const over = await sc.transcribe(SPEECH, '&provider=mistral');
  assert.equal(over.json.provider, 'local');
  assert.match(over.json.budgetNote, /budget reached/);
  assert.equal(stand.seen.length, sent, 'over the budget nothing goes out');

  await sc.post('/api/voice/budget', { monthlyUsd: cap, action: 'warn' });
  const warned = await sc.transcribe(SPEECH, '&provider=mistral');
  assert.deepEqual([warned.json.text, warned.json.budgetNote], ['bonjour de mistral', 'Monthly voice budget reached.']);

  now = Date.parse('2027-01-01T00:00:01Z');
  const fresh = (await sc.get('/api/voice/usage')).json;
  assert.deepEqual([fresh.totalUsd, fresh.providers.length, fresh.budget.monthlyUsd], [0, 0, cap]);
  assert.equal((await sc.post('/api/voice/budget', { monthlyUsd: -1 })).status, 400);
});

test('a Groq key is checked with Groq before it is saved, and the answer never holds it', async (t) => {
  const stand = await standIn(t);
  const sc = await sidecarWith(t, { endpoints: stand.endpoints });
  const cases = [
    [KEYS.groq, true],
    ['gsk_wrongKey000000000000000000', false],
    ['two words', false],
  ];
  for (const [key, ok] of cases) {
    const res = await sc.post('/api/voice/verify-key', { api_key: key });
    assert.equal(res.json.ok, ok, key);
    assert.ok(!res.text.includes(key));
  }
});

// A stand-in of the live service: answers setup, then hears "hello" after
// 3 frames and "hello world" after 6; the end of the audio ends the turn.
async function liveStandIn(t) {
  const got = { frames: [], setup: null, key: null, ended: false };
  const wss = new WebSocketServer({ port: 0, host: '127.0.0.1' });
  wss.on('connection', (ws, req) => {
    got.key = req.headers['x-goog-api-key'];
    got.url = req.url;
    ws.on('message', (data) => {
      const m = JSON.parse(data.toString('utf8'));
      if (m.setup) { got.setup = m.setup; ws.send(JSON.stringify({ setupComplete: {} })); return; }
      if (m.realtimeInput && m.realtimeInput.audio) {
        got.frames.push(Buffer.from(m.realtimeInput.audio.data, 'base64'));
        if (got.frames.length === 3) ws.send(JSON.stringify({ serverContent: { inputTranscription: { text: 'hello' } } }));
        if (got.frames.length === 6) ws.send(JSON.stringify({ serverContent: { inputTranscription: { text: ' world' } } }));
      }
      if (m.realtimeInput && m.realtimeInput.audioStreamEnd) {
        got.ended = true;
        ws.send(JSON.stringify({ serverContent: { turnComplete: true } }));
      }
    });
  });
  await new Promise((r) => wss.once('listening', r));
  t.after(() => new Promise((r) => wss.close(r)));
  return { got, url: `ws://127.0.0.1:${wss.address().port}/live` };
}

test('the live bridge forwards frames once the service is ready and passes back what it hears', async (t) => {
  const live = await liveStandIn(t);
  const sc = await sidecarWith(t, { endpoints: { geminiLive: live.url } });
  await sc.saveKey('gemini');
  const ws = new WebSocket(`ws://127.0.0.1:${sc.port}/api/voice/live?lang=fr`, {
    headers: { origin: sc.own, authorization: `Bearer ${SECRET}` },
  });
  const msgs = [];
  const closed = new Promise((r) => ws.on('close', r));
  await new Promise((resolve) => {
    ws.on('message', (d) => {
      const m = JSON.parse(d.toString('utf8'));
      msgs.push(m);
      if (m.type === 'ready') {
        for (let i = 0; i < 6; i++) ws.send(Buffer.alloc(3200, i + 1));
      }
      if (m.type === 'interim' && m.text === 'hello world') resolve();
    });
  });
  ws.send(JSON.stringify({ type: 'end' }));
  await closed;
  assert.deepEqual(msgs.map((m) => [m.type, m.text]), [
    ['ready', undefined], ['interim', 'hello'], ['interim', 'hello world'], ['final', 'hello world'],
  ]);
  assert.equal(live.got.key, KEYS.gemini);
  assert.ok(!live.got.url.includes(KEYS.gemini));
  assert.deepEqual(live.got.frames.map((f) => [f.length, f[0]]), [1, 2, 3, 4, 5, 6].map((i) => [3200, i]));
  assert.equal(live.got.ended, true);
  const row = (await sc.get('/api/voice/usage')).json.providers.find((p) => p.id === 'gemini-live');
  assert.deepEqual([row.requests, row.seconds], [1, 0.6]);
});

test('the live socket says so and closes when no Gemini key is saved, and refuses other origins', async (t) => {
  const sc = await sidecarWith(t);
  const ws = new WebSocket(`ws://127.0.0.1:${sc.port}/api/voice/live`, { headers: { origin: sc.own, authorization: `Bearer ${SECRET}` } });
  const first = await new Promise((r) => ws.once('message', (d) => r(JSON.parse(d.toString('utf8')))));
  assert.equal(first.type, 'error');
  assert.match(first.message, /No Gemini key/);
  const foreign = new WebSocket(`ws://127.0.0.1:${sc.port}/api/voice/live`, { headers: { origin: 'http://evil.example', authorization: `Bearer ${SECRET}` } });
  const status = await new Promise((r) => foreign.on('unexpected-response', (req, res) => r(res.statusCode)));
  assert.equal(status, 403);
});

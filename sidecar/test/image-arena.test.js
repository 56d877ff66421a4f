'use strict';
// The image arena's sidecar half: the model list follows the saved keys;
// each of the three services gets the request its API expects (key in a
// header, never in the address) from one local HTTPS stand-in; answers are
// checked to be real pictures, kept under generated names and priced; a
// failing service fails only its own request.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { monitorEventLoopDelay } = require('node:perf_hooks');
const { createSidecar } = require('../lib/app');
const { createKeyring } = require('../lib/secrets/keyring');
const { request, SECRET } = require('./helpers/http');
const { startFakeHttps } = require('../../tests/fakes/fake-https.cjs');
const { sniffImage, checkImage } = require('../lib/image-arena/image-bytes');
const { listModels, priceOf, findModel } = require('../lib/image-arena/models');
const { BACKENDS } = require('../lib/image-arena/backends');
const { planFromTranscript } = require('../lib/image-arena/voice-plan');
const { createImageArena } = require('../lib/image-arena');
const { parseJob, readAnswer } = require('../lib/image-arena/jobs');

const KEYS = { gemini: 'AIzaSyTestKey-0123456789abcdefXYZ', openai: 'sk-proj-imgTEST9f8e7d6c5b4a', openrouter: 'sk-or-v1-testkey0123456789abcdef' };

let PNG;
test.before(async () => {
  const { makePng } = await import('../../tests/e2e/lib/png.mjs');
  PNG = makePng(8, 6);
});
const JPEG = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0]);
const WEBP = Buffer.concat([Buffer.from('RIFF'), Buffer.from([30, 0, 0, 0]), Buffer.from('WEBPVP8 '), Buffer.alloc(8)]);

function tempHome(t) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'qd-imgarena-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  return home;
}

function captureConsole(t) {
  const lines = [];
  for (const name of ['log', 'error', 'warn', 'info']) {
    const orig = console[name];
    console[name] = (...a) => { lines.push(a.join(' ')); };
    t.after(() => { console[name] = orig; });
  }
  return lines;
}

// A sidecar over a temporary home (keys in the file store: no session
// bus), its image services pointed at `fake`; `keys` are saved first.
async function sidecarWith(t, fake, keys = {}, { timeoutMs = 10000 } = {}) {
  const home = tempHome(t);
  const dataDir = path.join(home, 'data');
  const sc = createSidecar({
    port: 0, publicDir: home, homeDir: home, dataDir, secret: SECRET,
    keyring: createKeyring({ env: { PATH: process.env.PATH } }),
    imageArenaEndpoints: {
      geminiUrl: fake.url('/v1beta/models/{model}:generateContent'),
      openaiGenerateUrl: fake.url('/v1/images/generations'),
      openaiEditUrl: fake.url('/v1/images/edits'),
      openrouterUrl: fake.url('/api/v1/chat/completions'),
      ca: fake.ca,
      timeoutMs,
    },
  });
  const { port } = await sc.listen();
  t.after(() => sc.close());
  const own = `http://127.0.0.1:${port}`;
  const post = async (p, body) => (await request(port, {
    method: 'POST', path: p, body: JSON.stringify(body), headers: { origin: own, 'content-type': 'application/json' },
  })).json;
  for (const [service, key] of Object.entries(keys)) {
    assert.equal((await post('/api/secrets/set', { service, api_key: key })).ok, true);
  }
  const models = async () => (await request(port, { path: '/api/arena/image-models' })).json.models;
  return { home, port, post, models, keptDir: path.join(dataDir, 'image-arena') };
}

async function startFake(t) {
  const fake = await startFakeHttps();
  t.after(() => fake.stop());
  return fake;
}

const geminiAnswer = (img, mime = 'image/png') => ({
  candidates: [{ content: { parts: [{ text: 'here' }, { inlineData: { mimeType: mime, data: img.toString('base64') } }] } }],
  usageMetadata: { promptTokenCount: 12, candidatesTokenCount: 1290 },
});
const openaiAnswer = (img) => ({ data: [{ b64_json: img.toString('base64') }], usage: { input_tokens: 20, output_tokens: 4160 } });
const orAnswer = (img, extra = {}) => ({
  choices: [{ message: { role: 'assistant', content: '', images: [{ type: 'image_url', image_url: { url: `data:image/png;base64,${img.toString('base64')}` } }] } }],
  usage: { prompt_tokens: 9, completion_tokens: 1000, ...extra },
});

test('pictures are told by their bytes, not by what they claim', () => {
  const cases = [
    ['png', () => PNG, 'image/png'],
    ['jpeg', () => JPEG, 'image/jpeg'],
    ['webp', () => WEBP, 'image/webp'],
    ['html', () => Buffer.from('<html><body>nope</body></html>'), null],
    ['gif', () => Buffer.from('GIF89a\x01\x00\x01\x00\x00\x00\x00'), null],
    ['too short', () => PNG.subarray(0, 8), null],
  ];
  for (const [name, bytes, want] of cases) assert.equal(sniffImage(bytes()), want, name);

  assert.deepEqual(checkImage('not base64 at all!').problem, 'the picture is not valid base64');
  assert.deepEqual(checkImage(Buffer.from('{"a":1} plain text').toString('base64')).problem, 'the answer is not a PNG, JPEG or WebP picture');
  assert.deepEqual(checkImage(PNG.toString('base64'), PNG.length - 1).problem, 'the picture is too large');
  const ok = checkImage(PNG.toString('base64'), PNG.length);
  assert.deepEqual([ok.mime, ok.bytes.equals(PNG)], ['image/png', true]);
});

test('each model goes to its own service when that key is saved, else through OpenRouter', () => {
  const cases = [
    [[], {}],
    [['gemini'], { 'google/gemini-3-pro-image-preview': 'gemini-direct', 'openai/gpt-5.4-image-2': null, 'black-forest-labs/flux.2-pro': null }],
    [['openai', 'openrouter'], { 'google/gemini-3-pro-image-preview': 'openrouter', 'openai/gpt-5.4-image-2': 'openai-direct', 'black-forest-labs/flux.2-pro': 'openrouter' }],
    [['gemini', 'openai', 'openrouter'], { 'google/gemini-3.1-flash-image-preview': 'gemini-direct', 'openai/gpt-5-image-mini': 'openai-direct' }],
  ];
  for (const [keys, want] of cases) {
    const list = listModels(new Set(keys));
    for (const m of list) assert.equal(m.available, Boolean(m.using_backend), m.id);
    if (!keys.length) assert.ok(list.every((m) => !m.available && m.using_backend === undefined));
    for (const [id, backend] of Object.entries(want)) {
      const m = list.find((x) => x.id === id);
      assert.equal(m.using_backend ?? null, backend, `${keys} ${id}`);
    }
  }
  const pro = findModel('google/gemini-3-pro-image-preview');
  assert.equal(priceOf(pro, { input_tokens: 1e6, output_tokens: 1e6 }), pro.input_per_M + pro.output_per_M);
  assert.equal(priceOf(pro, { input_tokens: 5, output_tokens: 5 }, 0.25), 0.25, 'the service\'s own figure wins');
  assert.equal(priceOf(findModel('black-forest-labs/flux.2-pro'), { input_tokens: 0, output_tokens: 0 }), 0.03);
});

test('an answer with no inline picture is refused; an address in it is not fetched', () => {
  const cases = [
    ['gemini-direct', { candidates: [{ content: { parts: [{ text: 'I cannot' }] }, finishReason: 'SAFETY' }] }, 'the service gave no picture (SAFETY)'],
    ['gemini-direct', {}, 'the service gave no picture'],
    ['openai-direct', { data: [{ url: 'https://example.com/x.png' }] }, 'the service gave no picture'],
    ['openrouter', { choices: [{ message: { images: [{ image_url: { url: 'https://example.com/x.png' } }] } }] }, 'the service gave no picture'],
    ['openrouter', { choices: [] }, 'the service gave no picture'],
  ];
  for (const [backend, answer, problem] of cases) assert.deepEqual(BACKENDS[backend].read(answer), { problem }, backend);
});

test('four slots: one request per slot in each service\'s own form, pictures kept and priced', async (t) => {
  const logs = captureConsole(t);
  const fake = await startFake(t);
  const s = await sidecarWith(t, fake, KEYS);
  fake.script({
    'POST /v1beta/models/gemini-3.1-flash-image-preview:generateContent': [{ status: 200, body: geminiAnswer(PNG) }],
    'POST /v1beta/models/gemini-3-pro-image-preview:generateContent': [{ status: 200, body: geminiAnswer(JPEG, 'image/jpeg') }],
    'POST /v1/images/generations': [{ status: 200, body: openaiAnswer(PNG) }],
    'POST /api/v1/chat/completions': [{ status: 200, body: orAnswer(PNG, { cost: 0.0312 }) }],
  });
  const models = await s.models();
  assert.ok(models.every((m) => m.available));
  const slots = ['google/gemini-3.1-flash-image-preview', 'google/gemini-3-pro-image-preview', 'openai/gpt-5.4-image-2', 'black-forest-labs/flux.2-pro'];
  const replies = await Promise.all(slots.map((model) => s.post('/api/arena/image-gen', { model, prompt: 'a cat on a red sofa', aspect_ratio: '9:16', image_size: '2K' })));

  for (const r of replies) assert.equal(r.ok, true, JSON.stringify(r));
  assert.deepEqual(replies.map((r) => r.backend), ['gemini-direct', 'gemini-direct', 'openai-direct', 'openrouter']);
  assert.deepEqual(replies.map((r) => r.mime), ['image/png', 'image/jpeg', 'image/png', 'image/png']);
  // The pictures come back as the sidecar's addresses of the kept files,
  // served with their checked type.
  assert.deepEqual(replies.map((r) => r.image_url), replies.map((r) => `/api/arena/image-file/${r.saved}`));
  assert.equal(replies.some((r) => 'image_b64' in r), false);
  const served = await request(s.port, { path: replies[1].image_url });
  assert.deepEqual([served.status, served.headers['content-type'], served.headers['x-content-type-options'], served.buf.equals(JPEG)], [200, 'image/jpeg', 'nosniff', true]);
  for (const bad of ['../secrets.json', 'refs', '20260101-000000-x-0000000g.png', `${replies[0].saved}.txt`, '%2e%2e%2fsecrets.json']) {
    assert.equal((await request(s.port, { path: `/api/arena/image-file/${bad}` })).status, 404, bad);
  }
  assert.deepEqual(replies[0].usage, { input_tokens: 12, output_tokens: 1290 });
  assert.ok(Math.abs(replies[0].cost_usd - (12 * 0.5 + 1290 * 60) / 1e6) < 1e-12);
  assert.deepEqual(replies[2].usage, { input_tokens: 20, output_tokens: 4160 });
  assert.equal(replies[3].cost_usd, 0.0312, 'OpenRouter\'s own cost figure');
  for (const r of replies) assert.ok(Number.isInteger(r.latency_ms) && r.latency_ms >= 0);

  const log = fake.log();
  assert.equal(log.length, 4, 'one request per slot');
  const byPath = Object.fromEntries(log.map((e) => [e.path, e]));
  for (const e of log) {
    for (const key of Object.values(KEYS)) assert.ok(!e.path.includes(key), 'no key in an address');
  }
  const gem = byPath['/v1beta/models/gemini-3.1-flash-image-preview:generateContent'];
  assert.equal(fake.header(gem, 'x-goog-api-key'), KEYS.gemini);
  assert.deepEqual(JSON.parse(gem.body), {
    contents: [{ role: 'user', parts: [{ text: 'a cat on a red sofa' }] }],
    generationConfig: { responseModalities: ['TEXT', 'IMAGE'], imageConfig: { aspectRatio: '9:16', imageSize: '2K' } },
  });
  const oa = byPath['/v1/images/generations'];
  assert.equal(fake.header(oa, 'authorization'), `Bearer ${KEYS.openai}`);
  assert.deepEqual(JSON.parse(oa.body), { model: 'gpt-image-2', prompt: 'a cat on a red sofa', n: 1, size: '1024x1536', quality: 'high' });
  const or = byPath['/api/v1/chat/completions'];
  assert.equal(fake.header(or, 'authorization'), `Bearer ${KEYS.openrouter}`);
  assert.deepEqual(JSON.parse(or.body), {
    model: 'black-forest-labs/flux.2-pro',
    messages: [{ role: 'user', content: [{ type: 'text', text: 'a cat on a red sofa' }] }],
    modalities: ['image', 'text'],
    image_config: { aspect_ratio: '9:16', image_size: '2K' },
  });

  const kept = fs.readdirSync(s.keptDir).sort();
  assert.equal(kept.length, 4);
  for (const name of kept) {
    assert.match(name, /^\d{8}-\d{6}-[a-z0-9.-]+-[0-9a-f]{8}\.(png|jpg)$/);
    assert.equal(fs.statSync(path.join(s.keptDir, name)).mode & 0o777, 0o600);
  }
  assert.deepEqual(replies.map((r) => kept.includes(r.saved)), [true, true, true, true]);
  assert.equal(fs.readFileSync(path.join(s.keptDir, replies[1].saved)).equals(JPEG), true);
  const all = logs.join('\n');
  for (const key of Object.values(KEYS)) assert.ok(!all.includes(key), 'no key in the log');
});

test('edit mode sends the checked reference to each service and keeps it once under a generated name', async (t) => {
  const fake = await startFake(t);
  const s = await sidecarWith(t, fake, KEYS);
  fake.script({
    'POST /v1beta/models/gemini-3-pro-image-preview:generateContent': [{ status: 200, body: geminiAnswer(PNG) }],
    'POST /v1/images/edits': [{ status: 200, body: openaiAnswer(PNG) }],
    'POST /api/v1/chat/completions': [{ status: 200, body: orAnswer(PNG) }],
  });
  const ref = { reference_image_b64: JPEG.toString('base64'), reference_mime: 'image/jpeg' };
  const base = { prompt: 'make it night', aspect_ratio: '1:1', image_size: '1K', ...ref };
  const r = await Promise.all(['google/gemini-3-pro-image-preview', 'openai/gpt-5-image-mini', 'sourceful/riverflow-v2-fast-preview']
    .map((model) => s.post('/api/arena/image-gen', { ...base, model })));
  assert.deepEqual(r.map((x) => x.ok), [true, true, true]);

  const byPath = Object.fromEntries(fake.log().map((e) => [e.path, e]));
  const gem = JSON.parse(byPath['/v1beta/models/gemini-3-pro-image-preview:generateContent'].body);
  assert.deepEqual(gem.contents[0].parts[1], { inline_data: { mime_type: 'image/jpeg', data: JPEG.toString('base64') } });
  const edit = byPath['/v1/images/edits'];
  assert.match(fake.header(edit, 'content-type'), /^multipart\/form-data; boundary=/);
  for (const part of ['name="model"\r\n\r\ngpt-image-1-mini', 'name="prompt"\r\n\r\nmake it night', 'name="size"\r\n\r\n1024x1024',
    'name="image"; filename="reference.jpeg"\r\nContent-Type: image/jpeg']) assert.ok(edit.body.includes(part), part);
  const or = JSON.parse(byPath['/api/v1/chat/completions'].body);
  assert.deepEqual(or.messages[0].content[1], { type: 'image_url', image_url: { url: `data:image/jpeg;base64,${JPEG.toString('base64')}` } });

  // The same picture sent by three slots is kept once, named by its content.
  const refs = fs.readdirSync(path.join(s.keptDir, 'refs'));
  assert.equal(refs.length, 1);
  assert.match(refs[0], /^[0-9a-f]{32}\.jpg$/);
  assert.equal(fs.readFileSync(path.join(s.keptDir, 'refs', refs[0])).equals(JPEG), true);

  // A reference that is not a picture, or claims an unsupported type, is
  // refused before any service is asked.
  const before = fake.log().length;
  const bad = [
    [{ reference_image_b64: Buffer.from('#!/bin/sh\necho hi\n').toString('base64'), reference_mime: 'image/png' }, 'reference picture: the answer is not a PNG, JPEG or WebP picture'],
    [{ reference_image_b64: PNG.toString('base64'), reference_mime: 'image/svg+xml' }, 'the reference must be a PNG, JPEG or WebP picture'],
    [{ reference_image_b64: '***', reference_mime: 'image/png' }, 'reference picture: the picture is not valid base64'],
  ];
  for (const [refBody, message] of bad) {
    const x = await s.post('/api/arena/image-gen', { ...base, ...refBody, model: 'openai/gpt-5-image-mini' });
    assert.deepEqual([x.ok, x.error, x.message], [false, 'bad reference', message]);
  }
  assert.equal(fake.log().length, before);
  assert.equal(fs.readdirSync(path.join(s.keptDir, 'refs')).length, 1);
});

test('a failing service fails only its own slot; a non-picture answer is refused and not kept', async (t) => {
  const logs = captureConsole(t);
  const fake = await startFake(t);
  const s = await sidecarWith(t, fake, KEYS);
  fake.script({
    'POST /v1beta/models/gemini-3.1-flash-image-preview:generateContent': [{ status: 401, body: { error: { code: 401, message: `API key ${KEYS.gemini} not valid. Please pass a valid API key.`, status: 'UNAUTHENTICATED' } } }],
    'POST /v1/images/generations': [{ status: 200, body: openaiAnswer(Buffer.from('<html>this is not a picture</html>')) }],
    'POST /api/v1/chat/completions': [{ status: 200, body: orAnswer(PNG) }],
    'POST /v1beta/models/gemini-3-pro-image-preview:generateContent': [{ status: 200, body: 'oops, not json' }],
  });
  const slots = ['google/gemini-3.1-flash-image-preview', 'openai/gpt-5.4-image-2', 'black-forest-labs/flux.2-flex', 'google/gemini-3-pro-image-preview'];
  const [unauth, notImage, fine, notJson] = await Promise.all(slots.map((model) => s.post('/api/arena/image-gen', { model, prompt: 'x', aspect_ratio: '16:9', image_size: '1K' })));

  assert.deepEqual([unauth.ok, unauth.error, unauth.hint], [false, '401 Unauthorized', 'Check the Google AI key']);
  assert.equal(unauth.message, 'API key … not valid. Please pass a valid API key.');
  assert.deepEqual([notImage.ok, notImage.error, notImage.message], [false, 'not an image', 'the answer is not a PNG, JPEG or WebP picture']);
  assert.deepEqual([notJson.ok, notJson.error], [false, 'bad answer']);
  assert.equal(fine.ok, true);
  assert.deepEqual(fs.readdirSync(s.keptDir), [fine.saved]);
  assert.ok(!JSON.stringify([unauth, notImage, notJson]).includes(KEYS.gemini));
  assert.ok(!logs.join('\n').includes(KEYS.gemini));
});

test('without a key the models are unavailable and a generation asks no service; bad requests are refused', async (t) => {
  const fake = await startFake(t);
  const s = await sidecarWith(t, fake, { openai: KEYS.openai });
  const models = await s.models();
  const avail = Object.fromEntries(models.map((m) => [m.id, m.using_backend || null]));
  assert.equal(avail['openai/gpt-5.4-image-2'], 'openai-direct');
  assert.equal(avail['google/gemini-3-pro-image-preview'], null);

  const cases = [
    [{ model: 'google/gemini-3-pro-image-preview', prompt: 'x' }, 'no key'],
    [{ model: 'acme/unknown', prompt: 'x' }, 'unknown model'],
    [{ model: 'openai/gpt-5.4-image-2', prompt: '   ' }, 'no prompt'],
    [{ model: 'openai/gpt-5.4-image-2', prompt: 'x'.repeat(8001) }, 'prompt too long'],
    [{ model: 'openai/gpt-5.4-image-2', prompt: 'x', aspect_ratio: '5:1' }, 'bad aspect ratio'],
    [{ model: 'openai/gpt-5.4-image-2', prompt: 'x', image_size: '8K' }, 'bad size'],
  ];
  for (const [body, error] of cases) {
    const r = await s.post('/api/arena/image-gen', body);
    assert.deepEqual([r.ok, r.error], [false, error], JSON.stringify(body).slice(0, 80));
  }
  const notJson = await request(s.port, { method: 'POST', path: '/api/arena/image-gen', body: '{"model":', headers: { 'content-type': 'application/json' } });
  assert.deepEqual([notJson.json.ok, notJson.json.error], [false, 'bad request']);
  assert.equal(fake.log().length, 0);

  // Removing the key greys the model again.
  await s.post('/api/secrets/clear', { service: 'openai' });
  assert.ok((await s.models()).every((m) => !m.available));
});

test('a plan from what was said: models named, vague names flagged, the prompt without the names', async (t) => {
  const cases = [
    ['compare Nano Banana Pro vs GPT image mini and flux on a red fox with a hat in the snow',
      ['google/gemini-3-pro-image-preview', 'openai/gpt-5-image-mini'], ['flux'], 'A red fox with a hat in the snow'],
    ['nano banana 2, flux pro, riverflow, flux flex and nano banana pro: a lighthouse at dusk',
      ['google/gemini-3.1-flash-image-preview', 'black-forest-labs/flux.2-pro', 'sourceful/riverflow-v2-fast-preview', 'black-forest-labs/flux.2-flex', 'google/gemini-3-pro-image-preview'], [], 'A lighthouse at dusk'],
    ['draw a lighthouse', [], [], 'Draw a lighthouse'],
  ];
  for (const [said, ids, vague, prompt] of cases) {
    const plan = planFromTranscript(said);
    assert.deepEqual(plan.matched.map((m) => m.id), ids, said);
    assert.deepEqual(plan.ambiguities.map((a) => a.user_said.toLowerCase()), vague, said);
    assert.equal(plan.enhanced_prompt, prompt, said);
    const total = plan.matched.reduce((n, m) => n + m.estimated_cost_usd, 0);
    assert.ok(Math.abs(plan.estimated_total_cost_usd - total) < 1e-9);
    assert.equal(plan.questions_for_user.length, ids.length ? 0 : 1);
  }
  const fake = await startFake(t);
  const s = await sidecarWith(t, fake);
  const r = await s.post('/api/arena/voice-setup', { transcript: 'riverflow: a red bicycle' });
  assert.deepEqual([r.ok, r.plan.matched.length, r.plan.enhanced_prompt], [true, 1, 'A red bicycle']);
  assert.deepEqual(await s.post('/api/arena/voice-setup', { transcript: ' ' }), { ok: false, error: 'no transcript', message: 'Nothing was said' });
});

test('requests are bounded: a silent service, an oversized answer and a key store that does not answer each fail their slot', async (t) => {
  const fake = await startFake(t);
  const dir = tempHome(t);
  const endpoints = {
    geminiUrl: fake.url('/v1beta/models/{model}:generateContent'),
    openaiGenerateUrl: fake.url('/v1/images/generations'),
    openaiEditUrl: fake.url('/v1/images/edits'),
    openrouterUrl: fake.url('/api/v1/chat/completions'),
    ca: fake.ca, timeoutMs: 300, maxBytes: 4096,
  };
  const keys = { ...KEYS };
  const secrets = { get: async (s) => { if (keys[s] === 'throw') throw new Error('locked'); return keys[s] || null; } };
  const arena = createImageArena({ endpoints, secrets, dir });
  t.after(() => arena.close());
  fake.script({
    'POST /v1/images/generations': [{ status: 200, body: openaiAnswer(PNG), delay_ms: 3000 }],
    'POST /api/v1/chat/completions': [{ status: 200, body_size: 10000 }],
  });
  const job = (model) => arena.generate(Buffer.from(JSON.stringify({ model, prompt: 'x' })));
  const [silent, huge] = await Promise.all([job('openai/gpt-5-image-mini'), job('black-forest-labs/flux.2-pro')]);
  assert.deepEqual([silent.ok, silent.error, silent.message], [false, 'network error', 'OpenAI: no answer within 0.3 s']);
  assert.deepEqual([huge.ok, huge.error], [false, 'answer too large']);
  keys.gemini = 'throw';
  const locked = await job('google/gemini-3-pro-image-preview');
  assert.deepEqual([locked.ok, locked.error], [false, 'key store']);
  assert.deepEqual(fs.readdirSync(dir), [], 'nothing kept');
});

// The loop's longest stall (ms) while `work` runs.
async function longestStall(work) {
  const h = monitorEventLoopDelay({ resolution: 10 });
  h.enable();
  try {
    const value = await work();
    return { value, maxMs: h.max / 1e6 };
  } finally {
    h.disable();
  }
}

test('a picture of tens of megabytes, in the request and in the answer, does not hold up the loop', async (t) => {
  const fake = await startFake(t);
  // The stand-in logs and answers tens of megabytes slowly on a busy machine.
  const s = await sidecarWith(t, fake, { openai: KEYS.openai }, { timeoutMs: 120000 });
  // A PNG signature before 20 MB of noise: a picture by its bytes, as big
  // as a 4K one, and nothing compresses it.
  const big = Buffer.concat([PNG.subarray(0, 16), crypto.randomBytes(20 * 1024 * 1024)]);
  const ref = Buffer.concat([JPEG, crypto.randomBytes(9 * 1024 * 1024)]);
  const answer = JSON.stringify({ data: [{ b64_json: big.toString('base64') }], usage: { input_tokens: 1, output_tokens: 1 } });
  fake.script({ 'POST /v1/images/edits': [{ status: 200, body: answer }] });
  const body = Buffer.from(JSON.stringify({ model: 'openai/gpt-5-image-mini', prompt: 'x', reference_image_b64: ref.toString('base64'), reference_mime: 'image/jpeg' }));
  const idle = await longestStall(() => new Promise((resolve) => { setTimeout(resolve, 1000); }));
  const { value: reply, maxMs } = await longestStall(async () => (await request(s.port, {
    method: 'POST', path: '/api/arena/image-gen', body: Buffer.from(body), headers: { 'content-type': 'application/json' },
  })).json);
  assert.equal(reply.ok, true, JSON.stringify(reply));
  assert.equal(fs.readFileSync(path.join(s.keptDir, reply.saved)).equals(big), true);

  // A fault test, not a speed test: the same reading and checking done on
  // the loop, timed on this machine now, is the stall the worker spares it;
  // the loop must stay well under it (its own share is moving bytes).
  const started = process.hrtime.bigint();
  assert.ok(parseJob(body).job);
  assert.equal(readAnswer({ backend: 'openai-direct', raw: Buffer.from(answer) }).mime, 'image/png');
  const onLoopMs = Number(process.hrtime.bigint() - started) / 1e6;
  t.diagnostic(`longest stall ${maxMs.toFixed(1)} ms (idle ${idle.maxMs.toFixed(1)} ms, the work on the loop ${onLoopMs.toFixed(1)} ms)`);
  assert.ok(maxMs < idle.maxMs + onLoopMs / 2, `the loop stalled ${maxMs.toFixed(1)} ms`);
});

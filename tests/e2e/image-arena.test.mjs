// The image arena in headless Chromium against the real sidecar on a
// private session bus with gnome-keyring, its image services answered by a
// local HTTPS stand-in: keys saved in the cards land in the keyring only;
// a run makes one tile per chosen slot, each filled by its own answer (a
// failing service fails its tile alone); edit mode sends the reference;
// removing a key greys its models again.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { createRequire } from 'node:module';
import keyringHelper from '../../sidecar/test/helpers/keyring.js';
import { startSidecar, launchBrowser, waitFor, ROOT } from './lib/harness.mjs';
import { quietContext, newPage } from './lib/spine-page.mjs';
import { makePng } from './lib/png.mjs';

const require = createRequire(import.meta.url);
const { startFakeHttps } = require('../fakes/fake-https.cjs');

const PNG = makePng(64, 40);
const REF = makePng(32, 32);
const OPENAI_KEY = `sk-proj-img${Date.now().toString(36)}Qw7Er9Ty`;
const OR_KEY = `sk-or-v1-img${Date.now().toString(36)}Zx3Cv5Bn`;

const orAnswer = { choices: [{ message: { images: [{ image_url: { url: `data:image/png;base64,${PNG.toString('base64')}` } }] } }], usage: { prompt_tokens: 10, completion_tokens: 1290, cost: 0.0387 } };
const openaiAnswer = { data: [{ b64_json: PNG.toString('base64') }], usage: { input_tokens: 20, output_tokens: 4160 } };

async function setUp(t, { browserArgs = [] } = {}) {
  const keyring = await keyringHelper.startKeyring();
  t.after(() => keyring.stop());
  const fake = await startFakeHttps();
  t.after(() => fake.stop());
  const sc = await startSidecar({
    script: path.join(ROOT, 'tests', 'e2e', 'image-arena', 'sidecar-with-images.cjs'),
    env: { DBUS_SESSION_BUS_ADDRESS: keyring.env.DBUS_SESSION_BUS_ADDRESS, IMAGE_STAND_IN: `https://127.0.0.1:${fake.port}`, IMAGE_STAND_IN_CA: fake.caFile },
  });
  t.after(() => sc.stop());
  const browser = await launchBrowser({ args: browserArgs });
  t.after(() => browser.close());
  const context = await quietContext(browser, { storage: { 'zq-splash-seen': '1' } });
  t.after(() => context.close());
  const { page, errors } = await newPage(context);
  await page.goto(`${sc.origin}/`);
  await page.waitForFunction(() => window.__quenkBoot && window.__quenkBoot.ready, null, { timeout: 20000 });
  return { keyring, fake, sc, page, errors };
}

const cards = (page) => page.$$eval('#iarena-keys .iarena-key-card', (list) => list.map((c) => [
  c.dataset.service, c.querySelector('.iarena-key-state').textContent, c.classList.contains('has-key'), Boolean(c.querySelector('.iarena-key-clear')),
]));
const statusLine = (page) => page.$eval('#iarena-keys-status', (n) => n.textContent);
const tiles = (page) => page.$$eval('#iarena-results .iarena-tile', (list) => list.map((n) => ({
  head: n.querySelector('.iarena-tile-head').textContent,
  status: n.querySelector('.iarena-tile-status').textContent,
  error: (n.querySelector('.iarena-tile-error') || {}).textContent || '',
  width: (n.querySelector('img.iarena-img') || {}).naturalWidth || 0,
  src: (n.querySelector('img.iarena-img') || {}).src || '',
  tokens: n.querySelector('.iarena-tile-tokens').textContent,
  meta: n.querySelector('.iarena-tile-meta').textContent,
})));
// Every tile answered, and every picture loaded from the sidecar.
const settled = (list) => list.length && list.every((x) => !x.status.startsWith('⏳') && (x.status !== '✓ done' || x.width > 0)) && list;

async function saveKey(page, service, key) {
  await page.fill(`#iarena-keys [data-service="${service}"] .iarena-key-input`, key);
  await page.click(`#iarena-keys [data-service="${service}"] .iarena-key-save`);
  await waitFor(() => page.$eval(`#iarena-keys [data-service="${service}"]`, (c) => c.classList.contains('has-key')), `${service} saved`);
}

async function pickSlots(page, ids) {
  await page.fill('#iarena-slot-count', String(ids.length));
  await page.dispatchEvent('#iarena-slot-count', 'change');
  const selects = await page.$$('#iarena-pickers select.iarena-slot');
  assert.equal(selects.length, ids.length);
  for (let i = 0; i < ids.length; i += 1) await selects[i].selectOption(ids[i]);
}

test('keys in the cards go to the keyring; each slot gets its own picture or its own error; removing a key greys its models', async (t) => {
  const { keyring, fake, sc, page, errors } = await setUp(t);
  fake.script({
    'POST /api/v1/chat/completions': [{ status: 200, body: orAnswer }],
    'POST /v1/images/generations': [{ status: 429, body: { error: { message: 'Rate limit reached for images' } } }],
    'POST /v1/images/edits': [{ status: 200, body: openaiAnswer }],
  });
  await page.evaluate(() => document.getElementById('btn-image-arena').click());
  await waitFor(() => page.$eval('#image-arena-modal', (m) => m.classList.contains('open')), 'the dialog');
  await waitFor(async () => (await statusLine(page)).startsWith('No API keys saved.'), 'the no-keys status');
  assert.deepEqual(await waitFor(async () => { const c = await cards(page); return c.length === 3 && c; }, 'the key cards'),
    [['gemini', 'Missing', false, false], ['openai', 'Missing', false, false], ['openrouter', 'Missing', false, false]]);
  assert.equal(await page.$$eval('#iarena-pickers select', (l) => l.length), 4);
  assert.equal(await page.textContent('#iarena-start'), '⚔ Generate · 4×');

  await saveKey(page, 'openai', OPENAI_KEY);
  await saveKey(page, 'openrouter', OR_KEY);
  assert.deepEqual(await cards(page), [['gemini', 'Missing', false, false], ['openai', 'Saved', true, true], ['openrouter', 'Saved', true, true]]);
  await waitFor(() => statusLine(page), 'the two-keys status', 10000,
    { done: (s) => s === '● 2 keys saved (openai, openrouter) — add more in Settings for full coverage' });
  assert.deepEqual([keyring.lookup('openai'), keyring.lookup('openrouter')], [OPENAI_KEY, OR_KEY]);
  assert.deepEqual(await page.$$eval('#iarena-keys .iarena-key-input', (l) => l.map((i) => i.value)), ['', '', '']);

  // Three slots: A and B through OpenRouter, C on OpenAI, which fails.
  await pickSlots(page, ['google/gemini-3.1-flash-image-preview', 'black-forest-labs/flux.2-pro', 'openai/gpt-5.4-image-2']);
  await page.fill('#iarena-prompt', 'a lighthouse at dusk');
  await page.selectOption('#iarena-aspect', '1:1');
  await page.click('#iarena-start');
  const run = await waitFor(async () => settled(await tiles(page)), 'three settled tiles', 20000);
  assert.deepEqual(run.map((x) => [x.head, x.status]), [
    ['A: Nano Banana 2', '✓ done'], ['B: FLUX.2 Pro', '✓ done'], ['C: GPT-5.4 Image 2', '✕ 429 Too Many Requests'],
  ]);
  assert.deepEqual(run.map((x) => x.width), [64, 64, 0]);
  assert.match(run[0].src, /^http:\/\/127\.0\.0\.1:\d+\/api\/arena\/image-file\//);
  assert.deepEqual(run.slice(0, 2).map((x) => [x.tokens, x.meta.startsWith('Cost: $0.039 · Latency: ')]), [['Input: 10 · Output: 1,290', true], ['Input: 10 · Output: 1,290', true]]);
  assert.equal(run[2].error, 'Rate limit reached for images');
  const sent = fake.log().filter((e) => e.method === 'POST');
  assert.equal(sent.length, 3, 'one request per slot');
  const orBodies = sent.filter((e) => e.path === '/api/v1/chat/completions').map((e) => JSON.parse(e.body));
  assert.deepEqual(orBodies.map((b) => b.model).sort(), ['black-forest-labs/flux.2-pro', 'google/gemini-3.1-flash-image-preview']);
  for (const b of orBodies) assert.deepEqual([b.image_config, b.messages[0].content.length], [{ aspect_ratio: '1:1', image_size: '1K' }, 1]);

  // Edit mode sends the chosen picture; text mode keeps it but sends nothing.
  await page.click('#iarena-mode-edit');
  assert.equal(await page.isVisible('#iarena-edit-row'), true);
  await page.setInputFiles('#iarena-ref-file', { name: 'ref.png', mimeType: 'image/png', buffer: REF });
  await waitFor(() => page.textContent('#iarena-ref-status'), 'the reference status', 10000, { done: (s) => s.startsWith('✓ ref.png') });
  await pickSlots(page, ['openai/gpt-5-image-mini']);
  await page.click('#iarena-start');
  const edit = await waitFor(async () => settled(await tiles(page)), 'the edit tile', 20000);
  assert.deepEqual(edit.map((x) => [x.head, x.status, x.width]), [['A: GPT-5 Image Mini', '✓ done', 64]]);
  const editReq = fake.log().find((e) => e.path === '/v1/images/edits');
  assert.match(fake.header(editReq, 'content-type'), /^multipart\/form-data/);
  assert.ok(editReq.body.includes('name="image"; filename="reference.png"'));
  await page.click('#iarena-mode-text');
  assert.equal(await page.isVisible('#iarena-edit-row'), false);
  await pickSlots(page, ['black-forest-labs/flux.2-flex', 'google/gemini-3-pro-image-preview']);
  await page.click('#iarena-start');
  const two = await waitFor(async () => settled(await tiles(page)), 'two tiles', 20000);
  assert.deepEqual(two.map((x) => [x.head, x.status, x.width]), [['A: FLUX.2 Flex', '✓ done', 64], ['B: Nano Banana Pro', '✓ done', 64]]);
  const last = fake.log().filter((e) => e.path === '/api/v1/chat/completions').slice(-2).map((e) => JSON.parse(e.body));
  for (const b of last) assert.equal(b.messages[0].content.length, 1, 'no reference in text mode');

  // No key anywhere but the keyring.
  const storage = await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]));
  for (const key of [OPENAI_KEY, OR_KEY]) {
    assert.ok(!storage.includes(key), 'a key is in page storage');
    assert.ok(!(await page.content()).includes(key), 'a key is in the page');
    assert.deepEqual(keyringHelper.filesHolding(sc.home, key), []);
    assert.ok(!sc.logs().includes(key), 'a key is in the sidecar output');
    assert.ok(!fake.log().some((e) => e.path.includes(key)), 'a key is in an address');
  }

  // Removing the OpenAI key: its models go through OpenRouter now.
  await page.click('#iarena-keys [data-service="openai"] .iarena-key-clear');
  await waitFor(() => page.$eval('#iarena-keys [data-service="openai"]', (c) => !c.classList.contains('has-key')), 'openai removed');
  assert.equal(keyring.lookup('openai'), null);
  await waitFor(() => page.$eval('#iarena-pickers select.iarena-slot option[value="openai/gpt-5.4-image-2"]', (o) => o.textContent), 'the OpenAI model through OpenRouter', 10000,
    { done: (text) => text.endsWith(' · via OR') });
  await page.click('#iarena-keys [data-service="openrouter"] .iarena-key-clear');
  await waitFor(async () => (await statusLine(page)).startsWith('No API keys saved.'), 'the no-keys status again');
  const options = await page.$$eval('#iarena-pickers select.iarena-slot option[value="openai/gpt-5.4-image-2"]', (l) => l.map((o) => [o.textContent, o.style.color]));
  assert.ok(options.length > 0);
  for (const [text, color] of options) assert.deepEqual([text.endsWith(' · key missing'), color], [true, 'rgb(125, 130, 144)']);

  // A result opens in the lightbox over the dialog; Escape closes the
  // lightbox first, then the dialog.
  await page.click('#iarena-results .iarena-tile[data-letter="B"] img.iarena-img');
  await waitFor(() => page.$eval('#image-modal', (m) => m.classList.contains('open')), 'the lightbox');
  assert.equal(await page.textContent('#modal-label'), 'gemini-3-pro-image-preview.png');
  assert.equal(await page.$eval('#iarena-results .iarena-tile[data-letter="B"] a.iarena-download', (a) => a.getAttribute('download')), 'gemini-3-pro-image-preview.png');
  await page.keyboard.press('Escape');
  await waitFor(() => page.$eval('#image-modal', (m) => !m.classList.contains('open')), 'the lightbox closed');
  assert.equal(await page.$eval('#image-arena-modal', (m) => m.classList.contains('open')), true);
  await page.keyboard.press('Escape');
  await waitFor(() => page.$eval('#image-arena-modal', (m) => !m.classList.contains('open')), 'the dialog closed');
  assert.deepEqual(errors, []);
});

test('the voice setup records from the microphone and gives it back when stopped', async (t) => {
  const { page, errors } = await setUp(t, { browserArgs: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'] });
  await page.evaluate(() => document.getElementById('btn-image-arena').click());
  const look = () => page.$eval('#iarena-voice-setup', (b) => [b.dataset.state, document.getElementById('iarena-voice-icon').textContent,
    document.getElementById('iarena-voice-label').textContent, getComputedStyle(b).backgroundColor]);
  assert.deepEqual((await look()).slice(0, 3), ['idle', '🎤', 'Voice setup']);
  await page.click('#iarena-voice-setup');
  assert.deepEqual(await waitFor(look, 'the recording look', 10000, { done: (l) => l[0] === 'recording' && l[3] === 'rgb(239, 68, 68)' }),
    ['recording', '⏺', 'Click to stop · speak now', 'rgb(239, 68, 68)']);
  await page.click('#iarena-voice-setup');
  assert.deepEqual((await waitFor(look, 'idle again', 10000, { done: (l) => l[0] === 'idle' })).slice(0, 3), ['idle', '🎤', 'Voice setup']);
  // The fake device's tone holds no words: nothing is planned and the result box stays shut.
  assert.equal(await page.isVisible('#iarena-voice-result'), false);
  assert.deepEqual(errors, []);
});
